// The daemon's log file as the real Windows side makes it: created anew,
// written by the process alone while others read it, and standard output and
// error of both the Win32 handles and the C runtime sent to it until it closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "DaemonBench.h"
#include "Sorvan/Win32/Adapters/DaemonConsole.h"
#include "Sorvan/Win32/Adapters/DaemonLogFile.h"
#include "support/Names.h"

using namespace DaemonBench;
using Sorvan::Win32::DaemonConsole;
using Sorvan::Win32::DaemonLogFile;

namespace {

class ScratchLog : public ::testing::Test {
protected:
    void SetUp() override {
        root = TempDir() + UniqueNameW("daemon-log");
        folder = root + L"\\nested\\sorvan";  // neither level exists yet
        path = folder + L"\\sorvand.log";
    }
    void TearDown() override {
        RemoveFile(path);
        RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW((root + L"\\nested").c_str());
        RemoveDirectoryW(root.c_str());
    }

    std::wstring root, folder, path;
};

TEST_F(ScratchLog, EveryWriterOfTheProcessLandsInTheFileUntilItCloses) {
    DWORD othersWriteError = 0;
    bool othersCouldRead = false;
    {
        DaemonLogFile log;
        log.Open(folder, path);
        // Only this section writes to standard output and error; assertions
        // come after the log is closed, so none of them ends up in the file.
        std::fputs("crt stdout\n", stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "crt stderr\n");
        DaemonConsole::WriteOut("console out \xE2\x80\x94 dash");
        DaemonConsole::WriteErr("console err");
        HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        othersCouldRead = reader != INVALID_HANDLE_VALUE;
        if (othersCouldRead) CloseHandle(reader);
        HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        othersWriteError = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        log.Close();
        std::fputs("after close\n", stdout);  // back to where it went before
        std::fflush(stdout);
    }
    EXPECT_TRUE(othersCouldRead);
    EXPECT_EQ(othersWriteError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    std::optional<std::string> text = ReadShared(path);
    ASSERT_TRUE(text);
    // In order, UTF-8 without a byte-order mark; the C runtime's text mode
    // writes CR LF like the console writer.
    EXPECT_EQ(*text, "crt stdout\r\ncrt stderr\r\nconsole out \xE2\x80\x94 dash\r\nconsole err\r\n");
    EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
    EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);

    // Closed for good: nothing of the process holds it any more.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
}

TEST_F(ScratchLog, EachOpeningStartsTheFileAnew) {
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\nested").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(path, "an earlier run's lines\r\n"));
    {
        DaemonLogFile log;
        log.Open(folder, path);
        log.Close();
    }
    EXPECT_EQ(ReadShared(path), std::string());
}

TEST_F(ScratchLog, FileHeldByAnotherWriterIsRetriedThenReported) {
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\nested").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DaemonLogFile log;
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    try {
        log.Open(folder, path);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - t0;
    CloseHandle(held);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(error.rfind("cannot open the log file ", 0), 0u) << error;
    EXPECT_NE(error.find("sorvand.log: "), std::string::npos) << error;
    EXPECT_NE(error.find("(32)"), std::string::npos) << "the sharing violation: " << error;
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "about a second of retries";
}

}  // namespace
