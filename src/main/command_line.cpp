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

std::optional<Json> parse_json(std::string_view line) {
    // The library skips a leading byte order mark by itself; a command line must not have one.
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        return std::nullopt;
    // Its lexer also takes a NUL byte for the end of the input and would never look at what
    // follows one; a raw NUL is valid nowhere in a JSON text.
    if (line.find('\0') != std::string_view::npos)
        return std::nullopt;
    Json value;
    DepthLimitedParser parser(value);
    if (!Json::sax_parse(line.begin(), line.end(), &parser) || parser.is_errored()) {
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
