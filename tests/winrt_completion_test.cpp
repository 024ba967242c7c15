// The orders in which the simulated asynchronous operations end, chosen per operation, and
// the program's blocking wait in each: an operation that has ended by the time put_Completed
// is called gets its handler called there, on the waiting thread itself, as on Windows.
#include <gtest/gtest.h>

#include <thread>

#include "standin/winrt_world.h"
#include "support/watchdog.h"
#include "support/winrt_world_test.h"
#include "win/activation.h"
#include "win/async_wait.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_radios.h"

namespace hfgate {
namespace {

using namespace std::chrono_literals;
using namespace winrt;
using standin::winrt::Completion;

using WinrtCompletionTest = testing::WinrtWorldTest;

// Starts simulated asynchronous operations and checks when, and on which thread, their completion
// handlers run. Each test first sets an order in the simulated world, then starts an operation,
// because the order has to be in place by the time the operation runs. One test attaches a
// recording handler by hand through expect_handler_call, the other goes through wait_for_object
// and counts the handlers it attached. A watchdog bounds each test or case, since a missed
// completion would otherwise block for good.
ComPtr<IAsyncOperation<RadioList>> list_radios() {
    ComPtr<IAsyncOperation<RadioList>> operation;
    EXPECT_EQ(
        activation_factory<IRadioStatics>(Radio::kName).value()->GetRadiosAsync(operation.put()),
        S_OK);
    return operation;
}

ComPtr<IAsyncOperation<BluetoothDevice>> look_up_device() {
    ComPtr<IAsyncOperation<BluetoothDevice>> operation;
    EXPECT_EQ(activation_factory<IBluetoothDeviceStatics>(BluetoothDevice::kName)
                  .value()
                  ->FromBluetoothAddressAsync(0x123456789ABCull, operation.put()),
              S_OK);
    return operation;
}

// Where and how a completion handler was called.
struct Call {
    int count = 0;
    std::thread::id thread;
    AsyncStatus status = kAsyncStarted;
};

template <class T>
void expect_handler_call(IAsyncOperation<T>* operation, bool inline_call) {
    ComPtr<IAsyncInfo> info;
    ASSERT_EQ(ComPtr<IAsyncOperation<T>>::share(operation).query(info), S_OK);
    // Starts as the wrong value, so a get_Status that succeeds without writing anything fails the
    // check below.
    AsyncStatus status = kAsyncCompleted;
    ASSERT_EQ(info->get_Status(&status), S_OK);
    EXPECT_EQ(status, kAsyncStarted);
    // The handler holds shared ownership of the record and the signal, so a call that comes after
    // this function has returned early still writes to live memory.
    auto call = std::make_shared<Call>();
    auto signal = std::make_shared<CompletionSignal>();
    auto handler = make_completion_handler<T>([call, signal](IAsyncOperation<T>*, AsyncStatus s) {
        ++call->count;
        call->thread = std::this_thread::get_id();
        call->status = s;
        // Set last: the waiting thread reads the record as soon as wait() returns, so count,
        // thread and status must be written before.
        signal->set();
        return S_OK;
    });
    ASSERT_EQ(operation->put_Completed(handler.get()), S_OK);
    // An inline call must already show here, without any wait; waiting first would also accept a
    // handler that another thread calls a little later.
    if (inline_call) {
        EXPECT_EQ(call->count, 1) << "put_Completed returned before calling the handler";
    } else {
        signal->wait();
    }
    EXPECT_EQ(call->count, 1);
    // Checks both directions: the ids must be equal for an inline call and must differ for a later
    // one.
    EXPECT_EQ(call->thread == std::this_thread::get_id(), inline_call);
    EXPECT_EQ(call->status, kAsyncCompleted);
}

TEST_F(WinrtCompletionTest, EachOperationEndsInTheOrderChosenForIt) {
    testing::Watchdog watchdog(20s, "the handler calls");
    standin::winrt::set_radios({standin::winrt::SimRadio{}});
    // Names one operation only, so the device lookup further down keeps the order of the world.
    standin::winrt::set_completion("Radio.GetRadiosAsync", Completion::before_handler);
    {
        SCOPED_TRACE("ended before its handler: called inside put_Completed");
        auto listing = list_radios();
        expect_handler_call(listing.get(), true);
        ComPtr<RadioList> radios;
        ASSERT_EQ(listing->GetResults(radios.put()), S_OK);
        UINT32 size = 0;
        EXPECT_EQ(radios->get_Size(&size), S_OK);
        EXPECT_EQ(size, 1u);
    }
    {
        SCOPED_TRACE("the order for every other operation: called later on a world thread");
        // The temporary ComPtr lives until the end of the full expression, which keeps the
        // operation referenced throughout the call.
        expect_handler_call(look_up_device().get(), false);
    }
    standin::winrt::set_completion(Completion::before_handler);
    // With both orders set, the named one wins for the radio listing (later, so not inline), while
    // the device lookup follows the general one (before_handler, so inline).
    standin::winrt::set_completion("Radio.GetRadiosAsync", Completion::later);
    {
        SCOPED_TRACE("an operation's own order stays when that of every one changes");
        expect_handler_call(list_radios().get(), false);
        expect_handler_call(look_up_device().get(), true);
    }
}

TEST_F(WinrtCompletionTest, TheBlockingWaitTakesEveryOrder) {
    standin::winrt::set_radios({standin::winrt::SimRadio{}});
    const struct {
        const char* name;
        Completion order;
        // How many handlers the wait may attach: none for at_once, where the operation has already
        // ended and its result can be taken directly.
        std::size_t handlers;
    } cases[] = {
        {"later", Completion::later, 1},
        {"before_handler", Completion::before_handler, 1},
        {"at_once", Completion::at_once, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A wake-up lost to a handler called inside put_Completed would block for good.
        testing::Watchdog watchdog(10s, std::string("the wait in the order ") + c.name);
        standin::winrt::set_completion(c.order);
        // The counter runs on from case to case, so only the difference counts.
        const std::size_t before = standin::winrt::completion_handlers_attached();
        auto radios = wait_for_object(list_radios().get());
        ASSERT_TRUE(radios.ok());
        UINT32 size = 0;
        EXPECT_EQ(radios.value()->get_Size(&size), S_OK);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(standin::winrt::completion_handlers_attached() - before, c.handlers);
    }
}

}  // namespace
}  // namespace hfgate
