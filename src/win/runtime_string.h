// Windows Runtime strings: an owner of an HSTRING and the conversions between UTF-8 text
// and runtime strings.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "win/platform.h"

namespace hfgate::winrt {

class RuntimeString {
  public:
    RuntimeString() = default;
    // Takes over a string the caller owns.
    static RuntimeString adopt(HSTRING string) {
        RuntimeString owned;
        owned.string_ = string;
        return owned;
    }
    RuntimeString(RuntimeString&& other) noexcept
        : string_(std::exchange(other.string_, nullptr)) {}
    RuntimeString& operator=(RuntimeString&& other) noexcept {
        std::swap(string_, other.string_);
        return *this;
    }
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    ~RuntimeString() {
        if (string_ != nullptr)
            WindowsDeleteString(string_);
    }

    HSTRING get() const { return string_; }
    // The slot for a call that gives out a string; whatever was held is deleted first.
    HSTRING* put() {
        *this = RuntimeString();
        return &string_;
    }

  private:
    HSTRING string_ = nullptr;
};

// Makes a runtime string of well-formed UTF-8 text; the failure code of WindowsCreateString
// when it fails.
HRESULT make_runtime_string(std::string_view text, RuntimeString& out);

// The text of a runtime string; every unpaired surrogate becomes U+FFFD, and the empty
// (null) string is the empty text.
std::string runtime_string_text(HSTRING string);

}  // namespace hfgate::winrt
