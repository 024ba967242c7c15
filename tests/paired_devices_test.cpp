/*
 * Checks which remembered Bluetooth devices are listed as phones, in what form and through which
 * Windows calls, against a simulated Bluetooth world. A test adds devices to that world, runs
 * list_paired_phones or list_phones, and compares the outcome and often the exact log of calls.
 * The world is shared state: it is reset around each test, and again per case inside the loops, so
 * that devices and logged calls do not carry over.
 */
#include "bluetooth/paired_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/bluetooth_world.h"
#include "standin/world.h"
#include "support/output_capture.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::OutputCapture;

// The major device class is in bits 8 to 12: 0x5A020C & 0x1F00 is 0x0200, a phone, while kHeadset
// gives 0x0400, audio/video.
constexpr ULONG kSmartphone = 0x5A020C;
constexpr ULONG kHeadset = 0x240404;

// The one search expected: known devices of several sorts but no inquiry for new ones. The size of
// 40 is that of the search parameters in a 64-bit build, where padding precedes the 8-byte radio
// handle.
const std::string kFirstDevice =
    "BluetoothFindFirstDevice(size=40,authenticated=1,remembered=1,unknown=0,connected=1,"
    "inquiry=0,timeout=2,radio=null,record=clear)";
const std::string kNextDevice = "BluetoothFindNextDevice(find1,record=clear)";
const std::string kClose = "BluetoothFindDeviceClose(find1)";

// Builds a device that is authenticated unless the test changes the returned value before adding
// it.
standin::RememberedDevice device(std::uint64_t address, std::u16string name, ULONG cod) {
    standin::RememberedDevice d;
    d.address = address;
    d.name = std::move(name);
    d.class_of_device = cod;
    d.authenticated = true;
    return d;
}

class PairedDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::reset_world(); }
    void TearDown() override {
        // Counted before the reset, so a search handle left open fails the test that left it.
        EXPECT_EQ(standin::open_bluetooth_handles(), 0);
        standin::reset_world();
    }
};

TEST_F(PairedDevicesTest, KeepsThePhonesInWindowsOrderClearingTheRecordBeforeEveryCall) {
    standin::add_remembered_device(device(0xA0B1C2D3E4F5, u"One", kSmartphone));
    standin::add_remembered_device(device(0x001B66010203, u"Headset", kHeadset));
    // Its class has only the phone bit set, and it is connected but not authenticated, the reverse
    // of the first phone. Swapped flags would show, and so would a filter on authentication.
    standin::RememberedDevice second = device(0x112233445566, u"Two", 0x000200);
    second.connected = true;
    second.authenticated = false;
    standin::add_remembered_device(second);

    const std::vector<PairedDevice> phones = list_paired_phones();
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].name, "One");
    EXPECT_EQ(phones[0].address, "a0-b1-c2-d3-e4-f5");
    EXPECT_EQ(phones[0].addr, 0xA0B1C2D3E4F5u);
    EXPECT_FALSE(phones[0].connected);
    EXPECT_TRUE(phones[0].authenticated);
    EXPECT_EQ(phones[1].name, "Two");
    EXPECT_EQ(phones[1].address, "11-22-33-44-55-66");
    EXPECT_TRUE(phones[1].connected);
    EXPECT_FALSE(phones[1].authenticated);
    // Three devices take one first call and three next calls; the last of those finds nothing more
    // and ends the loop. The skipped headset still costs its call.
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre(kFirstDevice, kNextDevice, kNextDevice, kNextDevice, kClose));
}

TEST_F(PairedDevicesTest, NoSearchGivesAnEmptyListAndClosesNothing) {
    EXPECT_THAT(list_paired_phones(), IsEmpty());
    standin::add_remembered_device(device(0xA0B1C2D3E4F5, u"One", kSmartphone));
    standin::fail_call("BluetoothFindFirstDevice", ERROR_INVALID_PARAMETER);
    EXPECT_THAT(list_paired_phones(), IsEmpty());
    // Neither an empty world nor a failed first call yields a search handle, so no next or close
    // call may follow.
    EXPECT_THAT(standin::call_log().calls(), ElementsAre(kFirstDevice, kFirstDevice));
}

TEST_F(PairedDevicesTest, AFailingNextCallEndsTheListLikeItsEnd) {
    standin::add_remembered_device(device(0xA0B1C2D3E4F5, u"One", kSmartphone));
    standin::add_remembered_device(device(0x112233445566, u"Two", kSmartphone));
    standin::fail_call("BluetoothFindNextDevice", ERROR_INVALID_PARAMETER);
    const std::vector<PairedDevice> phones = list_paired_phones();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones[0].name, "One");
    // The device found before the failure is kept, and the handle is still closed because the
    // search itself had been opened.
    EXPECT_THAT(standin::call_log().calls(), ElementsAre(kFirstDevice, kNextDevice, kClose));
}

TEST_F(PairedDevicesTest, OnlyTheMajorClassDecides) {
    struct Case {
        ULONG class_of_device;
        bool listed;
    };
    const Case cases[] = {
        {0x5A020C, true},   // smartphone with service bits
        {0x000200, true},   // phone, every other bit 0
        {0xFFE2FF, true},   // phone, every other bit 1
        {0x240404, false},  // audio/video
        {0x00010C, false},  // computer
        {0x000000, false},  // miscellaneous
        {0x001F00, false},  // uncategorised
        {0x000600, false},  // imaging
    };
    for (const Case& c : cases) {
        // Without this reset the devices of earlier cases would still be listed, and the size
        // could no longer be just 0 or 1.
        standin::reset_world();
        standin::add_remembered_device(device(0xA0B1C2D3E4F5, u"x", c.class_of_device));
        EXPECT_EQ(list_paired_phones().size(), c.listed ? 1u : 0u) << std::hex << c.class_of_device;
    }
}

TEST_F(PairedDevicesTest, NamesAreDecodedFromUtf16UpToTheFirstZero) {
    struct Case {
        const char* what;
        std::u16string name;
        std::string expected;
    };
    // The Windows record has room for 248 units of name, so this name fills it and leaves no
    // terminating zero to stop at.
    const std::u16string full(248, u'x');
    // An unpaired surrogate becomes U+FFFD, bytes EF BF BD, and the unit after it is kept. A valid
    // pair is joined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The literals before "A"
    // are split because A is a hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"all 248 units", full, std::string(248, 'x')},
        {"first unit 0", std::u16string(1, u'\0') + u"rest", ""},
        {"stops at the first 0", std::u16string(u"ab") + u'\0' + u"cd", "ab"},
        {"high surrogate before a letter",
         u"\xD83D"
         u"A",
         "\xEF\xBF\xBD"
         "A"},
        {"high surrogate at the end", u"A\xD83D", "A\xEF\xBF\xBD"},
        {"lone low surrogate", u"\xDE00z", "\xEF\xBF\xBDz"},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"Japanese", u"電話", "電話"},
    };
    for (const Case& c : cases) {
        standin::reset_world();
        standin::add_remembered_device(device(0xA0B1C2D3E4F5, c.name, kSmartphone));
        const std::vector<PairedDevice> phones = list_paired_phones();
        ASSERT_EQ(phones.size(), 1u) << c.what;
        EXPECT_EQ(phones[0].name, c.expected) << c.what;
    }
}

TEST_F(PairedDevicesTest, TheHighBytesOfTheRecordAddressAreNotTakenOver) {
    // A Bluetooth address has 48 bits but the record's integer has 64; the upper 0xBEEF must reach
    // neither the number nor the text.
    standin::add_remembered_device(device(0xBEEFA0B1C2D3E4F5, u"One", kSmartphone));
    const std::vector<PairedDevice> phones = list_paired_phones();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_EQ(phones[0].addr, 0xA0B1C2D3E4F5u);
    EXPECT_EQ(phones[0].address, "a0-b1-c2-d3-e4-f5");
}

// Adds nothing to the fixture; it gives the tests of list_phones a suite name with the same reset
// and handle check.
class ListActionTest : public PairedDevicesTest {};

TEST_F(ListActionTest, OneListLineWithAnSdpQueryPerPhoneInOrder) {
    OutputCapture out;
    standin::add_remembered_device(device(0xA0B1C2D3E4F5, u"Say \"hi\"\\\n電話", kSmartphone));
    standin::add_remembered_device(device(0x001B66010203, u"Headset", kHeadset));
    standin::RememberedDevice connected = device(0x112233445566, u"Old", kSmartphone);
    connected.connected = true;
    standin::add_remembered_device(connected);
    // An SDP answer with a channel makes "hfp" true; the answer without a record makes it false,
    // though that phone is connected.
    standin::set_sdp_answer(0xA0B1C2D3E4F5, false, standin::sdp_channel(3));
    standin::set_sdp_answer(0x112233445566, standin::sdp_no_record());

    list_phones();
    list_phones();
    out.finish();

    // In these raw strings a backslash is literal, so \" and \n are the JSON escapes themselves.
    // The Japanese text is written unescaped, and the keys come in alphabetical order.
    const std::string line =
        R"({"devices":[{"address":"a0-b1-c2-d3-e4-f5","authenticated":true,"connected":false,)"
        R"("hfp":true,"name":"Say \"hi\"\\\n電話"},{"address":"11-22-33-44-55-66",)"
        R"("authenticated":true,"connected":true,"hfp":false,"name":"Old"}],"event":"list"})";
    EXPECT_THAT(out.lines(), ElementsAre(line, line));
    std::vector<std::string> lookups;
    for (const std::string& call : standin::call_log().calls()) {
        if (call.starts_with("WSALookupServiceBeginW"))
            lookups.push_back(call.substr(call.find("context=")));
    }
    // Two lists of two phones make four lookups: the second list asks again instead of reusing
    // answers, and the headset is never asked.
    EXPECT_THAT(lookups, ElementsAre("context=(A0:B1:C2:D3:E4:F5),others=0,flags=0x100)",
                                     "context=(11:22:33:44:55:66),others=0,flags=0x100)",
                                     "context=(A0:B1:C2:D3:E4:F5),others=0,flags=0x100)",
                                     "context=(11:22:33:44:55:66),others=0,flags=0x100)"));
}

TEST_F(ListActionTest, WithoutPhonesTheLineStillComes) {
    OutputCapture out;
    standin::add_remembered_device(device(0x001B66010203, u"Headset", kHeadset));
    list_phones();
    out.finish();
    // The list is an empty array, not a missing key, so the reader of the output still gets an
    // answer.
    EXPECT_THAT(out.lines(), ElementsAre(R"({"devices":[],"event":"list"})"));
}

}  // namespace
}  // namespace hfgate
