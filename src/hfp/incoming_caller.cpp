#include "hfp/incoming_caller.h"

#include <optional>
#include <string>
#include <utility>

#include "events/events.h"
#include "hfp/at_parse.h"
#include "hfp/phone_state.h"

namespace hfgate {
namespace {

bool indicator_is(const LinkState& link, std::string_view name, std::int32_t value) {
    return first_indicator_value(link, name) == value;
}

// Whichever names the awaited caller first, call list or caller identification, is the
// one report of the call.
void report_caller(LinkState& link, const std::string& number) {
    link.clcc_pending = false;
    emit(make_event("incoming").text("number", number));
}

}  // namespace

void await_caller(LinkState& link) {
    link.clcc_pending = true;
    link.setup_began_idle = !indicator_is(link, "call", 1);
    link.ringing_at_start = false;
}

void note_ringing_at_start(LinkState& link) {
    link.ringing_at_start = indicator_is(link, "callsetup", 1);
}

void await_caller_ringing_at_start(LinkState& link) {
    // A report during the set-up may have begun the wait already, or the call may have ended
    // meanwhile.
    const bool ringing = std::exchange(link.ringing_at_start, false);
    if (!ringing || !indicator_is(link, "callsetup", 1))
        return;
    await_caller(link);
    send_at(link.rfcomm_socket, "AT+CLCC");
}

void forget_caller_of_ended_call(LinkState& link) {
    // A call answered on the phone before its list entry arrived is listed as active; it is
    // the awaited call only while it is, and only if no other call was active before it.
    const bool being_set_up = indicator_is(link, "callsetup", 1);
    const bool answered = link.setup_began_idle && indicator_is(link, "call", 1);
    if (!being_set_up && !answered)
        link.clcc_pending = false;
}

void name_caller_from_call_list(LinkState& link, std::string_view rest) {
    const std::optional<IncomingEntry> entry = parse_clcc_incoming(rest);
    // With another call active, an active entry is that other call, not the awaited one.
    if (entry && (!entry->active || link.setup_began_idle))
        report_caller(link, entry->number);
}

void name_caller_from_identification(LinkState& link, std::string_view rest) {
    // Phones without enhanced call status refuse "AT+CLCC" or list nothing; the caller
    // identification that comes with each ring is then the only source of the number.
    report_caller(link, parse_clip_number(rest));
}

}  // namespace hfgate
