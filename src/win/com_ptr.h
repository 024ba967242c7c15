// A counted reference to a COM object: the holder owns one reference and releases it when
// it lets go, so every object obtained has exactly one owner on every path.
#pragma once

#include <cstddef>
#include <utility>

#include "win/platform.h"
#include "win/winrt_types.h"

namespace hfgate::winrt {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own to the object.
    static ComPtr share(T* object) {
        ComPtr held;
        held.pointer_ = object;
        if (object != nullptr)
            object->AddRef();
        return held;
    }
    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* object) {
        ComPtr held;
        held.pointer_ = object;
        return held;
    }
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr)
            pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // The slot for a call that gives out a reference; whatever was held is released first.
    T** put() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_ != nullptr)
            std::exchange(pointer_, nullptr)->Release();
    }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(pointer_, nullptr); }

    // QueryInterface for U; the HRESULT of the query.
    template <class U>
    HRESULT query(ComPtr<U>& out) const {
        return pointer_->QueryInterface(iid_of<U>(), reinterpret_cast<void**>(out.put()));
    }

  private:
    T* pointer_ = nullptr;
};

}  // namespace hfgate::winrt
