// The classes of the simulated Windows Runtime, by name.
#include <string_view>

#include "standin/winrt_objects.h"

namespace standin::winrt {

// A null class_id reads as a name of length 0 and so matches no class. Names are compared whole
// and with case; RoGetActivationFactory turns the null given for any other name into
// REGDB_E_CLASSNOTREG.
ComPtr<IInspectable> class_statics(HSTRING class_id) {
    UINT32 length = 0;
    const WCHAR* units = WindowsGetStringRawBuffer(class_id, &length);
    const std::u16string_view name(reinterpret_cast<const char16_t*>(units), length);
    if (name == u"Windows.Devices.Radios.Radio")
        return radio_statics();
    if (name == u"Windows.Devices.Bluetooth.BluetoothDevice")
        return bluetooth_device_statics();
    if (name == u"Windows.Devices.Enumeration.DeviceInformation")
        return device_information_statics();
    return nullptr;
}

}  // namespace standin::winrt
