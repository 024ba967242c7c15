/*
 * Judges output lines by rewriting them and comparing bytes. event_stream_fault cuts a stream with
 * stream_lines and passes each piece to event_line_fault, which checks line ends and UTF-8, parses
 * the JSON, writes it again with write_value and demands the same bytes. Only then does
 * catalogue_fault look at the event's name and members. Results are texts naming the first fault
 * found, empty when there is none, and the functions keep no state between calls.
 */
#include "support/event_line_check.h"

#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace hfgate::testing {
namespace {

using Json = nlohmann::json;

// The writer's escapes: the quotation mark, the backslash and every control character below
// 0x20; five of them by their short forms, the rest as \u00 and two lower-case hex digits.
void write_text(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[byte >> 4]);
                    out.push_back(kHex[byte & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

bool fits_int32(const Json& value) {
    // Unsigned values are compared before any conversion to a signed type. 18446744073709551615
    // read as a signed 64-bit number would be -1 and seem to fit.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
    const auto n = value.get<std::int64_t>();
    return n >= std::numeric_limits<std::int32_t>::min() &&
           n <= std::numeric_limits<std::int32_t>::max();
}

// Writes the value in the event line's form; false for what no event carries (null,
// fractions, integers beyond 32 bits). Depth is bounded by the parser's input.
bool write_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            // The library's default object type keeps its keys sorted, so the rewritten text has
            // them in ascending order whatever order they arrived in. A line with another order
            // then differs in the comparison.
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out.push_back(',');
                first = false;
                write_text(out, key);
                out.push_back(':');
                if (!write_value(out, member))
                    return false;
            }
            out.push_back('}');
            return true;
        }
        case Json::value_t::array: {
            out.push_back('[');
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i > 0)
                    out.push_back(',');
                if (!write_value(out, value[i]))
                    return false;
            }
            out.push_back(']');
            return true;
        }
        case Json::value_t::string:
            write_text(out, value.get_ref<const std::string&>());
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            if (!fits_int32(value))
                return false;
            // Writes the plain decimal form. An input of -0 is parsed as the integer 0 and comes
            // out as 0, so it is caught as a difference.
            out += std::to_string(value.get<std::int64_t>());
            return true;
        // Fractions land here, and so do integers too large for 64 bits, which the parser stores
        // as floating point.
        default:
            return false;
    }
}

// The forms a member's value can be required to have. true_only is for flags that are left out
// when they do not hold, so a false value is a fault. array says nothing about the elements.
enum class Kind { text, boolean, integer, array, true_only, address, stage, phone_state };

using Members = std::map<std::string, Kind>;

// Every event and the members each may carry; "connected" may carry "already" in addition.
const std::map<std::string, Members>& catalogue() {
    // An empty member list means that the event may carry nothing besides its name. The members
    // listed here are all required; a new event or member must be entered here before the judge
    // accepts it.
    static const std::map<std::string, Members> events = {
        {"ready", {}},
        {"log", {{"message", Kind::text}}},
        {"error", {{"message", Kind::text}, {"stage", Kind::stage}}},
        {"list", {{"devices", Kind::array}}},
        {"scan_device", {{"address", Kind::address}, {"name", Kind::text}}},
        {"scan_done", {{"aborted", Kind::true_only}}},
        {"connecting", {{"address", Kind::address}}},
        {"pairing_required", {{"address", Kind::address}}},
        {"pairing_confirm", {{"number", Kind::text}}},
        {"paired", {{"address", Kind::address}}},
        {"connected", {{"address", Kind::address}}},
        {"disconnected", {}},
        {"status", {{"address", Kind::text}, {"connected", Kind::boolean}}},
        {"indicator", {{"name", Kind::text}, {"value", Kind::integer}}},
        {"phone_state", {{"state", Kind::phone_state}}},
        {"incoming", {{"number", Kind::text}}},
    };
    return events;
}

// Six pairs of lower-case hex digits joined by hyphens: 17 characters, with the hyphens at indexes
// 2, 5, 8, 11 and 14, where i % 3 is 2. Upper-case digits are refused.
bool is_address_text(const std::string& text) {
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (i % 3 == 2 ? c != '-' : !hex)
            return false;
    }
    return true;
}

bool has_kind(const Json& value, Kind kind) {
    static const std::set<std::string> stages = {"startup", "protocol", "connect", "call",
                                                 "answer",  "hangup",   "pairing", "sdp",
                                                 "rfcomm",  "slc",      "send",    "scan"};
    switch (kind) {
        case Kind::text:
            return value.is_string();
        case Kind::boolean:
            return value.is_boolean();
        case Kind::integer:
            // True for signed and unsigned storage alike, which matters because the parser stores
            // non-negative integers as unsigned.
            return value.is_number_integer();
        case Kind::array:
            return value.is_array();
        case Kind::true_only:
            return value.is_boolean() && value.get<bool>();
        case Kind::address:
            return value.is_string() && is_address_text(value.get<std::string>());
        case Kind::stage:
            return value.is_string() && stages.count(value.get<std::string>()) > 0;
        case Kind::phone_state:
            return value.is_string() &&
                   (value.get<std::string>() == "incall" || value.get<std::string>() == "idle");
    }
    return false;
}

// Checks in two passes: first that each member present is allowed and has the right form, then
// that each required member is there. An unknown member is therefore reported before a missing
// one.
std::string catalogue_fault(const Json& object) {
    const auto name = object.find("event");
    if (name == object.end() || !name->is_string())
        return "no text member \"event\"";
    const auto entry = catalogue().find(name->get<std::string>());
    if (entry == catalogue().end())
        return "unknown event " + name->get<std::string>();
    // A copy, because the optional member added next must not enter the shared catalogue.
    Members allowed = entry->second;
    if (entry->first == "connected")
        allowed["already"] = Kind::true_only;
    for (const auto& [key, value] : object.items()) {
        if (key == "event")
            continue;
        const auto member = allowed.find(key);
        if (member == allowed.end())
            return "member " + key + " does not belong to " + entry->first;
        if (!has_kind(value, member->second))
            return "member " + key + " of " + entry->first + " has the wrong type or form";
    }
    for (const auto& [key, kind] : allowed) {
        // "already" is the one member that may be absent.
        if (key != "already" && object.find(key) == object.end())
            return "member " + key + " of " + entry->first + " is missing";
    }
    return {};
}

}  // namespace

std::string event_line_fault(std::string_view line) {
    if (line.empty() || line.back() != '\n')
        return "the line does not end with a line feed";
    const std::string_view body = line.substr(0, line.size() - 1);
    // Line ends are looked for before parsing because JSON counts them as white space between
    // tokens; here they get a fault text of their own.
    if (body.find('\n') != std::string_view::npos)
        return "a line feed inside the line";
    if (body.find('\r') != std::string_view::npos)
        return "a carriage return in the line";
    if (!is_well_formed_utf8(body))
        return "the line is not well-formed UTF-8";
    // With exceptions switched off, malformed input gives a discarded value instead of a throw.
    const Json value = Json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded())
        return "the line is not JSON";
    if (!value.is_object())
        return "the line is not a JSON object";
    std::string rewritten;
    if (!write_value(rewritten, value))
        return "a value that no event carries (null, fraction, beyond 32 bits)";
    if (rewritten != body)
        return "not in the writer's form; written again it reads " + rewritten;
    return catalogue_fault(value);
}

std::string json_text(std::string_view text) {
    std::string out;
    write_text(out, text);
    return out;
}

// An empty stream has no lines and so no fault. A last piece without its line feed is refused by
// event_line_fault like any other bad line; numbering in the message starts at 1.
std::string event_stream_fault(std::string_view bytes) {
    std::size_t number = 0;
    for (const std::string_view line : stream_lines(bytes)) {
        ++number;
        const std::string fault = event_line_fault(line);
        if (!fault.empty())
            return "line " + std::to_string(number) + " (" + std::string(line) + "): " + fault;
    }
    return {};
}

// The pieces are views into bytes and are valid only as long as the caller's buffer. "a\nb" gives
// "a\n" and "b"; no empty piece follows a final line feed.
std::vector<std::string_view> stream_lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::size_t length = feed == std::string_view::npos ? bytes.size() : feed + 1;
        lines.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

bool is_well_formed_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t trail;
        // Only the first trail byte ever has a range narrower than 0x80 to 0xBF, so one pair of
        // bounds is enough for all lead bytes.
        unsigned char low = 0x80, high = 0xBF;  // range of the first trail byte
        if (lead <= 0x7F) {
            trail = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            // After 0xE0 a byte below 0xA0 would be an overlong form.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            // After 0xED a byte above 0x9F would encode a surrogate: ED A0 80 would be U+D800.
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            // The same two concerns for four bytes: below 0x90 after 0xF0 is overlong, and above
            // 0x8F after 0xF4 lies beyond U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Stray trail bytes, the leads 0xC0 and 0xC1, which could only begin overlong forms,
            // and leads from 0xF5 up.
            return false;
        }
        // Tested before the trail bytes are read, so a sequence cut off at the end is refused
        // without reading past it.
        if (bytes.size() - i - 1 < trail)
            return false;
        for (std::size_t k = 1; k <= trail; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
                return false;
        }
        i += trail + 1;
    }
    return true;
}

}  // namespace hfgate::testing
