#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <system_error>

namespace platform {
namespace {

SOCKET socket_of(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

bool address(int(WSAAPI* name)(SOCKET, sockaddr*, int*), SocketHandle socket, std::string& ip,
             int& port) {
    sockaddr_storage addr{};
    int length = sizeof addr;
    if (name(socket_of(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return false;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (addr.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(addr);
        raw = &v4.sin_addr;
        port = ntohs(v4.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(addr);
        raw = &v6.sin6_addr;
        port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    if (!::inet_ntop(addr.ss_family, raw, text.data(), text.size()))
        return false;
    ip = text.data();
    return true;
}

int length_of(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

// No signal interrupts a wait here, and a send to a peer that left fails
// with an error: Windows raises no SIGPIPE.
bool wait_for_socket(SocketHandle socket, SocketWait what, int timeout_ms) {
    WSAPOLLFD watched{};
    watched.fd = socket_of(socket);
    watched.events = what == SocketWait::Readable ? POLLRDNORM : POLLWRNORM;
    return ::WSAPoll(&watched, 1, timeout_ms) > 0;
}

long receive_from_socket(SocketHandle socket, char* into, std::size_t size) {
    return ::recv(socket_of(socket), into, length_of(size), 0);
}

long send_to_socket(SocketHandle socket, const char* data, std::size_t size) {
    return ::send(socket_of(socket), data, length_of(size), 0);
}

void close_socket(SocketHandle socket) {
    // Closing with input left unread resets the connection, and the peer
    // may lose the answer still on its way: the end is sent first, then
    // what the peer sent meanwhile is read away, briefly.
    ::shutdown(socket_of(socket), SD_SEND);
    constexpr int DRAIN_MS = 100;
    const auto deadline = ::GetTickCount64() + DRAIN_MS;
    std::array<char, 4096> unread{};
    for (ULONGLONG now = ::GetTickCount64(); now < deadline; now = ::GetTickCount64()) {
        if (!wait_for_socket(socket, SocketWait::Readable, int(deadline - now)))
            break;
        if (::recv(socket_of(socket), unread.data(), int(unread.size()), 0) <= 0)
            break;
    }
    ::closesocket(socket_of(socket));
}

void set_listening_socket_options(SocketHandle socket) {
    // On Windows SO_REUSEADDR would let another program bind the same port
    // over this one; the exclusive option refuses every second bind. A
    // restart may only have to outwait the connections this side closed
    // first.
    const BOOL yes = TRUE;
    ::setsockopt(socket_of(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&yes), sizeof yes);
}

bool socket_peer_address(SocketHandle socket, std::string& ip, int& port) {
    return address(::getpeername, socket, ip, port);
}

bool socket_local_address(SocketHandle socket, std::string& ip, int& port) {
    return address(::getsockname, socket, ip, port);
}

void clear_socket_error() {
    ::WSASetLastError(0);
}

std::string last_socket_error() {
    const int error = ::WSAGetLastError();
    return error == 0 ? std::string() : std::system_category().message(error);
}

// SO_EXCLUSIVEADDRUSE refuses a bind while connections this program closed
// first wait out TIME_WAIT on the port, minutes after a restart.
bool bind_refusal_may_clear() {
    return ::WSAGetLastError() == WSAEADDRINUSE;
}

} // namespace platform
