/*
 * Runs an in-process gRPC server on a loopback port and answers from a script the test sets. A
 * call is first recorded with its deadline and arrival time, which wakes wait_for_calls, and then
 * answered: a unary one by the current responder, a streaming one from the stored bodies. One
 * mutex guards the script and the record, since gRPC runs the handlers on its own threads while
 * the test changes or reads them.
 */
#include "scripted_ptsl.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace testing_ptsl {

namespace {

// Pro Tools fails a command whose document holds an error; warnings alone
// come with Completed.
bool holds_an_error(const std::string& errors) {
    if (errors.empty())
        return false;
    // With exceptions off, broken JSON gives a discarded value, which is no object and so counts
    // as an error.
    const auto doc = nlohmann::json::parse(errors, nullptr, false);
    if (!doc.is_object())
        return true;
    const auto entries = doc.find("errors");
    if (entries == doc.end() || !entries->is_array())
        return false;
    // An entry that does not say is_warning counts as an error: {"errors":[{}]} gives Failed,
    // {"errors":[{"is_warning":true}]} gives Completed.
    for (const auto& entry : *entries)
        if (!entry.is_object() || entry.value("is_warning", false) != true)
            return true;
    return false;
}

} // namespace

ptsl::Response respond(const std::string& body, const std::string& errors) {
    ptsl::Response response;
    response.mutable_header()->set_status(holds_an_error(errors) ? ptsl::Failed : ptsl::Completed);
    response.set_response_body_json(body);
    response.set_response_error_json(errors);
    return response;
}

ScriptedPtsl::ScriptedPtsl() {
    responder_ = [](const ptsl::Request& request) {
        if (request.header().command() == ptsl::CId_RegisterConnection)
            return respond(R"({"session_id":"scripted-1"})");
        return respond("");
    };
    grpc::ServerBuilder builder;
    int port = 0;
    // Port 0 lets the system choose; BuildAndStart fills in port, so address_ can only be built
    // after it.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.SetMaxSendMessageSize(256 * 1024 * 1024);
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
    address_ = "127.0.0.1:" + std::to_string(port);
}

ScriptedPtsl::~ScriptedPtsl() {
    // Calls still open after two seconds are cancelled, which also ends a stream that is being
    // held open.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
}

void ScriptedPtsl::set_responder(Responder r) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(r);
}

void ScriptedPtsl::set_stream(std::vector<std::string> bodies, bool hold_stream_open) {
    std::lock_guard lock(mutex_);
    stream_bodies_ = std::move(bodies);
    hold_stream_open_ = hold_stream_open;
}

std::vector<Received> ScriptedPtsl::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool ScriptedPtsl::wait_for_calls(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= n; });
}

void ScriptedPtsl::record(grpc::ServerContext* context, const ptsl::Request& request) {
    std::lock_guard lock(mutex_);
    received_.push_back({request, context->deadline(), std::chrono::system_clock::now()});
    changed_.notify_all();
}

grpc::Status ScriptedPtsl::SendGrpcRequest(grpc::ServerContext* context,
                                           const ptsl::Request* request, ptsl::Response* response) {
    record(context, *request);
    // The copy is called outside the lock, so a responder may itself use received() or
    // set_responder() without a deadlock.
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        responder = responder_;
    }
    *response = responder(*request);
    // Overwrites what the responder set, so one canned response can serve different commands.
    response->mutable_header()->set_command(request->header().command());
    return grpc::Status::OK;
}

grpc::Status ScriptedPtsl::SendGrpcStreamingRequest(grpc::ServerContext* context,
                                                    const ptsl::Request* request,
                                                    grpc::ServerWriter<ptsl::Response>* writer) {
    record(context, *request);
    std::vector<std::string> bodies;
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        bodies = stream_bodies_;
        hold = hold_stream_open_;
    }
    for (const auto& body : bodies)
        writer->Write(respond(body));
    while (hold && !context->IsCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return grpc::Status::OK;
}

} // namespace testing_ptsl
