#pragma once

// A PTSL server whose answers a test writes by hand, for the envelope
// rules the real host never breaks on its own (odd error documents,
// empty bodies, streams with blank entries).
#include "ptsl.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_ptsl {

struct Received {
    ptsl::Request request;
    std::chrono::system_clock::time_point deadline;
    std::chrono::system_clock::time_point received_at;
};

class ScriptedPtsl final : public ptsl::PTSL::Service {
public:
    // Answers a unary request; the default registers and returns "{}"-less empties.
    using Responder = std::function<ptsl::Response(const ptsl::Request&)>;

    ScriptedPtsl();
    ~ScriptedPtsl() override;

    std::string address() const { return address_; }
    void set_responder(Responder r);
    // Bodies the stream sends, in order; after the last one the stream ends,
    // unless hold_stream_open is set, in which case it waits to be cancelled.
    void set_stream(std::vector<std::string> bodies, bool hold_stream_open);
    std::vector<Received> received() const;
    // Blocks until the server has received n calls (unary or streaming).
    bool wait_for_calls(std::size_t n);

    grpc::Status SendGrpcRequest(grpc::ServerContext* context, const ptsl::Request* request,
                                 ptsl::Response* response) override;
    grpc::Status SendGrpcStreamingRequest(grpc::ServerContext* context,
                                          const ptsl::Request* request,
                                          grpc::ServerWriter<ptsl::Response>* writer) override;

private:
    void record(grpc::ServerContext* context, const ptsl::Request& request);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Responder responder_;
    std::vector<std::string> stream_bodies_;
    bool hold_stream_open_ = false;
    std::vector<Received> received_;
    std::unique_ptr<grpc::Server> server_;
    std::string address_;
};

ptsl::Response respond(const std::string& body, const std::string& errors = {});

} // namespace testing_ptsl
