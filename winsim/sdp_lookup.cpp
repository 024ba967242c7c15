// The lookups in the Bluetooth name space of ws2_32.dll in the simulated world under Wine:
// the audio gateway records of the default world's phones and, with LUP_CONTAINERS, a device
// inquiry, in the caller's buffer by Windows' rules (WSAEFAULT with the length needed when
// it is too small, then each result, then WSA_E_NO_MORE).
#include <winsock2.h>
#include <ws2bth.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/default_world/default_world.h"
#include "winsim/audio_gateway_class.h"
#include "winsim/handle_table.h"
#include "winsim/winsock_state.h"

static_assert(sizeof(WSAQUERYSETW) == 120);

namespace winsim {
namespace {

constexpr std::size_t kAddressSize = sizeof(CSADDR_INFO) + sizeof(SOCKADDR_BTH);

// One result: a service record or, in a device inquiry, a device. Its address is that of
// the device and, for a service, the RFCOMM channel it is served on.
struct Result {
    std::uint64_t address = 0;
    ULONG port = 0;
};

// What WSALookupServiceBeginW chose; each WSALookupServiceNextW hands out the next result,
// with the members that its own flags ask for.
struct Lookup {
    std::vector<Result> results;
    std::size_t next = 0;
};

HandleTable<Lookup>& lookups() {
    static HandleTable<Lookup> table;
    return table;
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// "A0:B1:C2:D3:E4:F5" back to its address; none for any other form.
std::optional<std::uint64_t> colon_address(std::u16string_view text) {
    if (text.size() != 17)
        return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 3 == 2) {
            if (text[i] != u':')
                return std::nullopt;
            continue;
        }
        const int digit = hex_digit(text[i]);
        if (digit < 0)
            return std::nullopt;
        address = address * 16 + static_cast<std::uint64_t>(digit);
    }
    return address;
}

// "(A0:B1:C2:D3:E4:F5)" back to its address; none for any other form.
std::optional<std::uint64_t> context_address(const WCHAR* context) {
    if (context == nullptr)
        return std::nullopt;
    std::u16string text;
    for (const WCHAR* unit = context; *unit != 0; ++unit)
        text.push_back(static_cast<char16_t>(*unit));
    if (text.size() != 19 || text.front() != u'(' || text.back() != u')')
        return std::nullopt;
    return colon_address(std::u16string_view(text).substr(1, 17));
}

// A device inquiry: with LUP_FLUSHCACHE the radio asks over the air and finds the devices in
// range; without, Windows answers from what it knows already, the devices it remembers.
std::vector<Result> inquiry(bool fresh) {
    std::vector<Result> found;
    if (fresh) {
        for (const default_world::FoundDevice& device : default_world::discovery()) {
            if (const auto address = colon_address(device.address))
                found.push_back({*address, 0});
        }
        return found;
    }
    for (const default_world::Device& device : default_world::remembered_devices())
        found.push_back({device.address, 0});
    return found;
}

// The records of the device's service; only the audio gateway has records in this world.
std::vector<Result> service_search(const default_world::Device& device, const GUID& service) {
    if (!IsEqualGUID(service, kAudioGatewayClass) || !device.audio_gateway_channel)
        return {};
    return {{device.address, *device.audio_gateway_channel}};
}

std::size_t result_size(bool with_address) {
    return sizeof(WSAQUERYSETW) + (with_address ? kAddressSize : 0);
}

// The query set at the start of the buffer and, when asked for, its one address and that
// Bluetooth address behind it.
void write_result(const Result& result, bool with_address, BYTE* buffer) {
    std::memset(buffer, 0, result_size(with_address));
    auto* query = reinterpret_cast<WSAQUERYSETW*>(buffer);
    query->dwSize = sizeof(WSAQUERYSETW);
    query->dwNameSpace = NS_BTH;
    if (!with_address)
        return;
    BYTE* address_info = buffer + sizeof(WSAQUERYSETW);
    BYTE* bluetooth_address = address_info + sizeof(CSADDR_INFO);
    SOCKADDR_BTH address{};
    address.addressFamily = AF_BTH;
    address.btAddr = result.address;
    address.port = result.port;
    std::memcpy(bluetooth_address, &address, sizeof address);
    CSADDR_INFO entry{};
    entry.iSocketType = SOCK_STREAM;
    entry.iProtocol = BTHPROTO_RFCOMM;
    entry.RemoteAddr.lpSockaddr = reinterpret_cast<sockaddr*>(bluetooth_address);
    entry.RemoteAddr.iSockaddrLength = sizeof address;
    std::memcpy(address_info, &entry, sizeof entry);
    query->dwNumberOfCsAddrs = 1;
    query->lpcsaBuffer = reinterpret_cast<CSADDR_INFO*>(address_info);
}

}  // namespace
}  // namespace winsim

using winsim::fail_wsa;

extern "C" {

// The flags that choose what is looked up, LUP_CONTAINERS and LUP_FLUSHCACHE, are read here
// and nowhere else.
INT WSAAPI WSALookupServiceBeginW(LPWSAQUERYSETW query, DWORD flags, LPHANDLE lookup) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    if (query == nullptr || lookup == nullptr)
        return fail_wsa(WSAEFAULT);
    if (query->dwSize != sizeof(WSAQUERYSETW) || query->dwNameSpace != NS_BTH)
        return fail_wsa(WSAEINVAL);
    auto found = std::make_shared<winsim::Lookup>();
    if ((flags & LUP_CONTAINERS) != 0) {
        found->results = winsim::inquiry((flags & LUP_FLUSHCACHE) != 0);
    } else {
        const std::optional<std::uint64_t> address = winsim::context_address(query->lpszContext);
        if (query->lpServiceClassId == nullptr || !address)
            return fail_wsa(WSAEINVAL);
        const default_world::Device* device = default_world::device_at(*address);
        if (device == nullptr)
            return fail_wsa(WSASERVICE_NOT_FOUND);
        found->results = winsim::service_search(*device, *query->lpServiceClassId);
    }
    *lookup = reinterpret_cast<HANDLE>(winsim::lookups().add(found));
    return 0;
}

// Of the flags only the ones that choose the members of the result are read here:
// LUP_RETURN_ADDR, of each call for its own result.
INT WSAAPI WSALookupServiceNextW(HANDLE lookup, DWORD flags, LPDWORD length,
                                 LPWSAQUERYSETW results) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    const auto found = winsim::lookups().find(reinterpret_cast<std::uintptr_t>(lookup));
    if (found == nullptr)
        return fail_wsa(WSA_INVALID_HANDLE);
    if (length == nullptr)
        return fail_wsa(WSAEFAULT);
    if (found->next >= found->results.size())
        return fail_wsa(WSA_E_NO_MORE);
    const bool with_address = (flags & LUP_RETURN_ADDR) != 0;
    const std::size_t needed = winsim::result_size(with_address);
    if (results == nullptr || *length < needed) {
        *length = static_cast<DWORD>(needed);
        return fail_wsa(WSAEFAULT);
    }
    winsim::write_result(found->results[found->next++], with_address,
                         reinterpret_cast<BYTE*>(results));
    return 0;
}

INT WSAAPI WSALookupServiceEnd(HANDLE lookup) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    if (winsim::lookups().take(reinterpret_cast<std::uintptr_t>(lookup)) == nullptr)
        return fail_wsa(WSA_INVALID_HANDLE);
    return 0;
}

}  // extern "C"
