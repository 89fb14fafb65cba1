// Starting programs from Wine tests: with arguments quoted the way
// CommandLineToArgvW splits them, no console window, standard output and error
// captured, and a time-out.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace Sorvan::WineTest {

// One argument quoted for a Windows command line (blanks, quotes and the
// backslashes before them survive CommandLineToArgvW).
std::wstring QuoteArgument(std::wstring_view arg);
// The program path followed by the quoted arguments.
std::wstring BuildCommandLine(std::wstring_view exe, const std::vector<std::wstring>& args);

struct ProcessResult {
    bool started = false;   // CreateProcessW succeeded
    DWORD startError = 0;   // its error code when it did not
    bool timedOut = false;  // still running at the time-out; it was terminated
    DWORD exitCode = 0;
    std::string out;        // standard output, bytes as written
    std::string err;        // standard error
};

// How it ended and what it wrote, for a failure message: `ASSERT_TRUE(r.started) << r;`.
std::ostream& operator<<(std::ostream& os, const ProcessResult& r);

// Runs exe with args, feeds it `input` on standard input (then end of input),
// and waits at most `timeout` for it to end. With `timeoutFrom`, the time-out
// counts from the moment its standard output first satisfies it (awaited for
// at most kDeadline), so a test of the time-out does not race the program's
// start.
ProcessResult RunProgram(std::wstring_view exe, const std::vector<std::wstring>& args,
                         std::chrono::milliseconds timeout, std::string_view input = {},
                         const std::function<bool(const std::string&)>& timeoutFrom = {});

// A program running beside the test. Standard input stays open until
// CloseInput() or Stop(); output and error are collected as they come.
class BackgroundProcess {
public:
    BackgroundProcess();
    ~BackgroundProcess();  // Stop()
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Start(std::wstring_view exe, const std::vector<std::wstring>& args);
    DWORD StartError() const;
    bool Running() const;
    DWORD Pid() const;
    HANDLE Handle() const;

    bool WriteInput(std::string_view bytes);
    void CloseInput();
    std::string Output() const;  // everything written to standard output so far
    std::string Error() const;
    // Waits until `done` holds for the standard output so far (it is called
    // with the collected text each time more arrives); false at the time-out.
    bool WaitForOutput(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);

    // Waits for the program to end by itself; true when it did. Its output
    // is then complete: what it wrote is read to the end of its pipes (unless
    // a program it started holds them for longer than a moment).
    bool WaitForExit(std::chrono::milliseconds timeout);
    // Exit code once ended (STILL_ACTIVE while running).
    DWORD ExitCode() const;
    // Whether it runs or how it ended, and what it wrote (all of it once it
    // has ended), for a failure message.
    std::string Describe() const;
    // Sends Ctrl+C to its console, the way a user stops a console program.
    // A failure says whether it had ended already (and how) or what the
    // helper that raises the event reported.
    ::testing::AssertionResult SendCtrlC();
    // Ends it: waits `grace` after closing its input, then terminates it.
    void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ctrl+C to the console of process `pid` (started with CREATE_NO_WINDOW, so it
// has a console of its own). A helper process attaches to that console and
// raises the event, so the test's own console stays as it is. A failure
// carries the helper's exit code and what it wrote.
::testing::AssertionResult SendCtrlC(DWORD pid);

struct SessionProcess {
    DWORD pid = 0;
    DWORD parent = 0;
};
// The processes of that image name (e.g. L"hovix.exe") in this log-on session.
std::vector<SessionProcess> SessionProcesses(const wchar_t* image);

}  // namespace Sorvan::WineTest
