// The system calls behind the stand-in. Kept apart from win32.h, whose Windows Sockets
// names (socket, send, connect, ...) would collide with the system's own declarations.
#pragma once

#include <cstddef>

namespace standin::posix {

long send_bytes(int fd, const void* data, std::size_t length);  // never raises SIGPIPE
long recv_bytes(int fd, void* data, std::size_t length);
long read_bytes(int fd, void* data, std::size_t length);
long write_bytes(int fd, const void* data, std::size_t length);
int shutdown_both(int fd);
int shutdown_how(int fd, int how);  // 0 receive, 1 send, 2 both
int close_fd(int fd);
bool stream_pair(int fds[2]);
// Waits at most timeout_ms for the descriptor to become readable.
bool wait_readable(int fd, int timeout_ms);
// Bytes waiting to be received on a socket; -1 when the descriptor is no socket.
long unread_bytes(int fd);

[[noreturn]] void exit_now(int code);

// The Windows Sockets error code for the calling thread's errno.
int last_wsa_error();

}  // namespace standin::posix
