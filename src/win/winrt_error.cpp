/*
 * Pairs a failed call's code with the description in the thread's error object and later turns the
 * pair into text. The description has to be fetched at the time of the failure, because reading it
 * takes the object from the thread. The system's message depends on the code alone, so it is
 * looked up only when the text is built.
 */
#include "win/winrt_error.h"

#include <cstdio>

#include "common/text.h"
#include "win/com_ptr.h"

namespace hfgate::winrt {
namespace {

// Frees a string that a COM call stored through put(). Copying is deleted because two owners would
// free the same string.
class OwnedBstr {
  public:
    OwnedBstr() = default;
    OwnedBstr(const OwnedBstr&) = delete;
    OwnedBstr& operator=(const OwnedBstr&) = delete;
    ~OwnedBstr() {
        if (string_ != nullptr)
            SysFreeString(string_);
    }
    // For an empty owner only: a second string stored here would replace the first without freeing
    // it.
    BSTR* put() { return &string_; }
    std::string text() const {
        if (string_ == nullptr)
            return {};
        std::u16string_view units(reinterpret_cast<const char16_t*>(string_));
        return utf16_to_utf8(units);
    }

  private:
    BSTR string_ = nullptr;
};

// The restricted description is the specific one a failing call gives; the plain one is
// the generic text for the code. An error object left by some other failure (another
// code) does not describe this one.
std::string attached_description(HRESULT code) {
    ComPtr<IRestrictedErrorInfo> info;
    if (GetRestrictedErrorInfo(info.put()) != S_OK || !info)
        return {};
    OwnedBstr description;
    OwnedBstr restricted;
    OwnedBstr capability;
    HRESULT reported = S_OK;
    if (FAILED(info->GetErrorDetails(description.put(), &reported, restricted.put(),
                                     capability.put())) ||
        reported != code) {
        return {};
    }
    std::string text = restricted.text();
    return text.empty() ? description.text() : text;
}

std::string system_message(HRESULT code) {
    WCHAR* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return {};
    std::string text =
        utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    // FormatMessageW allocated the buffer, so it is freed here, after the text has been copied
    // out.
    LocalFree(buffer);
    return text;
}

std::string without_trailing_white_space(const std::string& text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty())
        return {};
    // The trimmed view points into text, so its end minus the start of text is the length to keep.
    // For " ab\r\n" that is 3: the leading space stays.
    return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

}  // namespace

WinrtError winrt_error(HRESULT code) {
    return WinrtError{code, attached_description(code)};
}

void drop_winrt_error() {
    ComPtr<IRestrictedErrorInfo> info;
    GetRestrictedErrorInfo(info.put());  // none there is as good as one dropped
}

WinrtError no_object_error() {
    return WinrtError{};
}

std::string winrt_error_text(const WinrtError& error) {
    std::string message =
        error.description.empty() ? system_message(error.code) : error.description;
    message = without_trailing_white_space(message);
    // Twelve characters and the terminator fit, as in (0x80070005).
    char code[16];
    std::snprintf(code, sizeof code, "(0x%08X)", static_cast<unsigned>(error.code));
    return message.empty() ? std::string(code) : message + " " + code;
}

}  // namespace hfgate::winrt
