// The SDP lookup in the Bluetooth name space over the simulated world's answers.
#include <cstring>

#include "standin/bluetooth_world_state.h"

namespace standin {
namespace {

// State of one lookup between Begin and End. It keeps its own copy of the answer, so later changes
// to the world's table do not reach a lookup already open.
struct Lookup : BluetoothHandle {
    Lookup(std::string id, SdpAnswer answer) : BluetoothHandle(std::move(id)), answer(answer) {}
    SdpAnswer answer;
    // Index of the next entry of fault_lengths to report; once it reaches the end, the real buffer
    // size decides.
    std::size_t faults_reported = 0;
    bool delivered = false;
};

// The open lookup that the handle value stands for; null stands for the one given out as null.
// Mutex held.
Lookup* open_lookup(HANDLE handle) {
    // Callers pass null straight through, since a scripted answer can make null the value the
    // program was given.
    return open_handle<Lookup>(handle == nullptr ? bluetooth_world().null_lookup : handle);
}

std::string hex_flags(DWORD flags) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(flags));
    return text;
}

// A null context gives the empty text, which context_address then rejects.
std::u16string context_of(const WSAQUERYSETW& query) {
    std::u16string text;
    if (query.lpszContext != nullptr) {
        for (const WCHAR* unit = query.lpszContext; *unit != 0; ++unit) text.push_back(*unit);
    }
    return text;
}

// Serves the call log only: each code unit outside ASCII becomes one '?', so the result cannot be
// turned back.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

// Whether every member but the four a query names is zero.
bool only_query_members_set(const WSAQUERYSETW& query) {
    // Copies the four members into a zeroed record and compares the bytes, which covers the other
    // members without listing them. Padding is compared too, so a caller has to zero the whole
    // structure before filling it in.
    WSAQUERYSETW blank{};
    blank.dwSize = query.dwSize;
    blank.lpServiceClassId = query.lpServiceClassId;
    blank.dwNameSpace = query.dwNameSpace;
    blank.lpszContext = query.lpszContext;
    return std::memcmp(&blank, &query, sizeof query) == 0;
}

// "(A0:B1:C2:D3:E4:F5)" back to its address; none for any other form.
std::optional<std::uint64_t> context_address(const std::u16string& context) {
    // Six digit pairs, five colons and two brackets make 12 + 5 + 2 = 19 characters.
    if (context.size() != 19 || context.front() != u'(' || context.back() != u')')
        return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 1; i < 18; ++i) {
        const char16_t c = context[i];
        // With the bracket at index 0, the pairs sit at 1-2, 4-5 and so on up to 16-17, which puts
        // the colons at 3, 6, 9, 12 and 15.
        if (i % 3 == 0) {
            if (c != u':')
                return std::nullopt;
            continue;
        }
        // Only upper-case hexadecimal digits pass; "a0" is refused where "A0" is taken.
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The first pair comes out highest: "A0" gives 10 * 16 + 0 = 160, and a following "B"
        // gives 160 * 16 + 11 = 0xA0B. Twelve digits fill 48 bits.
        address = address * 16 + static_cast<std::uint64_t>(digit);
    }
    return address;
}

// The addresses go with the answer only when the call asks for them (LUP_RETURN_ADDR).
std::size_t answer_size(const SdpAnswer& answer, bool with_addresses) {
    const std::size_t count = with_addresses ? answer.ports.size() : 0;
    // Must match the layout write_answer uses, since WSALookupServiceNextW checks the buffer
    // against this size before writing.
    return sizeof(WSAQUERYSETW) + count * (sizeof(CSADDR_INFO) + sizeof(SOCKADDR_BTH));
}

// The query set at the start of the buffer, its addresses and their RFCOMM addresses behind it.
void write_answer(const SdpAnswer& answer, bool with_addresses, BYTE* buffer) {
    // The caller has already made sure that the buffer holds answer_size bytes. The pointers
    // stored below lead into this same buffer, so the result is good only while the buffer stays
    // where it is.
    const std::size_t count = answer.ports.size();
    auto* query = reinterpret_cast<WSAQUERYSETW*>(buffer);
    auto* addresses = reinterpret_cast<CSADDR_INFO*>(buffer + sizeof(WSAQUERYSETW));
    BYTE* sockaddrs = buffer + sizeof(WSAQUERYSETW) + count * sizeof(CSADDR_INFO);
    std::memset(query, 0, sizeof *query);
    query->dwSize = sizeof *query;
    query->dwNameSpace = NS_BTH;
    if (!with_addresses)
        return;
    // A scripted count or null pointer replaces what is reported, while the entries below are
    // still laid out for the real number of ports.
    query->dwNumberOfCsAddrs = answer.address_count.value_or(static_cast<DWORD>(count));
    query->lpcsaBuffer = answer.null_address_buffer ? nullptr : addresses;
    for (std::size_t i = 0; i < count; ++i) {
        CSADDR_INFO entry{};
        entry.iSocketType = SOCK_STREAM;
        entry.iProtocol = BTHPROTO_RFCOMM;
        // An entry without a port keeps a null remote address, yet its slot behind the list stays
        // reserved, so the offsets of later entries do not shift.
        if (answer.ports[i]) {
            SOCKADDR_BTH address{};
            address.addressFamily = AF_BTH;
            address.port = *answer.ports[i];
            std::memcpy(sockaddrs + i * sizeof address, &address, sizeof address);
            entry.RemoteAddr.lpSockaddr =
                reinterpret_cast<sockaddr*>(sockaddrs + i * sizeof address);
            entry.RemoteAddr.iSockaddrLength = sizeof address;
        }
        // Built on the stack and copied as bytes, so the place in the caller's buffer need not be
        // aligned for the type.
        std::memcpy(&addresses[i], &entry, sizeof entry);
    }
}

int fail(int code) {
    set_last_wsa_error(code);
    return SOCKET_ERROR;
}

}  // namespace
}  // namespace standin

using standin::bluetooth_world;
using standin::call_log;

// Logs the call before anything can fail, so refused calls show up too. An injected failure comes
// ahead of the checks on the arguments, and those ahead of the search for an answer.
INT WSALookupServiceBeginW(WSAQUERYSETW* restrictions, DWORD flags, LPHANDLE lookup) {
    const std::u16string context = standin::context_of(*restrictions);
    call_log().record(
        "WSALookupServiceBeginW(size=" + std::to_string(restrictions->dwSize) + ",class=" +
        (restrictions->lpServiceClassId ? standin::guid_text(*restrictions->lpServiceClassId)
                                        : "null") +
        ",namespace=" + std::to_string(restrictions->dwNameSpace) +
        ",context=" + standin::narrow(context) +
        ",others=" + (standin::only_query_members_set(*restrictions) ? "0" : "set") +
        ",flags=" + standin::hex_flags(flags) + ")");
    standin::spend_call_time("WSALookupServiceBeginW");
    if (const auto code = standin::injected_failure("WSALookupServiceBeginW"))
        return standin::fail(static_cast<int>(*code));
    const std::optional<std::uint64_t> address = standin::context_address(context);
    if (restrictions->dwSize != sizeof(WSAQUERYSETW) || restrictions->dwNameSpace != NS_BTH ||
        !address) {
        return standin::fail(WSAEINVAL);
    }
    std::optional<standin::SdpAnswer> answer;
    std::string id;
    {
        // The key joins the address with whether LUP_FLUSHCACHE was given, so cached and fresh
        // queries can have different answers. The answer is copied out, and the lock is released
        // before the failure paths run.
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        const auto found =
            bluetooth_world().sdp_answers.find({*address, (flags & LUP_FLUSHCACHE) != 0});
        if (found != bluetooth_world().sdp_answers.end())
            answer = found->second;
        // Drawn even when no answer was found, so a failed search uses up an identifier as well.
        id = standin::next_handle_id("lookup");
    }
    if (!answer)
        return standin::fail(WSASERVICE_NOT_FOUND);
    if (answer->begin_error != 0)
        return standin::fail(answer->begin_error);
    // Belongs to the program from here on, until WSALookupServiceEnd deletes it.
    auto* handle = new standin::Lookup(id, *answer);
    // The object exists although the program sees null; remembering it lets Next and End find it
    // again. A later null lookup takes its place.
    if (answer->null_handle) {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        bluetooth_world().null_lookup = handle;
    }
    *lookup = answer->null_handle ? nullptr : handle;
    return 0;
}

INT WSALookupServiceNextW(HANDLE lookup, DWORD flags, LPDWORD length, WSAQUERYSETW* results) {
    standin::Lookup* handle;
    std::function<void(const BYTE*, DWORD)> observer;
    {
        // The observer is copied under the lock but called after it is released, so it may use the
        // world without deadlocking.
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        handle = standin::open_lookup(lookup);
        observer = bluetooth_world().lookup_observer;
    }
    call_log().record("WSALookupServiceNextW(" + (handle ? handle->id : "invalid") + ",flags=" +
                      standin::hex_flags(flags) + ",length=" + std::to_string(*length) + ")");
    auto* buffer = reinterpret_cast<BYTE*>(results);
    // Sees the buffer and length as the program passed them, before any result or fault is written
    // and even when the call then fails.
    if (observer)
        observer(buffer, *length);
    standin::spend_call_time("WSALookupServiceNextW");
    if (const auto code = standin::injected_failure("WSALookupServiceNextW"))
        return standin::fail(static_cast<int>(*code));
    if (handle == nullptr)
        return standin::fail(WSA_INVALID_HANDLE);
    const standin::SdpAnswer& answer = handle->answer;
    // Tested ahead of delivered, so a scripted error repeats on each call and WSA_E_NO_MORE is not
    // reached.
    if (answer.next_error != 0)
        return standin::fail(answer.next_error);
    if (handle->delivered)
        return standin::fail(WSA_E_NO_MORE);
    // Scripted faults ignore the size of the buffer: with lengths {100, 500}, the first two calls
    // fail reporting 100 and then 500, and the third is measured against the real need.
    const bool scripted_fault = handle->faults_reported < answer.fault_lengths.size();
    const bool with_addresses = (flags & LUP_RETURN_ADDR) != 0;
    const std::size_t needed = standin::answer_size(answer, with_addresses);
    if (scripted_fault || *length < needed) {
        // Overwrites the whole offered buffer, so a program that reads it after a failure meets
        // the fill and not its old contents. This has to come before *length is replaced.
        if (answer.fault_fill != 0)
            std::memset(buffer, answer.fault_fill, *length);
        *length = scripted_fault ? answer.fault_lengths[handle->faults_reported++]
                                 : static_cast<DWORD>(needed);
        // delivered stays false, so the program can come back with a larger buffer and still get
        // the answer.
        return standin::fail(WSAEFAULT);
    }
    standin::write_answer(answer, with_addresses, buffer);
    // The whole answer goes out in one call; the next one ends with WSA_E_NO_MORE.
    handle->delivered = true;
    return 0;
}

INT WSALookupServiceEnd(HANDLE lookup) {
    standin::Lookup* handle;
    {
        std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
        // Resolved before null_lookup is cleared, because a null handle is found only through it.
        handle = standin::open_lookup(lookup);
        if (lookup == nullptr)
            bluetooth_world().null_lookup = nullptr;
    }
    call_log().record("WSALookupServiceEnd(" + (handle ? handle->id : "invalid") + ")");
    if (handle == nullptr)
        return standin::fail(WSA_INVALID_HANDLE);
    // Comes after the log line, which needs the id, and before the injected failure, so a
    // simulated error still frees the lookup.
    delete handle;
    if (const auto code = standin::injected_failure("WSALookupServiceEnd"))
        return standin::fail(static_cast<int>(*code));
    return 0;
}
