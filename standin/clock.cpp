// The program's clock on this platform: real time, or virtual time under a test.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "standin/clock_control.h"

namespace standin {
namespace {

// Keeps one process-wide clock that follows steady_clock until virtual time is switched on, and
// then moves only through advance_time, spend_time and the sleeps of threads marked to move it.
// Virtual sleepers enter their wake instant in a shared set and wait on one condition variable;
// whatever moves the clock notifies it, and each sleeper rechecks its own instant. The mutex
// guards all of this state, so code that really sleeps must release it first.
struct VirtualClock {
    std::mutex mutex;
    std::condition_variable changed;
    bool on = false;
    hfgate::Duration now{0};
    std::uint64_t epoch = 0;  // grows when virtual time is switched off
    std::size_t sleeps_started = 0;
    // The epoch and instant of each thread asleep on virtual time.
    std::multiset<std::pair<std::uint64_t, hfgate::Duration>> sleeps;
};

VirtualClock& virtual_clock() {
    static VirtualClock clock;
    return clock;
}

// Per thread, so it needs no mutex; sleepers on other threads still wait for the clock to reach
// them.
thread_local bool time_moves_with_this_thread = false;

hfgate::Duration real_now() {
    return std::chrono::duration_cast<hfgate::Duration>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// With the clock's mutex held by hold.
void sleep_on_virtual_time(VirtualClock& clock, std::unique_lock<std::mutex>& hold,
                           hfgate::Duration wake) {
    // A sleeper left over from a test that ended wakes when virtual time is switched off,
    // also if the next test has switched it on again before the sleeper ran.
    const std::uint64_t epoch = clock.epoch;
    ++clock.sleeps_started;
    // A multiset, since two threads may wait for the same instant; the iterator stays valid while
    // others come and go, so each sleeper erases just its own entry.
    const auto sleep = clock.sleeps.emplace(epoch, wake);
    // Wakes wait_for_sleeping_threads, whose count has just grown.
    clock.changed.notify_all();
    clock.changed.wait(hold, [&] { return clock.epoch != epoch || clock.now >= wake; });
    clock.sleeps.erase(sleep);
}

}  // namespace

void use_virtual_time() {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    // The reading is not reset: virtual time resumes where it last stood.
    clock.on = true;
}

void use_real_time() {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    clock.on = false;
    ++clock.epoch;
    clock.changed.notify_all();
}

void advance_time(hfgate::Duration duration) {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    clock.now += duration;
    clock.changed.notify_all();
}

void set_time_moves_with_this_thread(bool on) {
    time_moves_with_this_thread = on;
}

void spend_time(hfgate::Duration duration) {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    if (!clock.on)
        return;
    clock.now += duration;
    clock.changed.notify_all();
}

std::size_t sleeping_threads() {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    return clock.sleeps.size();
}

std::size_t sleepers_not_yet_due() {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    // Sleepers of an earlier epoch stay in the set until they run, hence the epoch test. With
    // epoch 1 and now 100, the entries (0, 900), (1, 100) and (1, 150) count as one.
    return static_cast<std::size_t>(std::count_if(
        clock.sleeps.begin(), clock.sleeps.end(),
        [&](const auto& sleep) { return sleep.first == clock.epoch && sleep.second > clock.now; }));
}

std::size_t sleeps_started() {
    VirtualClock& clock = virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    return clock.sleeps_started;
}

bool wait_for_sleeping_threads(std::size_t count, std::chrono::milliseconds limit) {
    VirtualClock& clock = virtual_clock();
    std::unique_lock<std::mutex> hold(clock.mutex);
    // False if the limit passes with fewer sleepers.
    return clock.changed.wait_for(hold, limit, [&] { return clock.sleeps.size() >= count; });
}

void sleep_until(hfgate::Duration instant) {
    VirtualClock& clock = virtual_clock();
    std::unique_lock<std::mutex> hold(clock.mutex);
    if (!clock.on) {
        hold.unlock();
        // An instant already past gives a negative duration, which returns at once.
        std::this_thread::sleep_for(instant - real_now());
        return;
    }
    if (time_moves_with_this_thread) {
        // Never moves the clock back: at 80, a sleep until 50 leaves it at 80.
        clock.now = std::max(clock.now, instant);
        clock.changed.notify_all();
        return;
    }
    sleep_on_virtual_time(clock, hold, instant);
}

}  // namespace standin

namespace hfgate {

Duration monotonic_now() {
    standin::VirtualClock& clock = standin::virtual_clock();
    std::lock_guard<std::mutex> hold(clock.mutex);
    return clock.on ? clock.now : standin::real_now();
}

void sleep_for(Duration duration) {
    standin::VirtualClock& clock = standin::virtual_clock();
    std::unique_lock<std::mutex> hold(clock.mutex);
    if (!clock.on) {
        hold.unlock();
        std::this_thread::sleep_for(duration);
        return;
    }
    if (standin::time_moves_with_this_thread) {
        clock.now += duration;
        clock.changed.notify_all();
        return;
    }
    // The wake instant is fixed under the same lock as the wait: at 200, a sleep of 50 ends at
    // 250.
    standin::sleep_on_virtual_time(clock, hold, clock.now + duration);
}

}  // namespace hfgate
