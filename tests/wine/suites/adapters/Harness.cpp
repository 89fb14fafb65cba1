/*
 * Implements the harness helpers. A polling wait forwards to the shared support library, and a
 * deadline-bounded raw-event read is built on it. Wine is detected, a Driver wrapper reports a
 * missing answer as a non-fatal gtest failure, a per-process scratch folder is created and
 * emptied, and a window's title is read.
 */
#include "Harness.h"

#include <gtest/gtest.h>

#include "support/Wait.h"

namespace AdapterTests {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return Sorvan::WineTest::WaitUntil(pred, timeout);
}

std::optional<Sorvan::Runtime::RawWinEvent> ReadWithin(Sorvan::Runtime::RawEventQueue& queue,
                                                       std::chrono::milliseconds timeout) {
    // Polled rather than woken through a stop token: with a single reader, a
    // queued item or a completed queue makes Read return at once.
    if (!WaitUntil([&] { return queue.Count() > 0 || queue.Completed(); }, timeout)) return std::nullopt;
    // Reached only once an item or completion is seen, so Read returns at once and no stop token
    // is needed.
    return queue.Read(Sorvan::Runtime::StopToken{});
}

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version, while Windows' ntdll does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Driver::Driver() {
    EXPECT_TRUE(driver_.Started()) << "the test driver did not start";
}

std::string Driver::Send(const std::string& command) {
    const std::string answer = driver_.Command(command);
    if (answer.empty()) ADD_FAILURE() << "no answer from the driver for: " << command;
    return answer;
}

HWND Driver::Open(const std::string& args) {
    const std::string answer = Send("open " + args);
    // Prefix test: rfind starting at 0 matches only at the start.
    if (answer.rfind("ok 0x", 0) != 0) {
        ADD_FAILURE() << "open " << args << " answered " << answer;
        return nullptr;
    }
    // substr(3) keeps the "0x…" part, which base 16 accepts; for example "ok 0x1A2" gives 418.
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(std::stoll(answer.substr(3), nullptr, 16)));
}

ScratchFolder::ScratchFolder() {
    std::wstring base = Sorvan::WineTest::TempDir();
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    // The counter is shared by all instances, so folders in one process get distinct names such as
    // pid-1 and pid-2.
    static unsigned counter = 0;
    path_ = base + L"\\sorvan-adapters-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    for (const auto& name : Names()) {
        const std::wstring p = File(name);
        // Attributes are reset so that read-only files can be removed as well.
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveFile(p);
    }
    RemoveDirectoryW(path_.c_str());
}

std::vector<std::wstring> ScratchFolder::Names() const { return Sorvan::WineTest::EntryNames(path_); }

std::wstring WindowText(HWND h) {
    wchar_t buf[1024];
    const int n = GetWindowTextW(h, buf, 1024);
    // GetWindowTextW returns 0 for an empty title or on failure; longer titles are cut to 1023
    // characters.
    return std::wstring(buf, n > 0 ? n : 0);
}

}  // namespace AdapterTests
