// The handlers of a device watcher's device events: found phones become "scan_device".
#pragma once

#include <string_view>

#include "win/com_ptr.h"
#include "win/winrt_enumeration.h"

namespace hfgate {

// The boxed value of the named property as a property value, or none (null) on any failure
// or when the property is present without a value.
winrt::ComPtr<winrt::IPropertyValue> lookup_property(winrt::PropertyMap* properties,
                                                     std::string_view key);

// Reports a found device that is a phone with a readable address. Always S_OK.
HRESULT on_device_added(winrt::IDeviceWatcher* sender, winrt::IDeviceInformation* device);

// Changes and removals are not reported. Always S_OK.
HRESULT ignore_device_change(winrt::IDeviceWatcher* sender,
                             winrt::IDeviceInformationUpdate* update);

}  // namespace hfgate
