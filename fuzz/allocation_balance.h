// A run must give back every allocation it makes. libFuzzer answers each run that makes more
// allocations than it frees by running the input again and then scanning the whole heap for
// leaks, which costs many times what the run itself costs; memory a run keeps in a record
// that lives on is no leak, but it triggers the same scan.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "fuzz_fault.h"

namespace hfgate::fuzzing {
namespace allocation_count {

inline std::atomic<bool> counting{false};
inline std::atomic<long> made{0};
inline std::atomic<long> freed{0};

inline void count_made(const volatile void*, std::size_t) {
    if (counting.load(std::memory_order_relaxed))
        made.fetch_add(1, std::memory_order_relaxed);
}

inline void count_freed(const volatile void*) {
    if (counting.load(std::memory_order_relaxed))
        freed.fetch_add(1, std::memory_order_relaxed);
}

inline void install() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(count_made, count_freed) != 0;
    // Without the hooks every run would seem to leave nothing.
    if (!installed)
        std::abort();
}

// Allocations made and not matched by as many frees while the run went on.
template <typename Run>
long left_by(const Run& run) {
    made = 0;
    freed = 0;
    counting = true;
    run();
    counting = false;
    return made - freed;
}

}  // namespace allocation_count

// Runs the input and faults when it leaves allocations behind. A first run may set up for
// good what later runs reuse (a function's static table, a buffer's capacity), so only an
// input that leaves some on a second run as well is a fault.
template <typename Run>
void run_leaving_nothing(const Run& run) {
    allocation_count::install();
    if (allocation_count::left_by(run) <= 0)
        return;
    const long left = allocation_count::left_by(run);
    if (left > 0) {
        fuzz_fault("a run left allocations behind",
                   std::to_string(left) +
                       " more allocations than frees; -trace_malloc=2 on the input shows them");
    }
}

}  // namespace hfgate::fuzzing
