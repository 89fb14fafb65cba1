/*
 * Unit tests for the text forms of core values: RectI::ToString as width x height @ left,top,
 * member-wise RectI equality, LayoutKindName, and HandleText for 64-bit handles.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Sorvan/Core/RectI.h"
#include "Sorvan/Core/Types.h"

namespace {

using Sorvan::Core::LayoutKind;
using Sorvan::Core::LayoutKindName;
using Sorvan::Core::RectI;

// Each field prints as a signed decimal, so negative sizes and both int32 ends appear unchanged.
TEST(RectText, WidthByHeightAtLeftTop) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        RectI rect;
        const char* text;
    } cases[] = {
        {{8, 8, 1904, 1024}, "1904x1024@8,8"},
        {{-1920, 0, 800, 600}, "800x600@-1920,0"},
        {{0, -1080, 1920, 1080}, "1920x1080@0,-1080"},
        {{8, 8, -4, 0}, "-4x0@8,8"},
        {{0, 0, 0, 0}, "0x0@0,0"},
        {{kMin, kMax, kMax, kMin}, "2147483647x-2147483648@-2147483648,2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.ToString(), c.text);
    }
}

TEST(RectText, EqualityComparesAllFourMembers) {
    const RectI base{1, 2, 3, 4};
    EXPECT_EQ(base, (RectI{1, 2, 3, 4}));
    EXPECT_NE(base, (RectI{9, 2, 3, 4}));
    EXPECT_NE(base, (RectI{1, 9, 3, 4}));
    EXPECT_NE(base, (RectI{1, 2, 9, 4}));
    EXPECT_NE(base, (RectI{1, 2, 3, 9}));
}

// Pins the names and also the underlying values 0 and 1 of the two members.
TEST(LayoutKindText, MemberNames) {
    EXPECT_STREQ(LayoutKindName(LayoutKind::Bsp), "Bsp");
    EXPECT_STREQ(LayoutKindName(LayoutKind::Columns), "Columns");
    EXPECT_EQ(static_cast<std::int32_t>(LayoutKind::Bsp), 0);
    EXPECT_EQ(static_cast<std::int32_t>(LayoutKind::Columns), 1);
}

// A value with no named member is expected to come back as its decimal number, with a minus sign
// when negative.
TEST(LayoutKindText, ValueWithoutNameIsItsNumber) {
    EXPECT_STREQ(LayoutKindName(static_cast<LayoutKind>(7)), "7");
    EXPECT_STREQ(LayoutKindName(static_cast<LayoutKind>(-2)), "-2");
}

// The expected form is "0x" plus upper-case hex padded to eight digits, growing past eight when
// needed. Negative handles print as their 64-bit two's complement, so -1 becomes sixteen F's.
TEST(HandleText, AtLeastEightUpperCaseDigits) {
    const struct {
        std::int64_t handle;
        const char* text;
    } cases[] = {
        {0, "0x00000000"},
        {123456, "0x0001E240"},
        {0xabcdef, "0x00ABCDEF"},
        {0xFFFFFFFFLL, "0xFFFFFFFF"},
        {0x100000000LL, "0x100000000"},
        {0x7FFFFFFFFFFFFFFFLL, "0x7FFFFFFFFFFFFFFF"},
        {-1, "0xFFFFFFFFFFFFFFFF"},
        {-123456, "0xFFFFFFFFFFFE1DC0"},
        {std::numeric_limits<std::int64_t>::min(), "0x8000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sorvan::HandleText(c.handle), c.text) << "handle " << c.handle;
    }
}

}  // namespace
