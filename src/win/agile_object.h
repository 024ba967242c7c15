// COM objects the program implements for Windows to call: reference counted, answering
// IUnknown, IAgileObject and their own interfaces, and marshalling free-threaded, so Windows
// may call them on any thread and pass them to another apartment as a direct pointer. One
// template serves every handler and collection the program hands to Windows.
#pragma once

#include <type_traits>
#include <utility>

#include "win/com_ptr.h"
#include "win/fatal.h"
#include "win/reference_count.h"
#include "win/winrt_foundation.h"

namespace hfgate::winrt {

template <class First, class... Rest>
class AgileObject : public First, public Rest... {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (iid == kIidIMarshal)
            return query_marshaler(object);
        *object = interface_for(iid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return references_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

    // Used only when an implemented interface derives from IInspectable.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) {
        *level = BaseTrust;
        return S_OK;
    }

  protected:
    // The marshaler is aggregated with this object as its controlling unknown, so that its
    // IMarshal belongs to this object. Without one the object still works; it only cannot
    // be marshalled free-threaded.
    AgileObject() {
        IUnknown* inner = nullptr;
        if (SUCCEEDED(CoCreateFreeThreadedMarshaler(static_cast<First*>(this), &inner)))
            marshaler_ = ComPtr<IUnknown>::adopt(inner);
    }
    virtual ~AgileObject() = default;

  private:
    friend class ReferenceCount;

    // The inner unknown gives out an IMarshal whose references count on this object.
    HRESULT query_marshaler(void** object) {
        *object = nullptr;
        if (!marshaler_)
            return E_NOINTERFACE;
        return marshaler_->QueryInterface(kIidIMarshal, object);
    }

    template <class I>
    void* match(REFIID iid) {
        return iid == iid_of<I>() ? static_cast<I*>(this) : nullptr;
    }

    void* interface_for(REFIID iid) {
        if (iid == kIidIUnknown || iid == kIidIAgileObject)
            return static_cast<First*>(this);
        if constexpr (std::is_base_of_v<IInspectable, First>) {
            if (iid == kIidIInspectable)
                return static_cast<First*>(this);
        }
        void* found = match<First>(iid);
        ((found = found != nullptr ? found : match<Rest>(iid)), ...);
        return found;
    }

    ReferenceCount references_;
    // Only the marshaler's inner unknown is kept: it does not delegate to this object, so
    // releasing it while this object is destroyed never calls back into it.
    ComPtr<IUnknown> marshaler_;
};

// Makes a new object of class C (derived from AgileObject); its first reference belongs to
// the holder returned.
template <class Interface, class C, class... Args>
ComPtr<Interface> make_agile(Args&&... args) {
    return ComPtr<Interface>::adopt(new C(std::forward<Args>(args)...));
}

// While it lives, a fatal fault on this thread ends the process at once, as it must inside
// a Windows Runtime callback.
class CallbackScope {
  public:
    CallbackScope() : previous_(thread_role()) { set_thread_role(ThreadRole::callback); }
    ~CallbackScope() { set_thread_role(previous_); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    ThreadRole previous_;
};

// A TypedEventHandler<S, A> whose Invoke runs function(sender, args) in a callback scope.
template <class S, class A, class F>
class TypedHandler : public AgileObject<ITypedEventHandler<S, A>> {
  public:
    explicit TypedHandler(F function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(abi_t<S> sender, abi_t<A> args) override {
        CallbackScope scope;
        return function_(sender, args);
    }

  private:
    F function_;
};

template <class S, class A, class F>
ComPtr<ITypedEventHandler<S, A>> make_typed_handler(F function) {
    return make_agile<ITypedEventHandler<S, A>, TypedHandler<S, A, F>>(std::move(function));
}

// An AsyncOperationCompletedHandler<T> whose Invoke runs function(operation, status).
template <class T, class F>
class CompletionHandler : public AgileObject<IAsyncOperationCompletedHandler<T>> {
  public:
    explicit CompletionHandler(F function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T>* operation, AsyncStatus status) override {
        CallbackScope scope;
        return function_(operation, status);
    }

  private:
    F function_;
};

template <class T, class F>
ComPtr<IAsyncOperationCompletedHandler<T>> make_completion_handler(F function) {
    return make_agile<IAsyncOperationCompletedHandler<T>, CompletionHandler<T, F>>(
        std::move(function));
}

}  // namespace hfgate::winrt
