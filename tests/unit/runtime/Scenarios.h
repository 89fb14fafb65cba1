#pragma once
// Small building blocks the runtime tests share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RuntimePrinters.h"
#include "support/WmHarness.h"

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

// What the command fixtures share: a harness, a subscriber attached once the
// daemon is up, and the steps their scenarios are written in.
struct WmFixture : ::testing::Test {
    WmHarness t;
    std::shared_ptr<MemorySubscriber> sub;

    // After t.Boot(): attaches `sub`, then forgets the log and the desktop's
    // records so that a test sees only what it causes.
    void SubscribeAndClear() {
        sub = t.Subscribe();
        t.log.Clear();
        t.desktop.ClearRecords();
    }
    // The same, but a tick first greets the subscriber with "ready", which is
    // taken away with the rest.
    void SubscribeGreetedAndClear() {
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
