// Control of the simulated Windows Runtime: radios, device watchers and what they find,
// pairing, asynchronous completion, failure injection, system messages and the counts of
// live objects and strings. Handlers the program registers are called on threads of the
// world, as Windows calls them on threads of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "win/platform.h"

namespace standin::winrt {

// What a failing call gives: its code and, when not empty, the description it attaches to
// the calling thread's error object. A code of S_OK makes a call that gives an object
// succeed without one.
struct Failure {
    HRESULT code = E_FAIL;
    std::u16string description;
};

// Every later call of the named operation fails until cleared. Names:
//   "activation(<class name>)"                 RoGetActivationFactory of that class
//   "IAsyncInfo.get_Status", "IAsyncOperation.put_Completed"
//   "Radio.GetRadiosAsync", "Radio.GetRadiosAsync.result" (the operation ends in error),
//   "RadioList.get_Size", "RadioList.GetAt", "Radio.add_StateChanged",
//   "Radio.remove_StateChanged"
//   "DeviceInformation.CreateWatcher", "DeviceWatcher.add_Added", "DeviceWatcher.add_Updated",
//   "DeviceWatcher.add_Removed", "DeviceWatcher.add_Stopped", "DeviceWatcher.Start",
//   "DeviceWatcher.Stop"
//   "BluetoothDevice.FromBluetoothAddressAsync",
//   "BluetoothDevice.FromBluetoothAddressAsync.result", "BluetoothDevice.get_DeviceInformation",
//   "DeviceInformation.get_Pairing", "DeviceInformationPairing.get_Custom",
//   "CustomPairing.add_PairingRequested", "CustomPairing.PairAsync",
//   "CustomPairing.PairAsync.result", "DevicePairingResult.get_Status"
//   "CoCreateFreeThreadedMarshaler"
void fail_call(const std::string& call, Failure failure);
void clear_failure(const std::string& call);

// Leaves an error object with the description on the calling thread, as a failing call
// does.
void attach_error_info(HRESULT code, std::u16string description);

// The message FormatMessageW gives for a code, line end included as Windows gives it.
// Code 0 has "The operation completed successfully.\r\n" unless set otherwise.
void set_system_message(HRESULT code, std::u16string message);

// How asynchronous operations end:
//   later: on a world thread once the program has attached its completion handler, which
//     that thread then calls;
//   before_handler: on a world thread once the program calls put_Completed, but before the
//     handler is set, so that put_Completed finds the operation ended and calls the handler
//     itself, on the program's thread, as Windows does for an operation that ended between
//     the program's look at its status and put_Completed (put_Completed waits up to 5 s,
//     real time, for the end);
//   at_once: before the program sees the operation.
enum class Completion { later, before_handler, at_once };
// For every operation, or for those of the one named ("Radio.GetRadiosAsync",
// "BluetoothDevice.FromBluetoothAddressAsync", "CustomPairing.PairAsync"), which then keep
// their own order whatever is set for every operation.
void set_completion(Completion completion);
void set_completion(const std::string& operation, Completion completion);
// Number of completion handlers attached to operations so far.
std::size_t completion_handlers_attached();

// Radios, in Windows' order.
struct SimRadio {
    INT32 kind = 3;   // RadioKind.Bluetooth
    INT32 state = 1;  // RadioState.On
    std::optional<Failure> kind_failure;
    std::optional<Failure> state_failure;
};
void set_radios(std::vector<SimRadio> radios);
// While held, the radio lists that Radio.GetRadiosAsync gives are not made: its operations
// do not end, as when Windows takes its time. Releasing lets the waiting ones end; the
// world's reset releases it.
void hold_radio_lists();
void release_radio_lists();
// Changes the state; with notify, raises StateChanged on a world thread and waits for it.
void set_radio_state(std::size_t index, INT32 state, bool notify = true);
// Number of StateChanged handlers registered on the radio.
std::size_t radio_state_handlers(std::size_t index);
// The first radio goes off at the look-th call of Radio.GetRadiosAsync from now on (the
// first is 1), as when the user switches it off just then: its state becomes Off before
// that call's list is made, and StateChanged is raised on a world thread. 0 switches
// nothing off.
void switch_radio_off_at_look(std::size_t look);

// A property in a found device's property map. A number is boxed as the given PropertyType
// and, as a box without conversions, gives itself only to the getter of that type.
struct SimProperty {
    enum class Kind { text, number, empty, not_a_value };
    Kind kind = Kind::text;
    std::u16string text;
    INT64 number = 0;
    INT32 number_type = 3;                // PropertyType.UInt16
    std::optional<Failure> read_failure;  // of the getters; the type is always readable
};
SimProperty text_property(std::u16string text);
// UInt16 by default, as Windows boxes the major class of device.
SimProperty number_property(INT64 number, INT32 type = 3);

// A device as a watcher reports it; its map holds those of its properties that were asked
// for in CreateWatcher: an absent one, or one not asked for, is not in the map.
struct SimDevice {
    std::u16string name;
    std::optional<Failure> name_failure;
    std::optional<SimProperty> address;      // System.Devices.Aep.DeviceAddress
    std::optional<SimProperty> major_class;  // System.Devices.Aep.Bluetooth.Cod.Major
    bool properties_fail = false;
};

// What the program asked CreateWatcher for.
struct WatcherRequest {
    std::u16string filter;
    std::vector<std::u16string> properties;
    INT32 kind = 0;
};
std::vector<WatcherRequest> watcher_requests();

// Devices every watcher finds on a world thread right after it starts. A watcher starts
// when created or once stopped (Stopped, or Aborted after a stop Windows made by itself),
// and raises Stopped for a stop the program asked for once the Added events of its start
// have been handled.
void set_discovery(std::vector<SimDevice> devices);
// The last watcher created raises Added for the device (or with no device), Updated and
// Removed, or Stopped as Windows does when it stops a watcher by itself; each waits until
// the handlers have run on their world thread.
void simulate_device_added(const SimDevice& device);
void simulate_device_added_without_device();
void simulate_device_changes();
void simulate_watcher_stopped();
// Runs the action (on the program's thread) whenever the program starts a watcher, before
// the watcher starts: a command can be made to arrive just then.
void set_before_watcher_start(std::function<void()> action);
// Number of watchers started and stopped (a stop before the start fails) so far.
std::size_t watchers_started();
std::size_t watchers_stopped();

// A device that BluetoothDevice.FromBluetoothAddressAsync finds, and how its pairing goes:
// PairAsync raises one PairingRequested of the kind, then ends with the status if the
// request was accepted (RejectedByHandler, 17, if not).
struct SimPairing {
    UINT64 address = 0;
    UINT32 request_kind = 1;  // DevicePairingKinds.ConfirmOnly
    std::u16string pin;
    std::optional<Failure> kind_failure;
    std::optional<Failure> pin_failure;
    std::optional<Failure> accept_failure;
    INT32 status = 0;  // DevicePairingResultStatus.Paired
};
void add_pairable_device(SimPairing pairing);
// Results the program's PairingRequested handlers gave, in order.
std::vector<HRESULT> pairing_handler_results();
// Called after a pairing that ends with Paired; the default world remembers the device.
void set_on_paired(std::function<void(UINT64 address)> on_paired);

// Simulated objects alive (factories the world keeps for good not counted) and runtime
// strings not deleted.
std::size_t live_objects();
std::size_t live_strings();

// Free-threaded marshalers made so far (the program's objects and the world's each make
// one), and those not yet released, the ones of the factories the world keeps included.
std::size_t marshalers_created();
std::size_t live_marshalers();

// Waits until every world thread has finished.
void settle();
// Settles, then forgets radios, watchers, devices, failures and settings.
void reset_winrt_world();

}  // namespace standin::winrt
