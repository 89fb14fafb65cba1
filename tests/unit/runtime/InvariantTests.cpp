// Random exploration of the window manager with fixed seeds: windows come,
// go, hide and take the focus, with and without their events, commands and
// display changes arrive in any order, showing a window fails now and then,
// and programs carry out what is asked of them late, each step with a delay
// of its own and in Wine's message order or Windows'. After every step the
// model must hold together and no window
// the daemon hid may be forgotten; once every program has caught up, the
// desktop shows what the model says and no window was let go or floated for
// a reading older than an ask; after "stop" and the loop's clean-up every
// live window it ever hid is visible again and the recovery file is gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Scenarios.h"

namespace Sorvan::Testing {
namespace {

using Runtime::Inbox;
using Runtime::ReplySlot;
using Runtime::WmMessage;

constexpr std::uint32_t DirectionCount = 4;
const char* const Directions[DirectionCount] = {"left", "right", "up", "down"};

// The loop on its own thread, as in the daemon, driven one message at a time:
// every message is followed by a command whose answer says the loop is idle
// again, so the test may read the model and change the desktop in between.
class Explorer {
public:
    Explorer(std::uint32_t seed, CloakMode mode) : rng_(seed) {
        t.desktop.Cloaking = mode;
        t.desktop.ConfigOnDisk = t.config;
    }
    ~Explorer() {
        stop_.request_stop();
        if (loop_.joinable()) loop_.join();
    }

    WmHarness t;

    void Start(int windows) {
        for (int i = 0; i < windows; ++i) OpenRandom(false);
        WindowManager& wm = t.Create();
        loop_ = std::jthread([this, &wm] {
            try {
                wm.Run(inbox_, stop_.get_token());
            } catch (const std::exception& e) {
                runFailure_ = e.what();
            }
        });
        Command("version", std::nullopt);  // answered once the bootstrap is done
        Note("boot");
    }

    // One random step; its description joins the trail.
    void Step() {
        static constexpr Sorvan::Tick Delays[] = {0, 0, 16, 40, 120, 300, 700};
        t.desktop.AskDelay = Delays[Pick(7)];
        t.desktop.Order = Pick(2) == 0 ? MessageOrder::Wine : MessageOrder::Windows;
        const std::uint32_t roll = Pick(100);
        if (roll < 10) {
            OpenRandom(Pick(10) < 7);
        } else if (roll < 16) {
            WithLive([&](WindowHandle h) {
                t.desktop.Close(h);
                programActed_.insert(h);
                const bool ev = Pick(10) < 6;
                if (ev) Event(Ev::Destroy, h);
                Note("close " + Hex(h) + (ev ? " +event" : ""));
            });
        } else if (roll < 21) {
            WithLive([&](WindowHandle h) {
                const WindowHandle before = t.desktop.Foreground();
                t.desktop.Hide(h);
                programActed_.insert(h);
                const bool ev = Pick(10) < 6;
                if (ev) Event(Ev::Hide, h);
                Note("hide " + Hex(h) + (ev ? " +event" : ""));
                HandedOver(before);
            });
        } else if (roll < 26) {
            WithLive([&](WindowHandle h) {
                const WindowHandle before = t.desktop.Foreground();
                t.desktop.Minimize(h);
                programActed_.insert(h);
                const bool ev = Pick(10) < 6;
                if (ev) Event(Ev::MinimizeStart, h);
                Note("minimize " + Hex(h) + (ev ? " +event" : ""));
                HandedOver(before);
            });
        } else if (roll < 32) {
            WithLive([&](WindowHandle h) {
                const bool ev = Pick(10) < 6;
                if (t.desktop.Window(h).Minimized) {
                    // The program restores its window, which takes the foreground.
                    t.desktop.Restore(h);
                    tookForeground_ = h;
                    if (ev) Event(Ev::MinimizeEnd, h);
                    Note("restore " + Hex(h) + (ev ? " +event" : ""));
                } else {
                    t.desktop.Show(h);
                    if (ev) Event(Ev::Show, h);
                    Note("show " + Hex(h) + (ev ? " +event" : ""));
                }
            });
        } else if (roll < 40) {
            // The user brings up a window they can see, or now and then a
            // program its own window, seen or not (a chat window on a message).
            WithLive([&](WindowHandle h) {
                const bool program = Pick(4) == 0;
                if (t.desktop.Window(h).Minimized || (!program && !OnScreen(h))) return;
                // One the daemon holds hidden takes it only by its program.
                if (t.wm().IsHiddenByUs(h)) tookForeground_ = h;
                t.desktop.SetForeground(h);
                Announce(h);
                Note((program ? "its program brings forward " : "foreground ") + Hex(h));
            });
        } else if (roll < 43) {
            Drag();
        } else if (roll < 66) {
            RandomCommand();
        } else if (roll < 73) {
            MonocleSequence();
        } else if (roll < 76) {
            ToggleSecondMonitor();
        } else if (roll < 90) {
            const Sorvan::Tick ms = 50 + Pick(3500);
            t.desktop.Advance(ms);
            Post(WmMessage::Tick());
            Note("tick after " + std::to_string(ms) + "ms");
        } else if (roll < 91) {
            Post(WmMessage::PowerResume());
            Note("power resume");
        } else {
            WithLive([&](WindowHandle h) {
                const int failures = 1 + static_cast<int>(Pick(2));
                t.desktop.Window(h).ShowFailures = failures;
                Note("show of " + Hex(h) + " fails " + std::to_string(failures) + "x");
            });
        }
    }

    // The first broken invariant, or empty.
    std::string Violation() {
        RecordCloakCalls();
        const WindowManager& wm = t.wm();
        const auto& monitors = wm.Monitors();
        if (monitors.empty()) return "no monitors";
        if (wm.FocusedMonitor() < 0 || static_cast<std::size_t>(wm.FocusedMonitor()) >= monitors.size())
            return "focused monitor " + std::to_string(wm.FocusedMonitor()) + " out of range";

        std::set<WindowHandle> hidden;
        for (WindowHandle h : wm.HiddenByUs()) hidden.insert(h);

        std::set<WindowHandle> seen;
        for (std::size_t m = 0; m < monitors.size(); ++m) {
            const MonitorCtx& mon = monitors[m];
            if (mon.ActiveIndex < 0 || mon.ActiveIndex > 8) return "active index out of range";
            for (std::size_t k = 0; k < MonitorCtx::WorkspaceCount; ++k) {
                const Workspace& ws = mon.Workspaces[k];
                const std::string where = "monitor " + std::to_string(m) + " ws " + std::to_string(k + 1);
                const auto last = std::max<std::int64_t>(0, static_cast<std::int64_t>(ws.Tiled.size()) - 1);
                if (ws.FocusIndex < 0 || ws.FocusIndex > last)
                    return "focus index " + std::to_string(ws.FocusIndex) + " of " +
                           std::to_string(ws.Tiled.size()) + " tiled on " + where;
                bool monocleFound = ws.MonocleHwnd == 0;
                const auto check = [&](const ManagedWindow& w) -> std::string {
                    if (!seen.insert(w.Hwnd).second) return Hex(w.Hwnd) + " is in two lists";
                    const std::optional<WindowLocation> at = wm.LocationOf(w.Hwnd);
                    const WindowLocation expected{static_cast<std::int32_t>(m), static_cast<std::int32_t>(k)};
                    if (at != expected) return "index disagrees for " + Hex(w.Hwnd) + " on " + where;
                    const bool alive = t.desktop.Window(w.Hwnd).Exists;
                    if (!wm.Paused() && alive && static_cast<std::int32_t>(k) != mon.ActiveIndex &&
                        !hidden.count(w.Hwnd))
                        return Hex(w.Hwnd) + " on inactive " + where + " is not in the hidden set";
                    return {};
                };
                for (const ManagedWindow& w : ws.Tiled) {
                    if (w.Hwnd == ws.MonocleHwnd) monocleFound = true;
                    if (std::string v = check(w); !v.empty()) return v;
                }
                for (const ManagedWindow& w : ws.Floating)
                    if (std::string v = check(w); !v.empty()) return v;
                if (!monocleFound) return "monocle window " + Hex(ws.MonocleHwnd) + " not tiled on " + where;
            }
        }
        everManaged_.insert(seen.begin(), seen.end());
        if (seen.size() != wm.ManagedCount())
            return "index has " + std::to_string(wm.ManagedCount()) + " windows, lists hold " +
                   std::to_string(seen.size());

        // On a shown workspace the daemon holds hidden exactly the tiles a
        // monocle hides (and windows whose show it was refused).
        if (!wm.Paused()) {
            for (std::size_t m = 0; m < monitors.size(); ++m) {
                const Workspace& ws = monitors[m].ActiveWs();
                for (const auto* list : {&ws.Tiled, &ws.Floating}) {
                    for (const ManagedWindow& w : *list) {
                        if (!t.desktop.Window(w.Hwnd).Exists) continue;
                        const bool held = hidden.count(w.Hwnd) != 0;
                        if (ws.HiddenByMonocle(w.Hwnd) && !held)
                            return Hex(w.Hwnd) + " is visible beside the monocled window on monitor " +
                                   std::to_string(m);
                        const auto last = lastCall_.find(w.Hwnd);
                        const bool refused = last != lastCall_.end() && !last->second.Cloak && !last->second.Result;
                        if (!ws.HiddenByMonocle(w.Hwnd) && held && !refused)
                            return Hex(w.Hwnd) + " is held hidden on the shown workspace of monitor " +
                                   std::to_string(m);
                    }
                }
            }
        }
        // Keystrokes never go to a window the daemon hides, unless the
        // program took the foreground for it by itself.
        // A window whose program has not carried out its hide yet keeps the
        // foreground until it does.
        const WindowHandle fg = t.desktop.Foreground();
        if (fg != tookForeground_) tookForeground_ = 0;
        if (fg != told_) told_ = 0;
        const bool lagging = fg != 0 && (t.desktop.Queued(fg) > 0 || !wm.Settled(fg, WindowManager::Reading::Shown));
        if (fg != 0 && fg != tookForeground_ && hidden.count(fg) && !lagging)
            return "the foreground window " + Hex(fg) + " is one the daemon hides";
        // Once told, the daemon shows it or takes the keys from it, unless it
        // cannot show it, or has yet to see the window carry out its asks.
        const auto last = lastCall_.find(fg);
        const bool refused = last != lastCall_.end() && !last->second.Cloak && !last->second.Result;
        const bool settled = fg == 0 || wm.Settled(fg, WindowManager::Reading::Shown);
        if (fg != 0 && fg == told_ && hidden.count(fg) && !refused && !lagging && settled)
            return "told that " + Hex(fg) + " took the foreground, the daemon left it hidden in front";

        // The recovery file holds the hidden set and the shows not yet seen.
        std::set<WindowHandle> expected = hidden;
        for (WindowHandle h : wm.PendingShows()) expected.insert(h);
        std::set<WindowHandle> stored;
        for (WindowHandle h : t.desktop.RecoveryHandles()) stored.insert(h);
        if (stored != expected) return "the recovery file differs from the hidden set and the pending shows";

        const std::vector<WindowHandle> owed = wm.PendingShows();
        for (const auto& [h, call] : lastCall_) {
            if (!t.desktop.Window(h).Exists) continue;
            const bool stillHidden = call.Cloak || !call.Result;
            // A show owed (behind a hide on its way, or refused) keeps it in sight.
            if (std::find(owed.begin(), owed.end(), h) != owed.end()) continue;
            if (stillHidden && !hidden.count(h))
                return Hex(h) + " was hidden by the daemon and is forgotten (" +
                       (wm.LocationOf(h) ? "managed" : "not managed") + ")";
        }
        return {};
    }

    // Every program catches up and the daemon sees it for a few ticks. Then
    // every managed window is visible or hidden as the model says, the
    // recovery file holds exactly the hidden set, and no window was let go
    // or floated for a reading older than an ask. The first unmet promise, or empty.
    std::string SettleAndCheck() {
        t.desktop.AskDelay = 0;
        t.desktop.Pump();
        if (t.wm().Paused()) Note("resume -> " + Command("resume", std::nullopt));
        Note("every program catches up");
        for (int i = 0; i < 30; ++i) {
            t.desktop.Pump();
            t.desktop.Advance(250);
            Post(WmMessage::Tick());
        }
        t.desktop.Pump();
        Post(WmMessage::Tick());
        if (std::string v = Violation(); !v.empty()) return v;
        const std::string v = FirstOfManaged(t.wm(), [&](WindowHandle h, bool shown, const std::string& where) {
            if (!t.desktop.Window(h).Exists) return std::string();
            const std::string name = Hex(h) + " on " + where;
            const auto last = lastCall_.find(h);
            const bool refused = last != lastCall_.end() && !last->second.Cloak && !last->second.Result;
            if (shown && !OnScreen(h) && !refused && programActed_.count(h) == 0)
                return name + " is not on screen, yet its workspace is shown";
            if (!shown && OnScreen(h)) return name + " is on screen, yet held hidden";
            return std::string();
        });
        if (!v.empty()) return v;
        return LostToAStaleReading(t, programActed_, everManaged_);
    }

    // "stop", then the loop's own clean-up; the first unmet promise, or empty.
    std::string StopAndCheck() {
        // A show refused once is retried at once; more refusals would rightly
        // leave a window in the recovery file.
        for (WindowHandle h : opened_) {
            FakeWindow& w = t.desktop.Window(h);
            if (w.ShowFailures > 1) w.ShowFailures = 1;
        }
        Command("stop", std::nullopt);
        Note("stop");
        if (loop_.joinable()) loop_.join();
        if (!runFailure_.empty()) return "the loop failed: " + runFailure_;
        RecordCloakCalls();
        for (const auto& [h, call] : lastCall_) {
            const FakeWindow& w = t.desktop.Window(h);
            if (!w.Exists) continue;
            if (call.Cloak || !call.Result || w.Cloaked)
                return Hex(h) + " the daemon hid is still hidden after the clean-up";
        }
        if (t.desktop.RecoveryFile) return "the recovery file is left after the clean-up";
        return {};
    }

    std::string Trail(std::size_t tail = 40) const {
        std::ostringstream out;
        const std::vector<std::string> lines = t.log.Lines();
        out << "  the daemon's last lines:\n";
        for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
            out << "  | " << lines[i] << "\n";
        const std::size_t from = trail_.size() > tail ? trail_.size() - tail : 0;
        for (std::size_t i = from; i < trail_.size(); ++i) out << "  #" << i << " " << trail_[i] << "\n";
        return out.str();
    }
    std::size_t HiddenSoFar() const { return lastCall_.size(); }

private:
    std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    static std::string Hex(WindowHandle h) { return WmHarness::Hex(h); }
    void Note(std::string step) { trail_.push_back(std::move(step)); }

    bool OnScreen(WindowHandle h) const {
        const FakeWindow& w = t.desktop.Window(h);
        return !w.Cloaked && w.Visible && !w.Minimized;
    }
    const Workspace& FocusedWorkspace() {
        return t.wm().Monitors().at(static_cast<std::size_t>(t.wm().FocusedMonitor())).ActiveWs();
    }
    // The desktop passed the foreground on by itself, as the window in front
    // went away; it may land on a window the daemon holds hidden that its
    // program showed again. Windows announces it, but the event may be lost.
    void HandedOver(WindowHandle before) {
        const WindowHandle now = t.desktop.Foreground();
        if (now == before || now == 0) return;
        if (t.wm().IsHiddenByUs(now)) tookForeground_ = now;
        const bool ev = Pick(10) < 6;
        if (ev) Announce(now);
        Note("the foreground passes to " + Hex(now) + (ev ? " +event" : ""));
    }

    void Barrier() {
        auto slot = std::make_shared<ReplySlot>();
        inbox_.TryWrite(WmMessage::Command({"version", std::nullopt}, slot));
        if (!slot->Wait(std::chrono::seconds(10), Runtime::StopToken{}))
            throw std::runtime_error("the loop did not answer");
    }
    void Post(WmMessage message) {
        inbox_.TryWrite(std::move(message));
        Barrier();
    }
    void Event(std::uint32_t id, WindowHandle h) { Post(WmMessage::Os(Runtime::RawWinEvent{id, h, 0})); }
    // The foreground event for h. For a window the daemon holds hidden that
    // comes outside the focus guard, it is no echo of the daemon's own work.
    void Announce(WindowHandle h) {
        const WindowManager& wm = t.wm();
        told_ = wm.IsHiddenByUs(h) && !wm.Paused() && t.desktop.Now() >= wm.FocusGuardUntil() ? h : 0;
        Event(Ev::Foreground, h);
    }
    std::string Command(std::string cmd, std::optional<std::string> arg) {
        auto slot = std::make_shared<ReplySlot>();
        inbox_.TryWrite(WmMessage::Command({std::move(cmd), std::move(arg)}, slot));
        const std::optional<Protocol::CommandReply> reply = slot->Wait(std::chrono::seconds(10), Runtime::StopToken{});
        if (!reply) throw std::runtime_error("the loop did not answer");
        return reply->Ok ? "ok" : "refused";
    }

    template <class F>
    void WithLive(F&& action) {
        std::vector<WindowHandle> live;
        for (WindowHandle h : opened_)
            if (t.desktop.Window(h).Exists) live.push_back(h);
        if (live.empty()) {
            OpenRandom(true);
            return;
        }
        action(live[Pick(static_cast<std::uint32_t>(live.size()))]);
    }

    void OpenRandom(bool withEvent) {
        WindowSpec spec;
        spec.Exe = "app" + std::to_string(Pick(4)) + ".exe";
        spec.Title = "w" + std::to_string(opened_.size());
        const bool right = secondPresent_ && Pick(2) == 0;
        spec.Rect = RectI{static_cast<std::int32_t>((right ? 1950 : 20) + Pick(600)),
                          static_cast<std::int32_t>(Pick(300)), static_cast<std::int32_t>(200 + Pick(900)),
                          static_cast<std::int32_t>(150 + Pick(700))};
        const WindowHandle h = t.desktop.Open(spec);
        if (Pick(8) == 0) t.desktop.Window(h).MinWidth = 1300;  // too wide for a cell: floats after its fit check
        opened_.push_back(h);
        if (withEvent) Event(Ev::Show, h);
        Note("open " + Hex(h) + (right ? " right" : "") + (withEvent ? " +event" : ""));
    }

    void Drag() {
        WithLive([&](WindowHandle h) {
            Event(Ev::MoveSizeStart, h);
            FakeWindow& w = t.desktop.Window(h);
            RectI r = w.Rect;
            r.X += static_cast<std::int32_t>(Pick(400)) - 200;
            if (Pick(2) == 0) r.W += static_cast<std::int32_t>(Pick(300)) - 150;
            t.desktop.SetRect(h, r);
            t.desktop.SetCursor(static_cast<std::int32_t>(Pick(3200)), static_cast<std::int32_t>(Pick(1040)));
            const bool end = Pick(4) != 0;
            if (end) Event(Ev::MoveSizeEnd, h);
            Note("drag " + Hex(h) + (end ? "" : " (no end)"));
        });
    }

    // Ordinary sequences of a user around a monocle, and the desktop changes
    // that meet one.
    void MonocleSequence() {
        const auto run = [&](const char* cmd, std::optional<std::string> arg = std::nullopt) {
            Note(std::string(cmd) + (arg ? " " + *arg : "") + " -> " + Command(cmd, arg));
        };
        switch (Pick(6)) {
            case 0:
                run("monocle");
                run(Pick(2) ? "focus" : "move", Directions[Pick(DirectionCount)]);
                break;
            case 1: {
                // A hidden tile floated: a tile comes to the front before its
                // focus event is read, the monocle takes it while the focus
                // index names another, and with the desktop in front "float"
                // takes that hidden one.
                const Workspace& ws = FocusedWorkspace();
                for (std::size_t i = 0; i < ws.Tiled.size(); ++i) {
                    const WindowHandle h = ws.Tiled[i].Hwnd;
                    if (static_cast<std::int32_t>(i) == ws.FocusIndex || !OnScreen(h)) continue;
                    t.desktop.SetForeground(h);
                    Note("foreground " + Hex(h) + " (no event)");
                    break;
                }
                run("monocle");
                t.desktop.SetForeground(0);
                Note("foreground to the desktop");
                run("float");
                run("monocle");
                break;
            }
            case 2: {
                // Too wide for its cell, and monocled away before its fit check.
                WindowSpec spec;
                spec.Exe = "wide.exe";
                spec.Title = "w" + std::to_string(opened_.size());
                const WindowHandle h = t.desktop.Open(spec);
                t.desktop.Window(h).MinWidth = 1300;
                opened_.push_back(h);
                Event(Ev::Show, h);
                Note("open too wide " + Hex(h) + " +event");
                run("monocle");
                t.desktop.Advance(250);
                Post(WmMessage::Tick());
                Note("tick after 250ms");
                break;
            }
            case 3:
                // A floating window, the user's choice, tiled again under a monocle.
                run("float");
                run("monocle");
                WithLive([&](WindowHandle h) {
                    if (!OnScreen(h)) return;
                    if (t.wm().IsHiddenByUs(h)) tookForeground_ = h;
                    t.desktop.SetForeground(h);
                    Announce(h);
                    Note("foreground " + Hex(h));
                });
                run("float");
                break;
            case 4:
                // The taskbar moves, or only a device notice comes.
                if (Pick(2)) {
                    workAreaShrunk_ = !workAreaShrunk_;
                    t.desktop.ChangeMonitor(t.primary, RectI{0, 0, 1920, 1080},
                                            workAreaShrunk_ ? RectI{0, 0, 1920, 1000} : RectI{0, 0, 1920, 1040});
                }
                Post(WmMessage::DisplayChange());
                t.desktop.Advance(500);
                Post(WmMessage::Tick());
                Note(std::string("work area ") + (workAreaShrunk_ ? "shrunk" : "as it was") + " +display change, tick");
                break;
            case 5:
                run(Pick(2) ? "reload" : "resume");
                break;
        }
    }

    void ToggleSecondMonitor() {
        if (secondPresent_) {
            t.desktop.RemoveMonitor(second_);
            secondPresent_ = false;
            Note("second monitor removed");
        } else {
            // Now and then one that repeats the first one's device name.
            const bool sameName = Pick(3) == 0;
            second_ = sameName ? t.desktop.AddMonitor(std::string(WmHarness::PrimaryDevice), WmHarness::SecondBounds,
                                                      WmHarness::SecondWorkArea, false)
                               : t.AddSecondMonitor();
            secondPresent_ = true;
            Note(std::string("second monitor added") + (sameName ? " (same device name)" : ""));
        }
        Post(WmMessage::DisplayChange());
    }

    void RandomCommand() {
        std::string cmd;
        std::optional<std::string> arg;
        switch (Pick(14)) {
            case 0: cmd = "focus"; arg = Directions[Pick(DirectionCount)]; break;
            case 1: cmd = "move"; arg = Directions[Pick(DirectionCount)]; break;
            case 2:
            case 3: cmd = "workspace"; arg = std::to_string(1 + Pick(9)); break;
            case 4:
            case 5: cmd = "send"; arg = std::to_string(1 + Pick(9)); break;
            case 6: cmd = "monocle"; break;
            case 7: cmd = "float"; break;
            case 8: cmd = "layout"; arg = Pick(2) ? "bsp" : "columns"; break;
            case 9: {
                const std::int32_t px = static_cast<std::int32_t>(Pick(601)) - 300;
                cmd = "resize";
                arg = std::string(Directions[Pick(DirectionCount)]) + " " + std::to_string(px);
                break;
            }
            case 10: {
                cmd = "reserve";
                std::string a = std::to_string(Pick(2));
                for (int i = 0; i < 4; ++i) a += " " + std::to_string(Pick(5) == 0 ? 3000 : Pick(300));
                arg = a;
                break;
            }
            case 11: cmd = "retile"; break;
            case 12: cmd = Pick(3) == 0 ? "pause" : "resume"; break;
            default: cmd = "reload"; break;
        }
        const std::string reply = Command(cmd, arg);
        Note(cmd + (arg ? " " + *arg : "") + " -> " + reply);
    }

    void RecordCloakCalls() {
        const auto& calls = t.desktop.CloakCalls;
        for (; cloakSeen_ < calls.size(); ++cloakSeen_) lastCall_[calls[cloakSeen_].Hwnd] = calls[cloakSeen_];
    }

    std::mt19937 rng_;
    Inbox inbox_;
    Runtime::StopSource stop_;
    std::jthread loop_;
    std::string runFailure_;
    std::vector<WindowHandle> opened_;
    std::vector<std::string> trail_;
    std::size_t cloakSeen_ = 0;
    std::map<WindowHandle, CloakCall> lastCall_;  // the daemon's latest hide or show of each window
    bool secondPresent_ = false;
    bool workAreaShrunk_ = false;
    std::set<WindowHandle> programActed_;  // hidden, minimized or closed by its program at some point
    std::set<WindowHandle> everManaged_;
    WindowHandle tookForeground_ = 0;  // a program's own window that took the foreground
    WindowHandle told_ = 0;            // one of them whose foreground event was no echo
    MonitorHandle second_ = 0;
};

struct Exploration {
    std::uint32_t seed;
    CloakMode mode;
    int steps;
};

std::string Explore(const Exploration& e) {
    Explorer x(e.seed, e.mode);
    x.Start(4);
    if (std::string v = x.Violation(); !v.empty()) return "after boot: " + v;
    for (int i = 0; i < e.steps; ++i) {
        x.Step();
        if (std::string v = x.Violation(); !v.empty())
            return "seed " + std::to_string(e.seed) + " step " + std::to_string(i) + ": " + v + "\n" + x.Trail();
    }
    if (x.HiddenSoFar() == 0) return "seed " + std::to_string(e.seed) + ": the run never hid a window";
    if (std::string v = x.SettleAndCheck(); !v.empty())
        return "seed " + std::to_string(e.seed) + " once every program caught up: " + v + "\n" + x.Trail();
    if (std::string v = x.StopAndCheck(); !v.empty())
        return "seed " + std::to_string(e.seed) + " at the end: " + v + "\n" + x.Trail();
    return {};
}

const Exploration Explorations[] = {
    {11, CloakMode::Service, 400},    {23, CloakMode::Service, 400},    {37, CloakMode::Service, 400},
    {41, CloakMode::Service, 400},    {59, CloakMode::Service, 400},    {71, CloakMode::ShowWindow, 400},
    {83, CloakMode::ShowWindow, 400}, {97, CloakMode::ShowWindow, 400},
    // Programs bring forward tiles a monocle hides.
    {1020, CloakMode::Service, 400},  {1025, CloakMode::ShowWindow, 400},
};

TEST(Invariants, RandomRunsKeepTheModelWholeAndNeverLoseAHiddenWindow) {
    for (const Exploration& e : Explorations) EXPECT_EQ(Explore(e), "");
}

using HiddenWindows = WmFixture;

// A program may minimize its window while the daemon holds it hidden on
// another workspace. Forgetting the window then must not leave it hidden:
// it is no longer in the hidden set nor in the recovery file, so neither the
// clean-up at "stop" nor the next start would ever show it again.
TEST_F(HiddenWindows, AMinimizeEventOfAWindowOnAHiddenWorkspaceDoesNotLoseIt) {
    const V w = OpenInLayoutOrder(t.desktop, {"a", "b"});
    t.desktop.SetForeground(w[0]);
    t.Boot();
    ASSERT_EQ(t.Command("send", "2"), Ok("sent " + t.Hex(w[0]) + " to workspace 2"));
    ASSERT_TRUE(Cloaked(w[0]));

    t.desktop.Minimize(w[0]);
    t.Event(Ev::MinimizeStart, w[0]);

    const bool kept = t.wm().IsHiddenByUs(w[0]);
    EXPECT_TRUE(kept || !Cloaked(w[0])) << "hidden, and neither kept in the hidden set nor shown";
    const V stored = t.desktop.RecoveryHandles();
    EXPECT_EQ(kept, std::find(stored.begin(), stored.end(), w[0]) != stored.end())
        << "the recovery file lists exactly the windows kept hidden";
}

}  // namespace
}  // namespace Sorvan::Testing
