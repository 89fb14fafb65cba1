#include "Harness.h"

#include <gtest/gtest.h>

#include <stop_token>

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
    return queue.Read(std::stop_token{});
}

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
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
    if (answer.rfind("ok 0x", 0) != 0) {
        ADD_FAILURE() << "open " << args << " answered " << answer;
        return nullptr;
    }
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(std::stoll(answer.substr(3), nullptr, 16)));
}

ScratchFolder::ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    static unsigned counter = 0;
    path_ = base + L"\\sorvan-adapters-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
    for (const auto& name : Names()) {
        const std::wstring p = File(name);
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
    }
    RemoveDirectoryW(path_.c_str());
}

std::vector<std::wstring> ScratchFolder::Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path_ + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

std::optional<std::string> ReadBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(h);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring WindowText(HWND h) {
    wchar_t buf[1024];
    const int n = GetWindowTextW(h, buf, 1024);
    return std::wstring(buf, n > 0 ? n : 0);
}

}  // namespace AdapterTests
