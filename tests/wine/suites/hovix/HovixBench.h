#pragma once
// What the end-to-end tests of hovix.exe need around the shared support
// library: its files in the prefix, the program in the background, chords
// pressed through SendInput, and this suite's program as a marker command
// that notes how it was started.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace HovixBench {

// ---- this program's helper modes (see Main.cpp) ----
// "--hovix-marker <file> ..." appends its own command line and a line end to <file>;
// "--hovix-where <file>" appends the full path of its own executable instead.
inline constexpr const wchar_t* MarkerOption = L"--hovix-marker";
inline constexpr const wchar_t* WhereOption = L"--hovix-where";
int RunHelperMode(int argc, wchar_t** argv);  // -1 when no helper mode was asked for

// ---- files ----
std::wstring ConfigFolder();  // <profile>\.config\hovix
std::wstring ConfigPath();    // ...\hovix.json
std::wstring LogPath();       // <local app data>\hovix\hovix.log
std::string Utf8(const std::wstring& s);
using Sorvan::WineTest::FileExists;
using Sorvan::WineTest::ReadShared;
using Sorvan::WineTest::RemoveFile;
using Sorvan::WineTest::ReplaceFileBytes;
using Sorvan::WineTest::WriteFileBytes;

// A file in the temporary folder that no other test uses.
std::wstring ScratchPath(std::string_view stem);
// A command line that runs this program in marker mode: the program as
// given (a path, or a bare name to be found beside hovix.exe), then the
// option, the marker file and `extra`.
std::string MarkerCommand(const std::wstring& marker, std::string_view program, std::string_view extra = {});
// The full path of this program, for MarkerCommand.
std::string SelfPath();
// The lines the marker mode wrote, each a command line as received.
std::vector<std::string> MarkerLines(const std::wstring& marker);
// Polls until the marker file holds at least `n` lines.
::testing::AssertionResult WaitForMarker(const std::wstring& marker, std::size_t n = 1);

// ---- output ----
// The text split at CR LF; a last line without its line end is left out.
std::vector<std::string> Lines(const std::string& text);
// True for "HH:mm:ss.fff " + message.
bool IsStamped(const std::string& line, std::string_view message);
// The number of lines of `text` that are `message` with a time stamp.
std::size_t CountStamped(const std::string& text, std::string_view message);

// ---- hotkeys ----
struct KeyChord {
    UINT modifiers;  // MOD_*
    UINT key;        // virtual-key code
};
// The key presses of the chord through SendInput, as a user types it.
bool Press(const KeyChord& chord);
// True while another program holds the chord: this process cannot register it.
bool HeldElsewhere(const KeyChord& chord);
// The hidden window of the running hovix, or null.
HWND HovixWindow();

// ---- the program ----
class Hovix {
public:
    Hovix() = default;
    ~Hovix();  // ends it if it still runs
    Hovix(const Hovix&) = delete;
    Hovix& operator=(const Hovix&) = delete;

    // Started; a failure carries the error of the start.
    ::testing::AssertionResult Start(const std::vector<std::wstring>& args = {});
    Sorvan::WineTest::BackgroundProcess& Process() { return process_; }
    std::string Output() const { return process_.Output(); }
    std::string Error() const { return process_.Error(); }
    // Polls its standard output, or its log file with --log, until `done`
    // holds; a failure says what it wrote, and whether it still runs or how
    // it ended.
    ::testing::AssertionResult WaitFor(const std::function<bool(const std::string&)>& done,
                                       std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);
    // Waits for the `n`-th "hotkeys: ..." summary line and gives it (without the stamp).
    std::optional<std::string> WaitForSummary(std::size_t n = 1);
    std::string Text() const;  // standard output, or the log file with --log
    ::testing::AssertionResult SendCtrlC() { return process_.SendCtrlC(); }
    bool WaitForExit(std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline) {
        return process_.WaitForExit(timeout);
    }
    DWORD ExitCode() const { return process_.ExitCode(); }

private:
    Sorvan::WineTest::BackgroundProcess process_;
    bool log_ = false;
};

// Runs hovix.exe to its end and gives its result.
Sorvan::WineTest::ProcessResult RunHovix(const std::vector<std::wstring>& args);

// Each test starts with no configuration file, no log file and no hovix
// running, and leaves no configuration file behind.
class HovixTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace HovixBench
