#include "hfp/receiving_readers.h"

#include <cstddef>

#include "win/platform.h"

namespace hfgate {
namespace {

// Windows' own lock and condition variable rather than the standard ones, so that a
// simulated platform can tell when connect waits here. The lock is taken on its own, never
// with another lock held.
SRWLOCK count_lock = SRWLOCK_INIT;
CONDITION_VARIABLE count_changed = CONDITION_VARIABLE_INIT;
std::size_t receiving = 0;  // guarded by count_lock

class CountHold {
  public:
    CountHold() { AcquireSRWLockExclusive(&count_lock); }
    ~CountHold() { ReleaseSRWLockExclusive(&count_lock); }
    CountHold(const CountHold&) = delete;
    CountHold& operator=(const CountHold&) = delete;
};

}  // namespace

ReceivingReader::ReceivingReader() {
    const CountHold hold;
    ++receiving;
}

ReceivingReader::~ReceivingReader() {
    const CountHold hold;
    if (--receiving == 0)
        WakeAllConditionVariable(&count_changed);
}

void wait_until_no_reader_receives() {
    const CountHold hold;
    while (receiving > 0) SleepConditionVariableSRW(&count_changed, &count_lock, INFINITE, 0);
}

}  // namespace hfgate
