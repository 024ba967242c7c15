// Threads, console handles, COM start-up and process exit.
#include <pthread.h>

#include "standin/posix_io.h"
#include "standin/world.h"
#include "standin/world_state.h"

namespace standin {
namespace {

// Allocated by CreateThread and owned by the new thread once pthread_create succeeds; if that
// fails, CreateThread deletes it.
struct ThreadStart {
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

struct ThreadHandle : HandleObject {};

struct ConsoleHandle : HandleObject {
    explicit ConsoleHandle(bool input) : input(input) {}
    bool input;
};

// One static object for each stream, so console_fd can recognise a handle by its address alone.
ConsoleHandle console_input{true};
ConsoleHandle console_output{false};

void* run_thread(void* raw) {
    // Copied to the stack so that the allocation is gone before the routine starts, however long
    // that runs.
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.start(start.parameter);
    --process_state().threads_running;
    return nullptr;
}

int console_fd(HANDLE handle) {
    if (handle == &console_input)
        return process_state().stdin_fd;
    if (handle == &console_output)
        return process_state().stdout_fd;
    return -1;
}

}  // namespace
}  // namespace standin

using standin::process_state;

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD thread_id) {
    process_state().last_thread_stack_size = stack_size;
    process_state().last_thread_flags = flags;
    // exchange reads and clears the flag in one step, so one request fails one call even when
    // several threads arrive together. The size and flags above are recorded for the failed call
    // as well.
    if (process_state().fail_next_thread.exchange(false))
        return nullptr;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins these threads, so each must give its resources back by itself when it ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Zero keeps the system's default stack size.
    if (stack_size != 0)
        pthread_attr_setstacksize(&attributes, stack_size);
    auto* begin = new standin::ThreadStart{start, parameter};
    // Counted before the thread exists, because a short routine may finish and count itself down
    // before pthread_create returns here.
    ++process_state().threads_running;
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, standin::run_thread, begin);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        --process_state().threads_running;
        delete begin;
        return nullptr;
    }
    if (thread_id != nullptr)
        *thread_id = 0;
    // The handle holds no link to the pthread, so closing it leaves the thread running.
    return new standin::ThreadHandle;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr)
        return FALSE;
    delete static_cast<standin::HandleObject*>(handle);
    return TRUE;
}

void ExitProcess(UINT code) {
    standin::posix::exit_now(static_cast<int>(code));
}

HANDLE GetStdHandle(DWORD which) {
    if (which == STD_INPUT_HANDLE) {
        // A negative descriptor stands for a program without a console, which gets a null handle.
        return process_state().stdin_fd < 0 ? nullptr : &standin::console_input;
    }
    if (which == STD_OUTPUT_HANDLE) {
        return process_state().stdout_fd < 0 ? nullptr : &standin::console_output;
    }
    return nullptr;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, OVERLAPPED*) {
    const int fd = standin::console_fd(file);
    if (fd < 0)
        return FALSE;
    const long n = standin::posix::read_bytes(fd, buffer, length);
    if (n < 0)
        return FALSE;
    *read = static_cast<DWORD>(n);
    // End of input is a success with a count of zero, so a caller has to check the count as well
    // as the result.
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, OVERLAPPED*) {
    const int fd = standin::console_fd(file);
    if (fd < 0)
        return FALSE;
    // A positive limit forces short writes: with a limit of 4 and a length of 10, at most 4 bytes
    // go out and the count says so, leaving the rest to the caller. Zero or less means no limit.
    const int limit = process_state().write_limit;
    if (limit > 0 && length > static_cast<DWORD>(limit))
        length = static_cast<DWORD>(limit);
    const long n = standin::posix::write_bytes(fd, buffer, length);
    if (n < 0)
        return FALSE;
    *written = static_cast<DWORD>(n);
    return TRUE;
}

HRESULT CoInitializeEx(LPVOID, DWORD) {
    ++process_state().co_initialize_calls;
    return S_OK;
}
