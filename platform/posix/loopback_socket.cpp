#include "platform/loopback_socket.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int fd_of(SocketHandle socket) {
    return static_cast<int>(socket);
}

bool address(int (*name)(int, sockaddr*, socklen_t*), SocketHandle socket, std::string& ip,
             int& port) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (name(fd_of(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        ::getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host.data(), host.size(),
                      service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    ip = host.data();
    port = std::atoi(service.data());
    return true;
}

} // namespace

bool wait_for_socket(SocketHandle socket, SocketWait what, int timeout_ms) {
    pollfd watched{fd_of(socket), short(what == SocketWait::Readable ? POLLIN : POLLOUT), 0};
    int n = 0;
    do
        n = ::poll(&watched, 1, timeout_ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

long receive_from_socket(SocketHandle socket, char* into, std::size_t size) {
    return ::recv(fd_of(socket), into, size, 0);
}

long send_to_socket(SocketHandle socket, const char* data, std::size_t size) {
#ifdef __APPLE__
    // Not every macOS release takes MSG_NOSIGNAL; the socket option is
    // Darwin's own way, set here since an accepted socket may not inherit it.
    const int yes = 1;
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
    return ::send(fd_of(socket), data, size, 0);
#else
    return ::send(fd_of(socket), data, size, MSG_NOSIGNAL);
#endif
}

void close_socket(SocketHandle socket) {
    ::shutdown(fd_of(socket), SHUT_RDWR);
    ::close(fd_of(socket));
}

void set_listening_socket_options(SocketHandle socket) {
    // Address reuse lets a restart bind at once; SO_REUSEPORT, which would
    // let a second instance share the port, is left off.
    const int yes = 1;
    ::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool socket_peer_address(SocketHandle socket, std::string& ip, int& port) {
    return address(::getpeername, socket, ip, port);
}

bool socket_local_address(SocketHandle socket, std::string& ip, int& port) {
    return address(::getsockname, socket, ip, port);
}

void clear_socket_error() {
    errno = 0;
}

std::string last_socket_error() {
    return errno == 0 ? std::string() : std::generic_category().message(errno);
}

// SO_REUSEADDR binds past lingering connections at once: an address in use
// is another program's.
bool bind_refusal_may_clear() {
    return false;
}

} // namespace platform
