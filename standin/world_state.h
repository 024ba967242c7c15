// The stand-in's own state behind world.h; only the stand-in's sources include this.
#pragma once

#include <atomic>
#include <string_view>

#include "standin/win32.h"

namespace standin {

struct ProcessState {
    std::atomic<int> wsa_startup_result{0};
    std::atomic<int> wsa_startup_calls{0};
    std::atomic<int> co_initialize_calls{0};
    std::atomic<SIZE_T> last_thread_stack_size{0};
    std::atomic<DWORD> last_thread_flags{0};
    std::atomic<bool> fail_next_thread{false};
    std::atomic<std::size_t> threads_running{0};
    std::atomic<int> send_limit{0};
    std::atomic<int> send_failure{0};
    std::atomic<int> write_limit{0};
    std::atomic<int> stdin_fd{0};
    std::atomic<int> stdout_fd{1};
};

ProcessState& process_state();

// The error with which a send of these bytes is refused (refuse_sends_of), or 0.
int refused_send_error(std::string_view bytes);

// Windows Sockets error code of the calling thread, as WSAGetLastError reports it.
void set_last_wsa_error(int code);

// Gives the descriptor a socket handle value, the one closed last if any (sockets.cpp).
SOCKET add_socket(int fd);
// Forgets the receive waits and the counts of receives.
void reset_socket_observations();

// Base of every handle object the stand-in gives out; CloseHandle destroys it.
struct HandleObject {
    virtual ~HandleObject() = default;
};

}  // namespace standin
