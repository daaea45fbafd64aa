/*
 * Sends commands to Pro Tools over a gRPC channel and reports transport failures, error documents
 * and malformed JSON as PtslError. A command is built by make_request, sent as one blocking call,
 * then checked twice, first its error document and then its task status, before its body is handed
 * back. connect() has to come first: it publishes a Connection, which calls and event streams
 * share, and stores the session id that later request headers carry. mutex_ guards which
 * Connection and id are current, while the Connection's own mutex guards the calls in flight, so
 * disconnect() can cancel them from another thread.
 */
#include "ptlink/ptslclient.h"

#include "ptlink/fields.h"

#include "ptsl.grpc.pb.h"
#include "ptsl.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdint>
#include <set>

namespace ptlink {

namespace {

// A whole track list of a very large session must fit in one answer.
constexpr int MAX_RECEIVE_BYTES = 256 * 1024 * 1024;

// What the peer says reaches the status line, the log and a notification:
// a few KB of it is plenty.
constexpr std::size_t MAX_SHOWN_TEXT = 4096;
// No body of PTSL nests deeper; anything deeper is refused before it is
// walked, so that no walk can run out of stack.
constexpr int MAX_JSON_DEPTH = 64;

std::string shown(std::string text) {
    if (text.size() <= MAX_SHOWN_TEXT)
        return text;
    // text[cut] is the first byte dropped, so the loop stops once that byte begins a character.
    // With a three-byte character at 4095, cut goes from 4096 to 4095 and the whole character is
    // left out.
    std::size_t cut = MAX_SHOWN_TEXT;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text + "… (cut)";
}

PtslTransportError transport_error(const grpc::Status& status) {
    std::string message = status.error_message();
    if (message.empty())
        message = "gRPC status " + std::to_string(static_cast<int>(status.error_code()));
    return PtslTransportError(shown(std::move(message)));
}

// The deepest nesting of objects and arrays, strings skipped.
bool nests_deeper_than(const std::string& text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // An escaped character is stepped over, so \" does not end the string and brackets
            // after it still count as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 64, the 64th open bracket passes and the 65th ends the scan.
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            // Unmatched closers may take this below zero. That does no harm, as the parser rejects
            // such text at the first of them.
            --depth;
        }
    }
    return false;
}

// Every way a peer's JSON can be wrong (syntax, numbers out of range,
// nesting) is the client's own error.
Json parse_json(const std::string& text, const char* what) {
    if (nests_deeper_than(text, MAX_JSON_DEPTH))
        throw PtslError(std::string("Invalid JSON in ") + what + ": nested deeper than " +
                        std::to_string(MAX_JSON_DEPTH) + " levels");
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw PtslError(std::string("Invalid JSON in ") + what + ": " + shown(e.what()));
    }
}

// One spelling per type, whichever of its names or its number Pro Tools
// wrote.
std::string error_type_name(const Json& type) {
    ptsl::CommandErrorType value{};
    if (type.is_number_integer()) {
        const auto number = type.get<std::int64_t>();
        // The range is checked before narrowing: 4294967434 would otherwise wrap to 138 and pass
        // for a known type.
        if (number >= INT32_MIN && number <= INT32_MAX &&
            ptsl::CommandErrorType_IsValid(static_cast<int>(number)))
            return ptsl::CommandErrorType_Name(static_cast<ptsl::CommandErrorType>(number));
        return std::to_string(number);
    }
    if (!type.is_string())
        return {};
    const auto& name = type.get_ref<const std::string&>();
    // Parsing accepts any of a value's names and gives its number, which is then turned back into
    // a single name, so callers can compare strings.
    if (ptsl::CommandErrorType_Parse(name, &value))
        return ptsl::CommandErrorType_Name(value);
    return shown(name);
}

// Warnings never fail a command; any other entry does.
void check_error_document(const std::string& error_json) {
    if (error_json.empty())
        return;
    const Json doc = parse_json(error_json, "PTSL error document");
    // A document that is no object, or has no "errors" array, passes here; the task status is
    // still checked afterwards.
    const auto errors = doc.is_object() ? doc.find("errors") : doc.end();
    if (errors == doc.end() || !errors->is_array())
        return;
    for (const auto& entry : *errors) {
        const auto warn = entry.is_object() ? entry.find("is_warning") : entry.end();
        // Only a boolean true marks a warning. A missing flag, 1 or "true" leaves the entry an
        // error.
        const bool is_warning = warn != entry.end() && warn->is_boolean() && warn->get<bool>();
        if (is_warning)
            continue;
        const auto type = entry.is_object() ? entry.find("command_error_type") : entry.end();
        // The first entry that is no warning decides the error type, but the message shows the
        // whole document, warnings included.
        throw PtslError("PTSL Error: " +
                            shown(doc.dump(-1, ' ', false, Json::error_handler_t::replace)),
                        type != entry.end() ? error_type_name(*type) : std::string());
    }
}

} // namespace

// What one connect() creates. Callers hold it by shared_ptr, so the stub outlives a disconnect()
// that happens in the middle of their call.
struct PTSLClient::Connection {
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<ptsl::PTSL::Stub> stub;
    std::mutex mutex;
    std::set<grpc::ClientContext*> in_flight;
    bool closed = false;

    // The lock is held while cancelling: a CallGuard must take it to remove its context, so no
    // context in the set can be destroyed during the loop.
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        for (auto* context : in_flight)
            context->TryCancel();
    }
};

// Keeps a call's context known to its connection for as long as the call
// runs, so that disconnect() can cancel it from another thread.
struct PTSLClient::CallGuard {
    std::shared_ptr<Connection> connection;
    grpc::ClientContext* context;

    CallGuard(std::shared_ptr<Connection> conn, grpc::ClientContext* ctx)
        : connection(std::move(conn)), context(ctx) {
        // Checking closed and inserting under one lock leaves no gap: a call is either refused
        // here or found by close() and cancelled.
        std::lock_guard lock(connection->mutex);
        if (connection->closed)
            throw PtslTransportError("Not connected to Pro Tools");
        connection->in_flight.insert(context);
    }
    ~CallGuard() {
        std::lock_guard lock(connection->mutex);
        connection->in_flight.erase(context);
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};

namespace {

// Throws on an unknown command name before anything is sent.
ptsl::Request make_request(const std::string& command_name, const std::string& session_id) {
    ptsl::CommandId command{};
    if (!ptsl::CommandId_Parse(command_name, &command))
        throw PtslError("Unknown PTSL command: " + command_name);
    ptsl::Request request;
    auto* header = request.mutable_header();
    header->set_command(command);
    header->set_session_id(session_id);
    header->set_version(PTSL_VERSION);
    header->set_version_minor(PTSL_VERSION_MINOR);
    return request;
}

} // namespace

PTSLClient::PTSLClient(std::string endpoint, std::chrono::milliseconds deadline)
    : endpoint_(std::move(endpoint)), deadline_ms_(deadline.count()) {}

PTSLClient::~PTSLClient() {
    disconnect();
}

std::shared_ptr<PTSLClient::Connection> PTSLClient::connection() const {
    std::lock_guard lock(mutex_);
    if (!connection_)
        throw PtslTransportError("Not connected to Pro Tools");
    return connection_;
}

std::string PTSLClient::session_id() const {
    std::lock_guard lock(mutex_);
    return session_id_;
}

void PTSLClient::connect() {
    auto conn = std::make_shared<Connection>();
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(MAX_RECEIVE_BYTES);
    conn->channel = grpc::CreateCustomChannel(endpoint_, grpc::InsecureChannelCredentials(), args);
    conn->stub = ptsl::PTSL::NewStub(conn->channel);
    {
        // Published before registering, because send_command() below looks the connection up
        // through connection().
        std::lock_guard lock(mutex_);
        connection_ = std::move(conn);
    }
    const Json result =
        send_command("CId_RegisterConnection",
                     Json{{"company_name", COMPANY_NAME}, {"application_name", APPLICATION_NAME}});
    const std::string id = text_field(result, "session_id");
    {
        std::lock_guard lock(mutex_);
        session_id_ = id;
    }
}

Json PtslSender::send_command(const std::string& command_name, const std::optional<Json>& body) {
    const std::string text = send_command_text(command_name, body);
    if (text.empty())
        return Json::object();
    return parse_json(text, "PTSL response");
}

std::string PTSLClient::send_command_text(const std::string& command_name,
                                          const std::optional<Json>& body) {
    ptsl::Request request = make_request(command_name, session_id());
    if (body && !body->empty())
        request.set_request_body_json(body->dump());

    const auto conn = connection();
    // A gRPC context serves a single call, so each command has its own. It is declared outside the
    // guard's block and so outlives its registration.
    grpc::ClientContext context;
    // gRPC takes a point in time, not a duration; a later set_deadline() does not move it for this
    // call.
    context.set_deadline(std::chrono::system_clock::now() +
                         std::chrono::milliseconds(deadline_ms_.load()));
    ptsl::Response response;
    grpc::Status status;
    {
        CallGuard guard(conn, &context);
        status = conn->stub->SendGrpcRequest(&context, request, &response);
    }
    if (!status.ok())
        throw transport_error(status);

    // Checked before the status, since the error document carries the reason and the type that
    // callers act on.
    check_error_document(response.response_error_json());
    // A failure without a readable reason is still a failure, and a body
    // Pro Tools itself calls bad is no answer.
    switch (response.header().status()) {
    case ptsl::Failed:
    case ptsl::FailedWithBadErrorResponse:
    case ptsl::CompletedWithBadResponse:
        throw PtslError("PTSL Error: " + command_name + " ended with status " +
                        ptsl::TaskStatus_Name(response.header().status()));
    default:
        // Moved out, as a track list can be very large.
        return std::move(*response.mutable_response_body_json());
    }
}

// event_data_json is a string that itself holds JSON, hence "{}" in quotes rather than a nested
// object.
void PTSLClient::subscribe_to_events(const std::vector<std::string>& event_ids) {
    Json events = Json::array();
    for (const auto& id : event_ids)
        events.push_back(Json{{"event_id", id}, {"event_data_json", "{}"}});
    send_command("CId_SubscribeToEvents", Json{{"events", std::move(events)}});
}

std::string PTSLClient::get_session_name() {
    return text_field(send_command("CId_GetSessionName"), "session_name");
}

void PTSLClient::disconnect() {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(mutex_);
        // Taken out under mutex_ but closed after its release, so the two mutexes are not held
        // together. A second disconnect() finds nothing and does nothing.
        conn = std::move(connection_);
        connection_.reset();
    }
    if (conn)
        conn->close();
}

// Member order matters: destruction runs in reverse, so the reader goes first, then the guard
// unregisters the context, then the context and the connection go.
struct EventStream::State {
    std::shared_ptr<PTSLClient::Connection> connection;
    grpc::ClientContext context;
    std::optional<PTSLClient::CallGuard> guard;
    std::unique_ptr<grpc::ClientReader<ptsl::Response>> reader;
    bool finished = false;

    // An abandoned stream is cancelled first, or Read could block until the next event. gRPC wants
    // the remaining messages drained and Finish called before the reader goes; the status no
    // longer matters.
    ~State() {
        if (reader && !finished) {
            context.TryCancel();
            ptsl::Response ignored;
            while (reader->Read(&ignored)) {
            }
            reader->Finish();
        }
    }
};

// No deadline is set, as the stream waits for events indefinitely. State lives on the heap, so the
// context's address, known to the guard and the reader, survives moves of the EventStream.
EventStream PTSLClient::stream_events() {
    auto state = std::make_unique<EventStream::State>();
    const ptsl::Request request = make_request("CId_PollEvents", session_id());
    state->connection = connection();
    state->guard.emplace(state->connection, &state->context);
    state->reader = state->connection->stub->SendGrpcStreamingRequest(&state->context, request);
    return EventStream(std::move(state));
}

EventStream::EventStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the header, where State is still incomplete.
EventStream::EventStream(EventStream&&) noexcept = default;
EventStream& EventStream::operator=(EventStream&&) noexcept = default;
EventStream::~EventStream() = default;

std::optional<Json> EventStream::next() {
    // A moved-from stream has no state and reads as ended.
    if (!state_ || state_->finished)
        return std::nullopt;
    ptsl::Response response;
    while (state_->reader->Read(&response)) {
        if (response.response_body_json().empty())
            continue;
        // Bad JSON throws without marking the stream finished, so a later next() goes on with the
        // following message.
        Json body = parse_json(response.response_body_json(), "PTSL event");
        if (body.is_object() && body.empty())
            continue;
        return body;
    }
    // Set before the status is examined: after a transport error, further calls return absent and
    // the destructor does not finish the reader twice.
    state_->finished = true;
    // Read returns false for a normal end and a broken channel alike; only the final status tells
    // them apart.
    const grpc::Status status = state_->reader->Finish();
    if (!status.ok())
        throw transport_error(status);
    return std::nullopt;
}

} // namespace ptlink
