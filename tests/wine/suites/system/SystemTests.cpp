// The whole system as a user runs it: a hotkey map for hovix, "sorvan start"
// launching sorvand and hovix from the bin folder, chords typed on the
// keyboard running sorvan commands that change the desktop, and "sorvan stop"
// ending both programs and showing every window again.
#include <windows.h>
#include <knownfolders.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../daemon/DaemonBench.h"
#include "support/Files.h"
#include "support/Input.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Text.h"
#include "support/Wait.h"

namespace {

using namespace DaemonBench;
using Sorvan::WineTest::KnownFolder;
using Sorvan::WineTest::Narrow;

// ---- files of the two daemons ----

std::wstring HovixConfigFolder() { return KnownFolder(FOLDERID_Profile) + L"\\.config\\hovix"; }
std::wstring HovixConfigPath() { return HovixConfigFolder() + L"\\hovix.json"; }
std::wstring HovixLogPath() { return KnownFolder(FOLDERID_LocalAppData) + L"\\hovix\\hovix.log"; }
std::wstring SorvanConfigPath() { return KnownFolder(FOLDERID_Profile) + L"\\.config\\sorvan\\sorvan.json"; }
std::string HovixLog() { return ReadShared(HovixLogPath()).value_or(""); }
std::string DaemonLog() { return ReadShared(LogPath()).value_or(""); }

// ---- the keyboard ----

// Chords no other suite binds: the desktop and its hotkeys are shared.
struct Chord {
    UINT modifiers;  // MOD_*
    UINT key;        // virtual-key code
    const char* text;
    const char* commandLine;
};
constexpr UINT Mods = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
// The bare program name: hovix runs from the bin folder, where sorvan.exe is.
const Chord FocusRight{Mods, VK_RIGHT, "ctrl+alt+shift+right", "sorvan focus right"};
const Chord ToWorkspace2{Mods, '2', "ctrl+alt+shift+2", "sorvan workspace 2"};
const Chord ToWorkspace1{Mods, '1', "ctrl+alt+shift+1", "sorvan   workspace 1"};

bool Press(const Chord& chord) { return Sorvan::WineTest::PressChord(chord.modifiers, chord.key); }

std::string HotkeyMap() {
    std::string json = "{\"hotkeys\": {\n";
    for (const Chord* c : {&FocusRight, &ToWorkspace2, &ToWorkspace1}) {
        if (c != &FocusRight) json += ",\n";
        json += std::string("  \"") + c->text + "\": \"" + c->commandLine + "\"";
    }
    return json + "\n}}\n";
}

// ---- processes ----

using ProcessEntry = Sorvan::WineTest::SessionProcess;
using Sorvan::WineTest::SessionProcesses;

// A process that this test started, held by handle so that its id stays its own.
class Held {
public:
    explicit Held(ProcessEntry e)
        : entry_(e),
          handle_(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, e.pid)) {}
    ~Held() {
        Kill();
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    DWORD Pid() const { return entry_.pid; }
    DWORD Parent() const { return entry_.parent; }
    bool Running() const { return handle_ != nullptr && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
    bool WaitForExit(std::chrono::milliseconds timeout = kDeadline) const {
        return handle_ != nullptr && WaitForSingleObject(handle_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    void Kill() {
        if (!Running()) return;
        TerminateProcess(handle_, 9);
        WaitForSingleObject(handle_, 5000);
    }

private:
    ProcessEntry entry_;
    HANDLE handle_;
};

bool HovixGuardFree() {
    HANDLE h = OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Local\\hovix-instance");
    if (h == nullptr) return true;
    CloseHandle(h);
    return false;
}

// ---- the client as a user runs it ----

ProcessResult RunSorvan(const std::vector<std::wstring>& args) {
    return RunProgram(BinPath(L"sorvan.exe"), args, std::chrono::milliseconds(30000));
}

std::string Show(const ProcessResult& r) {
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + "\nout:\n" + r.out +
           "err:\n" + r.err;
}

// The listing of "sorvan state"; "" when the client failed.
std::string Listing() {
    const ProcessResult r = RunSorvan({L"state"});
    return r.started && !r.timedOut && r.exitCode == 0 ? r.out : std::string();
}

// The handle on the line marked "*" (the focused tile of the active workspace), "" when none is marked.
std::string FocusedIn(const std::string& listing) {
    const std::size_t at = listing.find("\n    * ");
    if (at == std::string::npos) return {};
    const std::size_t handle = listing.find(" 0x", at + 7);
    if (handle == std::string::npos) return {};
    const std::size_t end = listing.find(' ', handle + 1);
    return listing.substr(handle + 1, end == std::string::npos ? std::string::npos : end - handle - 1);
}

// Polls "sorvan state" until `check` holds for its listing; the last listing shows in the failure.
::testing::AssertionResult ListingReaches(const std::function<bool(const std::string&)>& check, const char* what) {
    std::string last;
    if (WaitUntil(
            [&] {
                last = Listing();
                return !last.empty() && check(last);
            },
            kDeadline, std::chrono::milliseconds(50)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"sorvan state\" never showed " << what << "; last listing:\n" << last;
}

bool Lists(const std::string& listing, HWND h) {
    std::string handle = HandleText(h);
    handle += ' ';
    const std::size_t at = listing.find(handle);
    return at != std::string::npos && at > 0 && listing[at - 1] == ' ';
}

::testing::AssertionResult BecomeVisible(const std::vector<HWND>& windows, bool visible) {
    const bool ok = WaitUntil([&] {
        for (HWND h : windows)
            if ((IsWindowVisible(h) != FALSE) != visible) return false;
        return true;
    });
    if (ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "expected " << (visible ? "visible" : "hidden") << ":";
    for (HWND h : windows) failure << " " << HandleText(h) << (IsWindowVisible(h) ? " visible" : " hidden");
    return failure;
}

std::vector<HWND> Sorted(std::vector<HWND> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class WholeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(WaitUntil(HovixGuardFree)) << "a hovix of an earlier test still runs";
        DeleteFileW(SorvanConfigPath().c_str());  // the daemon runs on its defaults
        RemoveFile(HovixLogPath());               // no line of an earlier run may count
        CreateDirectoryW((KnownFolder(FOLDERID_Profile) + L"\\.config").c_str(), nullptr);
        CreateDirectoryW(HovixConfigFolder().c_str(), nullptr);
        ASSERT_TRUE(WriteFileBytes(HovixConfigPath(), HotkeyMap()));
        for (const wchar_t* image : {L"sorvand.exe", L"hovix.exe"})
            for (const ProcessEntry& e : SessionProcesses(image)) before_.push_back(e.pid);
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }

    void TearDown() override {
        HoldNewProcesses();
        // The daemon is asked first, so that it shows the windows it hid; whatever
        // will not go, and hovix, are ended by their ids.
        for (auto& d : sorvand_)
            if (d->Running()) {
                PipeClient c;
                if (c.ConnectWithin(std::chrono::milliseconds(2000)) && c.Write("{\"cmd\":\"stop\"}\r\n"))
                    c.ReadLine(std::chrono::milliseconds(5000));
                if (!d->WaitForExit(std::chrono::milliseconds(5000))) d->Kill();
            }
        sorvand_.clear();
        hovix_.clear();
        RemoveFile(HovixConfigPath());
    }

    // Holds every sorvand and hovix of the session that was not running when the test began.
    void HoldNewProcesses() {
        auto hold = [&](const wchar_t* image, std::vector<std::unique_ptr<Held>>& into) {
            for (const ProcessEntry& e : SessionProcesses(image)) {
                const bool known = std::find(before_.begin(), before_.end(), e.pid) != before_.end() ||
                                   std::any_of(into.begin(), into.end(), [&](const auto& h) { return h->Pid() == e.pid; });
                if (!known) into.push_back(std::make_unique<Held>(e));
            }
        };
        hold(L"sorvand.exe", sorvand_);
        hold(L"hovix.exe", hovix_);
    }

    std::string Logs() const { return "\nsorvand.log:\n" + DaemonLog() + "\nhovix.log:\n" + HovixLog(); }

    TestDriver driver;
    std::vector<DWORD> before_;
    std::vector<std::unique_ptr<Held>> sorvand_;
    std::vector<std::unique_ptr<Held>> hovix_;
};

TEST_F(WholeSystem, HotkeysDriveTheTilingFromStartToStop) {
    // Opened in this order, b on top and active: adopted as [b, a] with b focused.
    const HWND a = OpenWindow(driver, "system-a", 100, 100);
    const HWND b = OpenWindow(driver, "system-b", 300, 200);
    ASSERT_TRUE(a && b) << driver.LastAnswer();
    ASSERT_TRUE(driver.Foreground(b));

    const ProcessResult start = RunSorvan({L"start"});
    HoldNewProcesses();
    ASSERT_EQ(sorvand_.size(), 1u) << Show(start);
    ASSERT_EQ(hovix_.size(), 1u) << Show(start);
    const Held& daemon = *sorvand_[0];
    const Held& hovix = *hovix_[0];
    EXPECT_EQ(start.out, "sorvand started (pid " + std::to_string(daemon.Pid()) + "), logging to " +
                             Narrow(LogPath()) + "\r\nhovix started (config: ~/.config/hovix/hovix.json, log: " +
                             Narrow(HovixLogPath()) + ")\r\n");
    EXPECT_EQ(start.err, "");
    EXPECT_EQ(start.exitCode, 0u) << Show(start);
    EXPECT_EQ(hovix.Parent(), daemon.Parent()) << "both come from the one \"sorvan start\"";

    // Ready: the daemon lists both windows, b focused, and hovix holds every chord.
    ASSERT_TRUE(ListingReaches(
        [&](const std::string& l) { return Lists(l, a) && Lists(l, b) && FocusedIn(l) == HandleText(b); },
        "both windows with b focused"))
        << Logs();
    ASSERT_TRUE(WaitUntil([] { return HovixLog().find(" hotkeys: 3/3 registered\r\n") != std::string::npos; }))
        << Logs();
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == b; }));

    {
        SCOPED_TRACE(FocusRight.text);
        ASSERT_TRUE(Press(FocusRight));
        ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == a; }))
            << "the foreground is " << HandleText(GetForegroundWindow()) << Logs();
        // Wine raises no foreground event when another process sets the
        // foreground window; the driver announces it, as Windows would.
        ASSERT_TRUE(driver.Announce(a, EVENT_SYSTEM_FOREGROUND));
        EXPECT_TRUE(ListingReaches([&](const std::string& l) { return FocusedIn(l) == HandleText(a); },
                                   "a focused"));
    }
    {
        SCOPED_TRACE(ToWorkspace2.text);
        ASSERT_TRUE(Press(ToWorkspace2));
        ASSERT_TRUE(BecomeVisible({a, b}, false)) << Logs();
        EXPECT_TRUE(ListingReaches(
            [](const std::string& l) { return l.find("\n  workspace 2 (active) [") != std::string::npos; },
            "workspace 2 active"));
        EXPECT_EQ(Sorted(RecoveryHandles()), Sorted({a, b})) << "the hidden windows are noted for a crash";
    }
    {
        SCOPED_TRACE(ToWorkspace1.text);
        ASSERT_TRUE(Press(ToWorkspace1));
        ASSERT_TRUE(BecomeVisible({a, b}, true)) << Logs();
        EXPECT_TRUE(ListingReaches(
            [&](const std::string& l) {
                return l.find("\n  workspace 1 (active) [") != std::string::npos && Lists(l, a) && Lists(l, b);
            },
            "workspace 1 active with both windows"));
    }
    // Hidden once more, so that the stop has windows to show again.
    ASSERT_TRUE(Press(ToWorkspace2));
    ASSERT_TRUE(BecomeVisible({a, b}, false)) << Logs();
    EXPECT_TRUE(FileExists(RecoveryPath()));

    const ProcessResult stop = RunSorvan({L"stop"});
    EXPECT_EQ(stop.out, "stopping\r\nhovix stopped (pid " + std::to_string(hovix.Pid()) + ")\r\n");
    EXPECT_EQ(stop.err, "");
    EXPECT_EQ(stop.exitCode, 0u) << Show(stop);
    EXPECT_TRUE(hovix.WaitForExit());
    EXPECT_TRUE(daemon.WaitForExit()) << Logs();
    EXPECT_TRUE(BecomeVisible({a, b}, true));
    EXPECT_FALSE(FileExists(RecoveryPath()));
    EXPECT_TRUE(WaitUntil([] { return ProbePipe() == PipeState::Absent; }));

    // Every press started its command: the runner reported no failure.
    const std::string log = HovixLog();
    EXPECT_EQ(log.find("': cannot run '"), std::string::npos) << log;
    EXPECT_EQ(log.find("' did not start"), std::string::npos) << log;
}

}  // namespace
