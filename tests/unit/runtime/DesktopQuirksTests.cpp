// What a real Windows desktop does that the bench does not: ghost windows,
// refused foregrounds, windows of a higher integrity level, displays of
// another scale, swapped mouse buttons, several taskbars and other appbars,
// a shell whose view service hangs or restarts.
#include <gtest/gtest.h>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

// ---- ghost windows ----

TEST(Ghosts, TheStandInForAWindowThatStoppedAnsweringIsNeverManaged) {
    WmHarness t;
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.Boot();
    t.desktop.Freeze(w[0]);
    const WindowHandle ghost = t.desktop.OpenGhost(w[0]);
    t.log.Clear();
    t.desktop.ClearRecords();
    t.Event(Ev::Show, ghost);
    t.desktop.SetForeground(ghost);  // the user clicks it
    t.Event(Ev::Foreground, ghost);
    t.TickAfter(250);
    EXPECT_FALSE(t.wm().LocationOf(ghost));
    EXPECT_EQ(t.TiledOrder(), w);
    EXPECT_TRUE(t.desktop.Placements.empty()) << "nothing is laid out for it";
    EXPECT_TRUE(t.log.StartingWith("manage ").empty());

    // Nor when the daemon builds its state from the desktop again.
    ASSERT_TRUE(t.Command("pause").Ok);
    ASSERT_TRUE(t.Command("resume").Ok);
    EXPECT_FALSE(t.wm().LocationOf(ghost));
    EXPECT_EQ(t.wm().ManagedCount(), 2u);
}

}  // namespace
}  // namespace Sorvan::Testing
