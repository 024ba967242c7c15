/*
 * Feeds single lines of JSON to parse_command and checks the optional command that comes back,
 * with its name and, where they are texts, its address and number. A line gives a value when it is
 * one whole JSON object whose "cmd" is a text; otherwise the optional is empty. Numbers have tests
 * of their own, because they must fit the grammar although their size does not matter. No command
 * is run here, and the tests share no state.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

namespace hfgate {
namespace {

using namespace std::string_literals;

// The object itself is the first level, so both loops start at 1 and add depth - 1 arrays:
// nested(3) ends in "x":[[]]}. The tests below accept 127 levels and refuse 128.
std::string nested(int depth) {
    std::string text = R"({"cmd":"status","x":)";
    for (int i = 1; i < depth; ++i) text += "[";
    for (int i = 1; i < depth; ++i) text += "]";
    return text + "}";
}

TEST(ParseCommand, AcceptsObjectsWithATextCmd) {
    struct Case {
        std::string line;
        std::string name;
    };
    // Of two "cmd" members the later one wins, escapes arrive decoded in the name, and a surrogate
    // pair becomes one four-byte UTF-8 character. An empty name parses as well; parsing does not
    // decide whether a name is a known command.
    const Case cases[] = {
        {R"({"cmd":"status"})", "status"},
        {R"({"cmd":"li\u0073t"})", "list"},
        {R"({"cmd":"list","cmd":"status"})", "status"},
        {"{ \"cmd\" :\t\"scan\"\r\n}", "scan"},
        {R"({"cmd":"status","number":5,"x":[[1],{"a":null}]})", "status"},
        {R"({"cmd":""})", ""},
        {R"({"cmd":"\ud83d\udcf1"})", "\xF0\x9F\x93\xB1"},
        {nested(127), "status"},
    };
    for (const Case& c : cases) {
        const auto command = parse_command(c.line);
        ASSERT_TRUE(command.has_value()) << c.line;
        EXPECT_EQ(command->name, c.name);
    }
}

TEST(ParseCommand, RefusesEverythingElse) {
    // The s suffix on the last cases keeps the bytes from an embedded NUL onwards. A plain literal
    // would end at the NUL, and the {"cmd":"status"} before it would then be a valid line.
    const std::string refused[] = {
        "",
        "{}",
        "[]",
        R"("status")",
        "42",
        "null",
        R"({"cmd":"status"} x)",
        R"({"cmd":"status"}{"cmd":"status"})",
        R"({"cmd":5})",
        R"({"cmd":null})",
        R"({"cmd":["list"]})",
        R"({"cmd":{"x":1}})",
        R"({"cmd":"status",})",
        R"({'cmd':'status'})",
        "\xEF\xBB\xBF{\"cmd\":\"status\"}",
        R"({"cmd":"\ud800"})",
        R"({"cmd":"\udc00x"})",
        R"({"cmd":"\ud800\u0041"})",
        "{\"cmd\":\"a\tb\"}",
        "{\"cmd\":\"status\"}\xC2\xA0",
        nested(128),
        "{\"cmd\":\"status\"}\0garbage"s,
        "{\"cmd\":\"quit\"}\0"s,
        "{\"cmd\":\"call\",\"number\":\"117\"}\0{\"cmd\":"s,
        "{\"cmd\":\"status\"\0}"s,
        "{\"cmd\":\"sta\0tus\"}"s,
    };
    for (const std::string& line : refused) EXPECT_FALSE(parse_command(line).has_value()) << line;
}

// The grammar puts no bound on a number, and no member's number is ever read, so a number
// that no double can hold is no reason to refuse a line.
TEST(ParseCommand, NumbersOfAnySizeAreAccepted) {
    const std::string numbers[] = {
        "1e400",          "-1e400", "1E+999", "1e-400", "1" + std::string(399, '7'),
        "-0.5e-99999999", "2.5E400"};
    for (const std::string& number : numbers) {
        // The number stands once before a comma and once before a closing bracket, so it is tried
        // both as a member and as an array element.
        const auto command =
            parse_command(R"({"cmd":"status","x":)" + number + R"(,"y":[)" + number + "]}");
        ASSERT_TRUE(command.has_value()) << number;
        EXPECT_EQ(command->name, "status");
    }
    // Digits in a text are no number.
    const auto call =
        parse_command(R"({"cmd":"call","number":"+1e400 \"0.5\" \\","address":"-12"})");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->number, R"(+1e400 "0.5" \)");
    EXPECT_EQ(call->address, "-12");
    // Such a number is no text: as "cmd" it refuses the line, as an argument it is absent.
    EXPECT_FALSE(parse_command(R"({"cmd":1e400})").has_value());
    const auto command = parse_command(R"({"cmd":"call","address":1e400,"number":-1e400})");
    ASSERT_TRUE(command.has_value());
    EXPECT_FALSE(command->address.has_value());
    EXPECT_FALSE(command->number.has_value());
}

// Large or not, what is no number by the grammar, or two numbers side by side, stays refused.
TEST(ParseCommand, MalformedNumbersStayRefused) {
    const std::string values[] = {
        "1e400.5",
        "1.5.3",
        "1e400e1",
        "01",
        "00",
        "-01",
        "1-2",
        "1e400-1",
        "-",
        "1.",
        "1.e5",
        ".5",
        "1e",
        "1e+",
        "+1",
        "-e400",
        "1e4 00",
        "0x1F",
        "1e400x",
        "Infinity",
        "NaN",
        "1 2",
        "1e99999999999999999999 0",
    };
    for (const std::string& value : values) {
        // Apart from the value the line is well formed, so a refusal can only come from the value.
        EXPECT_FALSE(parse_command(R"({"cmd":"status","x":)" + value + "}").has_value()) << value;
    }
}

TEST(ParseCommand, ArgumentsArePresentOnlyAsTexts) {
    auto command = parse_command(R"({"cmd":"connect","address":" a\"b","number":7})");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->address, " a\"b");
    EXPECT_FALSE(command->number.has_value());
    command = parse_command(R"({"cmd":"call","number":"","address":null})");
    ASSERT_TRUE(command.has_value());
    // An empty text counts as present, unlike null or a number, so a caller can still tell the two
    // apart.
    EXPECT_EQ(command->number, "");
    EXPECT_FALSE(command->address.has_value());
}

}  // namespace
}  // namespace hfgate
