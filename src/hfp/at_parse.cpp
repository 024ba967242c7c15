/*
 * Cuts what follows the prefix of an AT response into fields and reads numbers, indicator names
 * and call entries from them. Except for the indicator names, which are found by their quotation
 * marks, the readers of whole lines start from split_fields and then compare the trimmed fields as
 * text or pass them to the number readers. Those share read_digits, which accepts nothing but
 * digits within a limit.
 */
#include "hfp/at_parse.h"

#include <limits>

#include "common/text.h"

namespace hfgate {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only, at least one, accumulated without overflow up to limit.
std::optional<std::uint64_t> read_digits(std::string_view digits, std::uint64_t limit) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, so the value can neither pass the limit nor wrap. With
        // limit 2147483647 and value 214748364, a 7 gives 2147483640 / 10 = 214748364 and is
        // taken; an 8 gives 214748363 and is refused. The limit must be at least 9, or the
        // subtraction wraps.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The number text of a field: every quotation mark removed, wherever it stands.
std::string without_quotation_marks(std::string_view field) {
    std::string number;
    for (char c : field) {
        if (c != '"')
            number.push_back(c);
    }
    return number;
}

// States are compared as text, so a form such as "04" does not match.
bool is_incoming_or_waiting(std::string_view state) {
    return state == "4" || state == "5";
}

constexpr std::string_view kActive = "0";

}  // namespace

std::vector<std::string> split_fields(std::string_view text) {
    std::vector<std::string> fields;
    while (true) {
        const std::size_t comma = text.find(',');
        // Without a further comma the position is npos, and substr takes all that is left. The
        // text "1,2," gives "1", "2" and an empty field.
        fields.emplace_back(trim_white_space(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // Only one sign is removed; a second one, or a minus, fails in read_digits.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    return read_digits(text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::int32_t> read_signed32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude of the most negative value is one more than that of the largest.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    const std::optional<std::uint64_t> magnitude = read_digits(text, limit);
    if (!magnitude)
        return std::nullopt;
    // The magnitude can be 2147483648, which does not fit 32 bits, so the sign is applied in 64
    // bits before narrowing.
    const auto signed_magnitude = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
}

bool is_cind_names_form(std::string_view rest) {
    return rest.find("(\"") != std::string_view::npos;
}

std::vector<std::string> parse_cind_names(std::string_view rest) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (true) {
        // Searching for both characters together passes over value ranges: in
        // ("call",(0,1)),("signal",(0-5)) the parenthesis before 0 is skipped, and the names are
        // call and signal.
        const std::size_t open = rest.find("(\"", from);
        if (open == std::string_view::npos)
            return names;
        const std::size_t start = open + 2;
        const std::size_t close = rest.find('"', start);
        if (close == std::string_view::npos)
            return names;
        names.emplace_back(rest.substr(start, close - start));
        from = close + 1;
    }
}

std::vector<std::int32_t> parse_cind_values(std::string_view rest) {
    std::vector<std::int32_t> values;
    // Values belong to names by position, so an unreadable field must keep its place: "1,x,3"
    // gives 1, 0, 3.
    for (const std::string& field : split_fields(rest))
        values.push_back(read_signed32(field).value_or(0));
    return values;
}

std::optional<IndicatorReport> parse_ciev(std::string_view rest) {
    const std::vector<std::string> fields = split_fields(rest);
    if (fields.size() != 2)
        return std::nullopt;
    const std::optional<std::uint64_t> index = read_unsigned(fields[0]);
    const std::optional<std::int32_t> value = read_signed32(fields[1]);
    // Index 0 is refused because handle_ciev subtracts 1 to get a list position.
    if (!index || !value || *index == 0)
        return std::nullopt;
    return IndicatorReport{*index, *value};
}

std::optional<IncomingEntry> parse_clcc_incoming(std::string_view rest) {
    const std::vector<std::string> fields = split_fields(rest);
    // The count comes first, as it covers the accesses to fields 1, 2 and 5 in this function.
    if (fields.size() < 6 || fields[1] != "1")
        return std::nullopt;
    if (fields[2] != kActive && !is_incoming_or_waiting(fields[2]))
        return std::nullopt;
    return IncomingEntry{without_quotation_marks(fields[5]), fields[2] == kActive};
}

std::string parse_clip_number(std::string_view rest) {
    // split_fields returns at least one field even for an empty text, so front() has something to
    // read.
    return without_quotation_marks(split_fields(rest).front());
}

}  // namespace hfgate
