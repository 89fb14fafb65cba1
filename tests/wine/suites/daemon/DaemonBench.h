#pragma once
// What the end-to-end tests of sorvand need around the shared support
// library: the real daemon as a background process, raw connections to its
// pipe, its data folder, and the expected cells as rectangles.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvan.Protocol/Records.h"
#include "support/Files.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

namespace DaemonBench {

using namespace std::chrono_literals;
using Sorvan::Protocol::CommandReply;
using Sorvan::Protocol::StateDto;
// What the daemon suites take from the shared support library.
using Sorvan::WineTest::BackgroundProcess;
using Sorvan::WineTest::BinPath;
using Sorvan::WineTest::FileExists;
using Sorvan::WineTest::HandleText;
using Sorvan::WineTest::kDeadline;
using Sorvan::WineTest::ProcessResult;
using Sorvan::WineTest::ReadShared;
using Sorvan::WineTest::RemoveFile;
using Sorvan::WineTest::RunProgram;
using Sorvan::WineTest::TempDir;
using Sorvan::WineTest::TestDriver;
using Sorvan::WineTest::UniqueName;
using Sorvan::WineTest::UniqueNameW;
using Sorvan::WineTest::WaitUntil;
using Sorvan::WineTest::WriteFileBytes;

inline constexpr const wchar_t* PipePath = L"\\\\.\\pipe\\sorvan";

// The server's answer to a pipe path: no server, free instance, all busy.
enum class PipeState { Absent, Free, Busy };
PipeState ProbePipe();

// One client connection to the daemon's pipe, overlapped so that every read
// has a deadline.
class PipeClient {
public:
    PipeClient() = default;
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // One attempt; false with LastError() set (ERROR_FILE_NOT_FOUND, ERROR_PIPE_BUSY, ...).
    bool Connect();
    // Attempts until connected or the time-out passes.
    bool ConnectWithin(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    bool Write(std::string_view bytes);
    // The next line without its line end; none at the time-out or at the end.
    // Each read from the pipe takes at most `chunk` bytes: with 1 the client
    // takes no byte beyond the line's end, as a shell's `read` does.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline,
                                        std::size_t chunk = 8192);
    // Waits for a line that begins with `prefix`, skipping others; the line, or none.
    std::optional<std::string> ReadLineStartingWith(std::string_view prefix,
                                                    std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    void Close();
    DWORD LastError() const { return error_; }
    // Bytes the server has written that wait to be read (PeekNamedPipe).
    DWORD Available() const;

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::string buffer_;
    DWORD error_ = 0;
    bool ended_ = false;
};

// A subscriber that reads its connection all the time, as the client does:
// a daemon's write to a subscriber that does not read fails after a while,
// and the subscriber is dropped.
class Subscription {
public:
    Subscription();  // connects, subscribes and reads the acknowledgement
    // One that takes each line off the pipe only `pausePerLine` after the
    // one before, and no byte ahead of it: a status-bar script that reads
    // slowly but never stalls.
    explicit Subscription(std::chrono::milliseconds pausePerLine);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // The acknowledgement line, empty when none came.
    const std::string& Acknowledgement() const { return ack_; }
    // The next line from the last one found on that begins with `prefix`.
    std::optional<std::string> WaitFor(std::string_view prefix,
                                       std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    std::vector<std::string> Lines() const;
    bool Ended() const;  // the daemon closed its end
    void Close();        // the subscriber goes away

private:
    PipeClient pipe_;
    std::string ack_;
    std::thread reader_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;
    bool stop_ = false;
    bool ended_ = false;
    std::chrono::milliseconds pause_{0};
};

// One request line (with its line end) on a fresh connection; the reply line.
std::optional<std::string> Exchange(std::string_view bytes);
// The request as the client writes it, the reply read back.
std::optional<CommandReply> Ask(std::string cmd, std::optional<std::string> arg = std::nullopt);
std::optional<StateDto> State();

// sorvand.exe beside the tests, standard output and error captured.
class Daemon {
public:
    Daemon() = default;
    ~Daemon();  // stops it (through the pipe, else terminates it)
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Started; a failure carries the error of the start.
    ::testing::AssertionResult Start(const std::vector<std::wstring>& args = {});
    // Started and answering "version" on the pipe (its bootstrap is then done).
    ::testing::AssertionResult StartAndWait(const std::vector<std::wstring>& args = {});
    bool WaitReady(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    // Sends "stop"; true when the reply was "stopping".
    bool RequestStop();
    bool WaitForExit(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    DWORD ExitCode() const { return process_.ExitCode(); }
    bool Running() const { return process_.Running(); }
    void Kill();  // TerminateProcess, as a crash would end it
    // Ctrl+C in its console, the way a user stops a console program.
    ::testing::AssertionResult SendCtrlC() { return process_.SendCtrlC(); }
    std::string Output() const { return process_.Output(); }
    std::string Error() const { return process_.Error(); }
    // Whether it runs or how it ended, and what it wrote, for a failure message.
    std::string Describe() const { return process_.Describe(); }
    // Standard error once a whole line has arrived (the reader may still be
    // collecting it when the process has already ended); "" at the time-out.
    std::string ErrorLine(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline) const;
    // Waits until standard output holds `text`.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);

private:
    Sorvan::WineTest::BackgroundProcess process_;
};

// ---- the daemon's files ----
std::wstring DataFolder();
std::wstring LogPath();
std::wstring RecoveryPath();
// The handles listed in the recovery file, in file order.
std::vector<HWND> RecoveryHandles();
// The daemon's configuration file ("~/.config/sorvan/sorvan.json"), which
// "reload" reads: written whole, or removed.
bool WriteDaemonConfig(const std::string& json);
void RemoveDaemonConfig();

// ---- windows and cells ----
struct Cell {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};
std::string ToText(const Cell& c);
std::string ToText(const std::vector<Cell>& cells);

// The bench's one display is 1920x1040; the default gap of 8 leaves the inner
// area (8, 8, 1904, 1024), which one window fills.
inline const Cell Whole{8, 8, 1904, 1024};
// Two windows, binary split of the inner area: side by side,
// (1904 - 8) / 2 = 948 each, the second from x = 8 + 948 + 8 = 964.
inline const std::vector<Cell> Bsp2 = {{8, 8, 948, 1024}, {964, 8, 948, 1024}};

// A reply that is Ok and carries exactly `message`.
::testing::AssertionResult Replied(const std::optional<CommandReply>& r, const std::string& message);

// The tiled windows and their cells on workspace `ws` of monitor 0, in layout order.
std::vector<HWND> TiledOf(const StateDto& s, int ws = 0);
std::vector<Cell> CellsOf(const StateDto& s, int ws = 0);
std::vector<HWND> FloatingOf(const StateDto& s, int ws = 0);
int FocusedOf(const StateDto& s, int ws = 0);
Cell WorkAreaOf(const StateDto& s);

// Polls the state until its tiled windows on monitor 0's active workspace are
// `windows` with `cells`; the last state read otherwise shows in the failure.
::testing::AssertionResult StateShows(const std::vector<HWND>& windows, const std::vector<Cell>& cells);
// Polls until each window's rectangle (GetWindowRect; the frame insets are 0
// under Wine) is its cell.
::testing::AssertionResult WindowsAt(const std::vector<HWND>& windows, const std::vector<Cell>& cells);
Cell RectOf(HWND h);

// A window of the driver with a unique title.
HWND OpenWindow(Sorvan::WineTest::TestDriver& driver, std::string_view stem, int x = 100, int y = 100, int w = 640,
                int h = 480);

// `n` windows of the driver ("<stem>-<i>", cascaded), then the daemon
// started, with every one of them tiled; `windows` gets them in the order
// opened.
::testing::AssertionResult OpenAndTile(Sorvan::WineTest::TestDriver& driver, Daemon& daemon, std::string_view stem,
                                       std::size_t n, std::vector<HWND>& windows);

// Waits until `n` housekeeping ticks have passed: each new subscriber is
// greeted with "ready" at the next tick.
bool WaitTicks(int n);

// Before a test: no daemon runs and nothing is left from an earlier one.
::testing::AssertionResult CleanBench();

}  // namespace DaemonBench
