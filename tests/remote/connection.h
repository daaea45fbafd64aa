#pragma once

// A raw client socket, so that the tests control every byte the server gets
// and when: Winsock on Windows, BSD sockets elsewhere.
#include <cstdint>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace remotetest {

// A socket opened to the server's port, closed on destruction.
class Connection {
public:
    explicit Connection(std::uint16_t port) {
#if defined(_WIN32)
        static const Winsock winsock;
        const DWORD timeout = 10000; // ms
#else
        const timeval timeout{10, 0};
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                     sizeof timeout);
#if defined(SO_NOSIGPIPE)
        // No MSG_NOSIGNAL on macOS: the socket itself is told.
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Connection() {
#if defined(_WIN32)
        ::closesocket(socket_);
#else
        ::close(socket_);
#endif
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const {
        return connected_;
    }

    // Whether the system took the bytes; a connection the server cut fails.
    bool send(std::string_view data) {
        return ::send(socket_, data.data(), static_cast<Length>(data.size()), kSendFlags) >= 0;
    }

    // Without waiting: whether the server has closed the connection.
    bool closed() {
        char byte;
#if defined(_WIN32)
        u_long non_blocking = 1;
        ::ioctlsocket(socket_, FIONBIO, &non_blocking);
        const int n = ::recv(socket_, &byte, 1, 0);
        const bool would_block = n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK;
        non_blocking = 0;
        ::ioctlsocket(socket_, FIONBIO, &non_blocking);
        return !would_block && n <= 0;
#else
        const ssize_t n = ::recv(socket_, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
#endif
    }

    // Sends raw and reads until the server closes.
    std::string exchange(const std::string& raw) {
        send(raw);
        std::string answer;
        char buffer[4096];
        const auto read = [&] { return ::recv(socket_, buffer, Length{sizeof buffer}, 0); };
        for (auto n = read(); n > 0; n = read())
            answer.append(buffer, static_cast<std::size_t>(n));
        return answer;
    }

private:
#if defined(_WIN32)
    // Winsock serves a program between WSAStartup and WSACleanup.
    struct Winsock {
        Winsock() {
            WSADATA data;
            ::WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { ::WSACleanup(); }
    };
    using Socket = SOCKET;
    using Length = int;
    static constexpr int kSendFlags = 0;
#else
    using Socket = int;
    using Length = std::size_t;
    static constexpr int kSendFlags =
#if defined(MSG_NOSIGNAL)
        MSG_NOSIGNAL;
#else
        0;
#endif
#endif

    Socket socket_;
    bool connected_ = false;
};

} // namespace remotetest
