// The default world, as one definition for both programs: the Linux hfgate's stand-in and
// the winsim DLLs under which hfgate.exe runs on Wine install the same devices, discovery,
// pairing and phone answers from here. Plain C++, so that both builds compile it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace default_world {

constexpr std::uint64_t kSimulatedPhone = 0xA0B1C2D3E4F5;
constexpr std::uint64_t kHeadset = 0x001B66010203;
constexpr std::uint64_t kOldPhone = 0x112233445566;
constexpr std::uint64_t kNearbyPhone = 0x123456789ABC;
constexpr std::uint64_t kSpeaker = 0x001B660A0B0C;

// Results of BluetoothSetServiceState.
constexpr std::uint32_t kNotFound = 1168;                // ERROR_NOT_FOUND
constexpr std::uint32_t kServiceDoesNotExist = 1060;     // ERROR_SERVICE_DOES_NOT_EXIST
constexpr std::uint32_t kInvalidArgument = 0x80070057u;  // E_INVALIDARG

// A device Windows remembers.
struct Device {
    std::u16string name;
    std::uint64_t address = 0;
    std::uint32_t class_of_device = 0;
    bool authenticated = false;
    // The RFCOMM channel of its audio gateway record; none when SDP finds no such record.
    std::optional<std::uint32_t> audio_gateway_channel;
    // RFCOMM connects it refuses (WSAETIMEDOUT) before it accepts one.
    int refused_connects = 0;
    // What BluetoothSetServiceState answers when its hands-free audio gateway service is
    // switched off once it is off: ERROR_NOT_FOUND (1168) or, as Windows documents it,
    // E_INVALIDARG.
    std::uint32_t off_already = kNotFound;
};

// Whether Windows has the hands-free audio gateway service of the device to switch: it has
// it for every phone it paired, also one whose record SDP no longer finds. For any other
// device BluetoothSetServiceState answers ERROR_SERVICE_DOES_NOT_EXIST (1060).
bool offers_handsfree_service(const Device& device);

// What Windows remembers at start-up, in its order.
const std::vector<Device>& remembered_devices();

// What every discovery finds, once each, shortly after the watcher starts.
struct FoundDevice {
    std::u16string name;
    std::u16string address;  // as Windows' property shows it: "A0:B1:C2:D3:E4:F5"
    std::uint32_t major_class = 0;
};
const std::vector<FoundDevice>& discovery();

// The one phone that pairs.
struct PairablePhone {
    // As Windows remembers it once paired. A freshly paired phone refuses the first RFCOMM
    // connect, so a connect right after pairing shows the retry; a later connect finds its
    // hands-free service off and gets E_INVALIDARG for the switch-off.
    Device device;
    std::uint32_t pairing_kind = 0;  // DevicePairingKinds
    std::u16string pin;
};
const PairablePhone& nearby_phone();

// The device with this address (low 48 bits) among the remembered ones and the pairable
// phone; none for an address the world does not know.
const Device* device_at(std::uint64_t address);

// The system message of code 0, with which a pairing of an address that is no phone ends.
// Wine words it so, and hfgate.exe is run under Wine, so the Linux program's world words it
// the same: both programs then write the same bytes.
inline constexpr char16_t kSuccessMessage[] = u"Success.\r\n";

// The answers of every phone of the world: the bytes it sends back for the bytes the program
// sends, commands ending with "\r". Seven indicators "service", "call", "callsetup",
// "callheld", "signal", "roam", "battchg" (indexes 1 to 7), idle with full battery:
//   "AT+BRSF=..."   "+BRSF: 871", "OK"
//   "AT+CIND=?"     the names form of the seven indicators, "OK"
//   "AT+CIND?"      "+CIND: 1,0,0,0,4,0,5", "OK"
//   "AT+CMER=...", "AT+CLIP=..."   "OK"
//   "ATD<number>;"  "OK", then "+CIEV: 3,2", "+CIEV: 3,3", "+CIEV: 2,1", "+CIEV: 3,0"
//   "AT+CHUP"       "OK", then "+CIEV: 2,0" when a call is on
//   "ATA"           "OK"
//   "AT+CLCC"       "+CLCC: 1,0,0,0,0,\"<number>\",129" while a call is on, then "OK"
//   anything else   "ERROR"
// Each answer line goes out as "\r\n" line "\r\n", as phones frame them.
class TypicalPhone {
  public:
    TypicalPhone() = default;
    // A phone that ends the link itself once it has answered this command.
    explicit TypicalPhone(std::string last_command);

    // Bytes received from the program, in any pieces; gives the reply to every command they
    // complete, up to the last command.
    std::string receive(std::string_view bytes);
    // Whether it has answered its last command: its end of the link is to close once the
    // reply is out.
    bool ended() const { return ended_; }

  private:
    std::vector<std::string> answer(const std::string& command);
    std::vector<std::string> dial(const std::string& number);
    std::vector<std::string> hang_up();
    std::vector<std::string> list_calls();

    std::string last_command_;
    bool ended_ = false;
    std::string pending_;
    bool call_on_ = false;
    std::string number_;
};

}  // namespace default_world
