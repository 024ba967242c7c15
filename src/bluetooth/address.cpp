/*
 * Converts a Bluetooth address between a number and its text forms. Reading splits the text at "-"
 * or ":" and shifts each group's byte in from the right, so the first group ends in bits 40 to 47;
 * writing goes from the highest of the six bytes down, which keeps the two directions in step.
 * Text of another form gives no value at all, and writing ignores bits above 47.
 */
#include "bluetooth/address.h"

#include <cstdio>

namespace hfgate {
namespace {

constexpr int kGroups = 6;

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

std::optional<unsigned> parse_group(std::string_view group) {
    if (!group.empty() && group.front() == '+')
        group.remove_prefix(1);
    if (group.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
        const auto digit = hex_digit(c);
        if (!digit)
            return std::nullopt;
        value = value * 16 + *digit;
        // Checked after every digit, so even a very long group cannot overflow. Leading zeros do
        // no harm: "000a" is 10, while "100" is refused at 256.
        if (value > 0xFF)
            return std::nullopt;
    }
    return value;
}

std::string format_bytes(BtAddr addr, const char* byte_format, char separator) {
    std::string text;
    for (int k = kGroups - 1; k >= 0; --k) {
        // Room for two hex digits and the terminating zero.
        char pair[3];
        std::snprintf(pair, sizeof pair, byte_format,
                      static_cast<unsigned>((addr >> (8 * k)) & 0xFF));
        text += pair;
        if (k > 0)
            text.push_back(separator);
    }
    return text;
}

}  // namespace

std::optional<BtAddr> parse_addr(std::string_view text) {
    BtAddr addr = 0;
    int groups = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of("-:", start);
        const std::string_view group = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Counted before the group is parsed, so a seventh group ends the loop at once and the
        // address never takes more than six bytes.
        if (++groups > kGroups)
            return std::nullopt;
        const auto value = parse_group(group);
        if (!value)
            return std::nullopt;
        addr = (addr << 8) | *value;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (groups != kGroups)
        return std::nullopt;
    return addr;
}

std::string format_addr(BtAddr addr) {
    return format_bytes(addr, "%02x", '-');
}

std::string format_sdp_context(BtAddr addr) {
    std::string text = "(";
    text += format_bytes(addr, "%02X", ':');
    text += ')';
    return text;
}

}  // namespace hfgate
