// The simulated Bluetooth world and its control by tests and by the default world.
#include <cstdio>

#include "standin/bluetooth_world_state.h"
#include "standin/posix_io.h"
#include "standin/clock_control.h"

namespace standin {

// Registers the handle as open. The mutex is not recursive, so creating a handle while holding it
// would deadlock.
BluetoothHandle::BluetoothHandle(std::string id) : id(std::move(id)) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().open_handles.insert(this);
}

BluetoothHandle::~BluetoothHandle() {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    // Erasing a handle that a reset has already dropped from the set does nothing.
    bluetooth_world().open_handles.erase(this);
}

BluetoothWorld& bluetooth_world() {
    // Built on first use, so it is ready even for callers that run during static initialization.
    static BluetoothWorld world;
    return world;
}

// Each call counts against the plan for its function. With skip 1 and times 2, the first call
// passes, the second and third fail and the fourth passes again. With times 0 the failure persists
// until it is replaced or the world is reset.
std::optional<std::uint32_t> injected_failure(const std::string& function) {
    BluetoothWorld& world = bluetooth_world();
    std::lock_guard<std::mutex> hold(world.mutex);
    const auto found = world.failures.find(function);
    if (found == world.failures.end())
        return std::nullopt;
    InjectedFailure& failure = found->second;
    if (failure.skip > 0) {
        --failure.skip;
        return std::nullopt;
    }
    // Copied first, because erasing the entry destroys what failure refers to.
    const std::uint32_t code = failure.code;
    if (failure.times > 0 && --failure.times == 0)
        world.failures.erase(found);
    return code;
}

// The duration is picked under the mutex but spent after its release, so other threads can use the
// world while this call takes its time. A list of 5 and 7 gives 5, 7 and then no delay, unless
// repeat_last keeps the final entry in force.
void spend_call_time(const std::string& function) {
    hfgate::Duration duration{0};
    {
        BluetoothWorld& world = bluetooth_world();
        std::lock_guard<std::mutex> hold(world.mutex);
        const auto found = world.call_times.find(function);
        if (found != world.call_times.end()) {
            CallTimes& times = found->second;
            if (times.next < times.durations.size())
                duration = times.durations[times.next++];
            else if (times.repeat_last && !times.durations.empty())
                duration = times.durations.back();
        }
    }
    if (duration.count() > 0)
        spend_time(duration);
}

// The caller holds the mutex. Each kind counts separately from 1, giving find1, find2 and
// radiofind1.
std::string next_handle_id(const std::string& kind) {
    return kind + std::to_string(++bluetooth_world().handles_made[kind]);
}

std::string address_hex(std::uint64_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%012llx",
                  static_cast<unsigned long long>(address & kAddressBits));
    return text;
}

// Unlike guid_signature, this leaves out the braces.
std::string guid_text(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

void add_remembered_device(const RememberedDevice& device) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().devices.push_back(device);
}

// Updates every device with the address, not just the first; an unknown address changes nothing.
void set_device_authenticated(std::uint64_t address, bool authenticated) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    for (RememberedDevice& device : bluetooth_world().devices) {
        if (((device.address ^ address) & kAddressBits) == 0)
            device.authenticated = authenticated;
    }
}

void add_radio() {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    ++bluetooth_world().radios;
}

SdpAnswer sdp_channel(ULONG port) {
    SdpAnswer answer;
    answer.ports = {port};
    return answer;
}

SdpAnswer sdp_no_record() {
    SdpAnswer answer;
    answer.next_error = WSA_E_NO_MORE;
    return answer;
}

// Covers lookups with and without a cache flush. Each call locks the mutex itself, so it must not
// be held here.
void set_sdp_answer(std::uint64_t address, const SdpAnswer& answer) {
    set_sdp_answer(address, false, answer);
    set_sdp_answer(address, true, answer);
}

void set_sdp_answer(std::uint64_t address, bool flush_cache, const SdpAnswer& answer) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().sdp_answers[{address & kAddressBits, flush_cache}] = answer;
}

void observe_lookup_buffers(std::function<void(const BYTE*, DWORD)> observer) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().lookup_observer = std::move(observer);
}

void serve_rfcomm(std::uint64_t address, ULONG channel, RfcommPhone phone) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().phones[{address & kAddressBits, channel}] = std::move(phone);
}

// Replaces an earlier plan for the same function, with its remaining counts.
void fail_call(const std::string& function, std::uint32_t code, int skip, int times) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().failures[function] = {code, skip, times};
}

// Applies to every later call of the function, whereas set_call_times provides one duration per
// call.
void set_call_time(const std::string& function, hfgate::Duration duration) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().call_times[function] = {{duration}, 0, true};
}

void set_call_times(const std::string& function, std::vector<hfgate::Duration> durations) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    bluetooth_world().call_times[function] = {std::move(durations), 0, false};
}

int open_bluetooth_handles() {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    return static_cast<int>(bluetooth_world().open_handles.size());
}

// Ends up with no devices and no radios, so a test has to add what it needs afterwards.
void reset_bluetooth_world() {
    BluetoothWorld& world = bluetooth_world();
    std::lock_guard<std::mutex> hold(world.mutex);
    world.devices.clear();
    world.radios = 0;
    world.sdp_answers.clear();
    world.lookup_observer = nullptr;
    world.null_lookup = nullptr;
    world.phones.clear();
    // The descriptors are closed before the map is cleared, as the map's entries would be lost and
    // the descriptors left open.
    for (const auto& [socket, far_fd] : world.unconnected_far_ends) posix::close_fd(far_fd);
    world.unconnected_far_ends.clear();
    world.failures.clear();
    world.call_times.clear();
    // Handles the program still holds stay valid objects but no longer count as open.
    world.open_handles.clear();
    // Numbering restarts, so the next search is find1 again and logs do not depend on earlier
    // tests.
    world.handles_made.clear();
}

}  // namespace standin
