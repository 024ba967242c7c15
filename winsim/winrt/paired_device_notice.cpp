// A device paired through this DLL becomes one that winsim's bthprops.cpl remembers as
// authenticated, as Windows remembers a device paired through the Windows Runtime.
#include "standin/winrt_world.h"

namespace {

using RememberPairedDevice = void(__stdcall*)(unsigned long long address);

void tell_bthprops(UINT64 address) {
    const HMODULE bthprops = GetModuleHandleW(L"bthprops.cpl");
    if (bthprops == nullptr)
        return;
    // Through void*: FARPROC has no parameters, the export has one.
    const auto remember = reinterpret_cast<RememberPairedDevice>(
        reinterpret_cast<void*>(GetProcAddress(bthprops, "winsim_remember_paired_device")));
    if (remember != nullptr)
        remember(address);
}

const bool installed = [] {
    standin::winrt::set_on_paired(tell_bthprops);
    return true;
}();

}  // namespace
