#include "bluetooth/sdp_lookup.h"

#include <cstring>
#include <string>
#include <vector>

#include "bluetooth/service_class.h"
#include "win/platform.h"

namespace hfgate {

static_assert(sizeof(WSAQUERYSETW) == 120);
static_assert(sizeof(SOCKADDR_BTH) == 30);

namespace {

constexpr DWORD kFirstBufferSize = 4096;

// Ends the lookup when it goes out of scope, whatever the lookup found. Made only once
// WSALookupServiceBeginW has succeeded: that success, not the handle's value, says there is a
// lookup to end, so a null handle is ended too.
class BegunLookup {
  public:
    explicit BegunLookup(HANDLE handle) : handle_(handle) {}
    ~BegunLookup() { static_cast<void>(WSALookupServiceEnd(handle_)); }
    BegunLookup(const BegunLookup&) = delete;
    BegunLookup& operator=(const BegunLookup&) = delete;

    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

std::basic_string<WCHAR> wide_text(const std::string& ascii) {
    return std::basic_string<WCHAR>(ascii.begin(), ascii.end());
}

// The first result of the lookup in a buffer that Windows filled, or none. The buffer grows
// only while Windows names a length beyond the one it was given, so a lookup whose answer
// keeps its size cannot loop.
std::optional<std::vector<BYTE>> first_result(HANDLE lookup, DWORD flags) {
    std::vector<BYTE> buffer(kFirstBufferSize, 0);
    while (true) {
        DWORD length = static_cast<DWORD>(buffer.size());
        auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer.data());
        if (WSALookupServiceNextW(lookup, flags, &length, results) == 0)
            return buffer;
        if (WSAGetLastError() != WSAEFAULT || length <= buffer.size())
            return std::nullopt;
        buffer.resize(length, 0);
    }
}

// The port of the first address of the answer, when the answer carries one.
std::optional<std::uint32_t> first_port(const std::vector<BYTE>& buffer) {
    WSAQUERYSETW answer;
    std::memcpy(&answer, buffer.data(), sizeof answer);
    if (answer.dwNumberOfCsAddrs == 0 || answer.lpcsaBuffer == nullptr)
        return std::nullopt;
    CSADDR_INFO first;
    std::memcpy(&first, answer.lpcsaBuffer, sizeof first);
    if (first.RemoteAddr.lpSockaddr == nullptr)
        return std::nullopt;
    SOCKADDR_BTH address;
    std::memcpy(&address, first.RemoteAddr.lpSockaddr, sizeof address);
    return static_cast<std::uint32_t>(address.port);
}

}  // namespace

std::optional<std::uint32_t> lookup_ag_channel(BtAddr addr, bool flush_cache) {
    std::basic_string<WCHAR> context = wide_text(format_sdp_context(addr));
    GUID service_class = HANDSFREE_AUDIO_GATEWAY_CLASS;
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.dwSize = sizeof query;
    query.lpServiceClassId = &service_class;
    query.dwNameSpace = NS_BTH;
    query.lpszContext = context.data();
    const DWORD flags = LUP_RETURN_ADDR | (flush_cache ? LUP_FLUSHCACHE : 0);

    HANDLE raw_lookup = nullptr;
    if (WSALookupServiceBeginW(&query, flags, &raw_lookup) != 0)
        return std::nullopt;
    const BegunLookup lookup(raw_lookup);
    const std::optional<std::vector<BYTE>> result = first_result(lookup.get(), flags);
    if (!result)
        return std::nullopt;
    return first_port(*result);
}

}  // namespace hfgate
