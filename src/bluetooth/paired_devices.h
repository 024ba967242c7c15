// The phones Windows remembers, for the "list" command.
#pragma once

#include <string>
#include <vector>

#include "bluetooth/address.h"
#include "events/json_object.h"

namespace hfgate {

struct PairedDevice {
    std::string name;
    std::string address;
    BtAddr addr = 0;
    bool connected = false;
    bool authenticated = false;
};

// The remembered devices whose major class is Phone, in Windows' order. Never fails.
std::vector<PairedDevice> list_paired_phones();

// One device entry per phone, "hfp" from an SDP lookup without cache flush.
std::vector<JsonObject> devices_to_json(std::vector<PairedDevice> devices);

// The "list" action.
void list_phones();

}  // namespace hfgate
