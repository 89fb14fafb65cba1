// The recovery file is the only record of the windows the daemon hid: it
// names each of them at every instant, start-up included, until its show is
// seen.
#include <gtest/gtest.h>

#include <set>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

bool StillHidden(const FakeWindow& w) { return w.Exists && (w.Cloaked || !w.Visible); }

CloakRecord RecordOf(MemoryDesktop& d, WindowHandle h) {
    return CloakRecord{h, d.Window(h).Pid, d.Window(h).ClassName};
}

// A window a crashed instance hid: cloaked by the shell's service, or hidden
// by the ShowWindow fallback.
WindowHandle OpenLeftHidden(MemoryDesktop& d, const std::string& exe) {
    WindowSpec spec;
    spec.Exe = exe;
    spec.Title = exe;
    if (d.Cloaking == CloakMode::Service) {
        spec.Cloaked = true;
    } else {
        spec.Visible = false;
    }
    return d.Open(spec);
}

// ---- a kill during the start-up restore ----

// What a kill -9 of the daemon leaves: from the chosen call on, every call the
// daemon makes of the desktop ends the daemon before it has any effect.
struct Killed {};

TEST(StartupKill, AKillBetweenAnyTwoCallsOfTheRestoreLosesNoWindow) {
    for (CloakMode mode : {CloakMode::Service, CloakMode::ShowWindow}) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(mode == CloakMode::Service ? "service" : "fallback") + ", killed at call " +
                         std::to_string(killAt));
            WmHarness t;
            t.desktop.Cloaking = mode;
            const WindowHandle visible = t.desktop.OpenWindow("front.exe", "front");
            const V hidden{OpenLeftHidden(t.desktop, "a.exe"), OpenLeftHidden(t.desktop, "b.exe"),
                           OpenLeftHidden(t.desktop, "c.exe")};
            // The program of the last one hangs: a show asked of it happens late.
            t.desktop.Freeze(hidden[2]);
            t.desktop.RecoveryFile = std::vector<CloakRecord>{RecordOf(t.desktop, hidden[0]),
                                                              CloakRecord{0x0BADF00D, std::nullopt, std::nullopt},
                                                              RecordOf(t.desktop, hidden[1]),
                                                              RecordOf(t.desktop, hidden[2])};
            t.desktop.SetForeground(visible);

            int calls = 0;
            t.desktop.OnCall = [&](std::string_view) {
                if (++calls >= killAt) throw Killed{};
            };
            bool killed = false;
            try {
                t.Boot();
            } catch (const Killed&) {
                killed = true;
            }
            t.desktop.OnCall = nullptr;

            // The instant of the kill: every window still hidden is named.
            const V stored = t.desktop.RecoveryHandles();
            const std::set<WindowHandle> named(stored.begin(), stored.end());
            for (WindowHandle h : hidden) {
                if (StillHidden(t.desktop.Window(h))) {
                    EXPECT_TRUE(named.count(h)) << WmHarness::Hex(h) << " is hidden and not in the recovery file";
                }
            }

            // The hung program pumps again, and the next start shows the rest.
            t.desktop.Thaw(hidden[2]);
            WindowManager next(std::string(WmHarness::Version), false, false, t.config, t.hub, t.desktop.Platform());
            next.Bootstrap();
            for (WindowHandle h : hidden) EXPECT_FALSE(StillHidden(t.desktop.Window(h))) << WmHarness::Hex(h) << " lost";
            if (::testing::Test::HasFailure() || !killed) break;
        }
    }
}

}  // namespace
}  // namespace Sorvan::Testing
