// The SDP lookup of ws2_32.dll in the simulated world under Wine: the audio gateway records
// of the default world's phones, in the caller's buffer by Windows' rules (WSAEFAULT with
// the length needed when it is too small, then the answer, then WSA_E_NO_MORE).
#include <winsock2.h>
#include <ws2bth.h>

#include <cstring>
#include <optional>
#include <string>

#include "standin/default_world/default_world.h"
#include "winsim/handle_table.h"
#include "winsim/winsock_state.h"

static_assert(sizeof(WSAQUERYSETW) == 120);

namespace winsim {
namespace {

// Hands-Free Audio Gateway: 0x111F on the Bluetooth base UUID.
constexpr GUID kAudioGatewayClass = {
    0x0000111F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

constexpr std::size_t kAnswerSize =
    sizeof(WSAQUERYSETW) + sizeof(CSADDR_INFO) + sizeof(SOCKADDR_BTH);

struct Lookup {
    std::optional<std::uint32_t> channel;  // none: no audio gateway record
    bool addresses_asked = false;          // LUP_RETURN_ADDR
    bool delivered = false;
};

HandleTable<Lookup>& lookups() {
    static HandleTable<Lookup> table;
    return table;
}

int hex_digit(WCHAR c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;
}

// "(A0:B1:C2:D3:E4:F5)" back to its address; none for any other form.
std::optional<std::uint64_t> context_address(const WCHAR* context) {
    if (context == nullptr)
        return std::nullopt;
    const std::wstring text(context);
    if (text.size() != 19 || text.front() != L'(' || text.back() != L')')
        return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 1; i < 18; ++i) {
        if (i % 3 == 0) {
            if (text[i] != L':')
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

// The query set at the start of the buffer, its one address and that RFCOMM address behind.
void write_answer(std::uint32_t channel, bool addresses_asked, BYTE* buffer) {
    auto* query = reinterpret_cast<WSAQUERYSETW*>(buffer);
    BYTE* address_info = buffer + sizeof(WSAQUERYSETW);
    BYTE* rfcomm_address = address_info + sizeof(CSADDR_INFO);
    std::memset(buffer, 0, kAnswerSize);
    query->dwSize = sizeof(WSAQUERYSETW);
    query->dwNameSpace = NS_BTH;
    if (!addresses_asked)
        return;
    SOCKADDR_BTH address{};
    address.addressFamily = AF_BTH;
    address.port = channel;
    std::memcpy(rfcomm_address, &address, sizeof address);
    CSADDR_INFO entry{};
    entry.iSocketType = SOCK_STREAM;
    entry.iProtocol = BTHPROTO_RFCOMM;
    entry.RemoteAddr.lpSockaddr = reinterpret_cast<sockaddr*>(rfcomm_address);
    entry.RemoteAddr.iSockaddrLength = sizeof address;
    std::memcpy(address_info, &entry, sizeof entry);
    query->dwNumberOfCsAddrs = 1;
    query->lpcsaBuffer = reinterpret_cast<CSADDR_INFO*>(address_info);
}

}  // namespace
}  // namespace winsim

using winsim::fail_wsa;

extern "C" {

INT WSAAPI WSALookupServiceBeginW(LPWSAQUERYSETW query, DWORD flags, LPHANDLE lookup) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    if (query == nullptr || lookup == nullptr)
        return fail_wsa(WSAEFAULT);
    const std::optional<std::uint64_t> address = winsim::context_address(query->lpszContext);
    if (query->dwSize != sizeof(WSAQUERYSETW) || query->dwNameSpace != NS_BTH ||
        query->lpServiceClassId == nullptr || !address) {
        return fail_wsa(WSAEINVAL);
    }
    const default_world::Device* device = default_world::device_at(*address);
    if (device == nullptr)
        return fail_wsa(WSASERVICE_NOT_FOUND);
    auto found = std::make_shared<winsim::Lookup>();
    // Only the audio gateway class has records in this world.
    if (IsEqualGUID(*query->lpServiceClassId, winsim::kAudioGatewayClass))
        found->channel = device->audio_gateway_channel;
    found->addresses_asked = (flags & LUP_RETURN_ADDR) != 0;
    *lookup = reinterpret_cast<HANDLE>(winsim::lookups().add(found));
    return 0;
}

INT WSAAPI WSALookupServiceNextW(HANDLE lookup, DWORD, LPDWORD length, LPWSAQUERYSETW results) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    const auto found = winsim::lookups().find(reinterpret_cast<std::uintptr_t>(lookup));
    if (found == nullptr)
        return fail_wsa(WSA_INVALID_HANDLE);
    if (length == nullptr)
        return fail_wsa(WSAEFAULT);
    if (!found->channel || found->delivered)
        return fail_wsa(WSA_E_NO_MORE);
    if (results == nullptr || *length < winsim::kAnswerSize) {
        *length = static_cast<DWORD>(winsim::kAnswerSize);
        return fail_wsa(WSAEFAULT);
    }
    winsim::write_answer(*found->channel, found->addresses_asked, reinterpret_cast<BYTE*>(results));
    found->delivered = true;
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
