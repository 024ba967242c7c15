// The blocking wait for a Windows Runtime asynchronous operation: the calling thread
// sleeps until Windows reports completion, without a time limit, then takes the results.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "win/agile_object.h"
#include "win/com_ptr.h"
#include "win/winrt_error.h"
#include "win/winrt_foundation.h"

namespace hfgate::winrt {

// Set once by a completion handler, waited for by the thread that started the operation.
class CompletionSignal {
  public:
    void set() {
        std::lock_guard<std::mutex> hold(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// Waits until the operation has ended. A handler is registered only while the operation
// is still running: one that has ended already would call it at once, or not at all.
template <class T>
WinrtResult<bool> wait_until_ended(IAsyncOperation<T>* operation) {
    ComPtr<IAsyncInfo> info;
    HRESULT hr = ComPtr<IAsyncOperation<T>>::share(operation).query(info);
    if (FAILED(hr))
        return winrt_error(hr);
    AsyncStatus status = kAsyncStarted;
    hr = info->get_Status(&status);
    if (FAILED(hr))
        return winrt_error(hr);
    if (status != kAsyncStarted)
        return true;
    auto signal = std::make_shared<CompletionSignal>();
    // The handler only signals; the results are taken on the waiting thread.
    auto handler = make_completion_handler<T>([signal](IAsyncOperation<T>*, AsyncStatus) {
        signal->set();
        return S_OK;
    });
    hr = operation->put_Completed(handler.get());
    if (FAILED(hr))
        return winrt_error(hr);
    signal->wait();
    return true;
}

// Waits for an operation whose result is an object; a result that is no object counts as
// a failed call (code 0, no description).
template <class T>
WinrtResult<ComPtr<std::remove_pointer_t<abi_t<T>>>> wait_for_object(
    IAsyncOperation<T>* operation) {
    using Object = std::remove_pointer_t<abi_t<T>>;
    WinrtResult<bool> ended = wait_until_ended(operation);
    if (!ended.ok())
        return ended.error();
    ComPtr<Object> result;
    const HRESULT hr = operation->GetResults(result.put());
    if (FAILED(hr))
        return winrt_error(hr);
    if (!result)
        return no_object_error();
    return result;
}

}  // namespace hfgate::winrt
