/*
 * Serves PTSL over gRPC, drawing its answers from a shared HostState. A unary call is logged,
 * waits out a hang, passes the busy, support and registration checks, may fetch an earlier task's
 * outcome, meets injected faults and then runs as a host, lifecycle or session command. Command
 * errors travel inside a Response with status Failed, while a stopping host or an injected timeout
 * ends the call with a gRPC status. PollEvents is the one streaming command and writes events
 * until its poll ends. Handlers run on gRPC's threads, and the HostState must outlive the server.
 */
#include "standin/ptsl_service.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <variant>

#include <grpcpp/grpcpp.h>
#include <nlohmann/json.hpp>

#include "ptsl.grpc.pb.h"
#include "ptsl.pb.h"
#include "standin/commands.h"
#include "standin/loopback.h"
#include "standin/session_lifecycle.h"
#include "standin/state.h"

namespace standin {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Commands the service answers itself rather than through the session.
bool is_host_command(ptsl::CommandId id) {
    // A command listed here needs a case of its own in run; without one it would fall to the
    // default there and be handed to the session.
    switch (id) {
    case ptsl::CId_RegisterConnection:
    case ptsl::CId_SubscribeToEvents:
    case ptsl::CId_UnsubscribeFromEvents:
    case ptsl::CId_GetTaskStatus:
    case ptsl::CId_GetPTSLVersion:
    case ptsl::CId_HostReadyCheck:
    case ptsl::CId_GetSessionPath:
        return true;
    default:
        return false;
    }
}

// What a client may ask before it has registered, as Pro Tools allows.
bool needs_registration(ptsl::CommandId id) {
    return id != ptsl::CId_RegisterConnection && id != ptsl::CId_GetPTSLVersion &&
           id != ptsl::CId_HostReadyCheck;
}

// Calls still running this long after a stop are cancelled.
constexpr auto kShutdownGrace = std::chrono::seconds(2);

// The result is used in the log, in messages and as the key for injected faults. protobuf gives an
// empty name for a number outside the enumeration, which becomes 'CommandId(n)'.
std::string command_name(ptsl::CommandId id) {
    const std::string& name = ptsl::CommandId_Name(id);
    // Values beyond the enumeration still deserve a readable log entry.
    return name.empty() ? "CommandId(" + std::to_string(int(id)) + ")" : name;
}

struct Entry {
    ptsl::CommandErrorType type;
    std::string message;
    bool warning;
};

// Looks at the value alone, so an enumeration already written as its name counts as text and is
// kept; error_document handles that case itself.
bool holds_default(const ojson& value) {
    switch (value.type()) {
    case ojson::value_t::string:
        return value.get_ref<const std::string&>().empty();
    case ojson::value_t::boolean:
        return !value.get<bool>();
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned:
    case ojson::value_t::number_float:
        return value == 0;
    case ojson::value_t::array:
    case ojson::value_t::object:
        return value.empty();
    default:
        return value.is_null();
    }
}

// Drops what protobuf's JSON writer may leave out.
void omit_defaults(ojson& value) {
    // Items are trimmed inside but stay in place, since dropping one would shift the others. A
    // list [0, ""] comes out unchanged.
    if (value.is_array()) {
        for (auto& item : value)
            omit_defaults(item);
        return;
    }
    if (!value.is_object())
        return;
    for (auto it = value.begin(); it != value.end();) {
        // Children go first, so an object emptied by the pass is dropped as well: {"a": {"b": 0},
        // "c": 1} loses b, then a, and ends as {"c": 1}. erase returns the next member, which is
        // why the loop header does not advance.
        omit_defaults(it.value());
        if (holds_default(it.value()))
            it = value.erase(it);
        else
            ++it;
    }
}

// Types by their first name. Leaving out defaults drops the type whose
// number is 0 too, as protobuf's JSON writer does.
ojson error_document(const std::vector<Entry>& entries, bool omit) {
    ojson errors = ojson::array();
    for (const auto& e : entries) {
        ojson entry;
        // The type is written as its name, in which omit_defaults could not see the 0, so it is
        // left out here. A false is_warning goes later, in wire_text.
        if (!(omit && e.type == 0))
            entry["command_error_type"] = ptsl::CommandErrorType_Name(e.type);
        entry["command_error_message"] = e.message;
        entry["is_warning"] = e.warning;
        errors.push_back(std::move(entry));
    }
    return ojson{{"errors", std::move(errors)}};
}

// The header carries the host's own PTSL version, as Pro Tools' does.
ptsl::Response make_response(const ptsl::Request& request, ptsl::TaskStatus status,
                             const PtslVersion& version) {
    ptsl::Response r;
    auto& header = *r.mutable_header();
    header.set_command(request.header().command());
    header.set_task_id(request.header().task_id());
    header.set_status(status);
    header.set_version(version.version);
    header.set_version_minor(version.minor);
    header.set_version_revision(version.revision);
    return r;
}

std::string wire_text(ojson document, bool omit) {
    if (omit)
        omit_defaults(document);
    return document.dump();
}

ptsl::Response failure(const ptsl::Request& request, const PtslVersion& version,
                       ptsl::CommandErrorType type, const std::string& message, bool omit) {
    ptsl::Response r = make_response(request, ptsl::Failed, version);
    r.set_response_error_json(wire_text(error_document({{type, message, false}}, omit), omit));
    return r;
}

// An empty body counts as an empty object, so commands without parameters may leave it out. The
// parser is told not to throw and marks bad text as discarded, which becomes PT_InvalidParameter.
// Lists and bare values are refused, so callers can look up keys directly.
json parse_body(const std::string& text) {
    if (text.empty())
        return json::object();
    json body = json::parse(text, nullptr, false);
    if (body.is_discarded())
        throw CommandError(ptsl::PT_InvalidParameter, "The request body is not valid JSON");
    if (!body.is_object())
        throw CommandError(ptsl::PT_InvalidParameter, "The request body is not a JSON object");
    return body;
}

std::string required_text(const json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw CommandError(ptsl::PT_InvalidParameter,
                           std::string("'") + key + "' must be a string");
    return it->get<std::string>();
}

// The body's `events`: ids by any of their names (or the schema's number),
// each optionally narrowed to one track by `{"track_id"}` in its data.
std::vector<Subscription> event_list(const json& body) {
    // The list is built whole before a caller acts on it, so one bad event throws and leaves the
    // subscriptions as they were.
    auto it = body.find("events");
    if (it == body.end() || !it->is_array())
        throw CommandError(ptsl::PT_InvalidParameter, "'events' must be a list");
    std::vector<Subscription> events;
    for (const json& e : *it) {
        if (!e.is_object())
            throw CommandError(ptsl::PT_InvalidParameter, "each event must be an object");
        const auto id = e.find("event_id");
        ptsl::EventId parsed = ptsl::EId_Unknown;
        std::string name;
        if (id != e.end() && id->is_number_integer()) {
            const auto n = id->get<int64_t>();
            // The range is tested before the cast to int: 4294967297 would otherwise shrink to 1
            // and pass as another event. Numbers that fail leave `parsed` at EId_Unknown.
            if (n > 0 && n <= std::numeric_limits<int>::max() && ptsl::EventId_IsValid(int(n)))
                parsed = ptsl::EventId(n);
            name = ptsl::EventId_Name(parsed);
        } else {
            name = required_text(e, "event_id");
            // The result is not needed: for an unknown name `parsed` keeps EId_Unknown, and the
            // name then gets its chance as a track event.
            ptsl::EventId_Parse(name, &parsed);
        }
        Subscription sub;
        // Queued under the first name, whichever name subscribed.
        if (parsed != ptsl::EId_Unknown)
            sub.event_id = ptsl::EventId_Name(parsed);
        else if (is_track_event(name))
            sub.event_id = name;
        else
            throw CommandError(ptsl::PT_InvalidParameter,
                               "Unknown event '" + (id != e.end() ? id->dump() : name) + "'");
        const auto data = e.find("event_data_json");
        if (data != e.end() &&
            !(data->is_string() && data->get_ref<const std::string&>().empty())) {
            if (!data->is_string())
                throw CommandError(ptsl::PT_InvalidParameter, "'event_data_json' must be a string");
            const json filter = json::parse(data->get<std::string>(), nullptr, false);
            if (!filter.is_object())
                throw CommandError(ptsl::PT_InvalidParameter,
                                   "'event_data_json' must hold a JSON object");
            if (const auto track = filter.find("track_id"); track != filter.end()) {
                if (!track->is_string())
                    throw CommandError(ptsl::PT_InvalidParameter, "'track_id' must be a string");
                // For other events a well-formed track_id is accepted and has no effect.
                if (is_track_event(sub.event_id))
                    sub.track_id = track->get<std::string>();
            }
        }
        events.push_back(std::move(sub));
    }
    return events;
}

} // namespace

// A call held by a delay when the host stops dies with it, its command
// undone, as when Pro Tools is killed.
struct Killed {};

// The synchronous gRPC server may run these methods on several threads at once. The class holds
// nothing but the reference to HostState, so what calls share goes through there.
class PtslServer::Service final : public ptsl::PTSL::Service {
public:
    explicit Service(HostState& state) : state_(state) {}

    grpc::Status SendGrpcRequest(grpc::ServerContext*, const ptsl::Request* request,
                                 ptsl::Response* response) override {
        try {
            bool timed_out = false;
            *response = answer(*request, timed_out);
            // With a status other than OK gRPC does not send the response, so the command may have
            // run while the client sees just the deadline.
            if (timed_out)
                return {grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded"};
        } catch (const Killed&) {
            return {grpc::StatusCode::UNAVAILABLE, "The host is stopping"};
        }
        return grpc::Status::OK;
    }

    grpc::Status SendGrpcStreamingRequest(grpc::ServerContext* context,
                                          const ptsl::Request* request,
                                          grpc::ServerWriter<ptsl::Response>* writer) override {
        const auto& header = request->header();
        const std::string name = command_name(header.command());
        const auto arrival = std::chrono::steady_clock::now();
        state_.log_command({name, header.session_id(), request->request_body_json()});
        try {
            if (!state_.wait_out_hang(arrival))
                throw Killed{};
            check_not_busy();
            if (header.command() != ptsl::CId_PollEvents)
                throw CommandError(ptsl::PT_UnsupportedCommand,
                                   name + " is not a streaming command; send it with "
                                          "SendGrpcRequest");
            check_registered(header.session_id());
            // A delay is waited out and a failure thrown before the stream starts, so a call
            // refused here does not reach begin_poll.
            apply_faults(name);
        } catch (const CommandError& e) {
            writer->Write(failure(*request, state_.ptsl_version(), e.type(), e.what(),
                                  state_.omit_defaults()));
            return grpc::Status::OK;
        } catch (const Killed&) {
            return {grpc::StatusCode::UNAVAILABLE, "The host is stopping"};
        }
        return poll(*context, *request, *writer);
    }

private:
    // timed_out: the caller is to see its deadline passed, whatever was done.
    ptsl::Response answer(const ptsl::Request& request, bool& timed_out) {
        const auto& header = request.header();
        const std::string name = command_name(header.command());
        const auto arrival = std::chrono::steady_clock::now();
        state_.log_command({name, header.session_id(), request.request_body_json()});
        // A host that stopped answering does not even look at the call.
        if (!state_.wait_out_hang(arrival))
            throw Killed{};
        const bool omit = state_.omit_defaults();
        const PtslVersion version = state_.ptsl_version();
        const ptsl::CommandId id = header.command();
        try {
            // A busy host refuses whatever comes, even registration and the ready check, because
            // this test is first.
            check_not_busy();
            if (id == ptsl::CId_PollEvents)
                throw CommandError(ptsl::PT_UnsupportedCommand,
                                   "CId_PollEvents streams its answers; send it with "
                                   "SendGrpcStreamingRequest");
            // Tested ahead of registration, so an unserved command is reported as such even to a
            // client without a session id. It also keeps unknown ids away from run's default case.
            if (!is_host_command(id) && !is_session_command(id) && !is_lifecycle_command(id))
                throw CommandError(ptsl::PT_UnsupportedCommand, "This host does not serve " + name);
            if (needs_registration(id))
                check_registered(header.session_id());
            // Sent again with the id of one of the host's tasks, a command
            // fetches the task's outcome instead of running once more.
            if (!header.task_id().empty()) {
                // The command id goes along, as a task answers to the command that started it. A
                // match returns before apply_faults, so fetching an outcome sets off no injected
                // fault. With NotATask the call goes on and the command runs normally.
                auto task = state_.look_up_task(header.task_id(), id);
                if (!std::holds_alternative<NotATask>(task))
                    return task_answer(request, version, std::move(task));
            }
            const FaultEffect fx = apply_faults(name);
            timed_out = fx.timeout;
            if (!fx.task_ms)
                return outcome(request, fx, name, omit);
            // The command runs now and its answer is held back, so its changes are in place while
            // the task still counts as unfinished. Errors are held the same way, since outcome
            // returns them as a Response.
            const std::string task = state_.add_task(outcome(request, fx, name, omit), *fx.task_ms);
            ptsl::Response queued = make_response(request, ptsl::Queued, version);
            queued.mutable_header()->set_task_id(task);
            return queued;
        } catch (const CommandError& e) {
            return failure(request, version, e.type(), e.what(), omit);
        }
    }

    // What the command answers once it has passed the host's checks.
    ptsl::Response outcome(const ptsl::Request& request, const FaultEffect& fx,
                           const std::string& name, bool omit) {
        const PtslVersion version = state_.ptsl_version();
        try {
            // Parsed even when fx.skip is set, so a malformed body fails there too. A skipped
            // command is answered as Completed with no body of its own.
            const json body = parse_body(request.request_body_json());
            Outcome out = fx.skip ? Outcome{}
                                  : run(request.header().command(), request.header().session_id(),
                                        body, omit);
            if (fx.warn)
                out.warnings.push_back({*fx.warn, "Injected warning for " + name});

            ptsl::Response r = make_response(request, ptsl::Completed, version);
            // Warnings travel in the error field of a Completed answer, marked by is_warning, so a
            // filled error field does not by itself mean failure.
            if (!out.warnings.empty()) {
                std::vector<Entry> entries;
                for (auto& w : out.warnings)
                    entries.push_back({w.type, std::move(w.message), true});
                r.set_response_error_json(wire_text(error_document(entries, omit), omit));
            }
            // wire_body is finished JSON and goes out untouched, so omit must already be applied
            // to it; that is why run receives the setting. A body built as a document is trimmed
            // here instead, and one with nothing in it leaves the field unset.
            if (out.wire_body)
                r.set_response_body_json(std::move(*out.wire_body));
            else if (!out.body.empty())
                r.set_response_body_json(wire_text(std::move(out.body), omit));
            return r;
        } catch (const CommandError& e) {
            return failure(request, version, e.type(), e.what(), omit);
        } catch (const json::exception& e) {
            // json::exception derives from std::exception, so this handler must come before the
            // general one, which would report a wrongly typed parameter as PT_UnknownError.
            return failure(request, version, ptsl::PT_InvalidParameter, e.what(), omit);
        } catch (const std::exception& e) {
            return failure(request, version, ptsl::PT_UnknownError, e.what(), omit);
        }
    }

    // The outcome of a completed task, or where the task stands.
    ptsl::Response task_answer(const ptsl::Request& request, const PtslVersion& version,
                               TaskLookup task) {
        if (auto* done = std::get_if<ptsl::Response>(&task))
            return std::move(*done);
        if (const auto* progress = std::get_if<TaskProgress>(&task)) {
            ptsl::Response r = make_response(request, progress->status, version);
            r.mutable_header()->set_progress(progress->progress);
            return r;
        }
        throw CommandError(ptsl::PT_InvalidTask,
                           "Task '" + request.header().task_id() +
                               "' is not held any more or belongs to another command");
    }

    Outcome run(ptsl::CommandId id, const std::string& session_id, const json& body, bool omit) {
        switch (id) {
        case ptsl::CId_RegisterConnection: {
            // Called for their checks; the names themselves are not used further.
            required_text(body, "company_name");
            required_text(body, "application_name");
            Outcome out;
            out.body["session_id"] = state_.register_connection();
            return out;
        }
        case ptsl::CId_SubscribeToEvents:
            state_.subscribe(session_id, event_list(body));
            return {};
        case ptsl::CId_UnsubscribeFromEvents: {
            std::vector<std::string> ids;
            // Just the ids are handed on: a track_id in the event data is checked by event_list
            // but does not narrow what is unsubscribed.
            for (Subscription& e : event_list(body))
                ids.push_back(std::move(e.event_id));
            state_.unsubscribe(session_id, ids);
            return {};
        }
        case ptsl::CId_GetTaskStatus: {
            const std::string task = required_text(body, "task_id");
            const auto progress = state_.task_progress(task);
            if (!progress)
                throw CommandError(ptsl::PT_InvalidTask, "No task '" + task + "'");
            Outcome out;
            out.body["task_id"] = task;
            out.body["status"] = ptsl::TaskStatus_Name(progress->status);
            out.body["progress"] = progress->progress;
            return out;
        }
        case ptsl::CId_GetPTSLVersion: {
            const PtslVersion v = state_.ptsl_version();
            Outcome out;
            out.body["version"] = v.version;
            out.body["version_minor"] = v.minor;
            out.body["version_revision"] = v.revision;
            return out;
        }
        case ptsl::CId_HostReadyCheck: {
            // Not being ready is an error, not a false is_host_ready, so the answer below has one
            // form.
            if (!state_.ready())
                throw CommandError(ptsl::PT_HostNotReady, "Pro Tools is still starting");
            Outcome out;
            out.body["is_host_ready"] = true;
            return out;
        }
        case ptsl::CId_GetSessionPath: {
            const auto path = state_.session_path();
            if (!path)
                throw CommandError(ptsl::PT_NoOpenedSession, "No session is open");
            Outcome out;
            // The doubled braces make `info` an object; nlohmann reads {"is_online", true} alone
            // as a list of two.
            out.body["session_path"] = {{"path", *path}, {"info", {{"is_online", true}}}};
            return out;
        }
        default:
            if (is_lifecycle_command(id))
                return run_lifecycle_command(id, body, state_);
            return state_.with_session(
                [&](std::optional<Session>& s) { return run_session_command(id, body, s, omit); });
        }
    }

    void check_registered(const std::string& session_id) const {
        if (session_id.empty())
            throw CommandError(ptsl::SDK_SessionIdParseError,
                               "No session id; register with CId_RegisterConnection first");
        if (!state_.is_registered(session_id))
            throw CommandError(ptsl::SDK_SessionIdParseError,
                               "Unknown session id '" + session_id + "'");
    }

    void check_not_busy() const {
        if (state_.busy_remaining().count() > 0)
            throw CommandError(ptsl::PT_HostIsBusy, "Pro Tools is busy: a dialog is open");
    }

    FaultEffect apply_faults(const std::string& name) {
        const FaultEffect fx = state_.take_faults(name);
        // The delay comes before the failure, so an injected error can arrive late. Killed is no
        // std::exception, so the handlers for command errors let it through to the gRPC entry
        // points. At this point the command has not run.
        if (fx.delay_ms > 0 && !state_.sleep_unless_stopping(fx.delay_ms))
            throw Killed{};
        if (fx.fail)
            throw CommandError(*fx.fail, "Injected failure of " + name);
        return fx;
    }

    grpc::Status poll(grpc::ServerContext& context, const ptsl::Request& request,
                      grpc::ServerWriter<ptsl::Response>& writer) {
        const std::string& session_id = request.header().session_id();
        const uint64_t poll = state_.begin_poll(session_id);
        // Passed down so the wait for an event can notice a client that has gone; the reference to
        // context holds because the lambda is used within this call.
        const auto cancelled = [&context] { return context.IsCancelled(); };
        for (;;) {
            auto next = state_.next_event(session_id, poll, cancelled);
            if (const Event* e = std::get_if<Event>(&next)) {
                ptsl::Response r = make_response(request, ptsl::InProgress, state_.ptsl_version());
                ojson body;
                body["event"] = {{"event_id", e->event_id},
                                 {"event_data_json", e->event_data_json}};
                r.set_response_body_json(wire_text(std::move(body), state_.omit_defaults()));
                if (!writer.Write(r))
                    return grpc::Status::CANCELLED;
                continue;
            }
            // A poll that was replaced or unregistered ends as an orderly stream with OK; stopping
            // and cancelling show as gRPC errors. These cases return, so the loop goes round again
            // only after an event.
            switch (std::get<PollEnd>(next)) {
            case PollEnd::Replaced:
            case PollEnd::Unregistered:
                return grpc::Status::OK;
            case PollEnd::Stopping:
                return {grpc::StatusCode::UNAVAILABLE, "The host is stopping"};
            case PollEnd::Cancelled:
                return grpc::Status::CANCELLED;
            }
        }
    }

    HostState& state_;
};

PtslServer::PtslServer(HostState& state, const std::string& listen)
    : service_(std::make_unique<Service>(state)) {
    // The last colon splits off the port, so '[::1]:31416' gives the host '[::1]', which host_of
    // strips to '::1' for the loopback test. An address without a colon, or with nothing before
    // it, is refused.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::runtime_error("PTSL address '" + listen + "' is not host:port");
    if (!is_loopback(host_of(listen)))
        throw std::runtime_error("PTSL listens on loopback addresses only, not '" +
                                 host_of(listen) + "'");
    grpc::ServerBuilder builder;
    // gRPC fills this in by the end of BuildAndStart. It stays 0 when binding failed; when port 0
    // was asked for, it holds the one the system chose, and address_ reports that.
    int port = 0;
    builder.AddListeningPort(listen, grpc::InsecureServerCredentials(), &port);
    builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
    builder.SetMaxSendMessageSize(kMaxMessageBytes);
    // A second host on a busy port must fail, not share it.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    // The builder keeps a bare pointer, so service_ must live as long as the server.
    builder.RegisterService(service_.get());
    server_ = builder.BuildAndStart();
    if (!server_ || port == 0)
        throw std::runtime_error("Cannot listen for PTSL on " + listen);
    address_ = listen.substr(0, colon) + ":" + std::to_string(port);
}

PtslServer::~PtslServer() {
    // Waits for running handlers to return and cancels calls at the deadline, which a poll can
    // notice through its `cancelled` check. service_ must not go away before this is done.
    if (server_)
        server_->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
}

} // namespace standin
