// A program named without a folder is looked for beside hovix, in the system
// folders and on PATH, never in the current folder: a marker planted there
// under the program's name does not run.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HovixBench.h"
#include "support/Names.h"
#include "support/Paths.h"
#include "support/Text.h"
#include "support/Wait.h"

using namespace HovixBench;
using Sorvan::WineTest::Narrow;

namespace {

// JSON string text (backslashes and quotes escaped).
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A folder of its own under the temporary folder, removed with its files.
class Folder {
public:
    Folder() : path_(Sorvan::WineTest::TempDir() + Sorvan::WineTest::UniqueNameW("hovix-search")) {
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        for (const std::wstring& name : Sorvan::WineTest::EntryNames(path_)) RemoveFile(path_ + L"\\" + name);
        RemoveDirectoryW(path_.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::wstring& Path() const { return path_; }
    bool Plant(const std::wstring& name) const {
        return CopyFileW(Sorvan::WineTest::SelfPath().c_str(), (path_ + L"\\" + name).c_str(), FALSE) != FALSE;
    }

private:
    std::wstring path_;
};

// The current folder and PATH of the processes this test starts, put back
// once they have been started.
class StartedFrom {
public:
    StartedFrom(const std::wstring& folder, const std::wstring& path) {
        wchar_t buffer[32768];
        old_.assign(buffer, GetCurrentDirectoryW(32768, buffer));
        const DWORD n = GetEnvironmentVariableW(L"PATH", buffer, 32768);
        hadPath_ = n > 0 && n < 32768;
        if (hadPath_) oldPath_.assign(buffer, n);
        SetCurrentDirectoryW(folder.c_str());
        SetEnvironmentVariableW(L"PATH", path.c_str());
    }
    ~StartedFrom() {
        SetCurrentDirectoryW(old_.c_str());
        SetEnvironmentVariableW(L"PATH", hadPath_ ? oldPath_.c_str() : nullptr);
    }
    StartedFrom(const StartedFrom&) = delete;
    StartedFrom& operator=(const StartedFrom&) = delete;

private:
    std::wstring old_, oldPath_;
    bool hadPath_ = false;
};

using ProgramSearch = HovixTest;

TEST_F(ProgramSearch, TheCurrentFolderIsNeverSearched) {
    Folder current, onPath;
    const std::string both = Sorvan::WineTest::UniqueName("hovix-probe");     // in both folders
    const std::string hereOnly = Sorvan::WineTest::UniqueName("hovix-here");  // in the current folder only
    ASSERT_TRUE(current.Plant(Sorvan::WineTest::Widen(both) + L".exe"));
    ASSERT_TRUE(current.Plant(Sorvan::WineTest::Widen(hereOnly) + L".exe"));
    ASSERT_TRUE(onPath.Plant(Sorvan::WineTest::Widen(both) + L".exe"));
    const std::wstring whereBoth = ScratchPath("hovix-where-both");
    const std::wstring whereHere = ScratchPath("hovix-where-here");
    ASSERT_EQ(Utf8(whereBoth + whereHere).find_first_of(" \""), std::string::npos) << "passed unquoted";
    ASSERT_TRUE(WriteFileBytes(ConfigPath(), "{\"hotkeys\": {\"ctrl+alt+shift+f3\": " +
                                                 Json(both + " " + Narrow(WhereOption) + " " + Utf8(whereBoth)) +
                                                 ", \"ctrl+alt+shift+f4\": " +
                                                 Json(hereOnly + " " + Narrow(WhereOption) + " " + Utf8(whereHere)) +
                                                 "}}"));

    Hovix hovix;
    {
        // "." names the current folder on PATH too.
        StartedFrom from(current.Path(), L".;" + onPath.Path());
        ASSERT_TRUE(hovix.Start());
    }
    ASSERT_EQ(hovix.WaitForSummary().value_or("(none)"), "hotkeys: 2/2 registered");
    HWND window = HovixWindow();
    ASSERT_NE(window, nullptr);

    // The bindings' ids follow the file's order.
    ASSERT_TRUE(PostMessageW(window, WM_HOTKEY, 1, 0));
    ASSERT_TRUE(WaitForMarker(whereBoth));
    const std::vector<std::string> ran = MarkerLines(whereBoth);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(_stricmp(ran[0].c_str(), (Utf8(onPath.Path()) + "\\" + both + ".exe").c_str()), 0)
        << ran[0] << " ran, not the one on PATH";

    // Found nowhere else, the program is not found at all.
    ASSERT_TRUE(PostMessageW(window, WM_HOTKEY, 2, 0));
    const std::string prefix = "hotkey 'ctrl+alt+shift+f4': cannot run '" + hereOnly + "' \xE2\x80\x94 ";
    auto said = [&](const std::string& text) {
        for (const auto& line : Lines(text))
            if (line.size() > 13 + prefix.size() && IsStamped(line.substr(0, 13 + prefix.size()), prefix)) return true;
        return false;
    };
    ASSERT_TRUE(Sorvan::WineTest::WaitUntil([&] { return said(hovix.Text()) || FileExists(whereHere); }));
    EXPECT_FALSE(FileExists(whereHere)) << "the program of the current folder ran";
    EXPECT_TRUE(said(hovix.Text())) << hovix.Text();
    EXPECT_TRUE(hovix.Process().Running());
}

}  // namespace
