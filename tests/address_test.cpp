/*
 * Checks the conversion between the text of a Bluetooth address and a number that holds its six
 * bytes in the low 48 bits, first byte highest. Tables of accepted and refused texts fix the
 * parser, exact strings fix the two formatters, and a round trip joins both directions.
 */
#include "bluetooth/address.h"

#include <gtest/gtest.h>

namespace hfgate {
namespace {

TEST(ParseAddr, ReadsEveryAcceptedForm) {
    struct Case {
        const char* text;
        BtAddr addr;
    };
    // Groups are judged by value, not by digit count: "00a0" is accepted as 0xA0, and the two
    // separators may be mixed.
    const Case cases[] = {
        {"a0-b1-c2-d3-e4-f5", 0xA0B1C2D3E4F5},       {"A0:B1:C2:D3:E4:F5", 0xA0B1C2D3E4F5},
        {"a0:b1-c2:d3-E4:F5", 0xA0B1C2D3E4F5},       {"0-1-2-3-4-5", 0x000102030405},
        {"00a0-b1-c2-d3-e4-f5", 0xA0B1C2D3E4F5},     {"+a0-b1-c2-d3-e4-f5", 0xA0B1C2D3E4F5},
        {"+a0-+b1-+c2-+d3-+e4-+f5", 0xA0B1C2D3E4F5}, {"00-00-00-00-00-00", 0},
        {"ff-ff-ff-ff-ff-ff", 0xFFFFFFFFFFFF},
    };
    for (const Case& c : cases) {
        const auto addr = parse_addr(c.text);
        ASSERT_TRUE(addr.has_value()) << c.text;
        EXPECT_EQ(*addr, c.addr) << c.text;
    }
}

TEST(ParseAddr, RefusesEverythingElse) {
    // Near misses of the accepted forms: "100" is 256 and exceeds a byte, and the one plus sign a
    // group may have needs a digit after it.
    const char* const refused[] = {
        "",
        "a0-b1-c2",
        "zz-b1-c2-d3-e4-f5",
        "100-b1-c2-d3-e4-f5",
        "+-b1-c2-d3-e4-f5",
        "++a0-b1-c2-d3-e4-f5",
        "a0-b1-c2-d3-e4-",
        "a0-b1--d3-e4-f5",
        "-b1-c2-d3-e4-f5",
        "a0-b1-c2-d3-e4-f5-",
        " a0-b1-c2-d3-e4-f5",
        "a0-b1-c2-d3-e4-f5 ",
        "(A0:B1:C2:D3:E4:F5)",
        "a0.b1.c2.d3.e4.f5",
        "a0-b1-c2-d3-e4-f\xEF\xBC\x95",  // a full-width digit
        "-a0-b1-c2-d3-e4-f5",
        "a0-b1-c2-d3-e4-0x5",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_addr(text).has_value()) << text;
}

TEST(FormatAddr, WritesBothTextFormsOfTheLow48Bits) {
    EXPECT_EQ(format_addr(0xA0B1C2D3E4F5), "a0-b1-c2-d3-e4-f5");
    EXPECT_EQ(format_sdp_context(0xA0B1C2D3E4F5), "(A0:B1:C2:D3:E4:F5)");
    EXPECT_EQ(format_addr(0x000102030405), "00-01-02-03-04-05");
    // The top 16 bits, 0xFFFF here and 0x1234 below, must leave no trace in the text.
    EXPECT_EQ(format_addr(0xFFFFA0B1C2D3E4F5), "a0-b1-c2-d3-e4-f5");
    EXPECT_EQ(format_sdp_context(0x1234A0B1C2D3E4F5), "(A0:B1:C2:D3:E4:F5)");
}

TEST(FormatAddr, RoundTripsThroughParseAddr) {
    // The value 0xFF checks that five leading zero bytes are written out and read back.
    for (BtAddr addr : {BtAddr{0}, BtAddr{0xA0B1C2D3E4F5}, BtAddr{0x0000000000FF},
                        BtAddr{0xFFFFFFFFFFFF}, BtAddr{0x123456789ABC}}) {
        EXPECT_EQ(parse_addr(format_addr(addr)), addr);
    }
}

}  // namespace
}  // namespace hfgate
