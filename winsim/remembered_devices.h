// What Windows remembers in the simulated world under Wine: the default world's devices,
// the phone that pairs once its pairing succeeded, and each phone's hands-free service.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "standin/default_world/default_world.h"

namespace winsim {

struct RememberedDevice {
    default_world::Device device;
    bool handsfree_service_on = true;
};

// A copy of what is remembered now, in Windows' order.
std::vector<RememberedDevice> remembered_now();
// The remembered device with this address (low 48 bits), or none.
std::optional<RememberedDevice> remembered_at(std::uint64_t address);
// Adds the world's device with this address, unless it is remembered already or unknown.
void remember(std::uint64_t address);
// Sets the hands-free service of a remembered device; false when it is in that state
// already or the device is not remembered.
bool switch_handsfree_service(std::uint64_t address, bool on);

}  // namespace winsim
