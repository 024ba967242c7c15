/*
 * Reports a broken invariant, then ends the thread or the process. The role is thread-local, so
 * marking one thread as a worker leaves the others' behaviour unchanged.
 */
#include "win/fatal.h"

#include <cstdio>

#include "win/platform.h"

namespace hfgate {
namespace {

thread_local ThreadRole current_role = ThreadRole::main;

constexpr UINT kFatalExitCode = 101;

}  // namespace

void set_thread_role(ThreadRole role) {
    current_role = role;
}

ThreadRole thread_role() {
    return current_role;
}

void fatal_fault(const char* what) {
    std::fprintf(stderr, "hfgate: fatal fault: %s\n", what);
    std::fflush(stderr);
    if (current_role == ThreadRole::worker)
        throw WorkerThreadEnd{};
    ExitProcess(kFatalExitCode);
}

}  // namespace hfgate
