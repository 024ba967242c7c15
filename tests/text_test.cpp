/*
 * Checks the text helpers against tables of input and expected result: UTF-8 validity, decoding
 * with replacement characters, white space trimming, and conversion between UTF-8 and UTF-16.
 * Ill-formed input is written as byte escapes, so that it reaches the functions unchanged.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace hfgate {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Validity, AcceptsWellFormedAndRefusesIllFormed) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"SLC確立タイムアウト", true},
        {"\xF0\x9F\x93\xB1", true},  // U+1F4F1
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xFF", false},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // encoded surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE3\x81", false},          // truncated
        {"\x80", false},              // lone continuation
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// The number of replacements is what matters. F0 90 80 could still have become a character, so the
// three bytes give one U+FFFD; E0 80 80 already fails at its second byte, so E0 and the two stray
// 80s give three. A byte that breaks a sequence is not swallowed: after C2 the letter A is kept.
TEST(Utf8LossyDecoding, ReplacesEachMaximalIllFormedSubsequence) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Some literals are split because a hex escape takes in all the hex digits after it: "\xFFb"
    // would be read as the single escape FFB.
    const Case cases[] = {
        {"OK", "OK"},
        {"a\xFF"
         "b",
         "a" + kFffd + "b"},
        {"\xF0\x90\x80"
         "A",
         kFffd + "A"},                            // one maximal prefix, then the letter
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},  // E0 cannot be followed by 80
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // surrogates are never well-formed
        {"\xC2", kFffd},
        {"\xC2\x41", kFffd + "A"},
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"\xE3\x81\xE3\x81\x82", kFffd + "\xE3\x81\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

TEST(WhiteSpaceTrimming, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"\xE3\x80\x80", ""},        // U+3000
        {"\xC2\x85x\xC2\xA0", "x"},  // U+0085, U+00A0
        {"\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xA8x\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", "x"},
        {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // U+FEFF is not white space
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},  // U+200B is not either
        {"  a b  ", "a b"},
        {"a\rb", "a\rb"},
    };
    // White space between other characters has to stay, as in "a b" and "a\rb".
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf16Conversion, PairsSurrogatesAndReplacesUnpairedOnes) {
    EXPECT_EQ(utf16_to_utf8(u"Simulated phone"), "Simulated phone");
    EXPECT_EQ(utf16_to_utf8(u"携帯"), "携帯");
    // The pair gives 0x10000 + 0x3D * 0x400 + 0xF1 = 0x1F4F1, one character of four UTF-8 bytes.
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, 0xDCF1}), "\xF0\x9F\x93\xB1");
    // An unpaired surrogate costs one U+FFFD and nothing around it, whether it is a high one
    // before a letter, a low one alone or a high one at the end.
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD83D, u'A'}), kFffd + "A");
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xDCF1, u'A'}), kFffd + "A");
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'A', 0xD83D}), "A" + kFffd);
    EXPECT_EQ(utf8_to_utf16("(A0:B1)"), u"(A0:B1)");
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x93\xB1"), (std::u16string{0xD83D, 0xDCF1}));
}

}  // namespace
}  // namespace hfgate
