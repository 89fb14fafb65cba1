/*
 * Gives the daemon tests a client for the daemon's named pipe with time-outs on every wait, runs
 * sorvand.exe as a background process, finds and clears its files, and turns its state replies
 * into window handles and rectangles. PipeClient keeps the bytes it has read in a buffer and hands
 * them out line by line. Subscription lets a reader thread append lines under a mutex and wakes
 * WaitFor, which moves a cursor through them. Exchange, Ask and State open a fresh connection for
 * each request. The polling helpers call State or GetWindowRect again and again through WaitUntil
 * until what they read matches.
 */
#include "DaemonBench.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Win32/Adapters/KnownFolders.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Text.h"

namespace DaemonBench {

using Sorvan::Protocol::CommandRequest;
using Sorvan::Protocol::ProtocolJsonContext;
using Sorvan::WineTest::kDeadline;
using Sorvan::WineTest::WaitUntil;

namespace {

using Clock = std::chrono::steady_clock;

// Never goes below zero, so a passed deadline gives a wait of 0 ms (just a check) instead of a
// huge unsigned value: 150 ms ahead gives 150, 20 ms past gives 0.
DWORD MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

// One request on a connection made with a single attempt: for polling.
std::optional<CommandReply> AskOnce(const std::string& cmd, std::chrono::milliseconds replyTimeout) {
    // Uses Connect rather than ConnectWithin, so a busy or absent pipe gives none at once and the
    // caller decides whether to try again.
    PipeClient c;
    if (!c.Connect()) return std::nullopt;
    if (!c.Write(ProtocolJsonContext::Write(CommandRequest{cmd}) + "\r\n")) return std::nullopt;
    std::optional<std::string> line = c.ReadLine(replyTimeout);
    if (!line) return std::nullopt;
    return ProtocolJsonContext::ReadReply(*line).value;
}

}  // namespace

PipeState ProbePipe() {
    // A 1 ms wait succeeds only when an instance is free; ERROR_FILE_NOT_FOUND means no server has
    // made the pipe; any other failure, such as the wait running out, counts as Busy.
    if (WaitNamedPipeW(PipePath, 1)) return PipeState::Free;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? PipeState::Absent : PipeState::Busy;
}

// ---- PipeClient ----

PipeClient::~PipeClient() { Close(); }

bool PipeClient::Connect() {
    // Releases any earlier handle and event first, so a reconnect does not leak them.
    Close();
    // Overlapped mode lets Write and ReadLine wait on event_ with a limit and cancel what is still
    // pending.
    pipe_ = CreateFileW(PipePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                        nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) {
        error_ = GetLastError();
        return false;
    }
    // A manual-reset event, so every operation resets it before it starts.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A new connection starts with an empty buffer and not ended, so no leftovers from an earlier
    // connection come back as lines.
    buffer_.clear();
    ended_ = false;
    error_ = 0;
    return true;
}

bool PipeClient::ConnectWithin(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    return WaitUntil(
        [&] {
            if (Connect()) return true;
            // All instances busy: wait for one to come free, within the time left.
            if (error_ == ERROR_PIPE_BUSY) WaitNamedPipeW(PipePath, MsLeft(deadline) > 200 ? 200 : MsLeft(deadline));
            return false;
        },
        timeout, 10ms);
}

bool PipeClient::Write(std::string_view bytes) {
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED ov{};
    ov.hEvent = event_;
    // The event may still be signalled from the previous operation.
    ResetEvent(event_);
    DWORD done = 0;
    // The byte count is left to GetOverlappedResult, as the handle is overlapped.
    if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            error_ = GetLastError();
            return false;
        }
        // A pipe write can stay pending until the server reads; after 5 s the write is given up.
        if (WaitForSingleObject(event_, 5000) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &ov);
            // Waits for the cancelled write to settle, since the system must be done with ov and
            // the caller's bytes before this frame returns.
            GetOverlappedResult(pipe_, &ov, &done, TRUE);
            return false;
        }
    }
    // Reached both when WriteFile finished at once and when the event fired; true only when every
    // byte went out.
    if (!GetOverlappedResult(pipe_, &ov, &done, TRUE)) {
        error_ = GetLastError();
        return false;
    }
    return done == bytes.size();
}

std::optional<std::string> PipeClient::ReadLine(std::chrono::milliseconds timeout, std::size_t chunkBytes) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines already in the buffer are returned without touching the pipe.
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            // Drops a CR, so "abc\r\n" and "abc\n" both give "abc".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Once the stream has ended, a partial line with no '\n' left in the buffer is never
        // returned; the call gives none.
        if (ended_ || pipe_ == INVALID_HANDLE_VALUE) return std::nullopt;
        char chunk[8192];
        OVERLAPPED ov{};
        ov.hEvent = event_;
        ResetEvent(event_);
        DWORD got = 0;
        // Capped by the local array; with chunkBytes 1 each read takes one byte, so nothing beyond
        // the newline leaves the pipe.
        const DWORD want = static_cast<DWORD>(chunkBytes < sizeof chunk ? chunkBytes : sizeof chunk);
        // An immediate failure marks the end; continue then reaches the end check above, which
        // returns none, because the buffer holds no newline.
        if (!ReadFile(pipe_, chunk, want, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            error_ = GetLastError();
            ended_ = true;
            continue;
        }
        // On the time-out the read is cancelled; GetOverlappedResult then waits for it to settle,
        // and a read that finished just before the cancel still delivers its bytes.
        if (WaitForSingleObject(event_, MsLeft(deadline)) != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
        if (GetOverlappedResult(pipe_, &ov, &got, TRUE)) {
            buffer_.append(chunk, got);
            continue;
        }
        error_ = GetLastError();
        // The cancel took effect: a time-out, not the end, so ended_ stays false and the next call
        // can go on reading.
        if (error_ == ERROR_OPERATION_ABORTED) return std::nullopt;  // the time-out
        // The bytes received are valid; the rest of the message comes on the next read.
        if (error_ == ERROR_MORE_DATA) {
            buffer_.append(chunk, got);
            continue;
        }
        // Any other error, such as the server disconnecting, ends the stream.
        ended_ = true;
    }
}

std::optional<std::string> PipeClient::ReadLineStartingWith(std::string_view prefix,
                                                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Each ReadLine gets only the time left, so the whole call stays within timeout; lines
        // that do not match are dropped, not kept for a later call.
        const DWORD left = MsLeft(deadline);
        if (left == 0) return std::nullopt;
        std::optional<std::string> line = ReadLine(std::chrono::milliseconds(left));
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

DWORD PipeClient::Available() const {
    DWORD available = 0;
    // A failed peek also gives 0, so 0 does not tell an empty pipe from a broken one.
    if (pipe_ == INVALID_HANDLE_VALUE || !PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) return 0;
    return available;
}

void PipeClient::Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (event_ != nullptr) CloseHandle(event_);
    // Resetting both lets Close run again, from Connect or the destructor.
    pipe_ = INVALID_HANDLE_VALUE;
    event_ = nullptr;
}

// ---- Subscription ----

Subscription::Subscription() : Subscription(0ms) {}

// When connecting, writing or reading the acknowledgement fails, ack_ stays empty and no reader
// thread starts.
Subscription::Subscription(std::chrono::milliseconds pausePerLine) : pause_(pausePerLine) {
    if (!pipe_.ConnectWithin() || !pipe_.Write("{\"cmd\":\"subscribe\"}\r\n")) return;
    // With a pause, one byte per read, so the daemon's later writes wait in the pipe as they would
    // for a slow reader.
    const std::size_t chunk = pause_ > 0ms ? 1 : 8192;
    ack_ = pipe_.ReadLine(kDeadline, chunk).value_or("");
    if (ack_.empty()) return;
    // The thread uses members through this; Close joins it before those members go away.
    reader_ = std::thread([this, chunk] {
        for (bool took = false;;) {
            {
                std::unique_lock lock(m_);
                // The slow reader's pace is the stimulus here, not a wait for an event.
                if (took && pause_ > 0ms) cv_.wait_for(lock, pause_, [&] { return stop_; });
                if (stop_) return;
            }
            // The 100 ms limit makes the thread check stop_ about every 100 ms with no traffic, so
            // the join in Close returns.
            std::optional<std::string> line = pipe_.ReadLine(100ms, chunk);
            took = line.has_value();
            std::lock_guard lock(m_);
            if (line) {
                lines_.push_back(std::move(*line));
            } else if (pipe_.LastError() != ERROR_OPERATION_ABORTED && pipe_.LastError() != 0) {
                ended_ = true;
                cv_.notify_all();
                return;
            }
            // Wakes waiters after every round, time-outs included.
            cv_.notify_all();
        }
    });
}

Subscription::~Subscription() { Close(); }

void Subscription::Close() {
    {
        std::lock_guard lock(m_);
        // Set under the lock so the reader's wait condition sees it; the notify below ends its
        // pause early.
        stop_ = true;
    }
    cv_.notify_all();
    // Joined before the pipe closes, so the reader never uses a closed handle; a second Close
    // finds it not joinable.
    if (reader_.joinable()) reader_.join();
    pipe_.Close();
}

std::optional<std::string> Subscription::WaitFor(std::string_view prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    std::optional<std::string> found;
    // cursor_ persists across calls, so each line matches at most once and skipped lines stay
    // behind: with "a", "b1", "c", "b2", WaitFor("b") gives "b1", then "b2", then none.
    cv_.wait_for(lock, timeout, [&] {
        for (; cursor_ < lines_.size(); ++cursor_) {
            if (lines_[cursor_].rfind(prefix, 0) == 0) {
                found = lines_[cursor_++];
                return true;
            }
        }
        // The end of the stream stops the wait early with nothing found.
        return ended_;
    });
    return found;
}

std::vector<std::string> Subscription::Lines() const {
    std::lock_guard lock(m_);
    return lines_;
}

bool Subscription::Ended() const {
    std::lock_guard lock(m_);
    return ended_;
}

// A fresh connection each call, closed when c goes out of scope; only the first reply line is
// read.
std::optional<std::string> Exchange(std::string_view bytes) {
    PipeClient c;
    if (!c.ConnectWithin()) return std::nullopt;
    if (!c.Write(bytes)) return std::nullopt;
    return c.ReadLine();
}

std::optional<CommandReply> Ask(std::string cmd, std::optional<std::string> arg) {
    std::optional<std::string> line =
        Exchange(ProtocolJsonContext::Write(CommandRequest{std::move(cmd), std::move(arg)}) + "\r\n");
    if (!line) return std::nullopt;
    return ProtocolJsonContext::ReadReply(*line).value;
}

std::optional<StateDto> State() {
    std::optional<CommandReply> r = Ask("state");
    // None for no reply, an error reply, or a reply without a state.
    if (!r || !r->Ok || !r->State) return std::nullopt;
    return r->State;
}

// ---- Daemon ----

Daemon::~Daemon() {
    if (process_.Running()) {
        // Asked first, so that it shows the windows it hid; killed if it will not go.
        AskOnce("stop", 2000ms);
        if (!WaitForExit(5000ms)) Kill();
    }
    process_.Stop();
}

::testing::AssertionResult Daemon::Start(const std::vector<std::wstring>& args) {
    // Inherited by the daemon: a crash ends it at once instead of waiting
    // for a debugger, and the test reports it.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    if (process_.Start(Sorvan::WineTest::BinPath(L"sorvand.exe"), args)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sorvand.exe did not start (error " << process_.StartError() << ")";
}

::testing::AssertionResult Daemon::StartAndWait(const std::vector<std::wstring>& args) {
    // The start failure is returned with its message.
    if (::testing::AssertionResult started = Start(args); !started) return started;
    if (WaitReady()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not ready; it is " << Describe();
}

bool Daemon::WaitReady(std::chrono::milliseconds timeout) {
    bool answered = false;
    WaitUntil(
        [&] {
            // A process that has exited ends the poll at once with answered false.
            if (!process_.Running()) return true;
            std::optional<CommandReply> r = AskOnce("version", 5000ms);
            // Only an Ok reply whose message is exactly "0.1.6" counts as ready.
            answered = r && r->Ok && r->Message == "0.1.6";
            return answered;
        },
        timeout, 20ms);
    // Running is checked again, since the process can exit after answering.
    return answered && process_.Running();
}

bool Daemon::RequestStop() {
    std::optional<CommandReply> r = Ask("stop");
    return r && r->Ok && r->Message == "stopping";
}

bool Daemon::WaitForExit(std::chrono::milliseconds timeout) { return process_.WaitForExit(timeout); }

void Daemon::Kill() {
    if (process_.Handle() != nullptr && process_.Running()) {
        // Exit code 9; then waits up to 10 s so that later checks see the process gone.
        TerminateProcess(process_.Handle(), 9);
        WaitForSingleObject(process_.Handle(), 10000);
    }
}

std::string Daemon::ErrorLine(std::chrono::milliseconds timeout) const {
    std::string err;
    WaitUntil(
        [&] {
            err = process_.Error();
            // Returns what was collected at the last poll, even a partial line when time runs out.
            return !err.empty() && err.back() == '\n';
        },
        timeout);
    return err;
}

bool Daemon::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    return process_.WaitForOutput([&](const std::string& out) { return out.find(text) != std::string::npos; },
                                  timeout);
}

// ---- files ----

std::wstring DataFolder() { return Sorvan::Win32::KnownFolders::DataFolder(); }
std::wstring LogPath() { return Sorvan::Win32::KnownFolders::LogFile(); }
std::wstring RecoveryPath() { return Sorvan::Win32::KnownFolders::CloakFile(); }

std::vector<HWND> RecoveryHandles() {
    std::vector<HWND> handles;
    std::optional<std::string> text = ReadShared(RecoveryPath());
    // No file gives an empty list.
    if (!text) return handles;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Each non-empty line is read as a decimal number; text that is not a number gives 0, a
        // null handle.
        handles.push_back(reinterpret_cast<HWND>(static_cast<intptr_t>(std::strtoll(line.c_str(), nullptr, 10))));
    }
    return handles;
}

namespace {

std::wstring DaemonConfigPath() { return Sorvan::Win32::KnownFolders::Profile() + L"\\.config\\sorvan\\sorvan.json"; }

}  // namespace

bool WriteDaemonConfig(const std::string& json) {
    const std::wstring folder = Sorvan::Win32::KnownFolders::Profile() + L"\\.config";
    // Both folders are made in turn; a failure, such as one that exists, is ignored and the write
    // decides the result.
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\sorvan").c_str(), nullptr);
    return Sorvan::WineTest::WriteFileBytes(DaemonConfigPath(), json);
}

void RemoveDaemonConfig() { RemoveFile(DaemonConfigPath()); }

// ---- windows and cells ----

std::string ToText(const Cell& c) {
    // Cell{8, 8, 948, 1024} gives "948x1024@8,8".
    return std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.x) + "," + std::to_string(c.y);
}

std::string ToText(const std::vector<Cell>& cells) {
    std::string s = "[";
    for (const Cell& c : cells) {
        // Spaces only between cells: "[948x1024@8,8 948x1024@964,8]".
        if (s.size() > 1) s += ' ';
        s += ToText(c);
    }
    return s + "]";
}

namespace {

const Sorvan::Protocol::WorkspaceDto* WorkspaceOf(const StateDto& s, int ws) {
    // Only the first monitor is read; null when any level is missing or ws is past the end.
    if (!s.Monitors || s.Monitors->empty() || !s.Monitors->front()) return nullptr;
    const auto& m = *s.Monitors->front();
    if (!m.Workspaces || static_cast<int>(m.Workspaces->size()) <= ws || !(*m.Workspaces)[ws]) return nullptr;
    return &*(*m.Workspaces)[ws];
}

HWND ToHwnd(std::int64_t h) { return reinterpret_cast<HWND>(static_cast<intptr_t>(h)); }

}  // namespace

std::vector<HWND> TiledOf(const StateDto& s, int ws) {
    std::vector<HWND> out;
    if (const auto* w = WorkspaceOf(s, ws); w && w->Windows)
        for (const auto& win : *w->Windows)
            if (win) out.push_back(ToHwnd(win->Hwnd));
    return out;
}

std::vector<Cell> CellsOf(const StateDto& s, int ws) {
    std::vector<Cell> out;
    if (const auto* w = WorkspaceOf(s, ws); w && w->Windows)
        for (const auto& win : *w->Windows)
            if (win && win->Rect) out.push_back(Cell{win->Rect->X, win->Rect->Y, win->Rect->W, win->Rect->H});
    return out;
}

std::vector<HWND> FloatingOf(const StateDto& s, int ws) {
    std::vector<HWND> out;
    if (const auto* w = WorkspaceOf(s, ws); w && w->Floating)
        for (const auto& win : *w->Floating)
            if (win) out.push_back(ToHwnd(win->Hwnd));
    return out;
}

int FocusedOf(const StateDto& s, int ws) {
    const auto* w = WorkspaceOf(s, ws);
    return w ? w->Focused : -1;
}

Cell WorkAreaOf(const StateDto& s) {
    // An all-zero Cell when no work area is reported.
    if (!s.Monitors || s.Monitors->empty() || !s.Monitors->front() || !s.Monitors->front()->WorkArea) return {};
    const auto& r = *s.Monitors->front()->WorkArea;
    return Cell{r.X, r.Y, r.W, r.H};
}

Cell RectOf(HWND h) {
    RECT r{};
    // All -1 when the handle is no longer a window, which never equals a real cell.
    if (!GetWindowRect(h, &r)) return Cell{-1, -1, -1, -1};
    return Cell{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

::testing::AssertionResult StateShows(const std::vector<HWND>& windows, const std::vector<Cell>& cells) {
    std::optional<StateDto> last;
    const bool ok = WaitUntil(
        [&] {
            last = State();
            // Vectors compare in order, so both the layout order and every cell must match.
            return last && TiledOf(*last) == windows && CellsOf(*last) == cells;
        },
        kDeadline, 20ms);
    if (ok) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (!last) return failure << "no state from the daemon";
    failure << "tiled windows:";
    for (HWND h : TiledOf(*last)) failure << " " << Sorvan::WineTest::HandleText(h);
    failure << " cells " << ToText(CellsOf(*last)) << "; expected:";
    for (HWND h : windows) failure << " " << Sorvan::WineTest::HandleText(h);
    return failure << " cells " << ToText(cells);
}

::testing::AssertionResult WindowsAt(const std::vector<HWND>& windows, const std::vector<Cell>& cells) {
    std::vector<Cell> seen;
    const bool ok = WaitUntil([&] {
        seen.clear();
        for (HWND h : windows) seen.push_back(RectOf(h));
        return seen == cells;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "windows are at " << ToText(seen) << ", expected " << ToText(cells);
}

HWND OpenWindow(Sorvan::WineTest::TestDriver& driver, std::string_view stem, int x, int y, int w, int h) {
    Sorvan::WineTest::WindowSpec spec;
    spec.title = Sorvan::WineTest::UniqueName(stem);
    spec.x = x;
    spec.y = y;
    spec.w = w;
    spec.h = h;
    return driver.Open(spec);
}

::testing::AssertionResult OpenAndTile(Sorvan::WineTest::TestDriver& driver, Daemon& daemon, std::string_view stem,
                                       std::size_t n, std::vector<HWND>& windows) {
    for (std::size_t i = 0; i < n; ++i) {
        const int k = static_cast<int>(i);
        // Cascaded: window i at (40 + 60i, 40 + 40i), so i = 2 goes to (160, 120), at the default
        // 640x480.
        HWND h = OpenWindow(driver, std::string(stem) + "-" + std::to_string(i), 40 + k * 60, 40 + k * 40);
        if (!h) return ::testing::AssertionFailure() << "no window " << i << ": " << driver.LastAnswer();
        windows.push_back(h);
    }
    // The windows exist before the daemon starts, so it finds them at its start.
    if (::testing::AssertionResult started = daemon.StartAndWait(); !started) return started;
    const std::set<HWND> opened(windows.begin(), windows.end());
    std::optional<StateDto> last;
    if (WaitUntil([&] {
            last = State();
            if (!last) return false;
            const std::vector<HWND> tiled = TiledOf(*last);
            // Compared as sets: order does not matter, but no extra tiled window may appear.
            return std::set<HWND>(tiled.begin(), tiled.end()) == opened;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the daemon did not tile the driver's " << n << " windows";
}

bool WaitTicks(int n) {
    for (int i = 0; i < n; ++i) {
        PipeClient subscriber;
        // A new subscriber each round; the first ReadLine takes the acknowledgement, then "ready"
        // comes at the next tick.
        if (!subscriber.ConnectWithin() || !subscriber.Write("{\"cmd\":\"subscribe\"}\r\n")) return false;
        if (!subscriber.ReadLine() || !subscriber.ReadLineStartingWith("{\"event\":\"ready\"")) return false;
    }
    return true;
}

::testing::AssertionResult CleanBench() {
    // A daemon of an earlier test may still be on its way out.
    if (!WaitUntil([] { return ProbePipe() == PipeState::Absent; })) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure() << "a daemon still serves the pipe; sorvand.exe runs as";
        for (const Sorvan::WineTest::SessionProcess& p : Sorvan::WineTest::SessionProcesses(L"sorvand.exe"))
            failure << " pid " << p.pid << " (parent " << p.parent << ")";
        return failure;
    }
    // Removes the cloak files and the taskbar marker so a test never sees another test's
    // leftovers; results are ignored.
    for (const std::wstring& f :
         {Sorvan::Win32::KnownFolders::CloakFile(), Sorvan::Win32::KnownFolders::CloakOwnersFile(),
          Sorvan::Win32::KnownFolders::CloakPendingFile(), Sorvan::Win32::KnownFolders::CloakPendingOwnersFile(),
          Sorvan::Win32::KnownFolders::TaskbarMarker()})
        RemoveFile(f);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Replied(const std::optional<CommandReply>& r, const std::string& message) {
    if (!r) return ::testing::AssertionFailure() << "no reply";
    if (!r->Ok) return ::testing::AssertionFailure() << "error: " << r->Error.value_or("");
    // A reply with no message prints as empty.
    if (r->Message != message) return ::testing::AssertionFailure() << "message: " << r->Message.value_or("");
    return ::testing::AssertionSuccess();
}

}  // namespace DaemonBench
