/*
 * Drives the socket backend over real TCP connections on 127.0.0.1. Connection sets up a listener,
 * a client and the accepted socket on one thread; the tests then send, wait, receive and close
 * through the platform functions, and use Winsock directly to create, bind and connect. What one
 * end does is judged by what the other end sees, including the end of the stream.
 */
#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <utility>

namespace {

// A socket closed with the object, through the backend's own close.
class Socket {
public:
    explicit Socket(SOCKET s) : s_(s) {}
    ~Socket() {
        // After close() the member is INVALID_SOCKET. Closing the old number again could hit a
        // newer socket that was given the same value.
        if (s_ != INVALID_SOCKET)
            platform::close_socket(handle());
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SOCKET get() const { return s_; }
    platform::SocketHandle handle() const { return platform::SocketHandle(s_); }
    // Closes now, as the server does at a connection's end.
    void close() {
        // The member is emptied before the call, so the destructor finds nothing left to close.
        platform::close_socket(platform::SocketHandle(std::exchange(s_, INVALID_SOCKET)));
    }

private:
    SOCKET s_;
};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(u_short(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    return addr;
}

// Passes on bind's own result, 0 on success, so that a test can expect either outcome.
int bind_to(const Socket& s, int port) {
    const sockaddr_in addr = loopback(port);
    return ::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

// The member order is the order of set-up: port's initializer uses both sockets above it, and
// served accepts the connection made there. With served above port, accept would run before the
// listener listens.
struct Connection {
    Socket listener{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    Socket client{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    int port = listen_and_connect();
    Socket served{::accept(listener.get(), nullptr, nullptr)};

    int listen_and_connect() {
        // Options that decide who may share an address count at bind, so they are set first.
        platform::set_listening_socket_options(listener.handle());
        EXPECT_EQ(bind_to(listener, 0), 0);
        // The system completes a connection to a listening socket by itself and queues it, so
        // connect can return before accept is called and one thread can serve both ends.
        EXPECT_EQ(::listen(listener.get(), 1), 0);
        std::string ip;
        int bound = 0;
        // Port 0 let the system pick a free port; the number it chose is read back here for the
        // client and the tests.
        EXPECT_TRUE(platform::socket_local_address(listener.handle(), ip, bound));
        const sockaddr_in addr = loopback(bound);
        EXPECT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr),
                  0);
        return bound;
    }
};

TEST(LoopbackSocket, NoSecondProgramBindsTheListeningPort) {
    Connection c;
    // Even one asking to share the address.
    Socket second(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // On Windows this option can let a socket bind a port already in use, unless the first owner
    // holds it exclusively.
    const BOOL yes = TRUE;
    ::setsockopt(second.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
    EXPECT_NE(bind_to(second, c.port), 0);
}

// A restart's bind that lingering connections refuse is tried again later,
// and the refusal is told in the system's words.
TEST(LoopbackSocket, AnExclusiveBindRefusedSaysWhyAndMayClear) {
    Connection c;
    Socket second(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    platform::set_listening_socket_options(second.handle());
    // Winsock keeps the last error per thread, so it is cleared first: the message checked below
    // then comes from the refused bind.
    platform::clear_socket_error();
    EXPECT_EQ(platform::last_socket_error(), "");
    ASSERT_NE(bind_to(second, c.port), 0);
    EXPECT_TRUE(platform::bind_refusal_may_clear());
    EXPECT_NE(platform::last_socket_error(), "");
    EXPECT_EQ(platform::last_socket_error(), std::system_category().message(WSAEADDRINUSE));
}

// The server answers after reading only the request's head; a body or a
// pipelined request left unread must not make the close a reset that
// takes the answer with it.
TEST(LoopbackSocket, AnAnswerSurvivesInputLeftUnread) {
    Connection c;
    const std::string request = "POST /hide HTTP/1.1\r\n\r\n" + std::string(20'000, 'b');
    std::size_t sent = 0;
    // A send may take only part of the data, so each round goes on from what was sent so far.
    while (sent < request.size()) {
        const long n = platform::send_to_socket(c.client.handle(), request.data() + sent,
                                                request.size() - sent);
        ASSERT_GT(n, 0);
        sent += std::size_t(n);
    }
    ASSERT_TRUE(platform::wait_for_socket(c.served.handle(), platform::SocketWait::Readable, 5000));
    // The request is 20,023 bytes long and at most 16 are read, so at least 20,007 are still
    // unread when the served end closes.
    std::string head(16, '\0');
    ASSERT_GT(platform::receive_from_socket(c.served.handle(), head.data(), head.size()), 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(platform::send_to_socket(c.served.handle(), answer.data(), answer.size()),
              long(answer.size()));
    c.served.close();
    std::string back;
    // TCP keeps no message borders, so the answer is gathered until a receive gives 0, the orderly
    // end. A reset would give a negative count instead.
    for (;;) {
        ASSERT_TRUE(
            platform::wait_for_socket(c.client.handle(), platform::SocketWait::Readable, 5000));
        std::string chunk(4096, '\0');
        const long n = platform::receive_from_socket(c.client.handle(), chunk.data(), chunk.size());
        ASSERT_GE(n, 0) << "the connection was reset: " << ::WSAGetLastError();
        if (n == 0)
            break;
        back.append(chunk, 0, std::size_t(n));
    }
    EXPECT_EQ(back, answer);
}

TEST(LoopbackSocket, BothEndsNameTheirAddresses) {
    Connection c;
    std::string ip;
    int port = 0;
    ASSERT_TRUE(platform::socket_local_address(c.served.handle(), ip, port));
    EXPECT_EQ(ip, "127.0.0.1");
    // An accepted socket has the same local port as its listener.
    EXPECT_EQ(port, c.port);
    std::string client_ip;
    int client_port = 0;
    ASSERT_TRUE(platform::socket_local_address(c.client.handle(), client_ip, client_port));
    ASSERT_TRUE(platform::socket_peer_address(c.served.handle(), ip, port));
    // The served end's peer is the client's local end, so the two answers must agree.
    EXPECT_EQ(ip, client_ip);
    EXPECT_EQ(port, client_port);
    // A listening socket has no peer, so the call must report failure.
    EXPECT_FALSE(platform::socket_peer_address(c.listener.handle(), ip, port));
}

TEST(LoopbackSocket, DataTravelsBothWaysAndTheEndIsSeen) {
    Connection c;
    // Nothing sent yet: not readable now; writable at once.
    EXPECT_FALSE(platform::wait_for_socket(c.served.handle(), platform::SocketWait::Readable, 0));
    EXPECT_TRUE(platform::wait_for_socket(c.served.handle(), platform::SocketWait::Writable, 5000));

    const std::string request = "GET /page_status HTTP/1.1\r\n\r\n";
    EXPECT_EQ(platform::send_to_socket(c.client.handle(), request.data(), request.size()),
              long(request.size()));
    ASSERT_TRUE(platform::wait_for_socket(c.served.handle(), platform::SocketWait::Readable, 5000));
    std::string got(request.size(), '\0');
    EXPECT_EQ(platform::receive_from_socket(c.served.handle(), got.data(), got.size()),
              long(request.size()));
    EXPECT_EQ(got, request);

    const std::string answer = "HTTP/1.1 200 OK\r\n\r\n";
    EXPECT_EQ(platform::send_to_socket(c.served.handle(), answer.data(), answer.size()),
              long(answer.size()));
    c.served.close();
    ASSERT_TRUE(platform::wait_for_socket(c.client.handle(), platform::SocketWait::Readable, 5000));
    // Larger than the 19-byte answer, so the count returned, not the buffer's size, shows how much
    // arrived.
    std::string back(64, '\0');
    EXPECT_EQ(platform::receive_from_socket(c.client.handle(), back.data(), back.size()),
              long(answer.size()));
    EXPECT_EQ(back.substr(0, answer.size()), answer);
    // The end of the stream counts as readable too: the wait succeeds and the receive then gives
    // 0.
    ASSERT_TRUE(platform::wait_for_socket(c.client.handle(), platform::SocketWait::Readable, 5000));
    EXPECT_EQ(platform::receive_from_socket(c.client.handle(), back.data(), back.size()), 0);
}

} // namespace
