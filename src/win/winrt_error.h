// Failed Windows Runtime calls: the error a failure carries and the text that reports it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "win/platform.h"

namespace hfgate::winrt {

struct WinrtError {
    HRESULT code = 0;
    std::string description;  // what the failing call attached, UTF-8; empty when nothing
};

// The error of a call that just failed with code, with the description the call attached
// to this thread's error object (taking the object clears it). Call it right after the
// failing call, on the same thread.
WinrtError winrt_error(HRESULT code);

// For a failure that is ignored: takes this thread's error object and drops it, so that its
// description is not given to a later failure with the same code. Call it right after the
// failing call, on the same thread.
void drop_winrt_error();

// A call that yielded no object where one was expected: code 0, no description.
WinrtError no_object_error();

// "description (0xXXXXXXXX)"; the system's message for the code in place of a missing
// description; "(0xXXXXXXXX)" alone when there is no message either. Trailing white space
// of the message is removed.
std::string winrt_error_text(const WinrtError& error);

// A value or the error of the call that failed to give it.
template <class T>
class WinrtResult {
  public:
    WinrtResult(T value) : value_(std::move(value)) {}
    WinrtResult(WinrtError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    T& value() { return *value_; }
    const WinrtError& error() const { return error_; }

  private:
    std::optional<T> value_;
    WinrtError error_;
};

}  // namespace hfgate::winrt
