// Control of the simulated Bluetooth world behind the Windows Bluetooth API, the SDP lookup
// and RFCOMM sockets: what Windows remembers, what each phone answers, which channels are
// served, and which calls fail or take time. reset_world() empties it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/win32.h"
#include "win/clock.h"

namespace standin {

// One device Windows remembers, as its device record shows it.
struct RememberedDevice {
    std::uint64_t address = 0;  // the record's whole 64-bit Address
    std::u16string name;        // at most 248 units are shown; the rest of szName stays 0
    ULONG class_of_device = 0;
    bool connected = false;
    bool remembered = true;
    bool authenticated = false;
    // Whether it offers the hands-free audio gateway service, the only service the world
    // knows; a switch of a service it does not offer gives ERROR_SERVICE_DOES_NOT_EXIST.
    bool offers_handsfree_service = true;
    bool handsfree_service_on = true;
    // What switching the service off answers once it is off (E_INVALIDARG as documented, or
    // ERROR_NOT_FOUND); switching it on once it is on gives E_INVALIDARG.
    DWORD off_already = ERROR_NOT_FOUND;
};

// Appends a device to what Windows remembers; allowed at any time, from any thread.
void add_remembered_device(const RememberedDevice& device);
// Changes the flags of every remembered device with this address (low 48 bits).
void set_device_authenticated(std::uint64_t address, bool authenticated);

// Radios Windows reports, in order; each call adds one.
void add_radio();

// What the SDP lookup of one phone answers.
struct SdpAnswer {
    int begin_error = 0;  // WSALookupServiceBeginW fails with this code
    int next_error = 0;   // WSALookupServiceNextW fails with this code
    // Each of the first calls of WSALookupServiceNextW of a lookup reports WSAEFAULT and names
    // the next of these lengths, whatever the buffer; then the answer comes when it fits.
    std::vector<DWORD> fault_lengths;
    BYTE fault_fill = 0;  // written over the whole buffer of a call that reports WSAEFAULT
    // One CSADDR_INFO per entry, its RemoteAddr an RFCOMM address with this port; none gives
    // a null lpSockaddr. The addresses come only to a WSALookupServiceNextW that asks for
    // them with LUP_RETURN_ADDR; the cache flush is read from WSALookupServiceBeginW.
    std::vector<std::optional<ULONG>> ports;
    std::optional<DWORD> address_count;  // dwNumberOfCsAddrs as reported; ports.size() if none
    bool null_address_buffer = false;    // lpcsaBuffer null
    // WSALookupServiceBeginW succeeds and gives the lookup the handle value null.
    bool null_handle = false;
};
SdpAnswer sdp_channel(ULONG port);
SdpAnswer sdp_no_record();  // the lookup runs, WSALookupServiceNextW finds no result
// An address without an answer fails WSALookupServiceBeginW with WSASERVICE_NOT_FOUND.
void set_sdp_answer(std::uint64_t address, const SdpAnswer& answer);  // with and without flush
void set_sdp_answer(std::uint64_t address, bool flush_cache, const SdpAnswer& answer);
// Called at every WSALookupServiceNextW with the buffer as the program hands it over.
void observe_lookup_buffers(std::function<void(const BYTE* buffer, DWORD length)> observer);

// A phone answering RFCOMM connections on a channel. A connect to it hands the far end of the
// new socket pair to the phone, on the connecting thread; the phone must not block there and
// owns the descriptor from then on. A connect to anything else fails with WSAETIMEDOUT.
using RfcommPhone = std::function<void(int far_fd)>;
void serve_rfcomm(std::uint64_t address, ULONG channel, RfcommPhone phone);

// The next `times` calls (every call when times is negative) of the named Windows function
// fail with the code, after `skip` calls that run as usual. What failing means is the
// function's own: a NULL handle, FALSE, the code as result, or SOCKET_ERROR with the code
// for WSAGetLastError.
void fail_call(const std::string& function, std::uint32_t code, int skip = 0, int times = 1);

// Every call of the named function spends this long (virtual time, see clock_control.h)
// before it answers.
void set_call_time(const std::string& function, hfgate::Duration duration);
// Successive calls of the named function spend these durations; later calls spend none.
void set_call_times(const std::string& function, std::vector<hfgate::Duration> durations);

// Handles still open: device searches, radio searches, radio handles and SDP lookups.
int open_bluetooth_handles();

// Back to a world with no radio, no device, no answers and no failures.
void reset_bluetooth_world();

}  // namespace standin
