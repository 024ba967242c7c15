#include "bluetooth/discovery.h"

#include <chrono>

#include "bluetooth/discovery_steps.h"
#include "bluetooth/found_phone.h"
#include "bluetooth/radio.h"
#include "bluetooth/scan_slot.h"
#include "events/events.h"
#include "win/activation.h"
#include "win/agile_object.h"
#include "win/clock.h"
#include "win/fatal.h"
#include "win/string_iterable.h"
#include "win/thread.h"

namespace hfgate {

using namespace winrt;

namespace {

constexpr char kBluetoothFilter[] =
    "System.Devices.Aep.ProtocolId:=\"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}\"";
constexpr Duration kPollInterval = std::chrono::milliseconds(200);
constexpr std::uint32_t kPollsPerRadioCheck = 5;

// The radio and the token of its state handler, removed when the thread ends.
struct RadioSubscription {
    ComPtr<IRadio> radio;
    EventRegistrationToken token{};
};

// Registers one handler on a watcher event; the token is not kept: the handlers stay with
// the watcher object.
template <class Handler>
WinrtResult<bool> register_handler(
    IDeviceWatcher* watcher,
    HRESULT (STDMETHODCALLTYPE IDeviceWatcher::*add)(Handler*, EventRegistrationToken*),
    const ComPtr<Handler>& handler) {
    EventRegistrationToken token{};
    const HRESULT hr = (watcher->*add)(handler.get(), &token);
    if (FAILED(hr))
        return winrt_error(hr);
    return true;
}

WinrtResult<bool> register_watcher_handlers(IDeviceWatcher* watcher) {
    auto added =
        register_handler(watcher, &IDeviceWatcher::add_Added,
                         make_typed_handler<DeviceWatcher, DeviceInformation>(on_device_added));
    if (!added.ok())
        return added;
    auto updated = register_handler(
        watcher, &IDeviceWatcher::add_Updated,
        make_typed_handler<DeviceWatcher, DeviceInformationUpdate>(ignore_device_change));
    if (!updated.ok())
        return updated;
    // The removal event gets a handler object of its own.
    auto removed = register_handler(
        watcher, &IDeviceWatcher::add_Removed,
        make_typed_handler<DeviceWatcher, DeviceInformationUpdate>(ignore_device_change));
    if (!removed.ok())
        return removed;
    return register_handler(watcher, &IDeviceWatcher::add_Stopped,
                            make_typed_handler<DeviceWatcher, IInspectable>(on_watcher_stopped));
}

// The pre-check: false when the radio is off and the discovery must not start. Without
// a radio (or without the radios at all) the discovery goes on with polling only.
bool radio_allows_scan(ComPtr<IRadio>& radio) {
    auto found = bluetooth_radio();
    if (!found.ok()) {
        emit_log(
            "Bluetooth無線の取得に失敗("
            "事前チェック・StateChanged購読ともskip、ポーリングのみで継続) " +
            winrt_error_text(found.error()));
        return true;
    }
    if (!found.value()) {
        emit_log(
            "Bluetooth無線が見つかりません("
            "事前チェック・StateChanged購読ともskip、ポーリングのみで継続)");
        return true;
    }
    if (is_off(found.value().get()))
        return false;
    radio = found.value();
    return true;
}

// Takes the set-up's mark out when the thread ends, so that a set-up cut short by a fatal
// fault leaves no discovery behind for "scan_stop" to report. Once the watcher went in, or a
// command ended the set-up, the mark is gone and nothing is taken.
class SetUpMark {
  public:
    explicit SetUpMark(ScanSlot::SetUp set_up) : set_up_(set_up) {}
    SetUpMark(const SetUpMark&) = delete;
    SetUpMark& operator=(const SetUpMark&) = delete;
    ~SetUpMark() { scan_slot().end_set_up(set_up_); }

  private:
    ScanSlot::SetUp set_up_;
};

// Takes the set-up's mark out before the error is written, so that a command answering the
// error finds no discovery. A discovery that a command ended meanwhile has had its answer
// and reports nothing more.
void fail_set_up(ScanSlot::SetUp set_up, const std::string& message) {
    if (scan_slot().end_set_up(set_up))
        emit_error("scan", message);
}

// Puts the watcher into the slot in place of the set-up's mark and starts it; on failure
// the watcher is taken out again, not stopped, and the error is reported unless a command
// ended the discovery meanwhile and has had its answer. False when the discovery does not
// run, also when a command ended it while it was being set up: its watcher is then never
// started.
bool start_watcher(ScanSlot::SetUp set_up, const ComPtr<IDeviceWatcher>& watcher) {
    if (!scan_slot().put(set_up, watcher))
        return false;
    const HRESULT hr = watcher->Start();
    if (SUCCEEDED(hr)) {
        // A command that took the watcher out before it was started could not stop it;
        // nothing would reach it later, and its finds would go on after the discovery ended.
        if (scan_slot().holds(watcher.get()))
            return true;
        stop_watcher(watcher.get());
        return false;
    }
    const WinrtError error = winrt_error(hr);
    if (scan_slot().take_if_held(watcher.get()))
        emit_error("scan", "スキャン開始失敗 " + winrt_error_text(error));
    return false;
}

RadioSubscription subscribe_radio(ComPtr<IRadio> radio, const ComPtr<IDeviceWatcher>& watcher) {
    RadioSubscription subscription;
    if (!radio)
        return subscription;
    auto handler =
        make_typed_handler<Radio, IInspectable>([watcher](IRadio* sender, IInspectable* args) {
            return on_radio_state_changed(watcher.get(), sender, args);
        });
    const HRESULT hr = radio->add_StateChanged(handler.get(), &subscription.token);
    if (FAILED(hr)) {
        emit_log("Radio.StateChanged購読に失敗(ポーリングのみで継続) " +
                 winrt_error_text(winrt_error(hr)));
        return subscription;
    }
    subscription.radio = std::move(radio);
    return subscription;
}

void unsubscribe_radio(RadioSubscription& subscription) {
    if (!subscription.radio)
        return;
    const HRESULT hr = subscription.radio->remove_StateChanged(subscription.token);
    if (FAILED(hr)) {
        emit_log("Radio.StateChanged購読解除に失敗 " + winrt_error_text(winrt_error(hr)));
    }
    subscription.radio.reset();
}

void poll_until_ended(const ComPtr<IDeviceWatcher>& watcher) {
    std::uint32_t polls = 0;
    for (;;) {
        sleep_for(kPollInterval);
        if (!scan_slot().holds(watcher.get()))
            return;
        ++polls;
        // The state event can be missing or lost; this check bounds how late an off
        // radio is noticed.
        if (polls % kPollsPerRadioCheck == 0 && radio_off()) {
            stop_scan_radio_off(watcher.get());
            return;
        }
    }
}

}  // namespace

WinrtResult<ComPtr<IDeviceWatcher>> create_watcher() {
    auto statics = device_information_statics();
    if (!statics.ok())
        return statics.error();
    auto properties = make_string_iterable(
        {"System.Devices.Aep.DeviceAddress", "System.Devices.Aep.Bluetooth.Cod.Major"});
    if (!properties.ok())
        return properties.error();
    RuntimeString filter;
    HRESULT hr = make_runtime_string(kBluetoothFilter, filter);
    if (FAILED(hr))
        return winrt_error(hr);
    ComPtr<IDeviceWatcher> watcher;
    hr = statics.value()->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
        filter.get(), properties.value().get(), kDeviceInformationKindAssociationEndpoint,
        watcher.put());
    if (FAILED(hr))
        return winrt_error(hr);
    if (!watcher)
        return no_object_error();
    auto registered = register_watcher_handlers(watcher.get());
    if (!registered.ok())
        return registered.error();
    return watcher;
}

void scan_thread(ScanSlot::SetUp set_up) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const SetUpMark mark(set_up);
    ComPtr<IRadio> radio;
    if (!radio_allows_scan(radio)) {
        fail_set_up(set_up, "Bluetoothがオフになっています");
        return;
    }
    auto created = create_watcher();
    if (!created.ok()) {
        fail_set_up(set_up, "スキャン開始失敗 " + winrt_error_text(created.error()));
        return;
    }
    const ComPtr<IDeviceWatcher> watcher = created.value();
    if (!start_watcher(set_up, watcher))
        return;
    RadioSubscription subscription = subscribe_radio(std::move(radio), watcher);
    emit_log("スキャン開始");
    poll_until_ended(watcher);
    unsubscribe_radio(subscription);
}

void start_scan() {
    stop_scan(false);
    // Marked before the thread starts, so that a command coming at once ends this discovery.
    const ScanSlot::SetUp set_up = scan_slot().begin_set_up();
    if (!start_detached_thread([set_up] { scan_thread(set_up); }))
        fatal_fault("the scan thread cannot be started");
}

void stop_scan_radio_off(IDeviceWatcher* watcher) {
    if (!scan_slot().take_if_held(watcher))
        return;  // someone else has ended this discovery already
    stop_watcher(watcher);
    emit_error("scan", "Bluetoothアダプタがオフになりました");
}

HRESULT on_watcher_stopped(IDeviceWatcher* sender, IInspectable*) {
    if (sender == nullptr)
        return S_OK;
    // The program empties the slot before it stops a watcher, so only a stop that Windows
    // made by itself finds its watcher still here.
    if (scan_slot().take_if_held(sender))
        emit_error("scan", "Bluetoothの検索が予期せず停止しました");
    return S_OK;
}

HRESULT on_radio_state_changed(IDeviceWatcher* watcher, IRadio* sender, IInspectable*) {
    if (sender == nullptr)
        return S_OK;
    if (is_off(sender))
        stop_scan_radio_off(watcher);
    return S_OK;
}

}  // namespace hfgate
