// The Windows Runtime part of the fixed world of the Linux hfgate program: one radio that
// is on, three devices found by every discovery, and one phone that pairs.
#include "standin/winrt_world.h"

namespace {

using standin::winrt::number_property;
using standin::winrt::SimDevice;
using standin::winrt::text_property;

constexpr INT32 kPropertyTypeUInt16 = 3;  // as Windows boxes the major class
constexpr UINT32 kMajorClassPhone = 2;
constexpr UINT32 kMajorClassAudio = 4;
constexpr UINT64 kNearbyPhone = 0x123456789ABCull;

SimDevice found(std::u16string name, std::u16string address, UINT32 major_class) {
    SimDevice device;
    device.name = std::move(name);
    device.address = text_property(std::move(address));
    device.major_class = number_property(major_class, kPropertyTypeUInt16);
    return device;
}

struct DefaultWinrtWorld {
    DefaultWinrtWorld() {
        standin::winrt::set_radios({standin::winrt::SimRadio{}});
        standin::winrt::set_discovery({
            found(u"Simulated phone", u"A0:B1:C2:D3:E4:F5", kMajorClassPhone),
            found(u"Nearby phone", u"12:34:56:78:9A:BC", kMajorClassPhone),
            found(u"Speaker", u"00:1B:66:0A:0B:0C", kMajorClassAudio),
        });
        standin::winrt::SimPairing nearby;
        nearby.address = kNearbyPhone;
        nearby.request_kind = 8;  // DevicePairingKinds.ConfirmPinMatch
        nearby.pin = u"123456";
        standin::winrt::add_pairable_device(nearby);
    }
};

const DefaultWinrtWorld default_winrt_world;

}  // namespace
