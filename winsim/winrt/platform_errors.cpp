// Errors of the simulated objects on Windows: the description goes to the system's own
// error object, as Windows' classes leave it, and the system's own messages stand.
#include "standin/winrt_objects.h"

// roerrorapi.h, which MinGW-w64 lacks; combase exports it.
extern "C" BOOL WINAPI RoOriginateError(HRESULT error, HSTRING message);

namespace standin::winrt {

void originate_error(HRESULT code, const std::u16string& description) {
    HSTRING message = nullptr;
    if (FAILED(WindowsCreateString(reinterpret_cast<LPCWSTR>(description.data()),
                                   static_cast<UINT32>(description.size()), &message))) {
        return;
    }
    RoOriginateError(code, message);
    WindowsDeleteString(message);
}

// FormatMessageW is the system's, and so are its messages: the world neither sets nor
// forgets any.
void set_system_message(HRESULT, std::u16string) {}
void reset_system_messages() {}

}  // namespace standin::winrt
