/*
 * Builds the "list" event in two passes. The first walks the remembered devices and copies the
 * phones into PairedDevice values; the second turns each into JSON and adds the result of an SDP
 * lookup. The device search is closed before the first lookup starts, because the first pass
 * returns a finished vector.
 */
#include "bluetooth/paired_devices.h"

#include <string>

#include "bluetooth/device_search.h"
#include "bluetooth/sdp_lookup.h"
#include "common/text.h"
#include "events/events.h"
#include "win/platform.h"

namespace hfgate {
namespace {

// Bits 8 to 12 of the class of device. 0x5A020C masked with 0x1F00 gives 0x0200, a phone; the
// service bits above and the minor class below do not matter.
constexpr ULONG kMajorClassBits = 0x1F00;
constexpr ULONG kMajorClassPhone = 0x0200;

bool is_phone(const BLUETOOTH_DEVICE_INFO& record) {
    return (record.ulClassofDevice & kMajorClassBits) == kMajorClassPhone;
}

// szName up to its first unit 0, or all of it when it has none.
std::string device_name(const BLUETOOTH_DEVICE_INFO& record) {
    // The index is tested before the unit is read, so a name that fills the array is not read past
    // its end.
    std::u16string units;
    for (std::size_t i = 0; i < BLUETOOTH_MAX_NAME_SIZE && record.szName[i] != 0; ++i) {
        units.push_back(static_cast<char16_t>(record.szName[i]));
    }
    return utf16_to_utf8(units);
}

// The address is kept twice: as text for the event and as a number for the SDP lookup.
PairedDevice paired_device(const BLUETOOTH_DEVICE_INFO& record) {
    PairedDevice device;
    device.name = device_name(record);
    device.addr = record_address(record);
    device.address = format_addr(device.addr);
    device.connected = record.fConnected != 0;
    device.authenticated = record.fAuthenticated != 0;
    return device;
}

}  // namespace

std::vector<PairedDevice> list_paired_phones() {
    std::vector<PairedDevice> phones;
    BLUETOOTH_DEVICE_SEARCH_PARAMS params = remembered_device_search();
    BLUETOOTH_DEVICE_INFO record;
    clear_device_record(record);
    const DeviceSearchHandle search(BluetoothFindFirstDevice(&params, &record));
    if (!search)
        return phones;
    // The first call has already filled the record, so it is handled before the next one is
    // fetched. paired_device copies what it needs, which lets the record be cleared at once.
    do {
        if (is_phone(record))
            phones.push_back(paired_device(record));
        clear_device_record(record);
    } while (BluetoothFindNextDevice(search.get(), &record));
    return phones;
}

std::vector<JsonObject> devices_to_json(std::vector<PairedDevice> devices) {
    std::vector<JsonObject> entries;
    entries.reserve(devices.size());
    // The lookups run one after another, and the event is written only after the last. A phone
    // without a channel stays in the list with "hfp" false.
    for (PairedDevice& device : devices) {
        JsonObject entry;
        entry.text("name", device.name)
            .text("address", device.address)
            .boolean("connected", device.connected)
            .boolean("authenticated", device.authenticated)
            .boolean("hfp", lookup_ag_channel(device.addr, false).has_value());
        entries.push_back(std::move(entry));
    }
    return entries;
}

void list_phones() {
    emit(make_event("list").objects("devices", devices_to_json(list_paired_phones())));
}

}  // namespace hfgate
