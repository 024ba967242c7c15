// Broken invariants. What a fatal fault ends depends on the thread it happens on.
#pragma once

namespace hfgate {

enum class ThreadRole {
    main,      // the process ends with exit code 101
    worker,    // reader, watchdog and scan threads: only the thread ends
    callback,  // Windows Runtime callbacks: the process ends at once
};

// The role of the calling thread; threads start as main unless told otherwise.
void set_thread_role(ThreadRole role);
ThreadRole thread_role();

// Writes a short diagnostic to standard error and ends what the calling thread's role says.
// A worker thread unwinds to its entry, so every lock it holds is released on the way.
[[noreturn]] void fatal_fault(const char* what);

// Thrown by fatal_fault on a worker thread and caught only by the thread entry.
struct WorkerThreadEnd {};

}  // namespace hfgate
