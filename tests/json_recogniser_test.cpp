/*
 * Checks recognise_json from both sides: one table of texts it must accept, with the shape it
 * reports, and one of texts for which it must return nothing. The shape tells whether the
 * outermost value is an object, how deeply containers nest, and which members that object has. A
 * last test repeats both outcomes at extreme depth.
 */
#include "support/json_recogniser.h"

#include <gtest/gtest.h>

namespace hfgate::testing {
namespace {

using namespace std::string_literals;
using Members = std::map<std::string, std::optional<std::string>>;

TEST(RecogniseJson, GivesTheShapeOfOneValue) {
    struct Case {
        std::string text;
        bool object;
        std::size_t depth;
        Members members;
    };
    // A string member is given decoded, any other value as nullopt, and members of nested objects
    // are not listed. The last of two equal keys wins, even when it turns a string into nullopt.
    // Keys are decoded before they are compared, so an escaped c still gives cmd. A bare scalar
    // has depth 0, {} has 1, and [[[]],{"a":[]}] has 3.
    const Case cases[] = {
        {R"({"cmd":"status"})", true, 1, {{"cmd", "status"}}},
        {" \t\r\n{ \"cmd\" : \"li\\u0073t\" }\r\n", true, 1, {{"cmd", "list"}}},
        {R"({"cmd":"list","cmd":"status"})", true, 1, {{"cmd", "status"}}},
        {R"({"cmd":"list","cmd":5})", true, 1, {{"cmd", std::nullopt}}},
        {R"({"a":{"cmd":"x"},"b":[1,"t"],"c":null,"d":true})",
         true,
         2,
         {{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}, {"d", std::nullopt}}},
        {R"({"e":"\"\\\/\b\f\n\r\t\u00e9\ud83d\udcf1\u0000","\u0063md":""})",
         true,
         1,
         {{"e", "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x93\xB1\0"s}, {"cmd", ""}}},
        {"{\"name\":\"電話\"}", true, 1, {{"name", "電話"}}},
        {"{}", true, 1, {}},
        {"[]", false, 1, {}},
        {R"([[[]],{"a":[]}])", false, 3, {}},
        {std::string(300, '[') + std::string(300, ']'), false, 300, {}},
        {R"("cmd")", false, 0, {}},
        {"-0.5e+10", false, 0, {}},
        {"0", false, 0, {}},
        {"1E5", false, 0, {}},
        {"123.456e-7", false, 0, {}},
        {"true", false, 0, {}},
        {"false", false, 0, {}},
        {"null", false, 0, {}},
    };
    for (const Case& c : cases) {
        const std::optional<JsonShape> shape = recognise_json(c.text);
        // Stops the test here on a refusal, since the lines below dereference the optional.
        ASSERT_TRUE(shape.has_value()) << c.text;
        EXPECT_EQ(shape->object, c.object) << c.text;
        EXPECT_EQ(shape->depth, c.depth) << c.text;
        EXPECT_EQ(shape->members, c.members) << c.text;
    }
}

TEST(RecogniseJson, RefusesWhatIsNotExactlyOneValue) {
    // The s suffix keeps embedded NULs. Without it the first such text would be cut to a valid
    // object and wrongly count as acceptable input. The later entries cover lone or mispaired
    // surrogates, broken UTF-8, and characters such as form feed or no-break space that JSON does
    // not count as white space.
    const std::string refused[] = {
        "",
        " ",
        "{\"cmd\":\"status\"}\0garbage"s,
        "{\"cmd\":\"status\"}\0"s,
        "{\"cmd\":\"sta\0tus\"}"s,
        R"({"cmd":"status"} x)",
        "{}{}",
        "{} []",
        R"({"a":1,})",
        "[1,]",
        "[,1]",
        "[1 2]",
        R"({"a":1 "b":2})",
        "{'a':1}",
        "{a:1}",
        R"({"a"})",
        R"({"a":})",
        R"({"a",1})",
        R"({1:1})",
        "[",
        "]",
        R"({"a":1])",
        "[}",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "1e",
        "1e+",
        "+1",
        "0x10",
        "tru",
        "True",
        "nul",
        "NaN",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\ud800x")",
        R"("\ud83d\ud83d")",
        R"("\x")",
        R"("\u12")",
        R"("\u12g4")",
        "\"a\tb\"",
        "\"a\x1F\"",
        R"("unterminated)",
        R"("ends in an escape\)",
        "\xEF\xBB\xBF{}",
        "{\"a\":\"\xC2\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "\xC2\xA0{}",
        "\f{}",
        "\v{}",
    };
    for (const std::string& text : refused) EXPECT_FALSE(recognise_json(text).has_value()) << text;
}

// The fuzzers hand it any nesting; it must not run out of stack.
TEST(RecogniseJson, HandlesAnyDepth) {
    // One call frame per bracket would mean a million frames, so the nesting has to be tracked
    // without recursion.
    const std::size_t depth = 1'000'000;
    const auto shape = recognise_json(std::string(depth, '[') + std::string(depth, ']'));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->depth, depth);
    // The same depth with nothing closed must be refused, so reaching the end of the text is not
    // enough.
    EXPECT_FALSE(recognise_json(std::string(depth, '[')).has_value());
}

}  // namespace
}  // namespace hfgate::testing
