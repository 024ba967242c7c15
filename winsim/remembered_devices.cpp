/*
 * Keeps one process-wide list of devices, filled from the default world on first use. The public
 * functions hold the lock throughout their work on the list and hand out copies, so no caller
 * keeps a pointer into it.
 */
#include "winsim/remembered_devices.h"

#include <mutex>

namespace winsim {
namespace {

constexpr std::uint64_t kAddressBits = 0xFFFFFFFFFFFF;

std::mutex devices_lock;

std::vector<RememberedDevice>& devices() {
    static std::vector<RememberedDevice> remembered = [] {
        std::vector<RememberedDevice> initial;
        for (const default_world::Device& device : default_world::remembered_devices())
            initial.push_back({device});
        return initial;
    }();
    return remembered;
}

// The caller must hold devices_lock for as long as it uses the pointer, since an append in
// remember may move the elements.
RememberedDevice* find(std::uint64_t address) {
    for (RememberedDevice& remembered : devices()) {
        // Bits above the low 48 are ignored: 0x1A0B1C2D3E4F5 matches 0xA0B1C2D3E4F5.
        if (((remembered.device.address ^ address) & kAddressBits) == 0)
            return &remembered;
    }
    return nullptr;
}

}  // namespace

std::vector<RememberedDevice> remembered_now() {
    std::lock_guard<std::mutex> hold(devices_lock);
    return devices();
}

std::optional<RememberedDevice> remembered_at(std::uint64_t address) {
    std::lock_guard<std::mutex> hold(devices_lock);
    const RememberedDevice* found = find(address);
    return found ? std::optional<RememberedDevice>(*found) : std::nullopt;
}

void remember(std::uint64_t address) {
    const default_world::Device* device = default_world::device_at(address);
    std::lock_guard<std::mutex> hold(devices_lock);
    // Search and append share one hold of the lock, so two threads cannot both add the same
    // address. The new entry starts with its hands-free service on.
    if (device != nullptr && find(address) == nullptr)
        devices().push_back({*device});
}

bool switch_handsfree_service(std::uint64_t address, bool on) {
    std::lock_guard<std::mutex> hold(devices_lock);
    RememberedDevice* found = find(address);
    if (found == nullptr || found->handsfree_service_on == on)
        return false;
    found->handsfree_service_on = on;
    return true;
}

}  // namespace winsim
