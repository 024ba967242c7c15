// Address texts of any shape: parse_addr must accept exactly the six-group form, give the
// value a plain reading of that form gives, and agree with format_addr both ways.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_balance.h"
#include "bluetooth/address.h"
#include "fuzz_fault.h"

namespace hfgate::fuzzing {
namespace {

// Feeds each input to parse_addr and compares the answer with expected_value, a second reader
// written here that splits the text at its separators and values it group by group. An accepted
// address then goes through check_formats, which formats it, parses the result again and derives
// the SDP form from it. The input's first bytes are also taken as a raw number, so the formatters
// see values with high bits that parse_addr may not return. Any mismatch ends the process through
// fuzz_fault.
constexpr BtAddr kLow48 = 0xFFFFFFFFFFFF;

int hex_value(char c) {
    const char* digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    // strchr also finds the terminating zero, so without this guard a NUL character would count as
    // a digit of value 16.
    const char* found = lower == '\0' ? nullptr : std::strchr(digits, lower);
    return found == nullptr ? -1 : static_cast<int>(found - digits);
}

// One group: an optional "+", then hex digits; leading zeros dropped, at most two left.
std::optional<unsigned> group_value(std::string_view group) {
    if (!group.empty() && group[0] == '+')
        group.remove_prefix(1);
    if (group.empty())
        return std::nullopt;
    for (const char c : group) {
        if (hex_value(c) < 0)
            return std::nullopt;
    }
    while (group.size() > 1 && group[0] == '0') group.remove_prefix(1);
    // Counted after the zeros are gone: "000ff" is left as "ff" and gives 255, while "100" keeps
    // three digits and is refused.
    if (group.size() > 2)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : group) value = value * 16 + static_cast<unsigned>(hex_value(c));
    return value;
}

std::optional<BtAddr> expected_value(std::string_view text) {
    std::vector<std::string_view> groups;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The end of the text closes the last group as a separator would, so "a:" makes two
        // groups, the second empty, and an empty text makes one.
        if (i == text.size() || text[i] == '-' || text[i] == ':') {
            groups.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (groups.size() != 6)
        return std::nullopt;
    BtAddr value = 0;
    for (const std::string_view group : groups) {
        const std::optional<unsigned> byte = group_value(group);
        if (!byte)
            return std::nullopt;
        value = value << 8 | *byte;
    }
    return value;
}

// Both text forms of the value: their shape, and that the address text reads back.
void check_formats(BtAddr value) {
    const std::string text = format_addr(value);
    const std::optional<BtAddr> back = parse_addr(text);
    if (!back || *back != (value & kLow48))
        fuzz_fault("format_addr does not read back to the low 48 bits", text);
    std::string sdp = "(";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Indexes 2, 5, 8, 11 and 14 must hold the dash. A text of the wrong length can pass this
        // loop and is caught by the size check below.
        if (i % 3 == 2 ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            fuzz_fault("format_addr wrote another form", text);
        sdp.push_back(c == '-' ? ':' : (c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c));
    }
    sdp.push_back(')');
    if (text.size() != 17 || format_sdp_context(value) != sdp)
        fuzz_fault("the two text forms disagree", text + " " + format_sdp_context(value));
}

void run(std::string_view text) {
    const std::optional<BtAddr> parsed = parse_addr(text);
    if (parsed != expected_value(text))
        fuzz_fault("parse_addr accepts or reads otherwise than the six-group form", text);
    if (parsed) {
        if ((*parsed & ~kLow48) != 0)
            fuzz_fault("parse_addr set bits 48..63", text);
        check_formats(*parsed);
    }
    BtAddr raw = 0;
    // At most eight bytes are copied, so bits 48..63 may be set; a shorter input leaves the other
    // bytes zero.
    if (!text.empty())
        std::memcpy(&raw, text.data(), std::min(text.size(), sizeof raw));
    check_formats(raw);
}

}  // namespace
}  // namespace hfgate::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    hfgate::fuzzing::run_leaving_nothing([input] { hfgate::fuzzing::run(input); });
    return 0;
}
