// The Bluetooth side of the fixed world of the Linux hfgate program: one radio, the devices
// Windows remembers, their SDP records and the audio gateway channels they serve.
#include "standin/bluetooth_world.h"
#include "standin/simulated_phone.h"
#include "standin/winrt_world.h"

namespace standin {
namespace {

constexpr std::uint64_t kSimulatedPhone = 0xA0B1C2D3E4F5;
constexpr std::uint64_t kHeadset = 0x001B66010203;
constexpr std::uint64_t kOldPhone = 0x112233445566;
constexpr std::uint64_t kNearbyPhone = 0x123456789ABC;
constexpr ULONG kSmartphoneClass = 0x5A020C;
constexpr ULONG kHeadsetClass = 0x240404;

RememberedDevice remembered(std::uint64_t address, std::u16string name, ULONG class_of_device,
                            bool authenticated) {
    RememberedDevice device;
    device.address = address;
    device.name = std::move(name);
    device.class_of_device = class_of_device;
    device.authenticated = authenticated;
    return device;
}

// Pairing "Nearby phone" through the Windows Runtime makes it a remembered phone like the
// others, its audio gateway on channel 5.
void remember_paired_phone(UINT64 address) {
    if (address != kNearbyPhone)
        return;
    add_remembered_device(remembered(kNearbyPhone, u"Nearby phone", kSmartphoneClass, true));
    set_sdp_answer(kNearbyPhone, sdp_channel(5));
    serve_rfcomm(kNearbyPhone, 5, serve_typical_phone);
}

const bool installed = [] {
    add_radio();
    add_remembered_device(remembered(kSimulatedPhone, u"Simulated phone", kSmartphoneClass, true));
    add_remembered_device(remembered(kHeadset, u"Headset", kHeadsetClass, false));
    add_remembered_device(remembered(kOldPhone, u"Old phone", kSmartphoneClass, true));
    set_sdp_answer(kSimulatedPhone, sdp_channel(3));
    set_sdp_answer(kOldPhone, sdp_no_record());
    serve_rfcomm(kSimulatedPhone, 3, serve_typical_phone);
    winrt::set_on_paired(remember_paired_phone);
    return true;
}();

}  // namespace
}  // namespace standin
