// The one owner of a platform handle, in the form of WIL's unique_any: the handle's type, the
// function that closes it and the value that means "no handle". The owner closes the handle
// it holds exactly once, when it goes out of scope or is given another; it never closes the
// empty value. An owner is moved, never copied.
#pragma once

#include <utility>

#include "win/platform.h"

namespace hfgate {

template <typename Handle, auto Close, Handle Empty>
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Handle get() const { return handle_; }
    // True while the owner holds a handle, that is anything but the empty value.
    explicit operator bool() const { return handle_ != Empty; }

    // Hands the handle to the caller, who closes it from then on; the owner is left empty.
    Handle release() { return std::exchange(handle_, Empty); }

    // Closes the handle held, if any, and takes the one given.
    void reset(Handle handle = Empty) {
        const Handle old = std::exchange(handle_, handle);
        if (old != Empty)
            static_cast<void>(Close(old));
    }

  private:
    Handle handle_ = Empty;
};

}  // namespace hfgate
