// Slim reader/writer locks and condition variables over the standard ones. The threads
// asleep on a condition variable are counted, so that a test can tell when the program waits.
#include <atomic>
#include <condition_variable>

#include "standin/world.h"

namespace standin {
namespace {

std::atomic<std::size_t> sleepers{0};

// Every condition variable shares this one: a wake may also wake the sleepers of another,
// which Windows allows as a spurious wake. Never destroyed, as detached threads may still
// wake it while the process exits.
std::condition_variable_any& shared_condition() {
    static auto* condition = new std::condition_variable_any;
    return *condition;
}

}  // namespace

std::size_t condition_sleepers() {
    return sleepers;
}

}  // namespace standin

void AcquireSRWLockExclusive(PSRWLOCK lock) {
    lock->exclusive.lock();
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
    lock->exclusive.unlock();
}

// Only the wait without a time limit is simulated; a timed one is refused at once.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE, PSRWLOCK lock, DWORD milliseconds, ULONG) {
    if (milliseconds != INFINITE)
        return FALSE;
    // Counted while the lock is still held: a thread that wakes the sleeper needs the lock,
    // which it gets only once the sleeper waits.
    ++standin::sleepers;
    standin::shared_condition().wait(lock->exclusive);
    --standin::sleepers;
    return TRUE;
}

void WakeAllConditionVariable(PCONDITION_VARIABLE) {
    standin::shared_condition().notify_all();
}
