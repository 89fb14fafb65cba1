/*
 * Tests Eligibility::SkipReason, which gives the reason to skip a window snapshot, or nothing when
 * the window qualifies. Each row copies one qualifying snapshot, applies a single change and
 * states the expected reason, with cloaked windows allowed or not. Rows that combine two faults
 * pin which check wins: gone, ghost, no title, cloaked (unless allowed), child, tool window,
 * no-activate, modal frame, layered, no caption, no window edge, then too small.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Sorvan/Win32/Eligibility.h"

namespace Sorvan::Win32 {
namespace {

// A plain top-level application window that passes every test.
WindowSnapshot Eligible() {
    // Rect is X, Y, W, H, so this window is 800 x 600, well above the 50-pixel minimum. Every
    // other test passes too, so the single change in each row decides the outcome.
    WindowSnapshot s;
    s.Title = "Untitled - Notepad";
    s.ClassName = "Notepad";
    s.Exe = "notepad.exe";
    s.Hwnd = 0x10010;
    s.Pid = 42;
    s.Style = 0x14CF0000;   // WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS
    s.ExStyle = 0x00000100;  // WS_EX_WINDOWEDGE
    s.Rect = {100, 100, 800, 600};
    s.Exists = true;
    s.Visible = true;
    return s;
}

// Change mutates a fresh copy of the eligible snapshot. AllowCloaked is passed straight to
// SkipReason. Reason is the exact expected text, and nullopt means the window qualifies.
struct Row {
    const char* Name;
    std::function<void(WindowSnapshot&)> Change;
    bool AllowCloaked;
    std::optional<std::string> Reason;
};

// The class must equal Ghost exactly: GhostWriter passes. A title of one blank counts as a title.
// A cloaked window passes only when cloaking is allowed. Even then, a tool window or a ghost is
// still skipped.
TEST(Eligibility, SkipReasons) {
    const Row rows[] = {
        {"eligible", [](WindowSnapshot&) {}, false, std::nullopt},
        {"gone", [](WindowSnapshot& s) { s = WindowSnapshot{}; s.Hwnd = 0x10010; }, false, "window gone"},
        {"gone but titled", [](WindowSnapshot& s) { s.Exists = false; }, true, "window gone"},
        {"no title", [](WindowSnapshot& s) { s.Title.clear(); }, false, "no title"},
        // The stand-in the system shows for a window whose program stopped answering.
        {"ghost", [](WindowSnapshot& s) { s.ClassName = "Ghost"; s.Title += " (Not Responding)"; }, false, "ghost window"},
        {"ghost, hidden by us", [](WindowSnapshot& s) { s.ClassName = "Ghost"; s.Cloaked = true; }, true, "ghost window"},
        {"ghost without a title", [](WindowSnapshot& s) { s.ClassName = "Ghost"; s.Title.clear(); }, false,
         "ghost window"},
        {"a class that begins with Ghost", [](WindowSnapshot& s) { s.ClassName = "GhostWriter"; }, false, std::nullopt},
        {"blank title", [](WindowSnapshot& s) { s.Title.assign(1, ' '); }, false, std::nullopt},
        {"no title, child", [](WindowSnapshot& s) { s.Title.clear(); s.Style |= 0x40000000; }, false, "no title"},
        {"cloaked", [](WindowSnapshot& s) { s.Cloaked = true; }, false, "cloaked"},
        {"cloaked by us", [](WindowSnapshot& s) { s.Cloaked = true; }, true, std::nullopt},
        {"child", [](WindowSnapshot& s) { s.Style |= 0x40000000; }, false, "child window"},
        {"cloaked child", [](WindowSnapshot& s) { s.Cloaked = true; s.Style |= 0x40000000; }, false, "cloaked"},
        {"tool window", [](WindowSnapshot& s) { s.ExStyle |= 0x80; }, false, "tool window"},
        {"cloaked tool window, self-hidden", [](WindowSnapshot& s) { s.Cloaked = true; s.ExStyle |= 0x80; }, true,
         "tool window"},
        {"cloaked tool window", [](WindowSnapshot& s) { s.Cloaked = true; s.ExStyle |= 0x80; }, false, "cloaked"},
        {"no-activate", [](WindowSnapshot& s) { s.ExStyle |= 0x08000000; }, false, "no-activate"},
        {"no-activate tool", [](WindowSnapshot& s) { s.ExStyle |= 0x08000080; }, false, "tool window"},
        {"modal frame", [](WindowSnapshot& s) { s.ExStyle |= 0x1; }, false, "modal dialog frame"},
        {"modal no-activate", [](WindowSnapshot& s) { s.ExStyle |= 0x08000001; }, false, "no-activate"},
        {"layered", [](WindowSnapshot& s) { s.ExStyle |= 0x00080000; }, false, "layered (needs whitelist)"},
        {"layered modal", [](WindowSnapshot& s) { s.ExStyle |= 0x00080001; }, false, "modal dialog frame"},
        {"no caption", [](WindowSnapshot& s) { s.Style &= ~0x00C00000u; }, false, "no caption"},
        {"no caption, layered", [](WindowSnapshot& s) { s.Style &= ~0x00C00000u; s.ExStyle |= 0x00080000; }, false,
         "layered (needs whitelist)"},
        {"border only", [](WindowSnapshot& s) { s.Style = (s.Style & ~0x00C00000u) | 0x00800000; }, false,
         std::nullopt},
        {"dialog frame only", [](WindowSnapshot& s) { s.Style = (s.Style & ~0x00C00000u) | 0x00400000; }, false,
         std::nullopt},
        {"no window edge", [](WindowSnapshot& s) { s.ExStyle = 0; }, false, "no window edge"},
        {"no caption, no edge", [](WindowSnapshot& s) { s.ExStyle = 0; s.Style = 0; }, false, "no caption"},
        {"50 x 50", [](WindowSnapshot& s) { s.Rect = {0, 0, 50, 50}; }, false, std::nullopt},
        {"49 wide", [](WindowSnapshot& s) { s.Rect = {0, 0, 49, 600}; }, false, "too small"},
        {"49 high", [](WindowSnapshot& s) { s.Rect = {0, 0, 800, 49}; }, false, "too small"},
        {"negative size", [](WindowSnapshot& s) { s.Rect = {0, 0, -800, 600}; }, false, "too small"},
        {"small, no edge", [](WindowSnapshot& s) { s.Rect = {0, 0, 10, 10}; s.ExStyle = 0; }, false,
         "no window edge"},
        {"hidden, minimized, maximized", [](WindowSnapshot& s) {
             // Hidden, minimized and maximized state, an empty exe name and a zero pid are no
             // grounds for skipping on their own.
             s.Visible = false; s.Minimized = true; s.Maximized = true; s.Exe.clear(); s.Pid = 0; }, false,
         std::nullopt},
    };
    // Each row starts from its own fresh snapshot, so no change carries over into the next row.
    for (const auto& row : rows) {
        WindowSnapshot s = Eligible();
        row.Change(s);
        EXPECT_EQ(Eligibility::SkipReason(s, row.AllowCloaked), row.Reason) << row.Name;
    }
}

// Only one of the two caption bits is set here, and it is enough for "no caption" not to apply.
// The negative origin does not matter: only a width or height below 50 gives "too small", as the H
// = 49 step shows.
TEST(Eligibility, BorderWithoutDialogFrameAt50x50) {
    WindowSnapshot s;
    s.Exists = true;
    s.Title = "t";
    s.Style = 0x00800000;
    s.ExStyle = 0x00000100;
    s.Rect = {-10, -10, 50, 50};
    EXPECT_EQ(Eligibility::SkipReason(s, false), std::nullopt);
    s.Rect.H = 49;
    EXPECT_EQ(Eligibility::SkipReason(s, false), "too small");
}

}  // namespace
}  // namespace Sorvan::Win32
