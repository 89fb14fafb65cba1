/*
 * Tests the raw window-event path. The hook forwards only whole-window events into a bounded
 * RawEventQueue, which drops its oldest entry when full and ends reading once completed.
 * WinEventMap turns event ids into kinds and names. HookRanges is checked against the map so the
 * hooks deliver only ids with a meaning, 0x8004 excepted.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Sorvan/Runtime/RawWinEvent.h"
#include "Sorvan/Runtime/WmMessage.h"
#include "Sorvan/Win32/WinEventFilter.h"

using namespace Sorvan;
using Runtime::RawEventQueue;
using Runtime::RawWinEvent;
using Runtime::WinEventMap;
using Runtime::WmEventKind;

namespace {

// Uses a stop token that is never signalled, so the loop ends only when Read returns nothing. The
// tests expect that after Complete has been called and the last item has been read.
std::vector<RawWinEvent> Drain(RawEventQueue& q) {
    std::vector<RawWinEvent> out;
    Runtime::StopSource never;
    while (auto e = q.Read(never.get_token())) out.push_back(*e);
    return out;
}

TEST(RawEventQueue, OverflowKeepsTheNewest256ThenEndsAfterComplete) {
    RawEventQueue q(Runtime::RawEventQueueCapacity);
    // The fields are event, handle and time, so TimeMs runs 1 to 257. Write 257 must still succeed
    // into the 256 places, displacing the oldest.
    for (std::uint32_t i = 1; i <= 257; ++i) ASSERT_TRUE(q.TryWrite(RawWinEvent{0x8002, 100 + i, i}));
    EXPECT_EQ(q.Count(), 256u);
    q.Complete();
    EXPECT_FALSE(q.TryWrite(RawWinEvent{0x8002, 1, 1}));  // closed for writing
    const auto got = Drain(q);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got.front().TimeMs, 2u);  // the first event was displaced
    EXPECT_EQ(got.back().TimeMs, 257u);
    for (std::size_t k = 1; k < got.size(); ++k) EXPECT_EQ(got[k].TimeMs, got[k - 1].TimeMs + 1);
}

// Each case uses a fresh queue, so a kept event is the only item read back.
TEST(WinEventFilter, KeepsOnlyWholeWindowEvents) {
    struct Case {
        WindowHandle hwnd;
        std::int32_t object;
        std::int32_t child;
        bool kept;
    };
    // Only a nonzero handle with object 0 and child 0 passes. Any other object id or child id is
    // filtered out.
    const Case cases[] = {
        {0x1234, 0, 0, true},
        {-5, 0, 0, true},             // handles are opaque; only 0 is "no window"
        {0, 0, 0, false},             // no window
        {0x1234, -4, 0, false},       // OBJID_CLIENT
        {0x1234, -8, 0, false},       // OBJID_CARET
        {0x1234, -5, 0, false},       // OBJID_VSCROLL
        {0x1234, 1, 0, false},
        {0x1234, 0, 3, false},        // a child element (menu item, list entry)
        {0x1234, 0, -1, false},
    };
    for (const auto& c : cases) {
        RawEventQueue q(Runtime::RawEventQueueCapacity);
        // The forwarded event keeps only the event id, the handle and the time; object and child
        // are not stored.
        Win32::ForwardWinEvent(&q, 0x8002, c.hwnd, c.object, c.child, 77);
        EXPECT_EQ(Win32::IsWindowLevelEvent(c.hwnd, c.object, c.child), c.kept) << c.hwnd << " " << c.object << " " << c.child;
        q.Complete();
        const auto got = Drain(q);
        if (c.kept) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], (RawWinEvent{0x8002, c.hwnd, 77}));
        } else {
            EXPECT_TRUE(got.empty()) << c.hwnd << " " << c.object << " " << c.child;
        }
    }
}

// A null queue and a completed queue must both drop the event without writing to it.
TEST(WinEventFilter, NoWriterAndClosedQueueDropSilently) {
    Win32::ForwardWinEvent(nullptr, 0x8002, 0x10, 0, 0, 1);  // must not crash
    RawEventQueue q(4);
    q.Complete();
    Win32::ForwardWinEvent(&q, 0x8002, 0x10, 0, 0, 1);
    EXPECT_EQ(q.Count(), 0u);
}

TEST(WinEventFilter, QueuedEventsSurviveTheWriterEnding) {
    // The reader sees everything queued before the hook thread completed the queue, then the end.
    RawEventQueue q(Runtime::RawEventQueueCapacity);
    // The writer finishes and completes the queue before the reader starts. The reader must still
    // get all ten events, the last with handle 0x40+9=0x49.
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < 10; ++i) Win32::ForwardWinEvent(&q, 0x8001, 0x40 + i, 0, 0, i);
        q.Complete();
    });
    writer.join();
    const auto got = Drain(q);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[9].Hwnd, 0x49);
}

// SYSTEM_MINIMIZEEND and OBJECT_SHOW both map to Show, and SYSTEM_FOREGROUND and OBJECT_FOCUS to
// FocusChange. Unmapped ids get RawName "0x" plus at least four upper-case hex digits.
TEST(WinEventMap, MapsTheWholeTable) {
    struct Case {
        std::uint32_t id;
        std::optional<WmEventKind> kind;
        const char* name;
    };
    const Case cases[] = {
        {0x0003, WmEventKind::FocusChange, "SYSTEM_FOREGROUND"},
        {0x000A, WmEventKind::MoveResizeStart, "SYSTEM_MOVESIZESTART"},
        {0x000B, WmEventKind::MoveResizeEnd, "SYSTEM_MOVESIZEEND"},
        {0x0016, WmEventKind::Minimize, "SYSTEM_MINIMIZESTART"},
        {0x0017, WmEventKind::Show, "SYSTEM_MINIMIZEEND"},
        {0x8001, WmEventKind::Destroy, "OBJECT_DESTROY"},
        {0x8002, WmEventKind::Show, "OBJECT_SHOW"},
        {0x8003, WmEventKind::Hide, "OBJECT_HIDE"},
        {0x8005, WmEventKind::FocusChange, "OBJECT_FOCUS"},
        {0x800C, WmEventKind::TitleUpdate, "OBJECT_NAMECHANGE"},
        {0x8017, WmEventKind::Cloak, "OBJECT_CLOAKED"},
        {0x8018, WmEventKind::Uncloak, "OBJECT_UNCLOAKED"},
        {0x8004, std::nullopt, "0x8004"},
        {0x0001, std::nullopt, "0x0001"},
        {0x12345, std::nullopt, "0x12345"},
        {0x0000, std::nullopt, "0x0000"},
        {0x800B, std::nullopt, "0x800B"},
        {0xFFFFFFFF, std::nullopt, "0xFFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinEventMap::Map(c.id), c.kind) << std::hex << c.id;
        EXPECT_EQ(WinEventMap::RawName(c.id), c.name) << std::hex << c.id;
    }
}

TEST(WinEventMap, HookRangesDeliverExactlyTheMappedIds) {
    // Every id a hook range covers has a meaning except 0x8004, and every
    // id with a meaning is covered by some range; the ranges are disjoint and in ascending order.
    std::set<std::uint32_t> covered;
    std::uint32_t previousMax = 0;
    // previousMax starts at 0, so EXPECT_GT rejects a range starting at 0; the ranges must also
    // ascend without overlap.
    for (const auto& r : Win32::HookRanges) {
        ASSERT_LE(r.Min, r.Max);
        EXPECT_GT(r.Min, previousMax);
        previousMax = r.Max;
        for (std::uint32_t id = r.Min; id <= r.Max; ++id) covered.insert(id);
    }
    for (std::uint32_t id : covered) {
        EXPECT_EQ(WinEventMap::Map(id).has_value(), id != 0x8004) << std::hex << id;
    }
    // The scan up to 0x8100 reaches every mapped id in the table above, the largest being 0x8018.
    for (std::uint32_t id = 0; id <= 0x8100; ++id)
        if (WinEventMap::Map(id)) {
            EXPECT_TRUE(covered.count(id)) << std::hex << id;
        }
}

TEST(WinEventMap, KindNames) {
    const std::pair<WmEventKind, const char*> cases[] = {
        {WmEventKind::Show, "Show"},
        {WmEventKind::Hide, "Hide"},
        {WmEventKind::Destroy, "Destroy"},
        {WmEventKind::FocusChange, "FocusChange"},
        {WmEventKind::Minimize, "Minimize"},
        {WmEventKind::MoveResizeStart, "MoveResizeStart"},
        {WmEventKind::MoveResizeEnd, "MoveResizeEnd"},
        {WmEventKind::Cloak, "Cloak"},
        {WmEventKind::Uncloak, "Uncloak"},
        {WmEventKind::TitleUpdate, "TitleUpdate"},
    };
    // The enumerators must hold values 0 to 9 in exactly this order.
    for (int v = 0; v < 10; ++v) EXPECT_EQ(static_cast<int>(cases[v].first), v);
    for (const auto& [kind, name] : cases) EXPECT_STREQ(Runtime::WmEventKindName(kind), name);
}

}  // namespace
