// The command server's request handling, over the bytes as what a client
// sends on one connection. One server on a free loopback port serves every
// input; "{port}" in an input stands for that port, so that requests can
// name the server's own Host and reach its routes.
#include "remote/command_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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

// Closed on every path out.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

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
    if (client.fd < 0)
        std::abort();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        std::abort();
    // The server may answer and close before reading all of a long input.
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(client.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    // The end of the input is the end of what the client sends: a cut
    // request is answered, or dropped, at once rather than at the deadline.
    ::shutdown(client.fd, SHUT_WR);
    char answer[4096];
    while (::recv(client.fd, answer, sizeof answer, 0) > 0) {
    }
    return 0;
}
