// Pure readers of the phone's AT response lines: no lock, no state, no event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hfgate {

// The text cut at every comma (quotation marks do not protect one), each field trimmed of
// Unicode white space; k commas give k + 1 fields, so an empty text gives one empty field.
std::vector<std::string> split_fields(std::string_view text);

// One or more ASCII digits after an optional "+"; none when anything else is there or the
// number does not fit 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text);

// One or more ASCII digits after an optional "+" or "-", fitting a signed 32-bit integer.
std::optional<std::int32_t> read_signed32(std::string_view text);

// The rest of a "+CIND:" line is the names form (answer to "AT+CIND=?") when a left
// parenthesis is immediately followed by a quotation mark somewhere in it.
bool is_cind_names_form(std::string_view rest);

// The quoted names of a names form, untrimmed; an unterminated last name is left out.
std::vector<std::string> parse_cind_names(std::string_view rest);

// The comma-separated values of a values form; a field that is not a number gives 0.
std::vector<std::int32_t> parse_cind_values(std::string_view rest);

struct IndicatorReport {
    std::uint64_t index;  // counted from 1
    std::int32_t value;
};

// The index and value of a "+CIEV:" line; none unless there are exactly two readable fields
// and the index is not 0.
std::optional<IndicatorReport> parse_ciev(std::string_view rest);

struct IncomingEntry {
    std::string number;
    bool active;  // call state 0: the call was answered already
};

// An entry of the "+CLCC:" list whose direction (second field) is "1" and whose call state
// (third field) is "0" (active), "4" (incoming) or "5" (waiting), with its number: the sixth
// field without its quotation marks. None for fewer than six fields, another direction or
// another state.
std::optional<IncomingEntry> parse_clcc_incoming(std::string_view rest);

// The caller's number of a "+CLIP:" line: its first field without its quotation marks,
// empty when that field is.
std::string parse_clip_number(std::string_view rest);

}  // namespace hfgate
