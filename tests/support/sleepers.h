// The end of a test on virtual time: every thread asleep on it wakes, and the test waits
// until each has done what it does on waking, which may be writing an event.
#pragma once

#include <chrono>
#include <cstddef>

namespace hfgate::testing {

// Moves virtual time on by an hour, again and again, until (real time, at most the limit) no
// more threads sleep on it than sleepers and no more of the program's threads run than
// threads, the counts from before the test. False if they did not come down that far.
bool wake_every_sleeper(std::size_t sleepers, std::size_t threads, std::chrono::milliseconds limit);

}  // namespace hfgate::testing
