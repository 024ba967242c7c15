#include "hfp/connect.h"

#include <charconv>
#include <cstring>
#include <cstdint>
#include <optional>
#include <utility>

#include "bluetooth/address.h"
#include "bluetooth/device_search.h"
#include "bluetooth/handsfree_binding.h"
#include "bluetooth/pairing.h"
#include "bluetooth/scan_slot.h"
#include "bluetooth/sdp_lookup.h"
#include "events/events.h"
#include "hfp/link_install.h"
#include "hfp/link_state.h"
#include "hfp/receiving_readers.h"
#include "win/platform.h"
#include "win/unique_handle.h"

namespace hfgate {

static_assert(sizeof(SOCKADDR_BTH) == 30);

namespace {

using std::chrono::seconds;

constexpr Duration kBindingTimeAfterPairing = seconds(30);
constexpr Duration kBindingPause = seconds(2);
constexpr Duration kPauseAfterSwitchOff = seconds(3);
constexpr Duration kRfcommPause = seconds(1) + std::chrono::nanoseconds(500'000'000);

// Seconds with exactly one decimal, rounded to the nearest tenth, never with an exponent.
std::string seconds_text(Duration elapsed) {
    const seconds whole = std::chrono::duration_cast<seconds>(elapsed);
    const double value =
        static_cast<double>(whole.count()) + static_cast<double>((elapsed - whole).count()) / 1e9;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

// Answers "already" for the ready link to this phone; otherwise ends whatever link there is,
// silently, since the parent asked for a new one.
bool answer_if_linked_already(const std::string& address_text) {
    LinkLock lock;
    LinkState& link = lock.state();
    if (link.slc_ready && link.peer_address == address_text) {
        emit(make_event("connected").text("address", address_text).boolean("already", true));
        return true;
    }
    reset_link(link);
    return false;
}

// The deadline of the binding loop, or none when pairing failed (reported here).
std::optional<Duration> pair_if_needed(BtAddr addr, const std::string& address_text) {
    if (is_remembered_and_authenticated(addr))
        return monotonic_now();
    emit(make_event("pairing_required").text("address", address_text));
    if (const std::optional<std::string> failure = pair_device(addr)) {
        emit_error("pairing", *failure);
        return std::nullopt;
    }
    emit(make_event("paired").text("address", address_text));
    return monotonic_now() + kBindingTimeAfterPairing;
}

// Windows takes a while to settle after a fresh pairing, so a failed switch-off is tried
// again until the deadline; after a switch-off Windows needs a moment before SDP answers.
void switch_off_os_handsfree(BtAddr addr, Duration deadline) {
    while (true) {
        if (disable_os_handsfree(addr)) {
            sleep_for(kPauseAfterSwitchOff);
            return;
        }
        if (monotonic_now() >= deadline)
            return;
        sleep_for(kBindingPause);
    }
}

// Asks Windows' cache first, and the phone itself only when the cache knows nothing.
std::optional<std::uint32_t> find_ag_channel(BtAddr addr) {
    if (const auto channel = lookup_ag_channel(addr, false))
        return channel;
    return lookup_ag_channel(addr, true);
}

// Owns the socket of one attempt: closed unless the attempt hands it on.
using AttemptSocket = UniqueHandle<SOCKET, closesocket, INVALID_SOCKET>;

// One RFCOMM attempt: the connected socket, or none with the Windows Sockets error.
std::optional<SOCKET> attempt_rfcomm(BtAddr addr, std::uint32_t channel, int& last_error) {
    // The new socket may get the handle value of a socket closed a moment ago, on which a
    // reader of an earlier link may still call recv.
    wait_until_no_reader_receives();
    AttemptSocket attempt(socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM));
    if (!attempt) {
        last_error = WSAGetLastError();
        return std::nullopt;
    }
    SOCKADDR_BTH target;
    std::memset(&target, 0, sizeof target);
    target.addressFamily = AF_BTH;
    target.btAddr = addr;
    target.port = channel;
    if (connect(attempt.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return attempt.release();
    last_error = WSAGetLastError();
    return std::nullopt;
}

std::string attempts_text(int last_error, std::int32_t attempt, const char* counter,
                          Duration elapsed) {
    return "WSAエラー " + std::to_string(last_error) + " (試行" + std::to_string(attempt) +
           counter + "、経過" + seconds_text(elapsed) + "秒)";
}

// Attempts until one connects or, after a failure, RFCOMM_RETRY_LIMIT has passed since the
// first; the limit is tested only after a failure, so a slow attempt may run past it.
std::optional<SOCKET> connect_rfcomm(BtAddr addr, std::uint32_t channel) {
    std::int32_t attempt = 0;
    int last_error = 0;
    const Duration start = monotonic_now();
    while (true) {
        ++attempt;
        if (const std::optional<SOCKET> connected = attempt_rfcomm(addr, channel, last_error))
            return connected;
        const Duration elapsed = monotonic_now() - start;
        if (!should_retry(elapsed)) {
            emit_log("RFCOMM接続を打ち切り " + attempts_text(last_error, attempt, "回", elapsed));
            emit_error("rfcomm",
                       "RFCOMMチャネル接続失敗 " +
                           attempts_text(last_error, attempt, "回", monotonic_now() - start));
            return std::nullopt;
        }
        emit_log("RFCOMM接続待ち " + attempts_text(last_error, attempt, "回目", elapsed) +
                 "。1.5秒後に再試行");
        sleep_for(kRfcommPause);
    }
}

}  // namespace

bool should_retry(Duration elapsed) {
    return std::chrono::duration_cast<seconds>(elapsed) < RFCOMM_RETRY_LIMIT;
}

void connect_phone(const std::string& address) {
    const std::optional<BtAddr> addr = parse_addr(address);
    if (!addr) {
        emit_error("connect", "不正なアドレスです: " + address);
        return;
    }
    const std::string address_text = format_addr(*addr);
    if (answer_if_linked_already(address_text))
        return;
    emit(make_event("connecting").text("address", address_text));
    stop_scan(false);
    const std::optional<Duration> binding_deadline = pair_if_needed(*addr, address_text);
    if (!binding_deadline)
        return;
    switch_off_os_handsfree(*addr, *binding_deadline);
    const std::optional<std::uint32_t> channel = find_ag_channel(*addr);
    if (!channel) {
        emit_error("sdp", "HFP AGサービス(0x111F)が見つかりません");
        return;
    }
    emit_log("HFP AGサービス発見: RFCOMMチャネル " + std::to_string(*channel));
    const std::optional<SOCKET> socket = connect_rfcomm(*addr, *channel);
    if (!socket)
        return;
    emit_log("RFCOMM接続完了。SLC確立を開始");
    install_link(*socket, address_text);
}

}  // namespace hfgate
