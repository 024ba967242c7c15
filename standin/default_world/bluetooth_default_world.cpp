// The Bluetooth side of the default world, installed into the stand-in of the Linux hfgate
// program: one radio, the devices Windows remembers, their SDP records and the audio gateway
// channels they serve.
#include "standin/bluetooth_world.h"
#include "standin/default_world/default_world.h"
#include "standin/simulated_phone.h"
#include "standin/winrt_world.h"

namespace standin {
namespace {

void install_device(const default_world::Device& phone) {
    RememberedDevice device;
    device.address = phone.address;
    device.name = phone.name;
    device.class_of_device = phone.class_of_device;
    device.authenticated = phone.authenticated;
    device.offers_handsfree_service = default_world::offers_handsfree_service(phone);
    device.off_already = phone.off_already;
    add_remembered_device(device);
    if (!phone.audio_gateway_channel) {
        set_sdp_answer(phone.address, sdp_no_record());
        return;
    }
    set_sdp_answer(phone.address, sdp_channel(*phone.audio_gateway_channel));
    serve_rfcomm(phone.address, *phone.audio_gateway_channel, serve_typical_phone);
    // Installed once the phone pairs; the program's next connects are the ones to it.
    if (phone.refused_connects > 0)
        fail_call("connect", WSAETIMEDOUT, 0, phone.refused_connects);
}

// Pairing the pairable phone through the Windows Runtime makes it a remembered phone like
// the others.
void remember_paired_phone(UINT64 address) {
    const default_world::Device& nearby = default_world::nearby_phone().device;
    if (address == nearby.address)
        install_device(nearby);
}

const bool installed = [] {
    add_radio();
    for (const default_world::Device& device : default_world::remembered_devices()) {
        install_device(device);
    }
    winrt::set_on_paired(remember_paired_phone);
    return true;
}();

}  // namespace
}  // namespace standin
