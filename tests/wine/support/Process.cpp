/*
 * Starts child programs with quoted command lines and pipes on all three standard streams, and
 * collects their output on a reader thread. Child creates the pipes under a process-wide lock,
 * starts the program and hands the two output pipes to a Collector, whose thread appends what
 * arrives and wakes waiters through one condition variable. RunProgram drives one Child to its
 * end, with a separate writer thread for the input. BackgroundProcess keeps a Child between calls
 * so a test can write, wait for output and end it. Finish collects the rest of the output before
 * it stops the Collector.
 */
#include "support/Process.h"

#include <tlhelp32.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/Names.h"
#include "support/Paths.h"
#include "support/Wait.h"

namespace Sorvan::WineTest {

std::wstring QuoteArgument(std::wstring_view arg) {
    // A non-empty argument without blanks or quotes goes through as it is; an empty one becomes ""
    // so it still counts as one argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote is escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');  // they precede the closing quote
    out += L'"';
    return out;
}

std::wstring BuildCommandLine(std::wstring_view exe, const std::vector<std::wstring>& args) {
    // The program path is quoted by the same rules, so a path with blanks stays one token.
    std::wstring line = QuoteArgument(exe);
    for (const auto& a : args) line += L" " + QuoteArgument(a);
    return line;
}

namespace {

// Large codes are status values: also in hex, as Windows documents them.
std::string ExitCodeText(DWORD code) {
    std::string text = std::to_string(code);
    // Codes from 65536 up also get hex: 65536 gives "65536 (0x00010000)", while 1 stays "1".
    if (code >= 0x10000) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " (0x%08lX)", static_cast<unsigned long>(code));
        text += hex;
    }
    return text;
}

// Only one child at a time is created while inheritable pipe ends exist, so
// no other child inherits them by accident (and keeps a pipe open).
std::mutex g_spawnLock;

void CloseIf(HANDLE& h) {
    // Both null and INVALID_HANDLE_VALUE count as no handle; resetting to null makes a second call
    // do nothing.
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

// Reads a child's standard output and error through two overlapped pipes on
// one thread, until both end or Stop() is called.
class Collector {
public:
    // Manual-reset and unsignalled; Run always waits on it as the last handle.
    Collector() { stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Collector() {
        // The thread is joined before the pipes and events it waits on are closed.
        Stop();
        for (auto& s : streams_) {
            CloseIf(s.pipe);
            CloseIf(s.ov.hEvent);
        }
        CloseIf(stop_);
    }

    // Makes the pipe for stream i: ours overlapped, the child's end inheritable.
    bool MakePipe(int i, HANDLE& childEnd) {
        // The name has to be unique: with FILE_FLAG_FIRST_PIPE_INSTANCE, creating a pipe whose
        // name already exists fails.
        std::wstring name = L"\\\\.\\pipe\\" + UniqueNameW("sorvan-test-output");
        HANDLE ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        if (ours == INVALID_HANDLE_VALUE) return false;
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        // The child's end is a plain synchronous write handle made inheritable through sa; only
        // our end is overlapped.
        childEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
        if (childEnd == INVALID_HANDLE_VALUE) {
            childEnd = nullptr;
            CloseHandle(ours);
            return false;
        }
        streams_[i].pipe = ours;
        streams_[i].ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return true;
    }

    // Only after both MakePipe calls: Run reads the pipe fields without the lock.
    void Begin() { thread_ = std::thread([this] { Run(); }); }

    void Stop() {
        // Setting stop_ makes Run cancel its pending reads and set ended_; once joined, the thread
        // is no longer joinable, so a second Stop does nothing.
        if (thread_.joinable()) {
            SetEvent(stop_);
            thread_.join();
        }
    }

    // Waits until both streams have ended (the child and everything that
    // inherited its handles closed them).
    bool WaitEnded(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> l(lock_);
        return changed_.wait_for(l, timeout, [this] { return ended_; });
    }

    std::string Text(int i) const {
        std::lock_guard<std::mutex> l(lock_);
        return streams_[i].data;
    }

    bool WaitFor(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> l(lock_);
        // The predicate runs again on each notify and stops early once the streams end; the result
        // is true only if `done` holds on standard output at that point, so output that ends
        // without a match gives false.
        return changed_.wait_for(l, timeout, [&] { return done(streams_[0].data) || ended_; }) && done(streams_[0].data);
    }

private:
    // buf and ov must stay untouched while a read is pending; `reading` marks that state so Run
    // can cancel the read.
    struct Stream {
        HANDLE pipe = nullptr;
        OVERLAPPED ov{};
        char buf[4096];
        bool reading = false;
        std::string data;
    };

    // Starts the next read; false once the stream has ended.
    bool Issue(Stream& s) {
        // The event is manual-reset, so it is cleared before each read. A read that completes at
        // once still signals it, so Run picks up both cases through the same wait.
        ResetEvent(s.ov.hEvent);
        if (ReadFile(s.pipe, s.buf, sizeof s.buf, nullptr, &s.ov) || GetLastError() == ERROR_IO_PENDING) {
            s.reading = true;
            return true;
        }
        s.reading = false;
        return false;
    }

    void Run() {
        bool open[2] = {false, false};
        // A stream without a pipe counts as ended from the start.
        for (int i = 0; i < 2; ++i) open[i] = streams_[i].pipe != nullptr && Issue(streams_[i]);
        while (open[0] || open[1]) {
            // At most two stream events plus the stop event; index maps a wait slot back to its
            // stream. With only standard error open, waits is {error event, stop}, index[0] = 1
            // and stop is WAIT_OBJECT_0 + 1.
            HANDLE waits[3];
            int index[3];
            DWORD n = 0;
            for (int i = 0; i < 2; ++i)
                if (open[i]) {
                    index[n] = i;
                    waits[n++] = streams_[i].ov.hEvent;
                }
            waits[n] = stop_;
            DWORD r = WaitForMultipleObjects(n + 1, waits, FALSE, INFINITE);
            if (r == WAIT_OBJECT_0 + n || r == WAIT_FAILED) break;
            Stream& s = streams_[index[r - WAIT_OBJECT_0]];
            DWORD got = 0;
            // FALSE means no waiting: the signalled event already says the read is complete.
            bool ok = GetOverlappedResult(s.pipe, &s.ov, &got, FALSE) != FALSE;
            s.reading = false;
            if (ok && got > 0) {
                // Appended under the lock because Text and WaitFor read data from other threads.
                std::lock_guard<std::mutex> l(lock_);
                s.data.append(s.buf, got);
            }
            changed_.notify_all();
            // A failed read ends its stream (for example a broken pipe once every writer has
            // closed it); ERROR_MORE_DATA keeps reading the rest.
            if (!ok && GetLastError() != ERROR_MORE_DATA) {
                open[index[r - WAIT_OBJECT_0]] = false;
                continue;
            }
            if (!Issue(s)) open[index[r - WAIT_OBJECT_0]] = false;
        }
        // Reads still pending after a stop are cancelled and awaited with TRUE, so the system no
        // longer writes into buf or ov once Run returns.
        for (auto& s : streams_)
            if (s.reading) {
                DWORD got = 0;
                CancelIoEx(s.pipe, &s.ov);
                GetOverlappedResult(s.pipe, &s.ov, &got, TRUE);
                s.reading = false;
            }
        {
            std::lock_guard<std::mutex> l(lock_);
            // Set under the lock, so a waiter that checks its predicate cannot miss the final
            // notify.
            ended_ = true;
        }
        changed_.notify_all();
    }

    // Index 0 is standard output, index 1 standard error.
    Stream streams_[2];
    HANDLE stop_ = nullptr;
    std::thread thread_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
};

// A started child with its pipes.
struct Child {
    PROCESS_INFORMATION pi{};
    HANDLE input = nullptr;  // our end of its standard input
    Collector output;
    DWORD error = 0;

    bool Start(std::wstring_view exe, const std::vector<std::wstring>& args) {
        std::lock_guard<std::mutex> l(g_spawnLock);
        HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        // Standard input is an anonymous pipe whose write end is made non-inheritable, so closing
        // our end gives the child end of input. The output pipes are named because anonymous pipes
        // do not support overlapped reads.
        bool ready = CreatePipe(&childIn, &input, &sa, 0) && SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0) &&
                     output.MakePipe(0, childOut) && output.MakePipe(1, childErr);
        bool started = false;
        if (ready) {
            STARTUPINFOW si{};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = childIn;
            si.hStdOutput = childOut;
            si.hStdError = childErr;
            std::wstring line = BuildCommandLine(exe, args);
            // Inheriting handles passes the three child ends; CREATE_NO_WINDOW gives the child a
            // console without a window.
            started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi) != FALSE;
        }
        // When a pipe step failed, this is that step's error, not CreateProcessW's.
        error = started ? 0 : GetLastError();
        // Our copies of the child ends are closed either way; if they stayed open, the output
        // pipes would never report their end.
        CloseIf(childIn);
        CloseIf(childOut);
        CloseIf(childErr);
        if (!started) {
            CloseIf(input);
            return false;
        }
        CloseIf(pi.hThread);
        output.Begin();
        return true;
    }

    // A zero wait that times out means the process has not ended.
    bool Running() const { return pi.hProcess != nullptr && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }

    DWORD ExitCode() const {
        // STILL_ACTIVE also stands for a child that never started.
        DWORD code = STILL_ACTIVE;
        if (pi.hProcess != nullptr) GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }

    // Once it has ended: waits for the reader to take what is left in its
    // pipes. A grandchild that inherited them may keep them open; that is
    // not waited for long.
    void CollectRest() { output.WaitEnded(std::chrono::milliseconds(2000)); }

    // Ends the child if it still runs, then collects the rest of its output.
    void Finish() {
        if (pi.hProcess == nullptr) return;
        // Input is closed first so a child reading standard input sees its end.
        CloseIf(input);
        if (Running()) {
            // A terminated child reports exit code 1; the 5 s wait lets it go before the rest of
            // its output is collected.
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
        }
        CollectRest();
        output.Stop();
    }

    ~Child() {
        Finish();
        // The process handle lives until here, so ExitCode still works after Finish.
        CloseIf(pi.hProcess);
    }
};

}  // namespace

ProcessResult RunProgram(std::wstring_view exe, const std::vector<std::wstring>& args,
                         std::chrono::milliseconds timeout, std::string_view input,
                         const std::function<bool(const std::string&)>& timeoutFrom) {
    ProcessResult r;
    Child c;
    if (!c.Start(exe, args)) {
        r.startError = c.error;
        return r;
    }
    r.started = true;
    // A writer of its own: a child that reads nothing must not block the time-out.
    std::string bytes(input);
    HANDLE in = c.input;
    // Taken out of Child so Finish does not close the handle while the writer uses it; the writer
    // closes it.
    c.input = nullptr;
    std::thread writer([in, bytes] {
        DWORD done = 0;
        if (!bytes.empty()) WriteFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        CloseHandle(in);
    });
    // With timeoutFrom, up to kDeadline passes before the time-out below starts counting.
    if (timeoutFrom) c.output.WaitFor(timeoutFrom, kDeadline);
    // The time-out is recorded before Finish terminates the child.
    r.timedOut = WaitForSingleObject(c.pi.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_TIMEOUT;
    c.Finish();
    writer.join();  // the child is gone, so its end of the pipe is closed and the write returned
    r.exitCode = c.ExitCode();
    r.out = c.output.Text(0);
    r.err = c.output.Text(1);
    return r;
}

struct BackgroundProcess::State {
    Child child;
};

BackgroundProcess::BackgroundProcess() = default;
BackgroundProcess::~BackgroundProcess() { Stop(); }

bool BackgroundProcess::Start(std::wstring_view exe, const std::vector<std::wstring>& args) {
    Stop();
    // A fresh State on each start, so output, error and exit code belong only to this run.
    state_ = std::make_unique<State>();
    // On failure state_ stays, so StartError can report the error.
    return state_->child.Start(exe, args);
}

DWORD BackgroundProcess::StartError() const { return state_ ? state_->child.error : 0; }
bool BackgroundProcess::Running() const { return state_ && state_->child.Running(); }
DWORD BackgroundProcess::Pid() const { return state_ ? state_->child.pi.dwProcessId : 0; }
HANDLE BackgroundProcess::Handle() const { return state_ ? state_->child.pi.hProcess : nullptr; }

bool BackgroundProcess::WriteInput(std::string_view bytes) {
    // The input handle is null once closed or when the start failed.
    if (!state_ || state_->child.input == nullptr) return false;
    DWORD done = 0;
    // A blocking write; true only when every byte was written.
    return WriteFile(state_->child.input, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
           done == bytes.size();
}

void BackgroundProcess::CloseInput() {
    if (state_) CloseIf(state_->child.input);
}

std::string BackgroundProcess::Output() const { return state_ ? state_->child.output.Text(0) : std::string(); }
std::string BackgroundProcess::Error() const { return state_ ? state_->child.output.Text(1) : std::string(); }

bool BackgroundProcess::WaitForOutput(const std::function<bool(const std::string&)>& done,
                                      std::chrono::milliseconds timeout) {
    return state_ && state_->child.output.WaitFor(done, timeout);
}

bool BackgroundProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (!state_ || state_->child.pi.hProcess == nullptr ||
        WaitForSingleObject(state_->child.pi.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return false;
    // Also waits briefly for the reader to take the rest of the pipes, so Output is complete.
    state_->child.CollectRest();
    return true;
}

DWORD BackgroundProcess::ExitCode() const { return state_ ? state_->child.ExitCode() : STILL_ACTIVE; }

std::string BackgroundProcess::Describe() const {
    if (!state_ || state_->child.pi.hProcess == nullptr)
        return "not started (error " + std::to_string(StartError()) + ")";
    const bool running = Running();
    // Collects the rest first, so the text shows all the output of an ended program.
    if (!running) state_->child.CollectRest();
    std::string text = running ? "running (pid " + std::to_string(Pid()) + ")"
                               : "ended with exit code " + ExitCodeText(ExitCode());
    return text + "; its standard output:\n" + Output() + "\nits standard error:\n" + Error();
}

::testing::AssertionResult BackgroundProcess::SendCtrlC() {
    if (!Running()) return ::testing::AssertionFailure() << "no Ctrl+C sent: the program is " << Describe();
    ::testing::AssertionResult sent = WineTest::SendCtrlC(Pid());
    if (!sent) sent << "\nthe program is " << Describe();
    return sent;
}

// State stays after Stop, so output and exit code remain readable.
void BackgroundProcess::Stop(std::chrono::milliseconds grace) {
    if (!state_) return;
    CloseInput();
    // A positive grace lets a child that ends on end of input exit by itself before Finish
    // terminates it.
    if (grace.count() > 0) WaitForExit(grace);
    state_->child.Finish();
}

::testing::AssertionResult SendCtrlC(DWORD pid) {
    const ProcessResult r = RunProgram(BinPath(L"sorvan-test-driver.exe"), {L"--ctrl-c", std::to_wstring(pid)}, kDeadline);
    // Success needs all three: the helper started, ended within kDeadline and exited with 0.
    if (r.started && !r.timedOut && r.exitCode == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the Ctrl+C helper (sorvan-test-driver.exe --ctrl-c " << pid << ") " << r;
}

std::ostream& operator<<(std::ostream& os, const ProcessResult& r) {
    if (!r.started) return os << "did not start (error " << r.startError << ")";
    if (r.timedOut) os << "was still running at its time-out and was ended, exit code " << ExitCodeText(r.exitCode);
    else os << "ended with exit code " << ExitCodeText(r.exitCode);
    return os << "; its standard output:\n" << r.out << "\nits standard error:\n" << r.err;
}

// Matches image names case-insensitively and keeps only processes in the test's own session; a
// process whose session cannot be read is skipped, and a failed snapshot gives an empty list.
std::vector<SessionProcess> SessionProcesses(const wchar_t* image) {
    std::vector<SessionProcess> found;
    DWORD own = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        DWORD session = 0;
        if (_wcsicmp(entry.szExeFile, image) == 0 && ProcessIdToSessionId(entry.th32ProcessID, &session) &&
            session == own)
            found.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace Sorvan::WineTest
