#include "Hovix/Win32/Watcher.h"

#include <cstdint>
#include <system_error>
#include <vector>

#include "Hovix/Text.h"
#include "Hovix/Win32/Files.h"
#include "Hovix/Win32/ThreadName.h"

namespace Hovix::Win32 {
namespace {

constexpr DWORD WatchedChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr std::size_t BufferBytes = 8192;

void CloseIf(HANDLE& h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

}  // namespace

PoolTimer::PoolTimer(std::function<void()> onExpiry) : onExpiry_(std::move(onExpiry)) {
    timer_ = CreateThreadpoolTimer(Expired, this, nullptr);
}

PoolTimer::~PoolTimer() {
    if (timer_ == nullptr) return;
    SetThreadpoolTimer(timer_, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(timer_, TRUE);
    CloseThreadpoolTimer(timer_);
}

void PoolTimer::Restart(std::chrono::milliseconds due) {
    if (timer_ == nullptr) return;
    // Negative: relative to now, in 100 ns units. Setting it again replaces the due time.
    const std::int64_t relative = -static_cast<std::int64_t>(due.count()) * 10000;
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<std::uint64_t>(relative);
    FILETIME ft;
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    SetThreadpoolTimer(timer_, &ft, 0, 0);
}

void PoolTimer::Stop() {
    if (timer_ != nullptr) SetThreadpoolTimer(timer_, nullptr, 0, 0);
}

void CALLBACK PoolTimer::Expired(PTP_CALLBACK_INSTANCE, void* self, PTP_TIMER) {
    try {
        static_cast<PoolTimer*>(self)->onExpiry_();
    } catch (...) {
        // The next change tries again.
    }
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        SetEvent(stop_);
        thread_.join();
    }
    CloseIf(folder_);
    CloseIf(stop_);
    CloseIf(io_);
}

std::string FolderWatcher::Start(const std::wstring& folder, ReloadDebounce& debounce) {
    debounce_ = &debounce;
    folder_ = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (folder_ == INVALID_HANDLE_VALUE) return SystemMessage(GetLastError());
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    io_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr || io_ == nullptr) return SystemMessage(GetLastError());
    buffer_.assign(BufferBytes / sizeof(DWORD), 0);
    // The first read is made here, so that a folder that cannot be watched
    // is reported and no change after Start is missed.
    if (!Arm()) return SystemMessage(GetLastError());
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        Disarm();
        return e.what();
    }
    return {};
}

bool FolderWatcher::Arm() {
    ov_ = OVERLAPPED{};
    ov_.hEvent = io_;
    ResetEvent(io_);
    return ReadDirectoryChangesW(folder_, buffer_.data(), static_cast<DWORD>(BufferBytes), FALSE, WatchedChanges,
                                 nullptr, &ov_, nullptr) != FALSE;
}

void FolderWatcher::Disarm() {
    DWORD got = 0;
    CancelIoEx(folder_, &ov_);
    GetOverlappedResult(folder_, &ov_, &got, TRUE);  // the buffer stays in use until then
}

void FolderWatcher::Run() {
    NameCurrentThread(L"hovix-watcher");
    for (;;) {
        const HANDLE waits[] = {stop_, io_};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1) {
            Disarm();
            return;
        }
        DWORD got = 0;
        if (!GetOverlappedResult(folder_, &ov_, &got, FALSE)) {
            if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) return;  // the folder is gone or cannot be watched
            got = 0;                                              // lost events: nothing to do
        }
        if (got != 0) Dispatch(got);  // 0: the buffer overflowed and events were lost
        if (!Arm()) return;           // the folder is gone or cannot be watched any longer
    }
}

void FolderWatcher::Dispatch(DWORD got) {
    std::wstring oldName;
    const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (std::size_t offset = 0;;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        switch (info->Action) {
            case FILE_ACTION_ADDED:
                debounce_->OnEvent(FileEvent::Created, Utf16ToUtf8(name));
                break;
            case FILE_ACTION_REMOVED:
                debounce_->OnEvent(FileEvent::Deleted, Utf16ToUtf8(name));
                break;
            case FILE_ACTION_MODIFIED:
                debounce_->OnEvent(FileEvent::Changed, Utf16ToUtf8(name));
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                oldName = name;  // the new name follows
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                debounce_->OnEvent(FileEvent::Renamed, Utf16ToUtf8(name), Utf16ToUtf8(oldName));
                oldName.clear();
                break;
            default:
                break;
        }
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
        if (offset >= got) break;
    }
    // A rename split over two reads: the old name counts on its own.
    if (!oldName.empty()) debounce_->OnEvent(FileEvent::Renamed, {}, Utf16ToUtf8(oldName));
}

}  // namespace Hovix::Win32
