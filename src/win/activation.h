// Activation factories of the Windows Runtime classes the program uses.
#pragma once

#include "win/com_ptr.h"
#include "win/runtime_string.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_error.h"

namespace hfgate::winrt {

// The factory interface I of the class named (UTF-8), as RoGetActivationFactory gives it.
template <class I>
WinrtResult<ComPtr<I>> activation_factory(const char* class_name) {
    RuntimeString name;
    HRESULT hr = make_runtime_string(class_name, name);
    if (FAILED(hr))
        return winrt_error(hr);
    ComPtr<I> factory;
    hr = RoGetActivationFactory(name.get(), iid_of<I>(), reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr))
        return winrt_error(hr);
    if (!factory)
        return no_object_error();
    return factory;
}

// The statics of Windows.Devices.Enumeration.DeviceInformation, obtained on first success
// and kept for the life of the process.
WinrtResult<ComPtr<IDeviceInformationStatics2>> device_information_statics();

}  // namespace hfgate::winrt
