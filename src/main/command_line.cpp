#include "main/command_line.h"

#include <nlohmann/json.hpp>

namespace hfgate {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxDepth = 127;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The library's own tree builder, refusing values nested deeper than the limit.
class DepthLimitedParser : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit DepthLimitedParser(Json& result)
        : nlohmann::detail::json_sax_dom_parser<Json>(result, false) {}

    bool start_object(std::size_t elements) {
        return enter() && json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        return enter() && json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

  private:
    bool enter() { return ++depth_ <= kMaxDepth; }

    std::size_t depth_ = 0;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

// The end of the text that starts at `at`, just past its closing quote (or the end of the line
// when it has none). A backslash always escapes the byte after it; any other escape error is
// the library's to find.
std::size_t text_end(std::string_view line, std::size_t at) {
    for (++at; at < line.size(); ++at) {
        if (line[at] == '\\')
            ++at;
        else if (line[at] == '"')
            return at + 1;
    }
    return line.size();
}

// The number that starts at `at`, in a form the library can hold: its value never matters,
// only that it is a number. The small one keeps the sign, and a fraction and an exponent where
// the original has them, so it ends in the same part of a number as the original: the byte
// after it continues it no more than before, and the library cuts the line as before. None when
// the bytes are no number by the grammar.
std::optional<std::string> small_number(std::string_view line, std::size_t& at) {
    std::string small;
    if (line[at] == '-') {
        small += '-';
        ++at;
    }
    if (at < line.size() && line[at] == '0')
        ++at;
    else if (at < line.size() && is_digit(line[at]))
        at = skip_digits(line, at);
    else
        return std::nullopt;
    small += '0';
    if (at < line.size() && line[at] == '.') {
        const std::size_t end = skip_digits(line, at + 1);
        if (end == at + 1)
            return std::nullopt;
        small += ".0";
        at = end;
    }
    if (at < line.size() && (line[at] == 'e' || line[at] == 'E')) {
        std::size_t digits = at + 1;
        if (digits < line.size() && (line[digits] == '+' || line[digits] == '-'))
            ++digits;
        const std::size_t end = skip_digits(line, digits);
        if (end == digits)
            return std::nullopt;
        small += "e0";
        at = end;
    }
    return small;
}

// The library refuses a number that a double cannot hold (1e400, an integer of 400 digits),
// though the grammar sets no bound on numbers. So every number outside a text is made small
// before the library reads the line; texts stay as they are, so the members' values do too.
std::string with_small_numbers(std::string_view line) {
    std::string result;
    result.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        const char c = line[at];
        if (c == '"') {
            const std::size_t end = text_end(line, at);
            result.append(line.substr(at, end - at));
            at = end;
        } else if (c == '-' || is_digit(c)) {
            const std::size_t start = at;
            const std::optional<std::string> small = small_number(line, at);
            // What is no number fails the library's parse where it starts; what follows does
            // not matter then.
            if (!small) {
                result.append(line.substr(start));
                break;
            }
            result += *small;
        } else {
            result += c;
            ++at;
        }
    }
    return result;
}

std::optional<Json> parse_json(std::string_view line) {
    // The library skips a leading byte order mark by itself; a command line must not have one.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        return std::nullopt;
    // Its lexer also takes a NUL byte for the end of the input and would never look at what
    // follows one; a raw NUL is valid nowhere in a JSON text.
    if (line.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string text = with_small_numbers(line);
    Json value;
    DepthLimitedParser parser(value);
    if (!Json::sax_parse(text.begin(), text.end(), &parser) || parser.is_errored()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<Command> parse_command(std::string_view line) {
    const std::optional<Json> value = parse_json(line);
    if (!value || !value->is_object())
        return std::nullopt;
    std::optional<std::string> name = text_member(*value, "cmd");
    if (!name)
        return std::nullopt;
    return Command{std::move(*name), text_member(*value, "address"), text_member(*value, "number")};
}

}  // namespace hfgate
