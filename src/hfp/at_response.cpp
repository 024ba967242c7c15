#include "hfp/at_response.h"

#include <algorithm>
#include <string>
#include <utility>

#include "events/events.h"
#include "hfp/at_parse.h"
#include "hfp/incoming_caller.h"
#include "hfp/phone_state.h"
#include "hfp/slc.h"

namespace hfgate {
namespace {

constexpr std::size_t kPrefixLength = 6;  // "+CIND:", "+CIEV:", "+CLCC:", "+CLIP:"

bool is_error_result(std::string_view line) {
    return line == "ERROR" || line.starts_with("+CME ERROR");
}

void fail_slc(LinkState& link, std::string_view line) {
    emit_error("slc", "SLC確立失敗: " + std::string(line));
    // The link is reset before "disconnected" is written, so the event does not run ahead of the
    // state it reports.
    reset_link(link);
    emit(make_event("disconnected"));
}

void handle_cind(LinkState& link, std::string_view rest) {
    if (is_cind_names_form(rest)) {
        link.indicator_names = parse_cind_names(rest);
        link.indicator_values.assign(link.indicator_names.size(), 0);
        return;
    }
    const std::vector<std::int32_t> values = parse_cind_values(rest);
    const std::size_t common = std::min(values.size(), link.indicator_values.size());
    for (std::size_t i = 0; i < common; ++i) link.indicator_values[i] = values[i];
    // The state a link starts with is stored, not reported.
    link.last_phone_state = derive_phone_state(link);
    note_ringing_at_start(link);
}

void report_phone_state_change(LinkState& link) {
    const std::optional<std::string> state = derive_phone_state(link);
    // When no state can be derived, the last one stays stored, so the same state coming back later
    // is not reported twice.
    if (!state || link.last_phone_state == state)
        return;
    link.last_phone_state = state;
    emit(make_event("phone_state").text("state", *state));
}

void handle_ciev(LinkState& link, std::string_view rest) {
    const std::optional<IndicatorReport> report = parse_ciev(rest);
    // Indexes count from 1, so the last valid one equals the number of names; index 2 reads
    // position 1. While the names are unknown the list is empty and reports are dropped.
    if (!report || report->index > link.indicator_names.size())
        return;
    const std::size_t position = static_cast<std::size_t>(report->index - 1);
    const std::string name = link.indicator_names[position];
    std::optional<std::int32_t> before;
    // The new value is stored and the old one kept, because a callsetup of 1 is a new call only if
    // it was not 1 before.
    if (position < link.indicator_values.size())
        before = std::exchange(link.indicator_values[position], report->value);
    emit(make_event("indicator").text("name", name).integer("value", report->value));
    if (name == "callsetup" && report->value == 1) {
        // A repeated report belongs to the call already being set up; only the list is asked
        // for again.
        if (before != 1)
            await_caller(link);
        send_at(link.rfcomm_socket, "AT+CLCC");
    }
    if (name == "call" || name == "callsetup") {
        // The reported value is already stored here, so both functions work on the link as it is
        // after this report.
        forget_caller_of_ended_call(link);
        report_phone_state_change(link);
    }
}

}  // namespace

void handle_line(LinkState& link, std::string_view line) {
    emit_log("<< " + std::string(line));
    // The length test keeps substr from throwing on a line shorter than the prefix. For "+CIEV:
    // 2,1" the rest is " 2,1", whose leading space split_fields trims.
    const std::string_view rest = line.size() >= kPrefixLength ? line.substr(kPrefixLength) : "";
    if (line == "OK") {
        if (!link.slc_ready)
            slc_next(link);
    } else if (is_error_result(line)) {
        if (!link.slc_ready)
            fail_slc(link, line);
    } else if (line.starts_with("+CIND:")) {
        handle_cind(link, rest);
    } else if (line.starts_with("+CIEV:")) {
        handle_ciev(link, rest);
    } else if (line.starts_with("+CLCC:") && link.clcc_pending) {
        name_caller_from_call_list(link, rest);
    } else if (line.starts_with("+CLIP:") && link.clcc_pending) {
        name_caller_from_identification(link, rest);
    }
}

}  // namespace hfgate
