#pragma once
// What the adapter tests need around the real desktop besides the shared
// support library: raw-event reads with a deadline, scratch folders and files.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sorvan/Runtime/WmMessage.h"
#include "support/Files.h"
#include "support/TestDriver.h"
#include "support/Wait.h"

namespace AdapterTests {

using namespace std::chrono_literals;

// Polls pred (pumping this thread's messages) until it holds or the deadline
// passes: the bench's generous one unless a test asks that nothing happens
// within a short time.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = Sorvan::WineTest::kDeadline);

// The next raw event within the time-out; none when the queue ended or the time passed.
std::optional<Sorvan::Runtime::RawWinEvent> ReadWithin(Sorvan::Runtime::RawEventQueue& queue,
                                                       std::chrono::milliseconds timeout);

bool RunningUnderWine();

// The shared test driver, spoken to in its own line protocol.
class Driver {
public:
    Driver();
    // One command, its answer line ("ok ...", "err ..."); "" on a time-out (reported).
    std::string Send(const std::string& command);
    // "open ..." and the handle it answers; null on failure (reported).
    HWND Open(const std::string& args);
    DWORD Pid() const { return driver_.Pid(); }

private:
    Sorvan::WineTest::TestDriver driver_;
};

// A fresh folder under the temporary folder, removed with its files at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    std::vector<std::wstring> Names() const;  // every entry but . and ..

private:
    std::wstring path_;
};

using Sorvan::WineTest::FileExists;
using Sorvan::WineTest::ReadShared;
using Sorvan::WineTest::RemoveFile;
using Sorvan::WineTest::WriteFileBytes;

std::wstring WindowText(HWND h);

}  // namespace AdapterTests
