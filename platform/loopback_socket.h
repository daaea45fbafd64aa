#pragma once

// The socket calls the command server makes on the connections it accepts,
// which every system spells its own way.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A connected socket as the system numbers it.
using SocketHandle = std::intptr_t;

enum class SocketWait { Readable, Writable };

// Whether the socket becomes readable or writable within timeout_ms; false
// on a timeout or an error. A signal does not cut the wait short.
bool wait_for_socket(SocketHandle socket, SocketWait what, int timeout_ms);
// What recv and send return: the bytes moved, 0 at the peer's end, or -1.
// Sending to a peer that left fails rather than raising a signal.
long receive_from_socket(SocketHandle socket, char* into, std::size_t size);
long send_to_socket(SocketHandle socket, const char* data, std::size_t size);
// Ends the connection so that the peer reads all that was sent, then the
// end, and closes.
void close_socket(SocketHandle socket);
// A listening socket that a restarted program can bind again at once, and
// that no second program can share.
void set_listening_socket_options(SocketHandle socket);
// The numeric address and port of either end; false when unknown.
bool socket_peer_address(SocketHandle socket, std::string& ip, int& port);
bool socket_local_address(SocketHandle socket, std::string& ip, int& port);
// Forgets the error the latest socket call of this thread recorded.
void clear_socket_error();
// Why the latest socket call of this thread failed, in the system's words;
// empty when it recorded no error.
std::string last_socket_error();
// Whether the latest refused bind of this thread may succeed later without
// anyone giving the port up: where a listening socket that no other
// program can share is refused while this program's own closed
// connections linger on the port (Windows), not where an address in use
// means another program holds it.
bool bind_refusal_may_clear();

} // namespace platform
