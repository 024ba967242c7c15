/*
 * Checks how worker threads are started and what a fatal fault does to the thread it happens on.
 * The workers are detached and use the test's locals by reference, so a test that starts one waits
 * for its signal before those locals go. On a worker the fault unwinds that thread alone; on the
 * main thread it ends the process.
 */
#include "win/thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "standin/world.h"
#include "win/fatal.h"

namespace hfgate {
namespace {

TEST(DetachedThread, StartsWithTheTwoMebibyteReservation) {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    ASSERT_TRUE(start_detached_thread([&] {
        std::lock_guard<std::mutex> hold(mutex);
        ran = true;
        // Notified under the lock, so the waiting test cannot go on and destroy done before
        // notify_all has returned.
        done.notify_all();
    }));
    std::unique_lock<std::mutex> hold(mutex);
    EXPECT_TRUE(done.wait_for(hold, std::chrono::seconds(5), [&] { return ran; }));
    EXPECT_EQ(standin::last_thread_stack_size(), 2u * 1024 * 1024);
    EXPECT_EQ(standin::last_thread_flags(), static_cast<DWORD>(STACK_SIZE_PARAM_IS_A_RESERVATION));
}

TEST(DetachedThread, ReportsAThreadThatCannotStart) {
    standin::fail_next_thread_start();
    bool ran = false;
    EXPECT_FALSE(start_detached_thread([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(FatalFault, OnAWorkerEndsOnlyThatThreadAndLeavesItsLocksUsable) {
    static std::mutex shared_lock;
    std::mutex mutex;
    std::condition_variable done;
    bool after_fault = false;
    bool ended = false;
    ASSERT_TRUE(start_detached_thread([&] {
        // Declared before the lock guard and so destroyed after it: once ended is true,
        // shared_lock has already been released. It also reports the end when the fault leaves the
        // function by unwinding, where a plain statement at the end would be skipped.
        struct Signal {
            std::mutex& mutex;
            std::condition_variable& done;
            bool& ended;
            ~Signal() {
                std::lock_guard<std::mutex> hold(mutex);
                ended = true;
                done.notify_all();
            }
        } signal{mutex, done, ended};
        std::lock_guard<std::mutex> hold(shared_lock);
        fatal_fault("test fault on a worker");
        after_fault = true;
    }));
    {
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(5), [&] { return ended; }));
    }
    EXPECT_FALSE(after_fault);
    EXPECT_TRUE(shared_lock.try_lock());
    shared_lock.unlock();
}

TEST(FatalFaultDeathTest, OnTheMainThreadEndsTheProcessWithCode101) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The exit happens in a child process, which the threadsafe style starts by running the test
    // program anew; the message is matched against the child's standard error.
    EXPECT_EXIT(fatal_fault("broken invariant"), ::testing::ExitedWithCode(101),
                "fatal fault: broken invariant");
}

}  // namespace
}  // namespace hfgate
