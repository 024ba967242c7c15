// The entry points through which the system's RoGetActivationFactory reaches the classes of
// this DLL.
#include "standin/winrt_objects.h"

using standin::winrt::ComPtr;
using SimFactory = standin::winrt::IActivationFactory;

extern "C" HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, SimFactory** factory) {
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    if (WindowsGetStringLen(class_id) == 0)
        return E_INVALIDARG;
    const ComPtr<IInspectable> statics = standin::winrt::class_statics(class_id);
    if (!statics)
        return CLASS_E_CLASSNOTAVAILABLE;
    return statics->QueryInterface(SimFactory::kIid, reinterpret_cast<void**>(factory));
}

// The world's threads and the objects it has handed out live as long as the process.
extern "C" HRESULT WINAPI DllCanUnloadNow() {
    return S_FALSE;
}
