/*
 * Keeps the process-wide settings and observations through which tests steer the simulated
 * platform. Most functions read or write one atomic member of a shared ProcessState, so a setting
 * can change while other threads read it. The refused bytes and their error are kept apart under a
 * mutex, because a reader must see both from the same call.
 */
#include "standin/world.h"

#include <utility>

#include "standin/bluetooth_world.h"
#include "standin/simulated_phone.h"
#include "standin/world_state.h"

namespace standin {

ProcessState& process_state() {
    static ProcessState state;
    return state;
}

namespace {

struct RefusedSend {
    std::mutex mutex;
    std::string bytes;
    int error = 0;
};

RefusedSend& refused_send() {
    static RefusedSend refused;
    return refused;
}

}  // namespace

int refused_send_error(std::string_view bytes) {
    std::lock_guard<std::mutex> hold(refused_send().mutex);
    // The whole buffer has to match: with "ATH" set, a send of "ATH\r" gives 0.
    return bytes == refused_send().bytes ? refused_send().error : 0;
}

void refuse_sends_of(std::string bytes, int wsa_error) {
    std::lock_guard<std::mutex> hold(refused_send().mutex);
    refused_send().bytes = std::move(bytes);
    refused_send().error = wsa_error;
}

void set_wsa_startup_result(int result) {
    process_state().wsa_startup_result = result;
}
int wsa_startup_calls() {
    return process_state().wsa_startup_calls;
}
int co_initialize_calls() {
    return process_state().co_initialize_calls;
}
SIZE_T last_thread_stack_size() {
    return process_state().last_thread_stack_size;
}
DWORD last_thread_flags() {
    return process_state().last_thread_flags;
}
void fail_next_thread_start() {
    process_state().fail_next_thread = true;
}
std::size_t threads_running() {
    return process_state().threads_running;
}
void set_send_limit(int bytes) {
    process_state().send_limit = bytes;
}
void set_send_failure(int wsa_error) {
    process_state().send_failure = wsa_error;
}

void set_write_limit(int bytes) {
    process_state().write_limit = bytes;
}

void set_std_handle(DWORD which, int fd) {
    // Any other value of which matches neither test and changes nothing.
    if (which == STD_INPUT_HANDLE)
        process_state().stdin_fd = fd;
    if (which == STD_OUTPUT_HANDLE)
        process_state().stdout_fd = fd;
}

// threads_running is left alone: it counts live threads, and those still running would be missing
// from a zeroed count.
void reset_world() {
    ProcessState& state = process_state();
    state.wsa_startup_result = 0;
    state.wsa_startup_calls = 0;
    state.co_initialize_calls = 0;
    state.fail_next_thread = false;
    state.send_limit = 0;
    state.send_failure = 0;
    state.write_limit = 0;
    // The error 0 is what lifts the refusal, since 0 also stands for "not refused".
    refuse_sends_of("", 0);
    end_typical_links_after("");
    reset_socket_observations();
    reset_bluetooth_world();
    call_log().clear();
}

}  // namespace standin
