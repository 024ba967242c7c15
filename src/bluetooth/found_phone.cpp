/*
 * Turns a device reported by the watcher into a "scan_device" event or drops it without a report.
 * on_device_added fetches the property map, tests the major class, then parses the address; the
 * name is read only for a device that passes both. The helpers turn a failed read into null, none
 * or an empty name, so no failure code travels back to the watcher.
 */
#include "bluetooth/found_phone.h"

#include <optional>
#include <utility>

#include "bluetooth/address.h"
#include "events/events.h"
#include "win/runtime_string.h"
#include "win/winrt_error.h"

namespace hfgate {

using namespace winrt;

namespace {

constexpr std::string_view kMajorClassProperty = "System.Devices.Aep.Bluetooth.Cod.Major";
constexpr std::string_view kAddressProperty = "System.Devices.Aep.DeviceAddress";
// The major class as a number of its own, not yet shifted into place as in a class-of-device word,
// where the same class is 0x0200.
constexpr UINT32 kMajorClassPhone = 2;

// Number must be the exact type the getter writes, since the getter stores through a pointer to
// it.
template <class Number, class Getter>
std::optional<UINT32> read_as(IPropertyValue* value, Getter getter) {
    Number number{};
    if (FAILED((value->*getter)(&number))) {
        drop_winrt_error();
        return std::nullopt;
    }
    // A plain cast would wrap: a UInt64 of 0x100000002 would become 2 and pass for a phone. The
    // range check rejects it, and negative values of the signed types too.
    if (!std::in_range<UINT32>(number))
        return std::nullopt;
    return static_cast<UINT32>(number);
}

// Windows boxes the major class as UInt16; whether a getter of another width converts is up
// to the box, so the value is read by the getter of its own type. None when the box holds no
// integer, its read fails, or the number is no unsigned 32-bit value.
std::optional<UINT32> read_uint32(IPropertyValue* value) {
    PropertyType type = 0;
    if (FAILED(value->get_Type(&type))) {
        drop_winrt_error();
        return std::nullopt;
    }
    switch (type) {
        case kPropertyTypeUInt8:
            return read_as<BYTE>(value, &IPropertyValue::GetUInt8);
        case kPropertyTypeInt16:
            return read_as<INT16>(value, &IPropertyValue::GetInt16);
        case kPropertyTypeUInt16:
            return read_as<UINT16>(value, &IPropertyValue::GetUInt16);
        case kPropertyTypeInt32:
            return read_as<INT32>(value, &IPropertyValue::GetInt32);
        case kPropertyTypeUInt32:
            return read_as<UINT32>(value, &IPropertyValue::GetUInt32);
        case kPropertyTypeInt64:
            return read_as<INT64>(value, &IPropertyValue::GetInt64);
        case kPropertyTypeUInt64:
            return read_as<UINT64>(value, &IPropertyValue::GetUInt64);
        default:
            return std::nullopt;
    }
}

// The null test comes first because read_uint32 dereferences its argument. A none from read_uint32
// compares unequal to 2, so an unreadable class counts as no phone.
bool is_phone(PropertyMap* properties) {
    const ComPtr<IPropertyValue> value = lookup_property(properties, kMajorClassProperty);
    return value && read_uint32(value.get()) == kMajorClassPhone;
}

// None when the property is missing, is not a string, or holds text that parse_addr rejects.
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

// A failed read gives an empty name rather than none: the phone is still reported, as its address
// is enough to identify it.
std::string name_of(IDeviceInformation* device) {
    RuntimeString name;
    if (FAILED(device->get_Name(name.put()))) {
        drop_winrt_error();
        return {};
    }
    return runtime_string_text(name.get());
}

}  // namespace

// The properties pointer must not be null. An absent key makes Lookup itself fail, whereas a key
// without a value succeeds and leaves the box null, so both are tested before the box is queried.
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
    // The getter can succeed and still hand out no map, and lookup_property would dereference it.
    if (!properties)
        return S_OK;
    if (!is_phone(properties.get()))
        return S_OK;
    const std::optional<BtAddr> addr = address_of(properties.get());
    if (!addr)
        return S_OK;
    // The address is formatted anew from its number, so "A0:B1:C2:D3:E4:F5" from Windows goes out
    // as "a0-b1-c2-d3-e4-f5".
    emit(make_event("scan_device")
             .text("address", format_addr(*addr))
             .text("name", name_of(device)));
    return S_OK;
}

// Updated and Removed events pass the same argument type, so one function serves both
// registrations.
HRESULT ignore_device_change(IDeviceWatcher*, IDeviceInformationUpdate*) {
    return S_OK;
}

}  // namespace hfgate
