// The PTSL gRPC service of the stand-in host: speaks the command envelope,
// checks registrations, applies injected faults, logs every command and
// streams events.
#pragma once

#include <memory>
#include <string>

namespace grpc {
class Server;
}

namespace standin {

class HostState;

class PtslServer {
public:
    // Binds listen ("host:port"; port 0 picks a free one) and starts serving.
    // Throws std::runtime_error when it cannot bind.
    PtslServer(HostState& state, const std::string& listen);
    // Waits for calls in flight; open event streams end once the state is
    // set to stopping, which the owner does first.
    ~PtslServer();
    PtslServer(const PtslServer&) = delete;
    PtslServer& operator=(const PtslServer&) = delete;

    // "host:port" with the port actually bound.
    const std::string& address() const { return address_; }

    static constexpr int kMaxMessageBytes = 256 * 1024 * 1024;

private:
    class Service;
    std::unique_ptr<Service> service_;
    std::unique_ptr<grpc::Server> server_;
    std::string address_;
};

} // namespace standin
