/*
 * Converts between UTF-8 and the UTF-16 of runtime strings.
 */
#include "win/runtime_string.h"

#include "common/text.h"

namespace hfgate::winrt {

HRESULT make_runtime_string(std::string_view text, RuntimeString& out) {
    const std::u16string units = utf8_to_utf16(text);
    // The length counts UTF-16 units, not bytes: "é" is two bytes but one unit. Windows copies the
    // units, so the local buffer may go.
    return WindowsCreateString(reinterpret_cast<LPCWSTR>(units.data()),
                               static_cast<UINT32>(units.size()), out.put());
}

std::string runtime_string_text(HSTRING string) {
    UINT32 length = 0;
    const WCHAR* units = WindowsGetStringRawBuffer(string, &length);
    if (units == nullptr || length == 0)
        return {};
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units), length));
}

}  // namespace hfgate::winrt
