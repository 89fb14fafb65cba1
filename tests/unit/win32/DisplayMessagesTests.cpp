/*
 * Checks how Win32 window messages map to inbox message kinds. One table of message id, wParam and
 * expected kind (or none) drives both the pure mapping and the posting path. The posting path must
 * write only mapped kinds, in table order. It must post nothing when there is no inbox or the
 * inbox has been completed.
 */
#include <gtest/gtest.h>

#include "Sorvan/Win32/DisplayMessages.h"

using namespace Sorvan;
using Kind = Runtime::WmMessage::Kind;

namespace {

struct Case {
    std::uint32_t message;
    std::uint64_t wParam;
    std::optional<Kind> posted;
};

// The work-area row with bit 32 added has low 32 bits equal to the mapped setting, yet it must not
// map. So the comparison has to use all 64 bits of wParam.
const Case Cases[] = {
    {0x007E, 0, Kind::DisplayChange},         // WM_DISPLAYCHANGE, any wParam
    {0x007E, 32, Kind::DisplayChange},
    {0x0219, 0x8000, Kind::DisplayChange},    // WM_DEVICECHANGE, any device
    {0x0219, 7, Kind::DisplayChange},
    {0x001A, 0x2F, Kind::DisplayChange},      // WM_SETTINGCHANGE / SPI_SETWORKAREA
    {0x001A, 0, std::nullopt},                // another setting
    {0x001A, 0x2E, std::nullopt},
    {0x001A, 0x2F + (1ull << 32), std::nullopt},  // the full wParam counts
    {0x0218, 0x12, Kind::PowerResume},        // PBT_APMRESUMEAUTOMATIC
    {0x0218, 0x07, Kind::PowerResume},        // PBT_APMRESUMESUSPEND
    {0x0218, 0x04, std::nullopt},             // PBT_APMSUSPEND
    {0x0218, 0x0A, std::nullopt},             // PBT_APMPOWERSTATUSCHANGE
    {0x0010, 0, std::nullopt},                // WM_CLOSE
    {0x0012, 0, std::nullopt},                // WM_QUIT
};

TEST(DisplayMessages, MapsEachMessage) {
    for (const auto& c : Cases)
        EXPECT_EQ(Win32::DisplayMessageKind(c.message, c.wParam), c.posted) << std::hex << c.message << " " << c.wParam;
}

// Expected kinds are collected in table order, skipping unmapped rows, so the inbox must keep
// writes in order and receive nothing for messages without a kind.
TEST(DisplayMessages, PostsTheMappedKindToTheInbox) {
    Runtime::Inbox inbox;
    std::vector<Kind> expected;
    for (const auto& c : Cases) {
        Win32::PostDisplayMessage(&inbox, c.message, c.wParam);
        if (c.posted) expected.push_back(*c.posted);
    }
    std::vector<Kind> got;
    while (auto m = inbox.TryRead()) got.push_back(m->kind);
    EXPECT_EQ(got, expected);
}

// The completed inbox must refuse the write, so Count stays at zero rather than growing.
TEST(DisplayMessages, NoInboxOrAClosedInboxPostsNothing) {
    Win32::PostDisplayMessage(nullptr, 0x007E, 0);  // must not crash
    Runtime::Inbox inbox;
    inbox.Complete();
    Win32::PostDisplayMessage(&inbox, 0x007E, 0);
    EXPECT_EQ(inbox.Count(), 0u);
}

}  // namespace
