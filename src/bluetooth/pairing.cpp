/*
 * Pairs a phone by following a chain of Windows Runtime objects: address, device, custom pairing,
 * pairing operation. Each step returns its object or an error, and the first error ends the chain
 * and becomes the text that pair_device returns. The calling thread waits twice, for the device
 * and for the pairing result; the request that comes up during the second wait is answered by
 * on_pairing_requested.
 */
#include "bluetooth/pairing.h"

#include "bluetooth/pairing_request.h"
#include "win/activation.h"
#include "win/agile_object.h"
#include "win/async_wait.h"
#include "win/winrt_bluetooth.h"

namespace hfgate {

using namespace winrt;

namespace {

// A bare Accept() completes both kinds, and that is all on_pairing_requested does. A kind that
// needs a PIN typed in would need more from that handler.
constexpr DevicePairingKinds kPairingKinds = kPairingConfirmOnly | kPairingConfirmPinMatch;

// Follows a property that gives an object: a failed call or no object is the error.
template <class T, class Getter>
WinrtResult<ComPtr<T>> object_of(Getter getter) {
    ComPtr<T> object;
    const HRESULT hr = getter(object.put());
    if (FAILED(hr))
        return winrt_error(hr);
    // A call can succeed and still give no object. Turning that into an error here lets the
    // callers dereference the value after checking ok() alone.
    if (!object)
        return no_object_error();
    return object;
}

// The object must not be null. No test of the result is needed, since a successful interface query
// yields a pointer.
template <class T, class U>
WinrtResult<ComPtr<T>> query_of(const ComPtr<U>& object) {
    ComPtr<T> queried;
    const HRESULT hr = object.query(queried);
    if (FAILED(hr))
        return winrt_error(hr);
    return queried;
}

WinrtResult<ComPtr<IBluetoothDevice>> find_device(BtAddr addr) {
    auto statics = activation_factory<IBluetoothDeviceStatics>(BluetoothDevice::kName);
    if (!statics.ok())
        return statics.error();
    // The lambda takes auto** so that object_of, which knows the type T, decides what the out
    // pointer is.
    auto lookup = object_of<IAsyncOperation<BluetoothDevice>>(
        [&](auto** out) { return statics.value()->FromBluetoothAddressAsync(addr, out); });
    if (!lookup.ok())
        return lookup.error();
    return wait_for_object(lookup.value().get());
}

// Queries and property reads alternate because each property needed sits on a later interface of
// its object: DeviceInformation on IBluetoothDevice2, Pairing on IDeviceInformation2 and Custom on
// IDeviceInformationPairing2.
WinrtResult<ComPtr<IDeviceInformationCustomPairing>> custom_pairing_of(
    const ComPtr<IBluetoothDevice>& device) {
    auto device2 = query_of<IBluetoothDevice2>(device);
    if (!device2.ok())
        return device2.error();
    auto information = object_of<IDeviceInformation>(
        [&](auto** out) { return device2.value()->get_DeviceInformation(out); });
    if (!information.ok())
        return information.error();
    auto information2 = query_of<IDeviceInformation2>(information.value());
    if (!information2.ok())
        return information2.error();
    auto pairing = object_of<IDeviceInformationPairing>(
        [&](auto** out) { return information2.value()->get_Pairing(out); });
    if (!pairing.ok())
        return pairing.error();
    auto pairing2 = query_of<IDeviceInformationPairing2>(pairing.value());
    if (!pairing2.ok())
        return pairing2.error();
    return object_of<IDeviceInformationCustomPairing>(
        [&](auto** out) { return pairing2.value()->get_Custom(out); });
}

// Each attempt registers a handler of its own and never removes it: Windows drops it with
// the custom pairing object.
WinrtResult<bool> add_pairing_handler(const ComPtr<IDeviceInformationCustomPairing>& custom) {
    auto handler =
        make_typed_handler<DeviceInformationCustomPairing, DevicePairingRequestedEventArgs>(
            on_pairing_requested);
    EventRegistrationToken token{};
    const HRESULT hr = custom->add_PairingRequested(handler.get(), &token);
    if (FAILED(hr))
        return winrt_error(hr);
    return true;
}

WinrtResult<DevicePairingResultStatus> pair_custom(
    const ComPtr<IDeviceInformationCustomPairing>& custom) {
    auto operation = object_of<IAsyncOperation<DevicePairingResult>>(
        [&](auto** out) { return custom->PairAsync(kPairingKinds, out); });
    if (!operation.ok())
        return operation.error();
    auto result = wait_for_object(operation.value().get());
    if (!result.ok())
        return result.error();
    // A pairing that was refused or timed out still completes as an operation. It arrives here as
    // a status, not as an error, so pair_device has to check both.
    DevicePairingResultStatus status = 0;
    const HRESULT hr = result.value()->get_Status(&status);
    if (FAILED(hr))
        return winrt_error(hr);
    return status;
}

WinrtResult<DevicePairingResultStatus> pair_through_windows(BtAddr addr) {
    auto device = find_device(addr);
    if (!device.ok())
        return device.error();
    auto custom = custom_pairing_of(device.value());
    if (!custom.ok())
        return custom.error();
    // The handler goes in before PairAsync is called, on the same custom pairing object; otherwise
    // a request could come with nobody to accept it. The local result holds that object until the
    // pairing has ended.
    auto added = add_pairing_handler(custom.value());
    if (!added.ok())
        return added.error();
    return pair_custom(custom.value());
}

}  // namespace

std::optional<std::string> pair_device(BtAddr addr) {
    auto outcome = pair_through_windows(addr);
    if (!outcome.ok())
        return "ペアリング失敗 " + winrt_error_text(outcome.error());
    // Every status but Paired counts as a failure, also the one for a device that is paired
    // already. Its number is put into the text, so a status of 3 ends in "status=3".
    if (outcome.value() != kPairingStatusPaired)
        return "ペアリング失敗 status=" + std::to_string(outcome.value());
    return std::nullopt;
}

}  // namespace hfgate
