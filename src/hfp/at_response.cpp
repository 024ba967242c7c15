#include "hfp/at_response.h"

#include <algorithm>
#include <string>

#include "events/events.h"
#include "hfp/at_parse.h"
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
}

void report_phone_state_change(LinkState& link) {
    const std::optional<std::string> state = derive_phone_state(link);
    if (!state || link.last_phone_state == state)
        return;
    link.last_phone_state = state;
    emit(make_event("phone_state").text("state", *state));
}

void handle_ciev(LinkState& link, std::string_view rest) {
    const std::optional<IndicatorReport> report = parse_ciev(rest);
    if (!report || report->index > link.indicator_names.size())
        return;
    const std::size_t position = static_cast<std::size_t>(report->index - 1);
    const std::string name = link.indicator_names[position];
    if (position < link.indicator_values.size())
        link.indicator_values[position] = report->value;
    emit(make_event("indicator").text("name", name).integer("value", report->value));
    if (name == "callsetup" && report->value == 1) {
        // The caller's number comes from the list of current calls (enhanced call status),
        // or else from the caller identification that comes with the ring.
        link.clcc_pending = true;
        send_at(link.rfcomm_socket, "AT+CLCC");
    }
    if (name == "call" || name == "callsetup")
        report_phone_state_change(link);
}

// Whichever names the awaited caller first, call list or caller identification, is the
// one report of the call.
void report_caller(LinkState& link, const std::string& number) {
    link.clcc_pending = false;
    emit(make_event("incoming").text("number", number));
}

void handle_clcc(LinkState& link, std::string_view rest) {
    const std::optional<std::string> number = parse_clcc_incoming(rest);
    if (number)
        report_caller(link, *number);
}

}  // namespace

void handle_line(LinkState& link, std::string_view line) {
    emit_log("<< " + std::string(line));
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
        handle_clcc(link, rest);
    } else if (line.starts_with("+CLIP:") && link.clcc_pending) {
        // Phones without enhanced call status refuse "AT+CLCC" or list nothing; the caller
        // identification that comes with each ring is then the only source of the number.
        report_caller(link, parse_clip_number(rest));
    }
}

}  // namespace hfgate
