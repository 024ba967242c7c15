/*
 * Checks that an owner closes its handle exactly once, through scope end, release, move and reset,
 * and leaves the empty value alone. The close functions only record their calls, in variables
 * shared by the tests, so these are cleared before use. Most checks come after an inner block,
 * because the owner's destructor has to have run by then.
 */
#include "win/unique_handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace hfgate {
namespace {

// Every handle closed, in order, by the close function of the owners below.
std::vector<int> closed;

int close_handle(int handle) {
    closed.push_back(handle);
    return 0;
}

// Not 0, so that 0 can stand for a real handle in these tests.
constexpr int kEmpty = -1;
using Owner = UniqueHandle<int, close_handle, kEmpty>;

class UniqueHandleTest : public ::testing::Test {
  protected:
    void SetUp() override { closed.clear(); }
};

// A copy would leave two owners for one handle, which would then be closed twice.
static_assert(!std::is_copy_constructible_v<Owner>);
static_assert(!std::is_copy_assignable_v<Owner>);
static_assert(std::is_nothrow_move_constructible_v<Owner>);
static_assert(std::is_nothrow_move_assignable_v<Owner>);

TEST_F(UniqueHandleTest, ClosesItsHandleOnceWhenItGoesOutOfScope) {
    {
        const Owner owner(7);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), 7);
        EXPECT_TRUE(closed.empty());
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(UniqueHandleTest, ReleaseHandsTheHandleOverAndLeavesTheOwnerEmpty) {
    {
        Owner owner(7);
        // The caller now owns 7; the owner's destructor finds the empty value and closes nothing.
        EXPECT_EQ(owner.release(), 7);
        EXPECT_FALSE(owner);
        EXPECT_EQ(owner.get(), kEmpty);
    }
    EXPECT_TRUE(closed.empty());
}

TEST_F(UniqueHandleTest, NeverClosesTheEmptyValue) {
    {
        const Owner made_empty(kEmpty);
        const Owner defaulted;
        EXPECT_FALSE(made_empty);
        EXPECT_FALSE(defaulted);
        EXPECT_EQ(defaulted.get(), kEmpty);
    }
    EXPECT_TRUE(closed.empty());
}

TEST_F(UniqueHandleTest, ZeroIsAHandleWhenTheEmptyValueIsAnother) {
    { const Owner owner(0); }
    EXPECT_EQ(closed, std::vector<int>{0});
}

TEST_F(UniqueHandleTest, AMoveHandsTheHandleOnAndClosesItOnce) {
    {
        Owner first(7);
        // Both owners are destroyed at the end of the block, but first is empty by then, so 7 is
        // closed once and by second.
        Owner second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), 7);
        EXPECT_TRUE(closed.empty());
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(UniqueHandleTest, AMoveAssignmentClosesTheHandleItReplaces) {
    {
        Owner kept(7);
        Owner replaced(8);
        // The assignment closes 8 at once, as its owner is about to hold 7. At the end of the
        // block replaced closes 7 and the emptied kept closes nothing, which gives 8, 7.
        replaced = std::move(kept);
        EXPECT_EQ(closed, std::vector<int>{8});
        EXPECT_FALSE(kept);
        EXPECT_EQ(replaced.get(), 7);
    }
    EXPECT_EQ(closed, (std::vector<int>{8, 7}));
}

TEST_F(UniqueHandleTest, AMoveAssignmentToItselfKeepsTheHandle) {
    {
        Owner owner(7);
        Owner& same = owner;
        // An assignment that closed the old handle before taking the new one would close 7 here
        // and go on holding it.
        owner = std::move(same);
        EXPECT_EQ(owner.get(), 7);
        EXPECT_TRUE(closed.empty());
    }
    EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(UniqueHandleTest, ResetClosesTheHandleHeldAndTakesTheNewOne) {
    {
        Owner owner(7);
        // The old handle is closed as the new one is taken, and reset without an argument leaves
        // the owner empty. The end of the block therefore adds no third close.
        owner.reset(8);
        EXPECT_EQ(closed, std::vector<int>{7});
        owner.reset();
        EXPECT_EQ(closed, (std::vector<int>{7, 8}));
        EXPECT_FALSE(owner);
    }
    EXPECT_EQ(closed, (std::vector<int>{7, 8}));
}

// The owners of the program use the platform's pointer handles with nullptr as empty value.
void* last_pointer_closed = nullptr;
// No fixture clears this count, so the test that uses it sets it to 0 first.
int pointer_closes = 0;

BOOL close_pointer(HANDLE handle) {
    last_pointer_closed = handle;
    ++pointer_closes;
    return TRUE;
}

TEST(UniqueHandlePointer, ClosesAPointerHandleOnceAndNeverNullptr) {
    int object = 0;
    pointer_closes = 0;
    {
        // The address serves only as a value that is not null; close_pointer records it and does
        // not read through it.
        const UniqueHandle<HANDLE, close_pointer, nullptr> owner(&object);
        const UniqueHandle<HANDLE, close_pointer, nullptr> empty(nullptr);
        EXPECT_TRUE(owner);
        EXPECT_FALSE(empty);
    }
    // Two owners went out of scope, but the one with nullptr made no call.
    EXPECT_EQ(pointer_closes, 1);
    EXPECT_EQ(last_pointer_closed, &object);
}

}  // namespace
}  // namespace hfgate
