// Simulated Bluetooth device look-up and custom pairing.
#include <cstdio>

#include "standin/call_log.h"
#include "standin/winrt_objects.h"

namespace standin::winrt {
namespace {

using namespace hfgate::winrt;

// Reported when the request was not accepted, whatever status the device was set up with.
constexpr INT32 kRejectedByHandler = 17;

// The mutex guards all the other members. It is not recursive, so code here copies what it needs
// under the lock and calls handlers and on_paired without it.
struct Pairing {
    std::mutex mutex;
    std::vector<SimPairing> devices;
    std::vector<HRESULT> handler_results;
    std::function<void(UINT64)> on_paired;
};

Pairing& pairing() {
    static Pairing all;
    return all;
}

// Gives a copy, so the caller needs no lock and a later reset_pairing does not touch a look-up
// already answered. When an address was added twice, the device added first is found.
std::optional<SimPairing> pairable(UINT64 address) {
    std::lock_guard<std::mutex> hold(pairing().mutex);
    for (const SimPairing& device : pairing().devices) {
        if (device.address == address)
            return device;
    }
    return std::nullopt;
}

// What a finished pairing hands the program; its status is settled at construction.
class SimPairingResult : public AgileObject<IDevicePairingResult> {
  public:
    explicit SimPairingResult(INT32 status) : status_(status) {}
    HRESULT STDMETHODCALLTYPE get_Status(DevicePairingResultStatus* status) override {
        // A null pointer gives E_POINTER whether or not a failure is set for the call.
        if (status == nullptr)
            return E_POINTER;
        if (auto failure = failure_for("DevicePairingResult.get_Status"))
            return raise(*failure);
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ProtectionLevelUsed(DevicePairingProtectionLevel*) override {
        return E_NOTIMPL;
    }

  private:
    LiveCounter counter_;
    INT32 status_;
};

// One request goes to all handlers of a pairing run, so an Accept by any of them counts for the
// whole run.
class SimPairingRequest : public AgileObject<IDevicePairingRequestedEventArgs> {
  public:
    explicit SimPairingRequest(SimPairing setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE get_PairingKind(DevicePairingKinds* kind) override {
        if (kind == nullptr)
            return E_POINTER;
        // These failures come with the device's own setup, unlike those that failure_for looks up
        // by the name of a call.
        if (setup_.kind_failure)
            return raise(*setup_.kind_failure);
        *kind = setup_.request_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Pin(HSTRING* pin) override {
        if (pin == nullptr)
            return E_POINTER;
        *pin = nullptr;
        if (setup_.pin_failure)
            return raise(*setup_.pin_failure);
        // An empty pin succeeds and gives the null string.
        return WindowsCreateString(reinterpret_cast<LPCWSTR>(setup_.pin.data()),
                                   static_cast<UINT32>(setup_.pin.size()), pin);
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        call_log().record("DevicePairingRequestedEventArgs.Accept");
        // The call is in the log by now, but a failing Accept leaves accepted_ false, so the
        // pairing ends as kRejectedByHandler unless another Accept succeeds.
        if (setup_.accept_failure)
            return raise(*setup_.accept_failure);
        accepted_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DeviceInformation(IDeviceInformation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AcceptWithPin(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(IDeferral**) override { return E_NOTIMPL; }

    bool accepted() const { return accepted_; }

  private:
    LiveCounter counter_;
    SimPairing setup_;
    // Atomic, because a handler may pass the request to another thread and accept it there.
    // run_requests reads it once the handlers have returned, so an Accept after that changes
    // nothing.
    std::atomic<bool> accepted_{false};
};

// Works on its own copy of the device's setup and keeps its own handlers: a handler has to be
// added to the very object on which PairAsync is called.
class SimCustomPairing : public AgileObject<IDeviceInformationCustomPairing> {
  public:
    explicit SimCustomPairing(SimPairing setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE PairAsync(DevicePairingKinds kinds,
                                        IAsyncOperation<DevicePairingResult>** result) override {
        // The kinds are only logged; they are not compared with the kind of the request, which
        // comes from the setup.
        call_log().record("DeviceInformationCustomPairing.PairAsync(" + std::to_string(kinds) +
                          ")");
        // A failure set here is returned by the call itself, before any operation starts or any
        // handler is asked.
        if (auto failure = injected("CustomPairing.PairAsync", result))
            return *failure;
        // Captured by the operation, so that this object outlives a caller who drops it while the
        // pairing still runs.
        auto self = ComPtr<SimCustomPairing>::share(this);
        // The requests come while the operation runs, on a thread of the world.
        auto operation = start_operation<DevicePairingResult>("CustomPairing.PairAsync", [self] {
            ComPtr<IDevicePairingResult> outcome;
            // Handlers thus run on a thread other than the one doing the operation's work. The
            // immediate join makes it sound to capture outcome by reference and to return it on
            // the next line.
            std::thread([self, &outcome] { outcome = self->run_requests(); }).join();
            return outcome;
        });
        return give(operation, result);
    }
    HRESULT STDMETHODCALLTYPE
    PairWithProtectionLevelAsync(DevicePairingKinds, DevicePairingProtectionLevel,
                                 IAsyncOperation<DevicePairingResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAndSettingsAsync(
        DevicePairingKinds, DevicePairingProtectionLevel, IDevicePairingSettings*,
        IAsyncOperation<DevicePairingResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_PairingRequested(PairingRequestedHandler* handler,
                                                   EventRegistrationToken* token) override {
        // Arguments are checked before a set failure is looked up, and no handler is added on
        // either way out.
        if (auto wrong = requested_.wrong_arguments(handler, token))
            return *wrong;
        if (auto failure = failure_for("CustomPairing.add_PairingRequested"))
            return raise(*failure);
        *token = requested_.add(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_PairingRequested(EventRegistrationToken) override {
        return E_NOTIMPL;
    }

  private:
    // Asks each handler in turn, settles the status, tells on_paired of a success and only then
    // makes the result.
    ComPtr<IDevicePairingResult> run_requests() {
        auto request = ComPtr<SimPairingRequest>::adopt(new SimPairingRequest(setup_));
        for (auto& handler : requested_.snapshot()) {
            const HRESULT result = handler->Invoke(this, request.get());
            // Taken after Invoke has returned: a handler that led back to a function using this
            // mutex would otherwise deadlock. The lock ends with each pass of the loop.
            std::lock_guard<std::mutex> hold(pairing().mutex);
            pairing().handler_results.push_back(result);
        }
        // Judged after all handlers have run. With an Accept, a setup status of 0 gives 0 and one
        // of 5 gives 5; without an Accept, or with no handler added, both give 17.
        const INT32 status = request->accepted() ? setup_.status : kRejectedByHandler;
        if (status == 0) {
            std::function<void(UINT64)> on_paired;
            {
                // Copied under the lock and called outside it, so that on_paired may itself call
                // add_pairable_device or set_on_paired.
                std::lock_guard<std::mutex> hold(pairing().mutex);
                on_paired = pairing().on_paired;
            }
            if (on_paired)
                on_paired(setup_.address);
        }
        // Made after on_paired has returned, so a program that sees the success also finds
        // whatever on_paired changed.
        return ComPtr<IDevicePairingResult>::adopt(new SimPairingResult(status));
    }

    LiveCounter counter_;
    SimPairing setup_;
    EventSource<PairingRequestedHandler> requested_;
};

// A link in the chain the program walks: device, device information, pairing, custom pairing. Each
// object copies the setup into the next, so none of them goes back to the shared list.
class SimPairingInformation
    : public AgileObject<IDeviceInformationPairing, IDeviceInformationPairing2> {
  public:
    explicit SimPairingInformation(SimPairing setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE get_Custom(IDeviceInformationCustomPairing** value) override {
        // Each successful call makes a new custom pairing without handlers. A program that calls
        // this twice, adding its handler to one object and pairing with the other, gets
        // kRejectedByHandler.
        if (auto failure = injected("DeviceInformationPairing.get_Custom", value))
            return *failure;
        *value = new SimCustomPairing(setup_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsPaired(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanPair(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PairAsync(IAsyncOperation<DevicePairingResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(
        DevicePairingProtectionLevel, IAsyncOperation<DevicePairingResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ProtectionLevel(DevicePairingProtectionLevel*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    PairWithProtectionLevelAndSettingsAsync(DevicePairingProtectionLevel, IDevicePairingSettings*,
                                            IAsyncOperation<DevicePairingResult>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnpairAsync(IInspectable**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
    SimPairing setup_;
};

// The device information reached from a looked-up device; of its members only get_Pairing does any
// work.
class SimPairableInformation : public AgileObject<IDeviceInformation, IDeviceInformation2> {
  public:
    explicit SimPairableInformation(SimPairing setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE get_Pairing(IDeviceInformationPairing** value) override {
        // On success, this too gives a new object at each call.
        if (auto failure = injected("DeviceInformation.get_Pairing", value))
            return *failure;
        *value = static_cast<IDeviceInformationPairing*>(new SimPairingInformation(setup_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(DeviceInformationKind*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsDefault(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EnclosureLocation(IEnclosureLocation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Properties(PropertyMap**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Update(IDeviceInformationUpdate*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetThumbnailAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlyphThumbnailAsync(IInspectable**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
    SimPairing setup_;
};

// Exists only for an address that pairable found, and serves as the way to its pairing.
class SimBluetoothDevice : public AgileObject<IBluetoothDevice, IBluetoothDevice2> {
  public:
    explicit SimBluetoothDevice(SimPairing setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE get_DeviceInformation(IDeviceInformation** value) override {
        if (auto failure = injected("BluetoothDevice.get_DeviceInformation", value))
            return *failure;
        *value = static_cast<IDeviceInformation*>(new SimPairableInformation(setup_));
        return S_OK;
    }

  private:
    LiveCounter counter_;
    SimPairing setup_;
};

// Holds no device data; a look-up goes to the shared list through pairable.
class SimBluetoothDeviceStatics : public AgileObject<IBluetoothDeviceStatics, IActivationFactory> {
  public:
    // The class has statics only.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(
        UINT64 address, IAsyncOperation<BluetoothDevice>** operation) override {
        char text[32];
        // At least twelve hex digits, padded with zeros: 0x1A2B3C4D5E is logged as 001a2b3c4d5e.
        // Even a full 64-bit value takes only 16 digits and the terminator, so text is large
        // enough.
        std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(address));
        call_log().record(std::string("BluetoothDevice.FromBluetoothAddressAsync(") + text + ")");
        if (auto failure = injected("BluetoothDevice.FromBluetoothAddressAsync", operation))
            return *failure;
        auto started = start_operation<BluetoothDevice>(
            "BluetoothDevice.FromBluetoothAddressAsync", [address] {
                // Part of the operation's work, so it finds the devices present when that work
                // runs. The address is captured by value, as the call may have returned by then.
                std::optional<SimPairing> known = pairable(address);
                // An unknown address is no failure: the operation's work gives a null device,
                // which the program has to test for.
                if (!known)
                    return ComPtr<IBluetoothDevice>();  // Windows knows no such device
                return ComPtr<IBluetoothDevice>::adopt(
                    static_cast<IBluetoothDevice*>(new SimBluetoothDevice(*known)));
            });
        return give(started, operation);
    }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperation<BluetoothDevice>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FromHostNameAsync(IHostName*,
                                                IAsyncOperation<BluetoothDevice>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
};

}  // namespace

ComPtr<IInspectable> bluetooth_device_statics() {
    // The object inherits IInspectable through both of its interfaces; the cast names the one to
    // go through, without which the conversion would be ambiguous.
    return ComPtr<IInspectable>::adopt(
        static_cast<IBluetoothDeviceStatics*>(new SimBluetoothDeviceStatics));
}

// An address already in the list is not replaced: the earlier entry keeps answering until
// reset_pairing.
void add_pairable_device(SimPairing device) {
    std::lock_guard<std::mutex> hold(pairing().mutex);
    pairing().devices.push_back(std::move(device));
}

// One entry for each handler call since the last reset, across all pairings, in the order the
// handlers returned. The copy does not follow later calls.
std::vector<HRESULT> pairing_handler_results() {
    std::lock_guard<std::mutex> hold(pairing().mutex);
    return pairing().handler_results;
}

// The function runs on the thread that asks the handlers, and the pairing waits for it to return.
// An empty function turns the notice off.
void set_on_paired(std::function<void(UINT64)> on_paired) {
    std::lock_guard<std::mutex> hold(pairing().mutex);
    pairing().on_paired = std::move(on_paired);
}

// Objects the program already holds keep their copies of the setup and can still pair; their
// handler results then go into the cleared list.
void reset_pairing() {
    std::lock_guard<std::mutex> hold(pairing().mutex);
    pairing().devices.clear();
    pairing().handler_results.clear();
    pairing().on_paired = nullptr;
}

// kind says which member holds the value; number and number_type keep their defaults.
SimProperty text_property(std::u16string text) {
    SimProperty property;
    property.kind = SimProperty::Kind::text;
    property.text = std::move(text);
    return property;
}

// The type is stored as given, without a check that number fits it.
SimProperty number_property(INT64 number, INT32 type) {
    SimProperty property;
    property.kind = SimProperty::Kind::number;
    property.number = number;
    property.number_type = type;
    return property;
}

}  // namespace standin::winrt
