// The JSON control interface over HTTP: how tests and people steer the host
// from outside (selection, sessions, tracks, faults, restart).
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace standin {

class Host;

class ControlServer {
public:
    // Binds listen ("host:port" on a loopback address; port 0 picks one) and
    // serves on a thread of its own. Throws std::runtime_error.
    ControlServer(Host& host, const std::string& listen);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::string& address() const { return address_; }

private:
    void routes(Host& host);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string address_;
};

} // namespace standin
