// The command server's request handling, over the bytes as what a client
// sends on one connection. One server on a free loopback port serves every
// input; "{port}" in an input stands for that port, so that requests can
// name the server's own Host and reach its routes.
#include "remote/command_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string with_port(std::string bytes, quint16 port) {
    constexpr std::string_view placeholder = "{port}";
    const std::string number = std::to_string(port);
    for (auto at = bytes.find(placeholder); at != std::string::npos;
         at = bytes.find(placeholder, at + number.size()))
        bytes.replace(at, placeholder.size(), number);
    return bytes;
}

// Closed on every path out, by a reset: a client that closed thousands of
// connections a second in the ordinary way would run out of local ports
// held in TIME_WAIT.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ~Socket() {
        if (fd < 0)
            return;
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
};

// libFuzzer's timers interrupt system calls; an interrupted connect goes on
// by itself and is waited for.
bool connected(int fd, const sockaddr_in& addr) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINTR)
        return false;
    pollfd watched{fd, POLLOUT, 0};
    while (::poll(&watched, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        errno = error;
        return false;
    }
    return true;
}

remote::CommandServer& server() {
    static remote::CommandServer* const running = [] {
        auto* s = new remote::CommandServer;
        if (!s->start(QStringLiteral("127.0.0.1"), 0))
            std::abort();
        return s;
    }();
    return *running;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quint16 port = server().port();
    const std::string request =
        with_port(std::string(reinterpret_cast<const char*>(data), size), port);

    Socket client;
    if (client.fd < 0) {
        std::perror("socket");
        std::abort();
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!connected(client.fd, addr)) {
        std::perror("connect");
        std::abort();
    }
    // The server may answer and close before reading all of a long input.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(client.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The end of the input is the end of what the client sends: a cut
    // request is answered, or dropped, at once rather than at the deadline.
    ::shutdown(client.fd, SHUT_WR);
    char answer[4096];
    for (;;) {
        const ssize_t n = ::recv(client.fd, answer, sizeof answer, 0);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    return 0;
}
