/*
 * Fetches the device information factory once and shares it. The mutex covers the fetch, and a
 * failure isn't kept, so the next call tries again.
 */
#include "win/activation.h"

#include <mutex>

namespace hfgate::winrt {

WinrtResult<ComPtr<IDeviceInformationStatics2>> device_information_statics() {
    static std::mutex mutex;
    static ComPtr<IDeviceInformationStatics2> kept;
    std::lock_guard<std::mutex> hold(mutex);
    if (!kept) {
        auto factory = activation_factory<IDeviceInformationStatics2>(DeviceInformation::kName);
        if (!factory.ok())
            return factory.error();
        kept = factory.value();
    }
    return kept;
}

}  // namespace hfgate::winrt
