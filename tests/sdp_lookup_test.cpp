/*
 * Checks how lookup_ag_channel queries Windows for a phone's service and takes a channel number
 * from the answer. Each test plants an answer or a failure in the simulated Winsock, runs the
 * lookup, and compares both the returned optional and the logged calls. A lookup runs as Begin,
 * then Next, repeated while a larger buffer is asked for, then End. Answers and the call log are
 * shared global state, so the fixture resets them around each test, and loops over cases reset
 * them again for each case.
 */
#include "bluetooth/sdp_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/bluetooth_world.h"
#include "standin/world.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

constexpr BtAddr kPhone = 0xA0B1C2D3E4F5;
// Stops after "flags=" so that a test can append the flags it expects and the closing parenthesis.
const std::string kBegin =
    "WSALookupServiceBeginW(size=120,class=0000111f-0000-1000-8000-00805f9b34fb,namespace=16,"
    "context=(A0:B1:C2:D3:E4:F5),others=0,flags=";

// The handle is fixed as lookup1, so this fits only checks of a single lookup since the last
// reset.
std::string next_call(const std::string& flags, DWORD length) {
    return "WSALookupServiceNextW(lookup1,flags=" + flags + ",length=" + std::to_string(length) +
           ")";
}

class SdpLookupTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::reset_world(); }
    void TearDown() override {
        // Counted before the reset, so that the number reflects what the test itself left open.
        EXPECT_EQ(standin::open_bluetooth_handles(), 0);
        standin::reset_world();
    }
};

TEST_F(SdpLookupTest, SameFlagsGoToBothCallsAndTheLookupIsEnded) {
    struct Case {
        bool flush_cache;
        std::string flags;
    };
    // Flushing the cache adds the bit 0x1000 to 0x100, giving 0x1100. Begin and Next must both
    // carry it.
    for (const Case& c : {Case{false, "0x100"}, Case{true, "0x1100"}}) {
        standin::reset_world();
        standin::set_sdp_answer(kPhone, standin::sdp_channel(3));
        EXPECT_THAT(lookup_ag_channel(kPhone, c.flush_cache), Optional(3u)) << c.flags;
        EXPECT_THAT(standin::call_log().calls(),
                    ElementsAre(kBegin + c.flags + ")", next_call(c.flags, 4096),
                                "WSALookupServiceEnd(lookup1)"));
    }
}

TEST_F(SdpLookupTest, AFailedBeginFindsNothingAndEndsNothing) {
    standin::set_sdp_answer(kPhone, standin::sdp_channel(3));
    // The first lookup uses up this failure. The second fails because no answer was set for its
    // address.
    standin::fail_call("WSALookupServiceBeginW", WSAENETDOWN);
    EXPECT_EQ(lookup_ag_channel(kPhone, false), std::nullopt);
    // A phone Windows has no record of fails the same way.
    EXPECT_EQ(lookup_ag_channel(0x112233445566, false), std::nullopt);
    const auto calls = standin::call_log().calls();
    // One entry per lookup: a Next or End after a failed Begin would raise the count. The
    // assertion also guards the indexing below.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0], ::testing::StartsWith("WSALookupServiceBeginW("));
    EXPECT_THAT(calls[1], ::testing::StartsWith("WSALookupServiceBeginW("));
}

TEST_F(SdpLookupTest, BufferGrowsToExactlyTheLengthAskedKeepingWhatItHeld) {
    standin::SdpAnswer answer = standin::sdp_channel(7);
    // The first two Next calls report that they need 5000 and then 6001 bytes, and fill the buffer
    // they were given with 0xAB. The third call delivers channel 7.
    answer.fault_lengths = {5000, 6001};
    answer.fault_fill = 0xAB;
    standin::set_sdp_answer(kPhone, answer);
    std::vector<std::vector<BYTE>> buffers;
    standin::observe_lookup_buffers(
        [&](const BYTE* buffer, DWORD length) { buffers.emplace_back(buffer, buffer + length); });

    EXPECT_THAT(lookup_ag_channel(kPhone, false), Optional(7u));
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre(kBegin + "0x100)", next_call("0x100", 4096), next_call("0x100", 5000),
                            next_call("0x100", 6001), "WSALookupServiceEnd(lookup1)"));
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0], std::vector<BYTE>(4096, 0));
    // Growing keeps the old bytes and zeroes the rest: 4096 bytes of 0xAB and 904 zeros here, then
    // 5000 and 1001 in the third buffer.
    std::vector<BYTE> second(4096, 0xAB);
    second.resize(5000, 0);
    EXPECT_EQ(buffers[1], second);
    std::vector<BYTE> third(5000, 0xAB);
    third.resize(6001, 0);
    EXPECT_EQ(buffers[2], third);
}

TEST_F(SdpLookupTest, AnAnswerTooLargeForTheFirstBufferIsFetchedAgain) {
    standin::SdpAnswer answer;
    // Ports 20 to 79 make 60 addresses. At 70 bytes each plus 120, the answer needs 4320 bytes,
    // more than the first buffer's 4096, so a second Next call asks with exactly that length.
    for (ULONG port = 20; port < 80; ++port) answer.ports.push_back(port);
    standin::set_sdp_answer(kPhone, answer);
    EXPECT_THAT(lookup_ag_channel(kPhone, true), Optional(20u));
    const auto calls = standin::call_log().calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], next_call("0x1100", 4096));
    EXPECT_EQ(calls[2], next_call("0x1100", 120 + 60 * (40 + 30)));
}

TEST_F(SdpLookupTest, AFaultThatDoesNotGrowOrAnyOtherErrorEndsTheQuery) {
    struct Case {
        const char* name;
        std::vector<DWORD> fault_lengths;
        int next_error;
        std::size_t next_calls;
    };
    // A retry is worth making only if the length asked for exceeds the current one; otherwise the
    // query could repeat forever. With {5000, 5000} the buffer grows from 4096 to 5000, the second
    // request brings no growth, and the query ends after two Next calls.
    const Case cases[] = {
        {"asks for the length it had", {4096}, 0, 1},       {"asks for less", {100}, 0, 1},
        {"grows once, then stays", {5000, 5000}, 0, 2},     {"no result", {}, WSA_E_NO_MORE, 1},
        {"service not found", {}, WSASERVICE_NOT_FOUND, 1},
    };
    for (const Case& c : cases) {
        standin::reset_world();
        standin::SdpAnswer answer = standin::sdp_channel(3);
        answer.fault_lengths = c.fault_lengths;
        answer.next_error = c.next_error;
        standin::set_sdp_answer(kPhone, answer);
        EXPECT_EQ(lookup_ag_channel(kPhone, false), std::nullopt) << c.name;
        const auto calls = standin::call_log().calls();
        // The 2 stands for Begin and End, which frame the Next calls however the query ends.
        ASSERT_EQ(calls.size(), c.next_calls + 2) << c.name;
        EXPECT_EQ(calls.back(), "WSALookupServiceEnd(lookup1)") << c.name;
        EXPECT_EQ(standin::open_bluetooth_handles(), 0) << c.name;
    }
}

TEST_F(SdpLookupTest, OnlyTheFirstAddressOfTheAnswerIsRead) {
    struct Case {
        const char* name;
        standin::SdpAnswer answer;
        std::optional<std::uint32_t> channel;
    };
    standin::SdpAnswer no_addresses;
    // An address is present behind the count of 0, so a channel of 3 would show that the count was
    // ignored.
    standin::SdpAnswer count_zero = standin::sdp_channel(3);
    count_zero.address_count = 0;
    standin::SdpAnswer null_buffer = standin::sdp_channel(3);
    null_buffer.null_address_buffer = true;
    standin::SdpAnswer first_without_address;
    // The second address has port 5, but the search must not move on to it when the first has no
    // socket address.
    first_without_address.ports = {std::nullopt, 5};
    standin::SdpAnswer several;
    several.ports = {9, 4};
    // The optional keeps port 0 apart from no channel at all, and no range check is applied to the
    // port.
    const Case cases[] = {
        {"no address", no_addresses, std::nullopt},
        {"count 0 with an address behind", count_zero, std::nullopt},
        {"null address buffer", null_buffer, std::nullopt},
        {"first without lpSockaddr", first_without_address, std::nullopt},
        {"several addresses", several, 9u},
        {"port 0 is a channel", standin::sdp_channel(0), 0u},
        {"any 32-bit port", standin::sdp_channel(0xFFFFFFFF), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        standin::reset_world();
        standin::set_sdp_answer(kPhone, c.answer);
        EXPECT_EQ(lookup_ag_channel(kPhone, false), c.channel) << c.name;
        // Begin, Next and End once each: an answer without a usable address does not lead to
        // another Next call.
        EXPECT_EQ(standin::call_log().calls().size(), 3u) << c.name;
    }
}

// Windows' success, not the handle's value, says that there is a lookup to end.
TEST_F(SdpLookupTest, ALookupBegunWithANullHandleIsEndedOnce) {
    // Begin succeeds in both rounds, even when no record follows, so End is due in both.
    for (const bool served : {true, false}) {
        standin::reset_world();
        standin::SdpAnswer answer = served ? standin::sdp_channel(3) : standin::sdp_no_record();
        answer.null_handle = true;
        standin::set_sdp_answer(kPhone, answer);
        EXPECT_EQ(lookup_ag_channel(kPhone, false), served ? std::optional(3u) : std::nullopt);
        EXPECT_THAT(standin::call_log().calls(),
                    ElementsAre(kBegin + "0x100)", next_call("0x100", 4096),
                                "WSALookupServiceEnd(lookup1)"))
            << served;
        EXPECT_EQ(standin::open_bluetooth_handles(), 0) << served;
    }
}

TEST_F(SdpLookupTest, AFailedNextCallStillEndsTheLookupOnce) {
    standin::set_sdp_answer(kPhone, standin::sdp_channel(3));
    standin::fail_call("WSALookupServiceNextW", WSAENETDOWN);
    // End fails as well, yet it is called only once and does not change the result. Both failures
    // are used up by the first lookup, so the second finds channel 3.
    standin::fail_call("WSALookupServiceEnd", WSAENETDOWN);
    EXPECT_EQ(lookup_ag_channel(kPhone, false), std::nullopt);
    EXPECT_THAT(
        standin::call_log().calls(),
        ElementsAre(kBegin + "0x100)", next_call("0x100", 4096), "WSALookupServiceEnd(lookup1)"));
    // The next lookup asks Windows afresh.
    EXPECT_THAT(lookup_ag_channel(kPhone, false), Optional(3u));
}

}  // namespace
}  // namespace hfgate
