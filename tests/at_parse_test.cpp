/*
 * Fixes how the text after the name of a phone's answer line is cut into fields, numbers,
 * indicator names and call entries. The parsers differ in how they treat bad input: the value list
 * puts 0 in place of an unreadable field, while an indicator report or a call entry is refused as
 * a whole. The tests call each function on text alone and share no state, so they can run in any
 * order.
 */
#include "hfp/at_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Fields = std::vector<std::string>;

// Text with n commas gives n + 1 fields: "1,,2," has three commas and gives four, and an empty
// text gives one empty field, not an empty list.
TEST(SplitFields, CutsAtEveryCommaAndTrimsEachField) {
    struct Case {
        std::string text;
        Fields fields;
    };
    const Case cases[] = {
        {"", {""}},
        {" 3,1", {"3", "1"}},
        {",", {"", ""}},
        {"1,,2,", {"1", "", "2", ""}},
        {"\"a,b\",c", {"\"a", "b\"", "c"}},  // quotation marks do not protect a comma
        {"\t1\xC2\xA0, \xE3\x80\x80"
         "2 ",
         {"1", "2"}},  // U+00A0 and U+3000 are white space too
        {" \" 0901 \" ", {"\" 0901 \""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_fields(c.text), c.fields) << c.text;
}

// The readers take the whole text or nothing. read_unsigned does no trimming, so " 1" is refused
// and callers must trim first. 18446744073709551615 is the largest 64-bit value; one more is
// refused instead of wrapping to 0.
TEST(ReadNumbers, FollowTheDigitRules) {
    EXPECT_EQ(read_unsigned("0"), 0u);
    EXPECT_EQ(read_unsigned("+007"), 7u);
    EXPECT_EQ(read_unsigned("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "+", "-1", "1 2", " 1", "18446744073709551616", "0x1", "++1"})
        EXPECT_EQ(read_unsigned(bad), std::nullopt) << bad;

    EXPECT_EQ(read_signed32("-5"), -5);
    EXPECT_EQ(read_signed32("+05"), 5);
    EXPECT_EQ(read_signed32("2147483647"), 2147483647);
    // The lowest value is written as a subtraction because 2147483648 on its own does not fit a
    // 32-bit int.
    EXPECT_EQ(read_signed32("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", "-", "+", "2147483648", "-2147483649", "1a", "--1", "+-1", "1.0"})
        EXPECT_EQ(read_signed32(bad), std::nullopt) << bad;
}

// The two characters must be adjacent: with a space between them, the third text does not count as
// the names form.
TEST(CindForms, AreToldApartByAParenthesisBeforeAQuotationMark) {
    EXPECT_TRUE(is_cind_names_form(" (\"service\",(0,1))"));
    EXPECT_FALSE(is_cind_names_form(" 1,0,0,4"));
    EXPECT_FALSE(is_cind_names_form(" ( \"service\",(0,1))"));
    EXPECT_FALSE(is_cind_names_form(""));
}

// A name starts only where a quotation mark directly follows a parenthesis, which is why ranges
// such as (0,1) are passed over.
TEST(ParseCindNames, TakesEveryQuotedNameAfterAParenthesis) {
    EXPECT_THAT(parse_cind_names(" (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),"
                                 "(\"battchg\",(0-5))"),
                ElementsAre("service", "call", "callsetup", "battchg"));
    // A name whose closing quotation mark never comes is dropped, and the names before it are
    // kept.
    EXPECT_THAT(parse_cind_names(" (\"call\",(0,1)),(\"callset"), ElementsAre("call"));
    EXPECT_THAT(parse_cind_names(" ( \"skipped\",(0,1)),(\"kept\",(0,1))"), ElementsAre("kept"));
    // Names are taken exactly as quoted: spaces stay, and an empty name still takes its place in
    // the list.
    EXPECT_THAT(parse_cind_names(" (\"\",(0,1)),(\" sp ace \",(0,1))"),
                ElementsAre("", " sp ace "));
    EXPECT_THAT(parse_cind_names(" 1,0"), IsEmpty());
}

// Zeros keep later values at their positions, on which the pairing with names depends. In the long
// text, "x", the empty field and the number beyond 32 bits each become 0, while -3 and +2 are
// read.
TEST(ParseCindValues, ReadsEveryFieldAndCountsAnUnreadableOneAsZero) {
    EXPECT_THAT(parse_cind_values(" 1,0,0,4"), ElementsAre(1, 0, 0, 4));
    EXPECT_THAT(parse_cind_values(""), ElementsAre(0));
    EXPECT_THAT(parse_cind_values(" 1,x,,-3, +2 ,99999999999"), ElementsAre(1, 0, 0, -3, 2, 0));
    // The two commas cut this into three pieces, none of them a number, hence three zeros.
    EXPECT_THAT(parse_cind_values(" ( \"call\",(0,1))"), ElementsAre(0, 0, 0));
}

TEST(ParseCiev, GivesIndexAndValueOfTwoReadableFields) {
    struct Case {
        const char* rest;
        std::optional<IndicatorReport> report;
    };
    // Positions count from 1, so index 0 is refused. The index may be as large as 64 bits allow,
    // while the value must fit a signed 32-bit number: 2147483648 is one too many and the whole
    // report is dropped. The parser does not know the table, so an index beyond its end still
    // passes here.
    const Case cases[] = {
        {" 3,1", IndicatorReport{3, 1}},
        {"+3,-1", IndicatorReport{3, -1}},
        {" 003 , 2 ", IndicatorReport{3, 2}},
        {" 18446744073709551615,0", IndicatorReport{18446744073709551615u, 0}},
        {" 0,1", std::nullopt},
        {" 3", std::nullopt},
        {" a,1", std::nullopt},
        {" 3,1,2", std::nullopt},
        {" -3,1", std::nullopt},
        {" 3,x", std::nullopt},
        {" 3,", std::nullopt},
        {" 3,2147483648", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<IndicatorReport> got = parse_ciev(c.rest);
        ASSERT_EQ(got.has_value(), c.report.has_value()) << c.rest;
        if (got) {
            EXPECT_EQ(got->index, c.report->index) << c.rest;
            EXPECT_EQ(got->value, c.report->value) << c.rest;
        }
    }
}

// The second and third fields are compared as text after trimming, not as numbers: " 5 " matches,
// but "01", "00" and "04" do not. The second must be "1"; the third may be "4" or "5", or "0" for
// an active call. The number is the sixth field with its quotation marks removed.
TEST(ParseClccIncoming, GivesTheNumberAndWhetherTheCallIsActiveOfAnIncomingEntry) {
    struct Case {
        const char* rest;
        std::optional<std::string> number;
        bool active = false;
    };
    // A sixth field must exist but may be empty: the text ending in "0,0," gives an empty number,
    // the one ending in "0,0" gives no entry.
    const Case cases[] = {
        {" 1,1,4,0,0,\"09012345678\",129", "09012345678"},
        {" 1, 1 ,4,0,0,\"09012345678\"", "09012345678"},
        {" 1,1,4,0,0,", ""},
        {" 1,1,4,0,0,\" 0901 \"", " 0901 "},
        {" 1,1,4,0,0,\"0901,234\",129", "0901"},  // cut at the comma inside the quotes
        {" 1,1,4,0,0,09\"0\"1", "0901"},
        {" 1,0,2,0,0,\"09012345678\",129", std::nullopt},
        {" 1,0,0,0,0,\"09012345678\",129", std::nullopt},  // an active outgoing call
        {" 1,01,4,0,0,\"09012345678\"", std::nullopt},
        {" 1,1,4,0,0", std::nullopt},
        {" 1,1,0,0,0", std::nullopt},
        {" 2,1,5,0,0,\"09012345678\",129", "09012345678"},
        {" 2,1, 5 ,0,0,\"09012345678\",129", "09012345678"},
        {" 1,1,0,0,0,\"0311112222\",129", "0311112222", true},
        {" 1,1, 0 ,0,0,\"0311112222\",129", "0311112222", true},
        {" 1,1,00,0,0,\"0311112222\",129", std::nullopt},
        {" 1,1,1,0,0,\"0311112222\",129", std::nullopt},  // held
        {" 1,1,,0,0,\"09012345678\",129", std::nullopt},
        {" 1,1,04,0,0,\"09012345678\",129", std::nullopt},
        {" 1,1,6,0,0,\"09012345678\",129", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<IncomingEntry> entry = parse_clcc_incoming(c.rest);
        ASSERT_EQ(entry.has_value(), c.number.has_value()) << c.rest;
        if (entry) {
            // The assertion above makes c.number filled whenever entry is.
            EXPECT_EQ(entry->number, *c.number) << c.rest;
            EXPECT_EQ(entry->active, c.active) << c.rest;
        }
    }
}

// Trimming comes before the quotation marks are removed, so spaces inside them survive: the field
// ' " 0901 "' becomes '" 0901 "' and then ' 0901 '. Marks in the middle go too, as 09"0"1 shows.
// The result is plain text, so a withheld number and a missing one both read as empty.
TEST(ParseClipNumber, GivesTheFirstFieldWithoutQuotationMarks) {
    struct Case {
        const char* rest;
        const char* number;
    };
    const Case cases[] = {
        {" \"09012345678\",129", "09012345678"},
        {" \"+819012345678\",145,,,\"Taro\"", "+819012345678"},
        {"\"09012345678\"", "09012345678"},
        {" \" 0901 \",129", " 0901 "},
        {" \"0901,234\",129", "0901"},  // cut at the comma inside the quotes
        {" 09\"0\"1", "0901"},
        {" \"\",128", ""},  // number withheld
        {" ,128", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_clip_number(c.rest), c.number) << c.rest;
}

}  // namespace
}  // namespace hfgate
