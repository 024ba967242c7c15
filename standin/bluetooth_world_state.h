// The simulated Bluetooth world behind bluetooth_world.h; only the stand-in's sources
// include this.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "standin/bluetooth_world.h"
#include "standin/world.h"
#include "standin/world_state.h"

namespace standin {

// A handle the Bluetooth side gives out; it counts as open while it is in the world's set.
struct BluetoothHandle : HandleObject {
    explicit BluetoothHandle(std::string id);
    ~BluetoothHandle() override;
    std::string id;  // its name in the call log, such as "radio1"
};

struct InjectedFailure {
    std::uint32_t code = 0;
    int skip = 0;
    int times = 0;  // negative: every call
};

struct CallTimes {
    std::vector<hfgate::Duration> durations;
    std::size_t next = 0;
    bool repeat_last = false;
};

struct BluetoothWorld {
    std::mutex mutex;
    std::vector<RememberedDevice> devices;
    int radios = 0;
    std::map<std::pair<std::uint64_t, bool>, SdpAnswer> sdp_answers;
    std::function<void(const BYTE*, DWORD)> lookup_observer;
    HANDLE null_lookup = nullptr;  // the lookup that WSALookupServiceBeginW gave out as null
    std::map<std::pair<std::uint64_t, ULONG>, RfcommPhone> phones;
    std::map<SOCKET, int> unconnected_far_ends;
    std::map<std::string, InjectedFailure> failures;
    std::map<std::string, CallTimes> call_times;
    std::set<const BluetoothHandle*> open_handles;
    std::map<std::string, int> handles_made;  // per kind, to number them
};

// The world; its mutex guards every field.
BluetoothWorld& bluetooth_world();

// The failure injected for this call of the function, if any; consumes it.
std::optional<std::uint32_t> injected_failure(const std::string& function);

// Closing a socket that never connected lets the far end made for it go.
void drop_unconnected_far_end(SOCKET s);

// Spends the time set for the function; call without holding the world's mutex.
void spend_call_time(const std::string& function);

// A fresh handle name of the kind ("find" gives "find1", "find2", ...). Mutex held.
std::string next_handle_id(const std::string& kind);

// True when the handle is an open one of this type. Mutex held.
template <typename T>
T* open_handle(HANDLE handle) {
    for (const BluetoothHandle* open : bluetooth_world().open_handles) {
        if (open == handle)
            return dynamic_cast<T*>(const_cast<BluetoothHandle*>(open));
    }
    return nullptr;
}

// "a0b1c2d3e4f5": the low 48 bits as twelve hex digits.
std::string address_hex(std::uint64_t address);
// "0000111f-0000-1000-8000-00805f9b34fb"
std::string guid_text(const GUID& guid);

constexpr std::uint64_t kAddressBits = 0xFFFFFFFFFFFFull;

}  // namespace standin
