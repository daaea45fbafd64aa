#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace grpc {
class Channel;
class ClientContext;
} // namespace grpc

namespace ptsl {
class Response;
}

namespace ptlink {

using Json = nlohmann::ordered_json;

inline constexpr const char* DEFAULT_ENDPOINT = "localhost:31416";
inline constexpr int PTSL_VERSION = 2024;
inline constexpr int PTSL_VERSION_MINOR = 10;
// How long one command may take before the call gives up on Pro Tools.
inline constexpr std::chrono::milliseconds COMMAND_DEADLINE{10'000};
inline constexpr const char* COMPANY_NAME = "corvella";
inline constexpr const char* APPLICATION_NAME = "veiloRendavo";

// Pro Tools' error types that tell its state rather than a fault of the
// command: callers follow them instead of reporting them.
inline constexpr const char* ERROR_HOST_BUSY = "PT_HostIsBusy";
inline constexpr const char* ERROR_NO_SESSION = "PT_NoOpenedSession";
inline constexpr const char* ERROR_UNKNOWN_CONNECTION = "SDK_SessionIdParseError";

// Every failure of a PTSL exchange: transport, error document, bad JSON,
// unknown command name, unconnected client.
class PtslError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    PtslError(const std::string& message, std::string error_type)
        : std::runtime_error(message), error_type_(std::move(error_type)) {}

    // The type of the error document's first error, by its first name in
    // Pro Tools' schema ("PT_HostIsBusy" also for "CEType_PT_HostIsBusy" or
    // 138); empty for failures that carry no error document.
    const std::string& error_type() const { return error_type_; }

private:
    std::string error_type_;
};

// A failure of the channel itself (Pro Tools gone, deadline passed, channel
// closed), as opposed to Pro Tools answering with an error. Callers that
// follow the connection need to tell the two apart.
class PtslTransportError : public PtslError {
public:
    using PtslError::PtslError;
};

class EventStream;

// What logic needs of Pro Tools: one command in, one JSON result out.
class PtslSender {
public:
    virtual ~PtslSender() = default;
    // The result's JSON text as Pro Tools wrote it (empty when it sent
    // none), once its error document has been checked. For readers that
    // take only a few fields of a large answer.
    virtual std::string send_command_text(const std::string& command_name,
                                          const std::optional<Json>& body = {}) = 0;
    // The result, parsed; an empty answer is an empty object.
    Json send_command(const std::string& command_name, const std::optional<Json>& body = {});
};

// The one gateway to Pro Tools' scripting service. Safe to share between
// threads once connect() has returned: commands may run concurrently, and
// disconnect() from any thread ends every call in flight.
class PTSLClient final : public PtslSender {
public:
    explicit PTSLClient(std::string endpoint = DEFAULT_ENDPOINT,
                        std::chrono::milliseconds deadline = COMMAND_DEADLINE);
    ~PTSLClient() override;
    PTSLClient(const PTSLClient&) = delete;
    PTSLClient& operator=(const PTSLClient&) = delete;

    void connect();
    std::string send_command_text(const std::string& command_name,
                                  const std::optional<Json>& body = {}) override;
    void subscribe_to_events(const std::vector<std::string>& event_ids);
    EventStream stream_events();
    std::string get_session_name();
    void disconnect();
    // For the calls that begin from now on, from any thread.
    void set_deadline(std::chrono::milliseconds deadline) { deadline_ms_ = deadline.count(); }

    const std::string& endpoint() const { return endpoint_; }
    std::string session_id() const;

private:
    friend class EventStream;
    struct Connection;
    struct CallGuard;

    std::shared_ptr<Connection> connection() const;

    const std::string endpoint_;
    std::atomic<std::chrono::milliseconds::rep> deadline_ms_;
    mutable std::mutex mutex_;
    std::shared_ptr<Connection> connection_;
    std::string session_id_;
};

// The PollEvents stream, read lazily: next() blocks until Pro Tools sends
// an event, returns absent when Pro Tools ends the stream, and throws
// PtslTransportError when the channel fails or is closed by disconnect().
class EventStream {
public:
    EventStream(EventStream&&) noexcept;
    EventStream& operator=(EventStream&&) noexcept;
    ~EventStream();

    std::optional<Json> next();

private:
    friend class PTSLClient;
    struct State;
    explicit EventStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ptlink
