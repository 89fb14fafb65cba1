// Random sequences of desktop changes, events and commands, with the model's
// invariants checked after every step: no window is ever lost, whatever order
// things happen in. Programs carry out what is asked of them late, each step
// with a delay of its own (at once now and then), and each step in Wine's
// order or in Windows' (where a probe is answered ahead of what was posted
// to the thread). Once every program has
// caught up, the model and the desktop agree and no window was dropped or
// floated for a reading that predated an ask. Each run ends with "stop" and
// the loop's final clean-up, after which every live window must be visible
// again and the recovery file gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

struct RunSettings {
    std::uint32_t Seed = 1;
    int Steps = 300;
    CloakMode Cloaking = CloakMode::Service;
    bool HideTaskbar = false;
    bool Freezes = false;  // programs hang and recover now and then
};

class RandomRun {
public:
    explicit RandomRun(RunSettings settings) : settings_(settings), rng_(settings.Seed) {
        t.desktop.Cloaking = settings.Cloaking;
        t.config.HideTaskbar = settings.HideTaskbar;
        t.desktop.ConfigOnDisk = t.config;  // "reload" reads the same
    }

    WmHarness t;
    std::size_t MostHidden = 0;  // the largest hidden set seen: the run did hide windows
    int TwoMonitorSteps = 0;
    int FrozenSteps = 0;          // steps that ended with a hung program
    std::size_t MostPending = 0;  // the most shows seen waiting for a hung program

    // Runs the steps; stops at the first broken invariant, reported with the
    // steps that led there.
    void Play() {
        for (int i = 0; i < 3; ++i) OpenWindow(false);
        t.desktop.SetForeground(windows_.front());
        t.Boot();
        Trace("boot with 3 windows");
        if (!Check()) return;
        for (int step = 0; step < settings_.Steps; ++step) {
            Step();
            if (!Check()) return;
        }
        if (!SettleAndCheck()) return;
        EndRun();
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Coin() { return Pick(2) == 0; }

    void Trace(std::string line) { history_.push_back(std::move(line)); }
    std::string History() const {
        std::ostringstream out;
        out << "seed " << settings_.Seed << ", steps so far:\n";
        for (const std::string& line : history_) out << "  " << line << "\n";
        return out.str();
    }

    std::vector<WindowHandle> Live() const {
        std::vector<WindowHandle> out;
        for (WindowHandle h : windows_)
            if (t.desktop.Window(h).Exists) out.push_back(h);
        return out;
    }
    bool AnyLive(WindowHandle& out) {
        const std::vector<WindowHandle> live = Live();
        if (live.empty()) return false;
        out = live[static_cast<std::size_t>(Pick(static_cast<int>(live.size())))];
        return true;
    }

    void OpenWindow(bool withEvent) {
        WindowSpec spec;
        const int n = static_cast<int>(windows_.size());
        spec.Exe = std::string(1, static_cast<char>('a' + n % 5)) + ".exe";
        spec.Title = "w" + std::to_string(n);
        spec.Rect = (second_ != 0 && Coin()) ? RectI{2000 + Pick(400), 100, 600, 500}
                                             : RectI{100 + Pick(600), 100, 800, 600};
        const WindowHandle h = t.desktop.Open(spec);
        windows_.push_back(h);
        if (withEvent) t.Event(Ev::Show, h);
        Trace("open " + WmHarness::Hex(h) + (withEvent ? " +show event" : " (no event)"));
    }

    void Step() {
        static constexpr Tick Delays[] = {0, 0, 16, 40, 120, 300, 700};
        t.desktop.AskDelay = Delays[Pick(7)];
        t.desktop.Order = Coin() ? MessageOrder::Wine : MessageOrder::Windows;
        if (settings_.Freezes && Pick(8) == 0) {
            FreezeStep();
            return;
        }
        WindowHandle h = 0;
        const bool event = Pick(4) != 0;
        switch (Pick(15)) {
            case 0:
            case 12:
                OpenWindow(event);
                break;
            case 1:
                if (!AnyLive(h)) break;
                t.desktop.Close(h);
                userHidden_.erase(h);
                userActed_.insert(h);
                if (event) t.Event(Ev::Destroy, h);
                Trace("close " + WmHarness::Hex(h) + (event ? " +destroy event" : " (no event)"));
                break;
            case 2:
                // The user hides a window of theirs; one the daemon holds
                // hidden is the daemon's to show again.
                if (!AnyLive(h) || t.wm().IsHiddenByUs(h) || !t.desktop.Window(h).Visible || Frozen(h)) break;
                t.desktop.Hide(h);
                userHidden_.insert(h);
                userActed_.insert(h);
                if (event) t.Event(Ev::Hide, h);
                Trace("user hides " + WmHarness::Hex(h) + (event ? " +hide event" : " (no event)"));
                break;
            case 3: {
                std::vector<WindowHandle> hidden;
                for (WindowHandle u : userHidden_)
                    if (!t.wm().IsHiddenByUs(u) && !Frozen(u)) hidden.push_back(u);
                if (hidden.empty()) break;
                h = hidden[static_cast<std::size_t>(Pick(static_cast<int>(hidden.size())))];
                t.desktop.Show(h);
                userHidden_.erase(h);
                if (event) t.Event(Ev::Show, h);
                Trace("user shows " + WmHarness::Hex(h) + (event ? " +show event" : " (no event)"));
                break;
            }
            case 4: {
                // The user brings up a window they can see.
                std::vector<WindowHandle> seen;
                for (WindowHandle v : Live())
                    if (!HiddenOnDesktop(v) && !Frozen(v)) seen.push_back(v);
                if (seen.empty()) break;
                h = seen[static_cast<std::size_t>(Pick(static_cast<int>(seen.size())))];
                t.desktop.SetForeground(h);
                t.Event(Ev::Foreground, h);
                Trace("foreground " + WmHarness::Hex(h));
                break;
            }
            case 5:
            case 6:
            case 7:
                Command();
                break;
            case 8:
                Monitors();
                break;
            case 9:
            case 10: {
                static constexpr Tick Advances[] = {16, 100, 250, 300, 500, 1600, 3100};
                const Tick ms = Advances[Pick(7)];
                t.TickAfter(ms);
                Trace("advance " + std::to_string(ms) + " ms, tick");
                break;
            }
            case 13:
            case 14:
                Sequence();
                break;
            case 11: {
                if (!AnyLive(h)) break;
                static constexpr std::int32_t Failures[] = {0, 1, 2, -1};
                const std::int32_t f = Failures[Pick(4)];
                t.desktop.Window(h).ShowFailures = f;
                Trace("show failures of " + WmHarness::Hex(h) + " = " + std::to_string(f));
                break;
            }
        }
    }

    bool Frozen(WindowHandle h) const { return t.desktop.IsFrozen(h); }
    // Its program has not carried out everything asked of it yet, or the
    // daemon has not seen it do so (and so holds back what is to follow).
    bool Lagging(WindowHandle h) {
        return Frozen(h) || t.desktop.Queued(h) > 0 || !t.wm().Settled(h, WindowManager::Reading::Shown);
    }

    // A program hangs or recovers. On the thaw it carries out what was asked
    // meanwhile, and Windows announces the shows and hides that come of it.
    void FreezeStep() {
        std::vector<WindowHandle> frozen, running;
        for (WindowHandle h : Live()) (Frozen(h) ? frozen : running).push_back(h);
        switch (Pick(3)) {
            case 0: {
                if (running.empty()) break;
                const WindowHandle h = running[static_cast<std::size_t>(Pick(static_cast<int>(running.size())))];
                t.desktop.Freeze(h);
                Trace("freeze " + WmHarness::Hex(h));
                break;
            }
            case 1: {
                if (frozen.empty()) break;
                const WindowHandle h = frozen[static_cast<std::size_t>(Pick(static_cast<int>(frozen.size())))];
                ThawAnnounced(h);
                break;
            }
            case 2: {
                // A hang in the middle of a workspace switch: before the
                // switch's first or second hide or show.
                if (running.empty()) break;
                const WindowHandle h = running[static_cast<std::size_t>(Pick(static_cast<int>(running.size())))];
                const int at = 1 + Pick(2);
                int calls = 0;
                t.desktop.OnCall = [&](std::string_view call) {
                    if (call == "SetCloak" && ++calls == at) t.desktop.Freeze(h);
                };
                Trace("freeze " + WmHarness::Hex(h) + " at hide or show " + std::to_string(at) + " of:");
                Run("workspace", std::to_string(1 + Pick(9)));
                t.desktop.OnCall = nullptr;
                break;
            }
        }
    }
    void ThawAnnounced(WindowHandle h) {
        const bool wasVisible = t.desktop.Window(h).Visible;
        t.desktop.Thaw(h);
        const bool visible = t.desktop.Window(h).Visible;
        Trace("thaw " + WmHarness::Hex(h) + (visible == wasVisible ? "" : visible ? " +show event" : " +hide event"));
        if (visible != wasVisible) t.Event(visible ? Ev::Show : Ev::Hide, h);
    }

    void Command() {
        static const char* const Directions[] = {"left", "right", "up", "down"};
        std::string cmd;
        std::optional<std::string> arg;
        switch (Pick(10)) {
            case 0:
                cmd = "focus";
                arg = Directions[Pick(4)];
                break;
            case 1:
                cmd = "move";
                arg = Directions[Pick(4)];
                break;
            case 2:
            case 3:
                cmd = "workspace";
                arg = std::to_string(1 + Pick(9));
                break;
            case 4:
                cmd = "send";
                arg = std::to_string(1 + Pick(9));
                break;
            case 5:
                cmd = "monocle";
                break;
            case 6:
                cmd = "float";
                break;
            case 7:
                cmd = "layout";
                arg = Coin() ? "bsp" : "columns";
                break;
            case 8:
                cmd = "retile";
                break;
            case 9:
                cmd = Pick(4) == 0 ? "pause" : Coin() ? "resume" : "reload";
                break;
        }
        const Protocol::CommandReply reply = t.Command(cmd, arg);
        Trace(cmd + (arg ? " " + *arg : "") + " -> " + (reply.Ok ? "ok" : "error") +
              (reply.Message ? " " + *reply.Message : "") + (reply.Error ? " " + *reply.Error : ""));
    }

    // Ordinary sequences of a user around a monocle, and the desktop changes
    // that meet one.
    void Sequence() {
        static const char* const Directions[] = {"left", "right", "up", "down"};
        switch (Pick(6)) {
            case 0:
                Run("monocle");
                Run(Coin() ? "focus" : "move", Directions[Pick(4)]);
                break;
            case 1: {
                // A hidden tile floated: a tile comes to the front before its
                // focus event is read, the monocle takes it while the focus
                // index names another, and with the desktop in front "float"
                // takes that hidden one.
                const Workspace& ws = FocusedWorkspace();
                for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
                    const WindowHandle h = ws.Tiled[i].Hwnd;
                    if (static_cast<std::int32_t>(i) == ws.FocusIndex || HiddenOnDesktop(h)) continue;
                    t.desktop.SetForeground(h);
                    Trace("foreground " + WmHarness::Hex(h) + " (no event)");
                    break;
                }
                Run("monocle");
                t.desktop.SetForeground(0);
                Trace("foreground to the desktop");
                Run("float");
                Run("monocle");
                break;
            }
            case 2: {
                // A window too wide for its cell, monocled away before its fit check.
                WindowSpec spec;
                spec.Exe = "wide.exe";
                spec.Title = "w" + std::to_string(windows_.size());
                const WindowHandle h = t.desktop.Open(spec);
                t.desktop.Window(h).MinWidth = 1300;
                windows_.push_back(h);
                t.Event(Ev::Show, h);
                Trace("open too wide " + WmHarness::Hex(h) + " +show event");
                Run("monocle");
                t.TickAfter(250);
                Trace("advance 250 ms, tick");
                break;
            }
            case 3: {
                // A floating window tiled again under a monocle.
                Run("float");
                Run("monocle");
                const Workspace& ws = FocusedWorkspace();
                if (ws.Floating.empty()) break;
                const WindowHandle h = ws.Floating.back().Hwnd;
                if (HiddenOnDesktop(h)) break;
                t.desktop.SetForeground(h);
                t.Event(Ev::Foreground, h);
                Trace("foreground " + WmHarness::Hex(h));
                Run("float");
                break;
            }
            case 4: {
                // The taskbar moves: a work-area change, or only a device notice.
                if (Coin()) {
                    workAreaShrunk_ = !workAreaShrunk_;
                    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080},
                                            workAreaShrunk_ ? RectI{0, 0, 1920, 1000} : RectI{0, 0, 1920, 1040});
                }
                t.DisplayChange();
                t.TickAfter(500);
                Trace("work area " + std::string(workAreaShrunk_ ? "shrunk" : "restored") + " +display change, tick");
                break;
            }
            case 5:
                Run(Coin() ? "reload" : "resume");
                break;
        }
    }

    void Run(const std::string& cmd, std::optional<std::string> arg = std::nullopt) {
        const Protocol::CommandReply reply = t.Command(cmd, arg);
        Trace(cmd + (arg ? " " + *arg : "") + " -> " + (reply.Ok ? "ok" : "error") +
              (reply.Message ? " " + *reply.Message : "") + (reply.Error ? " " + *reply.Error : ""));
    }

    void Monitors() {
        if (second_ == 0) {
            // Now and then a second display that repeats the first one's
            // device name, which must still be told apart.
            const bool sameName = Pick(3) == 0;
            second_ = sameName ? t.desktop.AddMonitor(std::string(WmHarness::PrimaryDevice), WmHarness::SecondBounds,
                                                      WmHarness::SecondWorkArea, false)
                               : t.AddSecondMonitor();
            Trace(std::string("second display added") + (sameName ? " (same device name)" : "") +
                  " +display change");
        } else {
            t.desktop.RemoveMonitor(second_);
            second_ = 0;
            Trace("second display removed +display change");
        }
        t.DisplayChange();
    }

    const Workspace& FocusedWorkspace() {
        return t.wm().Monitors().at(static_cast<std::size_t>(t.wm().FocusedMonitor())).ActiveWs();
    }

    bool HiddenOnDesktop(WindowHandle h) const {
        const FakeWindow& w = t.desktop.Window(h);
        return w.Cloaked || !w.Visible;
    }

    // The daemon's latest try to show the window was refused: it stays
    // hidden, in the hidden set, until a later try.
    bool ShowRefused(WindowHandle h) const {
        const auto it = lastCall_.find(h);
        return it != lastCall_.end() && !it->second.Cloak && !it->second.Result;
    }
    void RecordCloakCalls() {
        const auto& calls = t.desktop.CloakCalls;
        for (; cloakSeen_ < calls.size(); ++cloakSeen_) lastCall_[calls[cloakSeen_].Hwnd] = calls[cloakSeen_];
    }

    bool Fail(const std::string& what) {
        const std::vector<std::string> lines = t.log.Lines();
        std::ostringstream tail;
        for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            tail << "  | " << lines[i] << "\n";
        ADD_FAILURE() << what << "\n" << History() << "the daemon's last lines:\n" << tail.str();
        return false;
    }

    bool Check() {
        WindowManager& wm = t.wm();
        std::map<WindowHandle, int> seen;
        std::size_t listed = 0;
        const auto& monitors = wm.Monitors();
        if (monitors.empty()) return Fail("no monitors");
        if (wm.FocusedMonitor() < 0 || wm.FocusedMonitor() >= static_cast<std::int32_t>(monitors.size()))
            return Fail("focused monitor " + std::to_string(wm.FocusedMonitor()) + " out of range");
        for (std::size_t m = 0; m < monitors.size(); ++m) {
            const MonitorCtx& mon = monitors[m];
            if (mon.ActiveIndex < 0 || mon.ActiveIndex >= static_cast<std::int32_t>(MonitorCtx::WorkspaceCount))
                return Fail("active workspace out of range on monitor " + std::to_string(m));
            for (std::size_t w = 0; w < MonitorCtx::WorkspaceCount; ++w) {
                const Workspace& ws = mon.Workspaces[w];
                const std::string where = "monitor " + std::to_string(m) + " workspace " + std::to_string(w + 1);
                const auto tiled = static_cast<std::int32_t>(ws.Tiled.size());
                if (tiled == 0 ? ws.FocusIndex != 0 : (ws.FocusIndex < 0 || ws.FocusIndex >= tiled))
                    return Fail("focus index " + std::to_string(ws.FocusIndex) + " with " + std::to_string(tiled) +
                                " tiled on " + where);
                for (const auto* list : {&ws.Tiled, &ws.Floating}) {
                    for (const ManagedWindow& mw : *list) {
                        ++listed;
                        const std::string name = WmHarness::Hex(mw.Hwnd);
                        if (++seen[mw.Hwnd] > 1) return Fail(name + " is listed more than once");
                        const std::optional<WindowLocation> at = wm.LocationOf(mw.Hwnd);
                        const WindowLocation expected{static_cast<std::int32_t>(m), static_cast<std::int32_t>(w)};
                        if (!at || !(*at == expected))
                            return Fail(name + " is listed on " + where + " but the index disagrees");
                        if (wm.FindManaged(mw.Hwnd) != &mw) return Fail(name + ": FindManaged disagrees");
                        const bool inactive = static_cast<std::int32_t>(w) != mon.ActiveIndex;
                        // A slow program's window shows what was asked once it has caught up.
                        if (inactive && !wm.Paused() && t.desktop.Window(mw.Hwnd).Exists && !Lagging(mw.Hwnd) &&
                            !HiddenOnDesktop(mw.Hwnd))
                            return Fail(name + " on inactive " + where + " is visible");
                    }
                }
            }
        }
        for (const auto& [h, where] : seen) everManaged_.insert(h);
        if (listed != wm.ManagedCount())
            return Fail("lists hold " + std::to_string(listed) + " windows, the index " +
                        std::to_string(wm.ManagedCount()));

        std::vector<WindowHandle> hidden = wm.HiddenByUs();
        // Shows asked of a hung program stay in the recovery file until seen.
        const std::vector<WindowHandle> pending = wm.PendingShows();
        std::vector<WindowHandle> expected = hidden;
        expected.insert(expected.end(), pending.begin(), pending.end());
        std::vector<WindowHandle> stored = t.desktop.RecoveryHandles();
        std::sort(expected.begin(), expected.end());
        std::sort(stored.begin(), stored.end());
        if (expected != stored)
            return Fail("hidden set and pending shows hold " + std::to_string(expected.size()) +
                        ", the recovery file " + std::to_string(stored.size()));

        // A window the daemon hid must never drop out of its sight.
        for (WindowHandle h : Live()) {
            const FakeWindow& w = t.desktop.Window(h);
            const bool daemonHidden = w.Cloaked || (!w.Visible && userHidden_.count(h) == 0);
            const bool showPending = std::find(pending.begin(), pending.end(), h) != pending.end();
            if (daemonHidden && !wm.FindManaged(h) && !wm.IsHiddenByUs(h) && !showPending)
                return Fail(WmHarness::Hex(h) + " is hidden but neither managed nor in the hidden set");
        }
        // What the user sees matches the model: on a shown workspace every
        // managed window is visible but for the tiles its monocle hides.
        RecordCloakCalls();
        if (!wm.Paused()) {
            for (std::size_t m = 0; m < monitors.size(); ++m) {
                const Workspace& ws = monitors[m].ActiveWs();
                for (const auto* list : {&ws.Tiled, &ws.Floating}) {
                    for (const ManagedWindow& mw : *list) {
                        const WindowHandle h = mw.Hwnd;
                        if (!t.desktop.Window(h).Exists || userHidden_.count(h) || Lagging(h)) continue;
                        const std::string name = WmHarness::Hex(h) + " on monitor " + std::to_string(m);
                        if (ws.HiddenByMonocle(h)) {
                            if (!HiddenOnDesktop(h)) return Fail(name + " is visible beside the monocled window");
                        } else if (HiddenOnDesktop(h) && !ShowRefused(h)) {
                            return Fail(name + " is hidden on its shown workspace");
                        }
                    }
                }
            }
        }
        // Keystrokes never go to a window the daemon hides.
        // (A slow window keeps the foreground until it acts on its hide.)
        if (const WindowHandle fg = t.desktop.Foreground(); fg != 0 && wm.IsHiddenByUs(fg) && !Lagging(fg)) {
            const std::optional<WindowLocation> at = wm.LocationOf(fg);
            return Fail("the foreground window " + WmHarness::Hex(fg) + " is one the daemon hides" +
                        (at ? " (monitor " + std::to_string(at->Monitor) + " workspace " +
                                  std::to_string(at->Workspace + 1) + ")"
                            : " (not managed)"));
        }

        MostHidden = std::max(MostHidden, hidden.size());
        MostPending = std::max(MostPending, pending.size());
        const std::vector<WindowHandle> live = Live();
        if (std::any_of(live.begin(), live.end(), [&](WindowHandle h) { return Frozen(h); })) ++FrozenSteps;
        if (monitors.size() > 1) ++TwoMonitorSteps;
        return true;
    }

    // Every program pumps and catches up, and the daemon has seen that for a
    // few ticks. Then every window is managed where the model says, visible
    // or hidden as it says, in the recovery file exactly when held hidden;
    // and no window was dropped or floated for a reading older than an ask.
    bool SettleAndCheck() {
        for (WindowHandle h : Live())
            if (Frozen(h)) ThawAnnounced(h);
        t.desktop.AskDelay = 0;
        t.desktop.Pump();
        if (t.wm().Paused()) Run("resume");
        Trace("every program catches up");
        for (int i = 0; i < 20 && !(t.wm().AllSettled() && t.desktop.QueuedTotal() == 0); ++i) {
            t.desktop.Pump();
            t.TickAfter(250);
        }
        // Re-hides come 900 ms after a window was seen shown; the reaper at every tick.
        for (int i = 0; i < 6; ++i) t.TickAfter(250);
        t.desktop.Pump();
        t.Tick();
        if (!Check()) return false;
        WindowManager& wm = t.wm();
        RecordCloakCalls();
        const std::string v = FirstOfManaged(wm, [&](WindowHandle h, bool shown, const std::string& where) {
            if (!t.desktop.Window(h).Exists) return std::string();
            const std::string name = WmHarness::Hex(h) + " on " + where;
            if (shown && HiddenOnDesktop(h) && !ShowRefused(h) && userHidden_.count(h) == 0)
                return name + " is hidden, yet its workspace is shown";
            if (!shown && !HiddenOnDesktop(h)) return name + " is visible, yet held hidden";
            if (shown != !wm.IsHiddenByUs(h) && !ShowRefused(h)) return name + ": the hidden set disagrees with the model";
            return std::string();
        });
        if (!v.empty()) return Fail(v);
        if (std::string v = LostToAStaleReading(t, userActed_, everManaged_); !v.empty()) return Fail(v);
        return true;
    }


    // As the loop ends: "stop", then the final clean-up's steps (show every
    // hidden window, clear the border, give the taskbars back).
    void EndRun() {
        for (WindowHandle h : windows_) t.desktop.Window(h).ShowFailures = 0;
        ASSERT_EQ(t.Command("stop"), Ok("stopping"));
        ASSERT_TRUE(t.wm().Stopping());
        t.wm().UncloakAll();
        t.wm().ClearBorder();
        t.wm().ApplyTaskbarPolicy(false);
        // Hung programs recover while the daemon waits for their shows.
        for (WindowHandle h : Live())
            if (Frozen(h)) t.desktop.ThawAfter(h, 1000 + 250 * Pick(8));
        t.wm().AwaitPendingShows(WindowManager::ShowWaitMs);
        EXPECT_TRUE(t.wm().PendingShows().empty()) << History();
        for (WindowHandle h : Live()) {
            const FakeWindow& w = t.desktop.Window(h);
            EXPECT_FALSE(w.Cloaked) << WmHarness::Hex(h) << " stayed hidden\n" << History();
            if (userHidden_.count(h) == 0) {
                EXPECT_TRUE(w.Visible) << WmHarness::Hex(h) << " stayed invisible\n" << History();
            }
        }
        EXPECT_TRUE(t.wm().HiddenByUs().empty());
        EXPECT_FALSE(t.desktop.RecoveryFile.has_value()) << History();
        EXPECT_EQ(t.wm().BorderHwnd(), 0);
        t.desktop.Pump();
        EXPECT_TRUE(t.desktop.PrimaryTaskbar->Visible);
    }

    RunSettings settings_;
    std::mt19937 rng_;
    std::vector<WindowHandle> windows_;
    std::set<WindowHandle> userHidden_;
    std::set<WindowHandle> userActed_;    // hidden or closed by its user at some point
    std::set<WindowHandle> everManaged_;
    MonitorHandle second_ = 0;
    bool workAreaShrunk_ = false;
    std::vector<std::string> history_;
    std::size_t cloakSeen_ = 0;
    std::map<WindowHandle, CloakCall> lastCall_;  // the daemon's latest hide or show of each window
};

void PlayAll(std::initializer_list<RunSettings> runs) {
    for (const RunSettings& settings : runs) {
        SCOPED_TRACE("seed " + std::to_string(settings.Seed));
        RandomRun run(settings);
        run.Play();
        if (::testing::Test::HasFailure()) return;
        // A run that never hid anything or never saw two displays checked little.
        EXPECT_GT(run.MostHidden, 0u);
        EXPECT_GT(run.TwoMonitorSteps, 0);
        // Nor one with freezes that never met a hung program's pending show.
        if (settings.Freezes) {
            EXPECT_GT(run.FrozenSteps, 0);
            if (settings.Cloaking == CloakMode::ShowWindow) {
                EXPECT_GT(run.MostPending, 0u);
            }
        }
    }
}

TEST(RandomRuns, OnTheCloakServiceEveryWindowStaysAccountedFor) {
    PlayAll({{1, 400, CloakMode::Service, false},
             {2, 400, CloakMode::Service, true},
             {3, 400, CloakMode::Service, false},
             {4, 400, CloakMode::Service, true}});
}

TEST(RandomRuns, WithHungProgramsEveryWindowStaysAccountedFor) {
    PlayAll({{21, 400, CloakMode::ShowWindow, false, true},
             {22, 400, CloakMode::ShowWindow, true, true},
             {23, 400, CloakMode::ShowWindow, false, true},
             {24, 400, CloakMode::Service, false, true}});
}

TEST(RandomRuns, OnTheShowWindowFallbackEveryWindowStaysAccountedFor) {
    PlayAll({{11, 400, CloakMode::ShowWindow, false},
             {12, 400, CloakMode::ShowWindow, false},
             {13, 400, CloakMode::ShowWindow, true}});
}

}  // namespace
}  // namespace Sorvan::Testing
