// Internals of the simulated Windows Runtime shared by the stand-in's winrt_*.cpp files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "standin/winrt_world.h"
#include "win/agile_object.h"
#include "win/winrt_foundation.h"

namespace standin::winrt {

using hfgate::winrt::AgileObject;
using hfgate::winrt::ComPtr;

// E_ILLEGAL_METHOD_CALL, which MinGW-w64's headers lack: a call the object's state forbids.
inline constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000Eu);
// E_ILLEGAL_DELEGATE_ASSIGNMENT, which MinGW-w64's headers lack either: a completion
// handler set a second time.
inline constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018u);

// The failure set for the named call, if any.
std::optional<Failure> failure_for(const std::string& call);
// Attaches the failure's description to the calling thread and gives its code.
HRESULT raise(const Failure& failure);
// Attaches an error object for code with the description to the calling thread.
void originate_error(HRESULT code, const std::u16string& description);

// The order in which the named operation ends (winrt_world.h, set_completion).
Completion completion_mode(const std::string& operation);
void count_completion_handler();

// Runs work on a thread of the world; settle() waits for it.
void run_on_world_thread(std::function<void()> work);

// Counts the simulated objects alive; a member of every object that tests account for.
class LiveCounter {
  public:
    LiveCounter();
    ~LiveCounter();
    LiveCounter(const LiveCounter&) = delete;
    LiveCounter& operator=(const LiveCounter&) = delete;
};

// Handlers registered on one event, with their tokens.
template <class Handler>
class EventSource {
  public:
    // Checks the arguments of an add_ call as Windows does: a handler and a place for the
    // token.
    static std::optional<HRESULT> wrong_arguments(Handler* handler, EventRegistrationToken* token) {
        if (token == nullptr)
            return E_POINTER;
        if (handler == nullptr)
            return E_INVALIDARG;
        return std::nullopt;
    }
    EventRegistrationToken add(Handler* handler) {
        std::lock_guard<std::mutex> hold(mutex_);
        const EventRegistrationToken token{++last_token_};
        handlers_.emplace_back(token.value, ComPtr<Handler>::share(handler));
        return token;
    }
    bool remove(EventRegistrationToken token) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == token.value) {
                handlers_.erase(it);
                return true;
            }
        }
        return false;
    }
    std::vector<ComPtr<Handler>> snapshot() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<ComPtr<Handler>> copy;
        for (auto& entry : handlers_) copy.push_back(entry.second);
        return copy;
    }
    std::size_t size() {
        std::lock_guard<std::mutex> hold(mutex_);
        return handlers_.size();
    }
    void clear() {
        std::vector<std::pair<INT64, ComPtr<Handler>>> dropped;
        std::lock_guard<std::mutex> hold(mutex_);
        dropped.swap(handlers_);
    }

  private:
    std::mutex mutex_;
    INT64 last_token_ = 0;
    std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

template <class T>
using Abi = hfgate::winrt::abi_t<T>;

// An asynchronous operation whose end the world decides, in the order given. The
// operation's own lock is released before the completion handler is called.
template <class T>
class SimAsyncOperation
    : public AgileObject<hfgate::winrt::IAsyncOperation<T>, hfgate::winrt::IAsyncInfo> {
  public:
    using Object = std::remove_pointer_t<Abi<T>>;
    using Handler = hfgate::winrt::IAsyncOperationCompletedHandler<T>;

    explicit SimAsyncOperation(Completion order) : order_(order) {}

    // Ends it with the result (null for none).
    void complete(ComPtr<Object> result) {
        std::unique_lock<std::mutex> hold(mutex_);
        result_ = std::move(result);
        finish(hfgate::winrt::kAsyncCompleted, hold);
    }
    // Ends it in error.
    void fail(Failure failure) {
        std::unique_lock<std::mutex> hold(mutex_);
        failure_ = std::move(failure);
        finish(hfgate::winrt::kAsyncError, hold);
    }
    // Waits (bounded, real time) until the program attaches a completion handler (in the
    // order before_handler: until it calls put_Completed) or has let go of the operation,
    // leaving only the world's own reference.
    void wait_for_handler() {
        const bool Waiting::*handler_step =
            order_ == Completion::before_handler ? &Waiting::attaching : &Waiting::attached;
        std::shared_ptr<Waiting> waiting = waiting_;
        std::unique_lock<std::mutex> hold(waiting->mutex);
        waiting->changed.wait_for(hold, std::chrono::seconds(5),
                                  [&] { return (*waiting).*handler_step || waiting->abandoned; });
    }

    // The world's thread may drop the last reference as soon as the count reaches one, so
    // the signal lives apart from the object.
    ULONG STDMETHODCALLTYPE Release() override {
        std::shared_ptr<Waiting> waiting = waiting_;
        const ULONG left =
            AgileObject<hfgate::winrt::IAsyncOperation<T>, hfgate::winrt::IAsyncInfo>::Release();
        if (left == 1)
            waiting->signal(&Waiting::abandoned);
        return left;
    }

    HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
        if (auto failure = failure_for("IAsyncOperation.put_Completed"))
            return raise(*failure);
        count_completion_handler();
        std::unique_lock<std::mutex> hold(mutex_);
        // As on Windows, the handler is set once; a null one counts as set and is never
        // called.
        if (handler_set_)
            return kIllegalDelegateAssignment;
        handler_set_ = true;
        if (order_ == Completion::before_handler && status_ == hfgate::winrt::kAsyncStarted) {
            hold.unlock();
            wait_for_end();
            hold.lock();
        }
        handler_ = ComPtr<Handler>::share(handler);
        waiting_->signal(&Waiting::attached);
        if (status_ == hfgate::winrt::kAsyncStarted || handler == nullptr)
            return S_OK;
        const hfgate::winrt::AsyncStatus status = status_;
        hold.unlock();
        handler->Invoke(this, status);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(Handler**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResults(Abi<T>* results) override {
        if (results == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(mutex_);
        *results = nullptr;
        if (status_ == hfgate::winrt::kAsyncError)
            return raise(failure_);
        if (status_ != hfgate::winrt::kAsyncCompleted)
            return kIllegalMethodCall;
        *results = ComPtr<Object>(result_).detach();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Id(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Status(hfgate::winrt::AsyncStatus* status) override {
        if (status == nullptr)
            return E_POINTER;
        if (auto failure = failure_for("IAsyncInfo.get_Status"))
            return raise(*failure);
        std::lock_guard<std::mutex> hold(mutex_);
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }

  private:
    // What the world's thread waits for before it ends the operation.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable changed;
        bool attaching = false;  // put_Completed called
        bool attached = false;
        bool ended = false;
        bool abandoned = false;
        void signal(bool Waiting::*what) {
            std::lock_guard<std::mutex> hold(mutex);
            this->*what = true;
            changed.notify_all();
        }
    };

    void finish(hfgate::winrt::AsyncStatus status, std::unique_lock<std::mutex>& hold) {
        status_ = status;
        ComPtr<Handler> handler = handler_;
        hold.unlock();
        waiting_->signal(&Waiting::ended);
        if (handler)
            handler->Invoke(this, status);
    }

    // Lets the world's thread end the operation and waits (bounded, real time) for that.
    void wait_for_end() {
        waiting_->signal(&Waiting::attaching);
        std::unique_lock<std::mutex> hold(waiting_->mutex);
        waiting_->changed.wait_for(hold, std::chrono::seconds(5), [&] { return waiting_->ended; });
    }

    const Completion order_;
    LiveCounter counter_;
    std::mutex mutex_;
    hfgate::winrt::AsyncStatus status_ = hfgate::winrt::kAsyncStarted;
    ComPtr<Object> result_;
    Failure failure_;
    ComPtr<Handler> handler_;
    bool handler_set_ = false;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

// Makes the named operation and has it end as the world is set: in the order set for it,
// with the result that produce gives, or with the failure set for "<name>.result". The work
// of produce runs on the world thread of the operation (or at once).
template <class T>
ComPtr<SimAsyncOperation<T>> start_operation(
    const std::string& name,
    std::function<ComPtr<typename SimAsyncOperation<T>::Object>()> produce) {
    const Completion order = completion_mode(name);
    auto operation = ComPtr<SimAsyncOperation<T>>::adopt(new SimAsyncOperation<T>(order));
    auto finish = [operation, result_call = name + ".result", produce] {
        std::optional<Failure> failure = failure_for(result_call);
        if (failure && failure->code != S_OK) {
            operation->fail(*failure);
        } else if (failure) {
            operation->complete(nullptr);
        } else {
            operation->complete(produce());
        }
    };
    if (order == Completion::at_once) {
        finish();
    } else {
        // The world keeps exactly one reference (inside finish), so that it can tell when
        // the program has let go.
        SimAsyncOperation<T>* raw = operation.get();
        run_on_world_thread([raw, finish] {
            raw->wait_for_handler();
            finish();
        });
    }
    return operation;
}

// Gives out a new reference to the object (null allowed) through an out slot.
template <class I, class C>
HRESULT give(const ComPtr<C>& object, I** out) {
    *out = object ? static_cast<I*>(ComPtr<C>(object).detach()) : nullptr;
    return S_OK;
}

// For calls that give an object: the failure set, if any; S_OK-coded ones give none.
template <class I>
std::optional<HRESULT> injected(const std::string& call, I** out) {
    if (out == nullptr)
        return E_POINTER;
    std::optional<Failure> failure = failure_for(call);
    if (!failure)
        return std::nullopt;
    *out = nullptr;
    return failure->code == S_OK ? S_OK : raise(*failure);
}

}  // namespace standin::winrt
