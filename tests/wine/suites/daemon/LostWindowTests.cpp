// No window is lost: not to a recovery file that cannot be written or read,
// nor to a gap or reserve that leaves no room for the tiles. Each test ends
// with the windows visible, and where a daemon is killed, the next start
// shows whatever the killed one had hidden.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DaemonBench.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "support/Text.h"

using namespace DaemonBench;

namespace {

using Sorvan::WineTest::Narrow;

bool Visible(HWND h) { return IsWindowVisible(h) != FALSE; }

bool AllVisible(const std::vector<HWND>& windows) {
    for (HWND h : windows)
        if (!Visible(h)) return false;
    return true;
}

bool NoneVisible(const std::vector<HWND>& windows) {
    for (HWND h : windows)
        if (Visible(h)) return false;
    return true;
}

std::set<HWND> AsSet(const std::vector<HWND>& v) { return {v.begin(), v.end()}; }

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

int ActiveOf(const StateDto& s) {
    return s.Monitors && !s.Monitors->empty() && s.Monitors->front() ? s.Monitors->front()->Active : -1;
}

std::string LayoutOf(const StateDto& s) {
    if (!s.Monitors || s.Monitors->empty() || !s.Monitors->front()) return "";
    const auto& workspaces = s.Monitors->front()->Workspaces;
    if (!workspaces || workspaces->empty() || !workspaces->front()) return "";
    return workspaces->front()->Layout.value_or("");
}

// The file of the hides a daemon made while the recovery file could not be read.
std::wstring PendingPath() { return Sorvan::Win32::KnownFolders::CloakPendingFile(); }

std::vector<HWND> HandlesIn(const std::wstring& path) {
    std::vector<HWND> handles;
    const std::optional<std::string> text = ReadShared(path);
    if (!text) return handles;
    std::size_t start = 0;
    while (start < text->size()) {
        const std::size_t end = text->find("\r\n", start);
        const std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty())
            handles.push_back(reinterpret_cast<HWND>(static_cast<intptr_t>(std::strtoll(line.c_str(), nullptr, 10))));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return handles;
}

// The recovery file opened without sharing (a scanner, a backup), until the
// holder goes or closes it.
struct HeldFile {
    HANDLE h = CreateFileW(RecoveryPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

class LostWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        RemoveDaemonConfig();
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }
    void TearDown() override { RemoveDaemonConfig(); }

    TestDriver driver;  // declared first: its windows outlive the daemons
    Daemon daemon;
    std::vector<HWND> w;
};

// A folder where the recovery file belongs: no save can succeed, so no
// command hides a window. Each says why, and the model stays as it was.
TEST_F(LostWindows, ACommandThatWouldHideWindowsWhoseRecordCannotBeSavedHidesNone) {
    ASSERT_TRUE(OpenAndTile(driver, daemon, "unsaved", 3, w));
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    struct FolderInTheWay {
        ~FolderInTheWay() { RemoveDirectoryW(RecoveryPath().c_str()); }
    } folder;
    ASSERT_TRUE(CreateDirectoryW(RecoveryPath().c_str(), nullptr));
    const std::string refusal = "cannot save the recovery file " + Narrow(RecoveryPath()) + ": ";

    for (const char* command : {"workspace", "send", "monocle"}) {
        SCOPED_TRACE(command);
        const std::optional<CommandReply> r =
            std::string(command) == "monocle" ? Ask(command) : Ask(command, std::string("2"));
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->Ok) << r->Message.value_or("");
        const std::string error = r->Error.value_or("");
        EXPECT_EQ(error.rfind(refusal, 0), 0u) << error;
        EXPECT_GT(error.size(), refusal.size() + std::string(" \xE2\x80\x94 no window was hidden").size())
            << "the reason is given: " << error;
        EXPECT_NE(error.find(" \xE2\x80\x94 no window was hidden"), std::string::npos) << error;
    }
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_TRUE(AllVisible(w));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(ActiveOf(*s), 0) << "still on the workspace it shows";
    EXPECT_EQ(AsSet(TiledOf(*s)), AsSet(w));
    EXPECT_EQ(LayoutOf(*s), "bsp") << "no monocle";

    // Killed before the path is free: nothing was hidden, so nothing is lost.
    daemon.Kill();
    ASSERT_TRUE(RemoveDirectoryW(RecoveryPath().c_str()));
    Daemon next;
    ASSERT_TRUE(next.StartAndWait());
    EXPECT_TRUE(next.WaitForOutput("adopted 3 windows"));
    EXPECT_TRUE(AllVisible(w));
    EXPECT_TRUE(Replied(Ask("workspace", "2"), "workspace 2")) << "hides again once the file can be written";
    EXPECT_TRUE(WaitUntil([&] { return NoneVisible(w); }));
    EXPECT_EQ(AsSet(RecoveryHandles()), AsSet(w));
}

// The failed save names the file and the reason, once per streak, and is
// made again at every tick until it succeeds.
TEST_F(LostWindows, AFailedSaveIsSaidOnceWithThePathAndTheReasonAndMadeAgainOnceItCan) {
    ASSERT_TRUE(OpenAndTile(driver, daemon, "retried", 3, w));
    ASSERT_TRUE(Replied(Ask("workspace", "2"), "workspace 2"));
    ASSERT_TRUE(WaitUntil([&] { return NoneVisible(w) && AsSet(RecoveryHandles()) == AsSet(w); }));
    // Held open without sharing: the show's save cannot replace it.
    HeldFile holder;
    HANDLE& held = holder.h;
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    ASSERT_TRUE(Replied(Ask("workspace", "1"), "workspace 1")) << "showing needs no save first";
    EXPECT_TRUE(WaitUntil([&] { return AllVisible(w); }));
    const std::string failed = "FAILED to save the recovery file " + Narrow(RecoveryPath()) + ": ";
    EXPECT_TRUE(daemon.WaitForOutput(failed)) << daemon.Output();
    const std::string output = daemon.Output();
    const std::size_t at = output.find(failed);
    ASSERT_NE(at, std::string::npos);
    const std::string line = output.substr(at, output.find("\r\n", at) - at);
    EXPECT_NE(line.find(" \xE2\x80\x94 trying again at every tick"), std::string::npos) << line;
    EXPECT_GT(line.size(), failed.size() + std::string(" \xE2\x80\x94 trying again at every tick").size())
        << "the reason is given: " << line;
    ASSERT_TRUE(WaitTicks(3));
    EXPECT_EQ(CountOf(daemon.Output(), failed), 1u) << daemon.Output();

    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(WaitUntil([&] { return !FileExists(RecoveryPath()); })) << "the shows are recorded at a tick";
    EXPECT_TRUE(daemon.WaitForOutput("recovery file saved again"));
}

// A recovery file held open without sharing (a scanner, a backup) while a
// new daemon starts: it is not taken for none, not replaced, read again at
// every tick, and its windows are shown once it reads. The new daemon's own
// hides meanwhile are kept beside it and merged into it then.
TEST_F(LostWindows, ARecoveryFileThatCannotBeReadIsKeptAndReadOnceItIsFree) {
    ASSERT_TRUE(OpenAndTile(driver, daemon, "held", 3, w));
    ASSERT_TRUE(Replied(Ask("workspace", "2"), "workspace 2"));
    ASSERT_TRUE(WaitUntil([&] { return NoneVisible(w) && AsSet(RecoveryHandles()) == AsSet(w); }));
    daemon.Kill();
    const std::optional<std::string> listed = ReadShared(RecoveryPath());
    ASSERT_TRUE(listed);

    HeldFile holder;
    HANDLE& held = holder.h;
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const HWND other = OpenWindow(driver, "held-other", 500, 300);
    ASSERT_TRUE(other);

    Daemon next;
    ASSERT_TRUE(next.StartAndWait());
    const std::string unreadable = "cannot read the recovery file " + Narrow(RecoveryPath()) + ": ";
    EXPECT_TRUE(next.WaitForOutput(unreadable)) << next.Output();
    EXPECT_TRUE(next.WaitForOutput("adopted 1 windows")) << next.Output();
    // Its own hides are recorded all the same, beside the file it cannot read.
    ASSERT_TRUE(Replied(Ask("workspace", "3"), "workspace 3"));
    EXPECT_TRUE(WaitUntil([&] { return !Visible(other); }));
    EXPECT_EQ(HandlesIn(PendingPath()), std::vector<HWND>{other});
    ASSERT_TRUE(WaitTicks(4));
    EXPECT_TRUE(NoneVisible(w)) << "nothing was read, so nothing is shown yet";
    EXPECT_EQ(CountOf(next.Output(), unreadable), 1u) << "one line per streak:\n" << next.Output();
    {
        // What the holder reads is what the killed daemon wrote.
        std::string now(listed->size() + 16, '\0');
        DWORD got = 0;
        SetFilePointer(held, 0, nullptr, FILE_BEGIN);
        ASSERT_TRUE(ReadFile(held, now.data(), static_cast<DWORD>(now.size()), &got, nullptr));
        now.resize(got);
        EXPECT_EQ(now, *listed) << "neither replaced nor deleted while it could not be read";
    }

    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(WaitUntil([&] { return AllVisible(w); })) << next.Output();
    for (HWND h : w) EXPECT_TRUE(next.WaitForOutput("restored " + HandleText(h) + " cloaked by a previous instance"));
    // One file again, listing the window the new daemon hid.
    EXPECT_TRUE(WaitUntil([&] { return RecoveryHandles() == std::vector<HWND>{other} && !FileExists(PendingPath()); }))
        << "the recovery file lists " << RecoveryHandles().size() << " windows";

    next.Kill();
    Daemon third;
    ASSERT_TRUE(third.StartAndWait());
    EXPECT_TRUE(WaitUntil([&] { return Visible(other); })) << "the merged record survived the kill";
}

// "gap" 100000 leaves the inner area empty: the windows stay where they
// are, managed through any number of reloads, and are tiled again once the
// value is corrected.
TEST_F(LostWindows, AGapThatLeavesNoRoomKeepsEveryWindowInPlaceAndManaged) {
    ASSERT_TRUE(OpenAndTile(driver, daemon, "gap", 3, w));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    const std::vector<HWND> order = TiledOf(*s);
    const std::vector<Cell> before = CellsOf(*s);
    ASSERT_TRUE(WindowsAt(order, before));

    ASSERT_TRUE(WriteDaemonConfig("{\"gap\": 100000}"));
    ASSERT_TRUE(Replied(Ask("reload"), "reloaded (3 windows)"));
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_TRUE(WindowsAt(order, before)) << "not squeezed to nothing, not sent away";
    EXPECT_TRUE(StateShows(order, before)) << "the state shows where they are";
    ASSERT_TRUE(Replied(Ask("reload"), "reloaded (3 windows)")) << "a second reload drops none";
    ASSERT_TRUE(Replied(Ask("retile"), "retiled"));
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_TRUE(AllVisible(w));
    const std::string noRoom = "monitor 0: no room to tile";
    EXPECT_EQ(CountOf(daemon.Output(), noRoom), 1u) << "one line per monitor and streak:\n" << daemon.Output();

    // Corrected: a gap of 20 leaves the inner area (20, 20, 1880, 1000).
    ASSERT_TRUE(WriteDaemonConfig("{\"gap\": 20}"));
    ASSERT_TRUE(Replied(Ask("reload"), "reloaded (3 windows)"));
    const std::vector<Cell> gap20 = {{20, 20, 930, 1000}, {970, 20, 930, 490}, {970, 530, 930, 490}};
    EXPECT_TRUE(StateShows(order, gap20));
    EXPECT_TRUE(WindowsAt(order, gap20));

    // Back to no room, then stopped: every window is visible on the monitor.
    ASSERT_TRUE(WriteDaemonConfig("{\"gap\": 100000}"));
    ASSERT_TRUE(Replied(Ask("reload"), "reloaded (3 windows)"));
    ASSERT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit());
    for (HWND h : w) {
        const Cell r = RectOf(h);
        EXPECT_TRUE(Visible(h));
        EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x < 1920 && r.y < 1040 && r.x + r.w > 0 && r.y + r.h > 0) << ToText(r);
    }
}

// A reserve wider than the monitor gives cells of no width: the windows stay
// where they are and managed, through a pause and a resume, and take their
// cells again once the reserve leaves room.
TEST_F(LostWindows, AReserveThatLeavesNoRoomLosesNoWindowAcrossAPause) {
    ASSERT_TRUE(OpenAndTile(driver, daemon, "reserve", 3, w));
    std::optional<StateDto> s = State();
    ASSERT_TRUE(s);
    const std::vector<HWND> order = TiledOf(*s);
    const std::vector<Cell> before = CellsOf(*s);
    ASSERT_TRUE(WindowsAt(order, before));

    ASSERT_TRUE(Replied(Ask("reserve", "0 1000 0 1000 0"), "reserved on monitor 0"));
    ASSERT_TRUE(WaitTicks(2));
    EXPECT_TRUE(WindowsAt(order, before));
    ASSERT_TRUE(Replied(Ask("pause"), "paused"));
    ASSERT_TRUE(Replied(Ask("resume"), "resumed (3 windows)"));
    ASSERT_TRUE(WaitTicks(2));
    s = State();
    ASSERT_TRUE(s);
    EXPECT_EQ(AsSet(TiledOf(*s)), AsSet(w)) << "all still managed";
    EXPECT_TRUE(AllVisible(w));

    // 100 pixels on the left: the inner area (108, 8, 1804, 1024).
    ASSERT_TRUE(Replied(Ask("reserve", "0 100 0 0 0"), "reserved on monitor 0"));
    const std::vector<Cell> reserved = {{108, 8, 898, 1024}, {1014, 8, 898, 508}, {1014, 524, 898, 508}};
    EXPECT_TRUE(StateShows(order, reserved));
    EXPECT_TRUE(WindowsAt(order, reserved));
}

}  // namespace
