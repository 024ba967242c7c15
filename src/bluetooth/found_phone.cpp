#include "bluetooth/found_phone.h"

#include <optional>

#include "bluetooth/address.h"
#include "main/events.h"
#include "win/runtime_string.h"
#include "win/winrt_error.h"

namespace hfgate {

using namespace winrt;

namespace {

constexpr std::string_view kMajorClassProperty = "System.Devices.Aep.Bluetooth.Cod.Major";
constexpr std::string_view kAddressProperty = "System.Devices.Aep.DeviceAddress";
constexpr UINT32 kMajorClassPhone = 2;

bool is_phone(PropertyMap* properties) {
    const ComPtr<IPropertyValue> value = lookup_property(properties, kMajorClassProperty);
    UINT32 major = 0;
    if (!value)
        return false;
    if (FAILED(value->GetUInt32(&major))) {
        drop_winrt_error();
        return false;
    }
    return major == kMajorClassPhone;
}

std::optional<BtAddr> address_of(PropertyMap* properties) {
    const ComPtr<IPropertyValue> value = lookup_property(properties, kAddressProperty);
    RuntimeString text;
    if (!value)
        return std::nullopt;
    if (FAILED(value->GetString(text.put()))) {
        drop_winrt_error();
        return std::nullopt;
    }
    return parse_addr(runtime_string_text(text.get()));
}

std::string name_of(IDeviceInformation* device) {
    RuntimeString name;
    if (FAILED(device->get_Name(name.put()))) {
        drop_winrt_error();
        return {};
    }
    return runtime_string_text(name.get());
}

}  // namespace

ComPtr<IPropertyValue> lookup_property(PropertyMap* properties, std::string_view key) {
    RuntimeString name;
    if (FAILED(make_runtime_string(key, name)))
        return nullptr;
    ComPtr<IInspectable> boxed;
    if (FAILED(properties->Lookup(name.get(), boxed.put()))) {
        drop_winrt_error();
        return nullptr;
    }
    if (!boxed)
        return nullptr;
    ComPtr<IPropertyValue> value;
    if (FAILED(boxed.query(value)))
        return nullptr;
    return value;
}

HRESULT on_device_added(IDeviceWatcher*, IDeviceInformation* device) {
    if (device == nullptr)
        return S_OK;
    ComPtr<PropertyMap> properties;
    if (FAILED(device->get_Properties(properties.put()))) {
        drop_winrt_error();
        return S_OK;
    }
    if (!properties)
        return S_OK;
    if (!is_phone(properties.get()))
        return S_OK;
    const std::optional<BtAddr> addr = address_of(properties.get());
    if (!addr)
        return S_OK;
    emit(make_event("scan_device")
             .text("address", format_addr(*addr))
             .text("name", name_of(device)));
    return S_OK;
}

HRESULT ignore_device_change(IDeviceWatcher*, IDeviceInformationUpdate*) {
    return S_OK;
}

}  // namespace hfgate
