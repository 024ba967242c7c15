/*
 * Holds fixed tables of simulated devices and plays a phone's side of the hands-free AT dialogue.
 * The tables are built on first use and handed out by reference, so pointers into them stay
 * usable. TypicalPhone collects bytes in receive, cuts them at carriage returns and lets answer
 * choose the reply lines; dial and hang_up change the call state that later answers report.
 */
#include "standin/default_world/default_world.h"

#include <utility>

namespace default_world {
namespace {

constexpr std::uint32_t kSmartphoneClass = 0x5A020C;
constexpr std::uint32_t kHeadsetClass = 0x240404;
constexpr std::uint32_t kMajorClassPhone = 2;
constexpr std::uint32_t kMajorClassAudio = 4;
constexpr std::uint32_t kConfirmPinMatch = 8;
constexpr std::uint64_t kAddressBits = 0xFFFFFFFFFFFF;

constexpr const char* kIndicatorNames =
    "+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),(\"callheld\",(0-2)),"
    "(\"signal\",(0-5)),(\"roam\",(0,1)),(\"battchg\",(0-5))";

}  // namespace

const std::vector<Device>& remembered_devices() {
    static const std::vector<Device> devices = {
        {u"Simulated phone", kSimulatedPhone, kSmartphoneClass, true, 3u, 0},
        {u"Headset", kHeadset, kHeadsetClass, false, std::nullopt, 0},
        {u"Old phone", kOldPhone, kSmartphoneClass, true, std::nullopt, 0},
    };
    return devices;
}

bool offers_handsfree_service(const Device& device) {
    // The major class is in bits 8 to 12: 0x5A020C shifts to 0x5A02 and masks to 2, a phone;
    // 0x240404 gives 4.
    return (device.class_of_device >> 8 & 0x1F) == kMajorClassPhone;
}

const std::vector<FoundDevice>& discovery() {
    static const std::vector<FoundDevice> found = {
        {u"Simulated phone", u"A0:B1:C2:D3:E4:F5", kMajorClassPhone},
        {u"Nearby phone", u"12:34:56:78:9A:BC", kMajorClassPhone},
        {u"Speaker", u"00:1B:66:0A:0B:0C", kMajorClassAudio},
    };
    return found;
}

const PairablePhone& nearby_phone() {
    static const PairablePhone phone = [] {
        PairablePhone nearby;
        nearby.device = {u"Nearby phone", kNearbyPhone, kSmartphoneClass, true, 5u, 1,
                         kInvalidArgument};
        nearby.pairing_kind = kConfirmPinMatch;
        nearby.pin = u"123456";
        return nearby;
    }();
    return phone;
}

const Device* device_at(std::uint64_t address) {
    for (const Device& device : remembered_devices()) {
        // XOR leaves the differing bits and the mask drops the upper 16, so those never affect the
        // match.
        if (((device.address ^ address) & kAddressBits) == 0)
            return &device;
    }
    const Device& nearby = nearby_phone().device;
    return ((nearby.address ^ address) & kAddressBits) == 0 ? &nearby : nullptr;
}

TypicalPhone::TypicalPhone(std::string last_command) : last_command_(std::move(last_command)) {}

std::string TypicalPhone::receive(std::string_view bytes) {
    pending_.append(bytes);
    std::string reply;
    std::size_t end;
    // An unfinished command waits in pending_: "AT+CL" gets no reply until "CC\r" completes it.
    // Once ended_ is set, later commands stay unanswered.
    while (!ended_ && (end = pending_.find('\r')) != std::string::npos) {
        std::string command = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        // With "\r\n" endings the line feed leads the next command and would defeat the
        // comparisons in answer.
        std::erase(command, '\n');
        if (command.empty())
            continue;
        for (const std::string& line : answer(command)) reply += "\r\n" + line + "\r\n";
        // Set after the reply is appended, so the last command is still answered; an empty
        // last_command_ never ends the link.
        ended_ = !last_command_.empty() && command == last_command_;
    }
    return reply;
}

std::vector<std::string> TypicalPhone::answer(const std::string& command) {
    if (command.starts_with("AT+BRSF="))
        return {"+BRSF: 871", "OK"};
    if (command == "AT+CIND=?")
        return {kIndicatorNames, "OK"};
    if (command == "AT+CIND?")
        return {call_on_ ? "+CIND: 1,1,0,0,4,0,5" : "+CIND: 1,0,0,0,4,0,5", "OK"};
    if (command.starts_with("AT+CMER=") || command.starts_with("AT+CLIP=") || command == "ATA")
        return {"OK"};
    // Four characters frame the number: "ATD123;" has length 7, so three are taken from position
    // 3, giving "123".
    if (command.starts_with("ATD") && command.ends_with(";"))
        return dial(command.substr(3, command.size() - 4));
    if (command == "AT+CHUP")
        return hang_up();
    if (command == "AT+CLCC")
        return list_calls();
    return {"ERROR"};
}

std::vector<std::string> TypicalPhone::dial(const std::string& number) {
    number_ = number;
    call_on_ = true;
    // Callsetup (3) returns to 0 only after call (2) has become 1, so the indicators never show
    // idle in between.
    return {"OK", "+CIEV: 3,2", "+CIEV: 3,3", "+CIEV: 2,1", "+CIEV: 3,0"};
}

std::vector<std::string> TypicalPhone::hang_up() {
    if (!call_on_)
        return {"OK"};
    call_on_ = false;
    return {"OK", "+CIEV: 2,0"};
}

std::vector<std::string> TypicalPhone::list_calls() {
    // number_ outlives the call, so call_on_ alone decides whether it is listed.
    if (!call_on_)
        return {"OK"};
    return {"+CLCC: 1,0,0,0,0,\"" + number_ + "\",129", "OK"};
}

}  // namespace default_world
