/*
 * Supports the hotkey suite: this test program doubles as the command hovix runs, in a helper mode
 * that appends its received command line, or its own path, to a marker file. It also gives the
 * locations of hovix's config, log and scratch files, splits CR LF output, checks "HH:mm:ss.fff "
 * stamps, presses chords and probes who holds one, and wraps hovix as a background process.
 * Scratch paths are recorded under a mutex as they are handed out and deleted in TearDown. SetUp
 * waits until no hovix instance semaphore exists, then clears the config and the log.
 */
#include "HovixBench.h"

#include <knownfolders.h>

#include <mutex>

#include "support/Input.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Text.h"

using namespace std::chrono_literals;
using Sorvan::WineTest::KnownFolder;
using Sorvan::WineTest::Narrow;
using Sorvan::WineTest::Widen;
using Sorvan::WineTest::WaitUntil;

namespace HovixBench {
namespace {

// ScratchPath adds to the list and TearDown empties it; both hold this lock.
std::mutex g_scratchLock;
std::vector<std::wstring> g_scratch;

// Opening for append with OPEN_ALWAYS creates the file on the first run and adds a line on each
// later one. The file is shared for reading and writing so the test can poll it meanwhile. The
// result becomes the exit code: 0 when written, 3 when it cannot be opened, 4 when the write
// fails.
int WriteMarker(const std::wstring& path, const std::string& text) {
    const std::string line = text + "\n";
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    DWORD done = 0;
    const bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &done, nullptr) != FALSE;
    CloseHandle(h);
    return ok ? 0 : 4;
}

}  // namespace

int RunHelperMode(int argc, wchar_t** argv) {
    // The whole raw command line is written, so quotes and spacing stay exactly as this process
    // received them.
    if (argc >= 3 && std::wstring_view(argv[1]) == MarkerOption) return WriteMarker(argv[2], Narrow(GetCommandLineW()));
    if (argc >= 3 && std::wstring_view(argv[1]) == WhereOption)
        return WriteMarker(argv[2], Narrow(Sorvan::WineTest::SelfPath()));
    return -1;
}

std::wstring ConfigFolder() { return KnownFolder(FOLDERID_Profile) + L"\\.config\\hovix"; }
std::wstring ConfigPath() { return ConfigFolder() + L"\\hovix.json"; }
std::wstring LogPath() { return KnownFolder(FOLDERID_LocalAppData) + L"\\hovix\\hovix.log"; }
std::string Utf8(const std::wstring& s) { return Narrow(s); }

std::wstring ScratchPath(std::string_view stem) {
    // UniqueNameW keeps the name apart from other tests'; the path is recorded so TearDown deletes
    // it.
    std::wstring path = Sorvan::WineTest::TempDir() + Sorvan::WineTest::UniqueNameW(stem) + L".txt";
    std::lock_guard g(g_scratchLock);
    g_scratch.push_back(path);
    return path;
}

std::string SelfPath() { return Narrow(Sorvan::WineTest::SelfPath()); }

std::string MarkerCommand(const std::wstring& marker, std::string_view program, std::string_view extra) {
    // The marker path goes in unquoted, which is why callers need a path without spaces.
    std::string line = std::string(program) + " " + Narrow(MarkerOption) + " " + Narrow(marker);
    if (!extra.empty()) {
        line += ' ';
        line += extra;
    }
    return line;
}

std::vector<std::string> MarkerLines(const std::wstring& marker) {
    std::vector<std::string> lines;
    const std::optional<std::string> text = ReadShared(marker);
    if (!text) return lines;
    std::size_t from = 0;
    // Only text ending in a newline counts as a line, so a line still being written is not
    // counted.
    for (std::size_t nl; (nl = text->find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text->substr(from, nl - from));
    return lines;
}

::testing::AssertionResult WaitForMarker(const std::wstring& marker, std::size_t n) {
    if (WaitUntil([&] { return MarkerLines(marker).size() >= n; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the marker " << Narrow(marker) << " has " << MarkerLines(marker).size()
                                         << " lines, not " << n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // As in MarkerLines, text after the last CR LF is dropped.
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

bool IsStamped(const std::string& line, std::string_view message) {
    // The stamp is exactly 13 characters, e.g. "12:34:56.789 ", so the length must be 13 plus the
    // message. Only digit positions and separators are checked, not the ranges of the fields.
    if (line.size() != 13 + message.size() || line.compare(13, std::string::npos, message) != 0) return false;
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    return digit(0) && digit(1) && line[2] == ':' && digit(3) && digit(4) && line[5] == ':' && digit(6) && digit(7) &&
           line[8] == '.' && digit(9) && digit(10) && digit(11) && line[12] == ' ';
}

std::size_t CountStamped(const std::string& text, std::string_view message) {
    std::size_t n = 0;
    for (const auto& line : Lines(text))
        if (IsStamped(line, message)) ++n;
    return n;
}

bool Press(const KeyChord& chord) { return Sorvan::WineTest::PressChord(chord.modifiers, chord.key); }

bool HeldElsewhere(const KeyChord& chord) {
    constexpr int ProbeId = 0xBFF0;
    // Registering with no window succeeds only if nobody holds the chord; it is released at once
    // so the probe itself keeps nothing.
    if (RegisterHotKey(nullptr, ProbeId, chord.modifiers, chord.key)) {
        UnregisterHotKey(nullptr, ProbeId);
        return false;
    }
    // Any other failure does not count as held elsewhere.
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}

HWND HovixWindow() { return FindWindowW(L"hovix", L"hovix"); }

Hovix::~Hovix() { process_.Stop(); }

::testing::AssertionResult Hovix::Start(const std::vector<std::wstring>& args) {
    log_ = false;
    // Text reads the log file instead of standard output when any argument is --log.
    for (const auto& a : args) log_ = log_ || a == L"--log";
    if (process_.Start(Sorvan::WineTest::BinPath(L"hovix.exe"), args)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hovix.exe did not start (error " << process_.StartError() << ")";
}

std::string Hovix::Text() const { return log_ ? ReadShared(LogPath()).value_or("") : Output(); }

::testing::AssertionResult Hovix::WaitFor(const std::function<bool(const std::string&)>& done,
                                          std::chrono::milliseconds timeout) {
    if (WaitUntil([&] { return done(Text()); }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "hovix wrote:\n" << Text() << "\nand it is " << process_.Describe();
}

std::optional<std::string> Hovix::WaitForSummary(std::size_t n) {
    auto summaries = [](const std::string& text) {
        std::vector<std::string> found;
        for (const auto& line : Lines(text))
            if (line.size() > 13 && line.compare(13, 9, "hotkeys: ") == 0 && IsStamped(line, line.substr(13)))
                found.push_back(line.substr(13));
        return found;
    };
    if (!WaitFor([&](const std::string& t) { return summaries(t).size() >= n; })) return std::nullopt;
    // WaitFor has ensured at least n entries, so index n - 1 exists when n is at least 1.
    return summaries(Text())[n - 1];
}

Sorvan::WineTest::ProcessResult RunHovix(const std::vector<std::wstring>& args) {
    return Sorvan::WineTest::RunProgram(Sorvan::WineTest::BinPath(L"hovix.exe"), args, 30s);
}

namespace {

bool GuardFree() {
    // A running hovix keeps this named semaphore open; when none does, opening fails.
    HANDLE h = OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Local\\hovix-instance");
    if (h == nullptr) return true;
    CloseHandle(h);
    return false;
}

}  // namespace

void HovixTest::SetUp() {
    ASSERT_TRUE(WaitUntil(GuardFree)) << "another hovix is still running";
    // The parent folder is created first because CreateDirectoryW makes only one level; failures
    // for folders that already exist are ignored.
    CreateDirectoryW((KnownFolder(FOLDERID_Profile) + L"\\.config").c_str(), nullptr);
    CreateDirectoryW(ConfigFolder().c_str(), nullptr);
    RemoveFile(ConfigPath());
    RemoveFile(LogPath());  // an earlier run's lines must not count for this one
    ASSERT_FALSE(FileExists(LogPath()));
}

void HovixTest::TearDown() {
    RemoveFile(ConfigPath());
    // The config name plus ".saving" is removed too, in case a file by that name was left behind.
    RemoveFile(ConfigPath() + L".saving");
    std::lock_guard g(g_scratchLock);
    for (const auto& p : g_scratch) RemoveFile(p);
    g_scratch.clear();
}

}  // namespace HovixBench
