// The simulated Windows Runtime's shared state: failures, settings, world threads, counts.
#include <map>

#include "standin/winrt_state.h"
#include "standin/winrt_objects.h"

namespace standin::winrt {
namespace {

// The mutex guards all the other fields. Each function below holds it only for its own lookup or
// change and hands results back by value, so no reference into the maps outlives the lock.
struct WorldSettings {
    std::mutex mutex;
    std::map<std::string, Failure> failures;
    Completion completion = Completion::later;
    std::map<std::string, Completion> operation_completions;
    std::size_t completion_handlers = 0;
};

// Built on first use, which C++ makes thread-safe, so the settings exist even when a world thread
// is the first to ask for them.
WorldSettings& settings() {
    static WorldSettings world;
    return world;
}

// World threads are detached, so that a program that never settles leaves none unjoined;
// settle() waits for the count of running ones to drop to zero.
struct WorldThreads {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
};

WorldThreads& world_threads() {
    static WorldThreads threads;
    return threads;
}

// Atomic because objects may be made and destroyed on several threads at once, and this count is
// kept outside both mutexes.
std::atomic<long> live_count{0};

}  // namespace

LiveCounter::LiveCounter() {
    ++live_count;
}
LiveCounter::~LiveCounter() {
    --live_count;
}

std::size_t live_objects() {
    return static_cast<std::size_t>(live_count.load());
}

// Callers must test whether a value came back, not its code: an entry with S_OK is still returned
// as a failure. The result is a copy, so a later clear_failure does not affect it.
std::optional<Failure> failure_for(const std::string& call) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    auto found = world.failures.find(call);
    if (found == world.failures.end())
        return std::nullopt;
    return found->second;
}

HRESULT raise(const Failure& failure) {
    if (!failure.description.empty())
        originate_error(failure.code, failure.description);
    return failure.code;
}

void fail_call(const std::string& call, Failure failure) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    // A second failure for the same call replaces the first.
    world.failures[call] = std::move(failure);
}

void clear_failure(const std::string& call) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    world.failures.erase(call);
}

Completion completion_mode(const std::string& operation) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    const auto own = world.operation_completions.find(operation);
    // The operation's own setting wins whatever the order of the calls: after at_once for
    // "Radio.GetRadiosAsync", setting later for every operation still gives at_once there.
    return own == world.operation_completions.end() ? world.completion : own->second;
}

void set_completion(Completion completion) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    world.completion = completion;
}

void set_completion(const std::string& operation, Completion completion) {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    world.operation_completions[operation] = completion;
}

void count_completion_handler() {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    ++world.completion_handlers;
}

std::size_t completion_handlers_attached() {
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    return world.completion_handlers;
}

void run_on_world_thread(std::function<void()> work) {
    WorldThreads& threads = world_threads();
    {
        std::lock_guard<std::mutex> hold(threads.mutex);
        // Counted before the thread exists, so a settle() that follows at once cannot see zero and
        // return early.
        ++threads.running;
    }
    std::thread([work = std::move(work)]() mutable {
        // Runs without the lock, so work may start further world threads. The count then goes 1,
        // 2, 1, 0 and settle() waits for both.
        work();
        work = nullptr;  // what it holds is released before it counts as finished
        WorldThreads& threads = world_threads();
        std::lock_guard<std::mutex> hold(threads.mutex);
        --threads.running;
        threads.finished.notify_all();
    }).detach();
}

void settle() {
    WorldThreads& threads = world_threads();
    std::unique_lock<std::mutex> hold(threads.mutex);
    // Must not be reached from a world thread, whose own count would keep this from ever becoming
    // zero.
    threads.finished.wait(hold, [&] { return threads.running == 0; });
}

void reset_winrt_world() {
    release_radio_lists();  // a world thread waiting on the hold would never settle
    // Comes before the resets so that no running work uses or refills the state being cleared, and
    // before the settings lock, which that work may need in order to finish.
    settle();
    reset_radios();
    reset_watchers();
    reset_pairing();
    reset_system_messages();
    WorldSettings& world = settings();
    std::lock_guard<std::mutex> hold(world.mutex);
    world.failures.clear();
    world.completion = Completion::later;
    world.operation_completions.clear();
    world.completion_handlers = 0;
}

}  // namespace standin::winrt
