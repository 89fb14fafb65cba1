#pragma once
// Small building blocks the runtime tests share.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RuntimePrinters.h"
#include "support/WmHarness.h"
#include "Sorvan/Win32/Eligibility.h"

namespace Sorvan::Testing {

using V = std::vector<WindowHandle>;
using Lines = std::vector<std::string>;

inline Protocol::CommandReply Ok(std::string message) { return Protocol::CommandReply::Success(std::move(message)); }
inline Protocol::CommandReply Err(std::string error) { return Protocol::CommandReply::Failure(std::move(error)); }

// Opens one window per title (exe "<title>.exe") so that adoption, which
// follows the Z order from the top, tiles them in the order given.
inline std::vector<WindowHandle> OpenInLayoutOrder(MemoryDesktop& desktop, const std::vector<std::string>& titles) {
    std::vector<WindowHandle> handles(titles.size());
    for (std::size_t i = titles.size(); i-- > 0;) handles[i] = desktop.OpenWindow(titles[i] + ".exe", titles[i]);
    return handles;
}

// The cells of the binary split of a 1920x1040 work area with gap 8.
inline const std::vector<RectI> BspCellsOfThree = {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}};
inline const RectI WholeInnerArea{8, 8, 1904, 1024};

inline Config::RulePtr FloatRuleForExe(const std::string& exe) {
    return std::make_shared<Config::WindowRule>(Config::RuleMatch::Exe, Config::RuleStrategy::Equals, exe,
                                                Config::RuleAction::Float);
}

inline Config::RulePtr IgnoreRuleForTitle(const std::string& title) {
    return std::make_shared<Config::WindowRule>(Config::RuleMatch::Title, Config::RuleStrategy::Equals, title,
                                                Config::RuleAction::Ignore);
}

// A 600x500 window ("<title>.exe", "<title>") on the second display that
// WmHarness::AddSecondMonitor adds.
inline WindowHandle OpenOnSecond(MemoryDesktop& desktop, const std::string& title) {
    WindowSpec spec;
    spec.Exe = title + ".exe";
    spec.Title = title;
    spec.Rect = RectI{2000, 100, 600, 500};
    return desktop.Open(spec);
}

// The handle a log line names right after `prefix`, as "0x" and eight digits.
inline WindowHandle HandleInLine(const std::string& line, const std::string& prefix) {
    return static_cast<WindowHandle>(std::stoll(line.substr(prefix.size() + 2, 8), nullptr, 16));
}

// Runs `check`(window, shown, where) for every managed window, shown meaning
// on its monitor's visible workspace and not hidden by a monocle; the first
// non-empty answer, or empty.
template <class Check>
std::string FirstOfManaged(const WindowManager& wm, Check&& check) {
    for (std::size_t m = 0; m < wm.Monitors().size(); ++m) {
        const MonitorCtx& mon = wm.Monitors()[m];
        for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
            const Workspace& ws = mon.Workspaces[k];
            const std::string where = "monitor " + std::to_string(m) + " workspace " + std::to_string(k + 1);
            for (const auto* list : {&ws.Tiled, &ws.Floating}) {
                for (const ManagedWindow& mw : *list) {
                    const bool shown = static_cast<std::int32_t>(k) == mon.ActiveIndex && !ws.HiddenByMonocle(mw.Hwnd);
                    if (std::string v = check(mw.Hwnd, shown, where); !v.empty()) return v;
                }
            }
        }
    }
    return {};
}

// Once every program has caught up with what the daemon asked: the first
// sign, described, that a window was let go or floated for a reading older
// than an ask; empty when none. `acted`: the windows their program or user
// hid, minimized or closed at some point; `everManaged`: every window the
// daemon managed at some point.
inline std::string LostToAStaleReading(WmHarness& t, const std::set<WindowHandle>& acted,
                                       const std::set<WindowHandle>& everManaged) {
    const WindowManager& wm = t.wm();
    if (!wm.AllSettled()) return "asks still outstanding once every program pumps";
    if (!wm.PendingShows().empty()) return "shows still pending once every program pumps";
    for (const std::string& line : t.log.StartingWith("unmanage ")) {
        if (!acted.count(HandleInLine(line, "unmanage "))) return line + ": nobody hid, minimized or closed it";
    }
    for (const std::string& line : t.log.StartingWith("float ")) {
        const WindowHandle h = HandleInLine(line, "float ");
        // A window of no minimum size fits any cell but one of a negative
        // size, which a crowded layout can give.
        const ManagedWindow* mw = wm.FindManaged(h);
        if (line.find("minimum size exceeds its cell") != std::string::npos && t.desktop.Window(h).MinWidth == 0 &&
            mw && mw->Applied.W >= 0 && mw->Applied.H >= 0)
            return line + ": it fits its cell";
    }
    // (A resync lets go of a window no longer fit to manage, one tiled into
    // a cell too small for that, say.)
    for (WindowHandle h : everManaged) {
        if (!t.desktop.Window(h).Exists || acted.count(h) || wm.FindManaged(h)) continue;
        if (!Win32::Eligibility::SkipReason(t.desktop.Capture(h), true)) return WmHarness::Hex(h) + " was let go";
    }
    return {};
}

// The two message orders (see MemoryDesktop.h), for suites that run in both.
inline std::string OrderName(const ::testing::TestParamInfo<MessageOrder>& info) {
    return info.param == MessageOrder::Wine ? "Wine" : "Windows";
}
#define SORVAN_IN_BOTH_ORDERS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Orders, Suite, ::testing::Values(MessageOrder::Wine, MessageOrder::Windows), OrderName)

// What the command fixtures share: a harness, a subscriber attached once the
// daemon is up, and the steps their scenarios are written in.
struct WmFixture : ::testing::Test {
    WmHarness t;
    std::shared_ptr<MemorySubscriber> sub;

    // After t.Boot(): every program carries out what the start asked of it
    // (the daemon sends no newer placement or hide while one is on its way),
    // `sub` is attached, and the log and the desktop's records are
    // forgotten, so that a test sees only what it causes.
    void SubscribeAndClear() {
        t.desktop.Pump();
        sub = t.Subscribe();
        t.log.Clear();
        t.desktop.ClearRecords();
    }
    // The same, but a tick first greets the subscriber with "ready", which is
    // taken away with the rest.
    void SubscribeGreetedAndClear() {
        t.desktop.Pump();
        sub = t.Subscribe();
        t.Tick();
        Events();
        t.log.Clear();
        t.desktop.ClearRecords();
    }
    // The user brings `h` to the front.
    void Focus(WindowHandle h) {
        t.desktop.SetForeground(h);
        t.Event(Ev::Foreground, h);
    }
    Lines Events() { return t.EventsOf(sub); }
    bool Cloaked(WindowHandle h) { return t.desktop.Window(h).Cloaked; }
    WindowHandle OpenOnSecond(const std::string& title) { return Testing::OpenOnSecond(t.desktop, title); }
};

}  // namespace Sorvan::Testing
