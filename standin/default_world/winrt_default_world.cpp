// The Windows Runtime side of the default world, installed into the stand-in of the Linux
// hfgate program: one radio that is on, the devices every discovery finds, and the one
// phone that pairs.
#include "standin/default_world/default_world.h"
#include "standin/winrt_world.h"

namespace {

using standin::winrt::number_property;
using standin::winrt::SimDevice;
using standin::winrt::text_property;

constexpr INT32 kPropertyTypeUInt16 = 3;  // as Windows boxes the major class

SimDevice found(const default_world::FoundDevice& device) {
    SimDevice sim;
    sim.name = device.name;
    sim.address = text_property(device.address);
    sim.major_class = number_property(device.major_class, kPropertyTypeUInt16);
    return sim;
}

struct DefaultWinrtWorld {
    DefaultWinrtWorld() {
        standin::winrt::set_radios({standin::winrt::SimRadio{}});
        std::vector<SimDevice> discovery;
        for (const default_world::FoundDevice& device : default_world::discovery())
            discovery.push_back(found(device));
        standin::winrt::set_discovery(std::move(discovery));
        const default_world::PairablePhone& phone = default_world::nearby_phone();
        standin::winrt::SimPairing nearby;
        nearby.address = phone.device.address;
        nearby.request_kind = phone.pairing_kind;
        nearby.pin = phone.pin;
        standin::winrt::add_pairable_device(nearby);
        standin::winrt::set_system_message(0, default_world::kSuccessMessage);
    }
};

const DefaultWinrtWorld default_winrt_world;

}  // namespace
