// Control of the simulated platform, for tests and for the program run on Linux.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "standin/call_log.h"
#include "standin/win32.h"
#include "win/clock.h"

namespace standin {

// Start-up and process details.
void set_wsa_startup_result(int result);
int wsa_startup_calls();
int co_initialize_calls();

// Redirects a standard handle (STD_INPUT_HANDLE, STD_OUTPUT_HANDLE) to a descriptor of
// this system; -1 makes GetStdHandle give no handle at all.
void set_std_handle(DWORD which, int fd);

// Stack reservation and flags of the last CreateThread call, and whether the next one fails.
SIZE_T last_thread_stack_size();
DWORD last_thread_flags();
void fail_next_thread_start();
// Number of threads started with CreateThread that have not yet ended.
std::size_t threads_running();
// Number of threads asleep in SleepConditionVariableSRW.
std::size_t condition_sleepers();

// Largest number of bytes one send may move, to simulate short sends; 0 means no limit.
void set_send_limit(int bytes);
// Makes every send fail with the given Windows Sockets error; 0 lets them through.
void set_send_failure(int wsa_error);
// Makes every send of exactly these bytes fail with the given Windows Sockets error, the
// socket left as it was; other sends go through.
void refuse_sends_of(std::string bytes, int wsa_error);
// Largest number of bytes one WriteFile on a standard handle may move, to simulate the
// short writes a pipe may make; 0 means no limit.
void set_write_limit(int bytes);

// The next receives with this socket handle value each wait on virtual time, for these
// durations in turn, before they look at the socket the value leads to. So a thread can be
// held between two receives, as a reader is that has handled its lines and not yet
// received again, while the socket is closed and its value given to a new one.
void delay_receives(SOCKET s, std::vector<hfgate::Duration> waits);
// Number of receives with this socket handle value waiting out their delay now. A delay runs
// from the moment its receive is counted here.
std::size_t receives_waiting(SOCKET s);
// Number of receives with this socket handle value that have returned.
std::size_t receives_returned(SOCKET s);
// Number of receives with this socket handle value that have reached the socket it led to
// and not yet returned, so a test can close the socket under a receive that is surely in it.
// Counts what is running now, so reset_world leaves it.
std::size_t receives_inside(SOCKET s);

// Back to the empty world: every setting above to its default, the start-up call counts
// to zero and the call log cleared. The standard handles and open sockets are left as they
// are.
void reset_world();

}  // namespace standin

namespace standin {

// A connected pair of stream sockets: the program's end as a SOCKET, the far end as a
// descriptor that a test (or a simulated phone) reads and writes.
struct SocketPair {
    SOCKET program_socket;
    int far_fd;
};
SocketPair open_socket_pair();

// The descriptor behind an open socket handle value, for a test that plays the program's end
// with the far-end helpers below; -1 for a value that no open socket has.
int socket_descriptor(SOCKET s);
// Bytes waiting to be received on the socket the value leads to; -1 when no socket has it.
long bytes_to_receive(SOCKET s);

// Far-end helpers. receive_bytes waits at most the limit (real time) for count bytes and
// gives what arrived; send_bytes writes all bytes; close_far_end closes the descriptor.
std::string receive_bytes(int far_fd, std::size_t count, std::chrono::milliseconds limit);
bool send_bytes(int far_fd, std::string_view bytes);
void close_far_end(int far_fd);

}  // namespace standin
