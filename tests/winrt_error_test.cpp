// The text of a failed Windows Runtime call.
#include "win/winrt_error.h"

#include <gtest/gtest.h>

#include "standin/winrt_world.h"

namespace hfgate::winrt {
namespace {

// Checks how a failed call's HRESULT becomes readable text: winrt_error gathers the code and any
// description left on the thread, and winrt_error_text formats them. Descriptions and system
// messages are planted in the simulated world beforehand, and that world is reset around each test
// so that nothing planted leaks into the next.
class WinrtErrorText : public ::testing::Test {
  protected:
    void SetUp() override { standin::winrt::reset_winrt_world(); }
    void TearDown() override { standin::winrt::reset_winrt_world(); }
};

TEST_F(WinrtErrorText, FollowsDescriptionThenSystemMessageThenCodeAlone) {
    struct Case {
        const char* name;
        HRESULT code;
        std::u16string attached;  // description left on the thread, if any
        // Kept apart from code so that a row can leave behind the error object of a different
        // failure.
        HRESULT attached_code;
        std::u16string system;  // system message of code, if any
        std::string expected;
    };
    // The cast is needed because HRESULT is signed and 0x80070490 exceeds its positive range.
    const HRESULT not_found = static_cast<HRESULT>(0x80070490u);
    const HRESULT not_ready = static_cast<HRESULT>(0x80070015u);
    const Case cases[] = {
        {"description", not_found, u"Element not found.\r\n", not_found, u"System text.\r\n",
         "Element not found. (0x80070490)"},
        {"description with trailing ideographic space", not_found, u"要素がありません\u3000",
         not_found, u"", "要素がありません (0x80070490)"},
        {"system message only", not_ready, u"", 0, u"The device is not ready.\r\n",
         "The device is not ready. (0x80070015)"},
        {"an error object of another failure is not this one's", not_ready, u"Stale.", not_found,
         u"The device is not ready.\r\n", "The device is not ready. (0x80070015)"},
        {"neither", static_cast<HRESULT>(0x80004005u), u"", 0, u"", "(0x80004005)"},
    };
    for (const Case& c : cases) {
        // SetUp runs once for the whole table, so each row needs its own reset: the system message
        // set for 0x80070490 in the first row would otherwise still be there in the second.
        standin::winrt::reset_winrt_world();
        if (!c.system.empty())
            standin::winrt::set_system_message(c.code, c.system);
        if (!c.attached.empty())
            standin::winrt::attach_error_info(c.attached_code, c.attached);
        EXPECT_EQ(winrt_error_text(winrt_error(c.code)), c.expected) << c.name;
    }
}

TEST_F(WinrtErrorText, NoObjectIsCodeZeroWithItsSystemMessage) {
    EXPECT_EQ(winrt_error_text(no_object_error()),
              "The operation completed successfully. (0x00000000)");
}

TEST_F(WinrtErrorText, TakingTheErrorObjectClearsIt) {
    const HRESULT code = static_cast<HRESULT>(0x80070490u);
    standin::winrt::attach_error_info(code, u"First.");
    // The first call takes the description away with it, so the second, for the same code, finds
    // none.
    EXPECT_EQ(winrt_error(code).description, "First.");
    EXPECT_EQ(winrt_error(code).description, "");
}

}  // namespace
}  // namespace hfgate::winrt
