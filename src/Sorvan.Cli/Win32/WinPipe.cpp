/*
 * The client end of the daemon's pipe. WinPipeEndpoint opens the pipe and reports Busy or NotFound
 * so the caller can wait or test Exists. A WinPipeConnection then writes CRLF-ended request lines
 * and reads reply lines through a LineReader, every transfer overlapped with a time limit. It can
 * also name the server process from the pipe, so it can be waited for and handed the foreground.
 * Each connection keeps one event, the last error and one read buffer, all reused by each
 * Transfer.
 */
#include "Sorvan.Cli/Win32/WinPipe.h"

#include <windows.h>

#include <iterator>

#include "Sorvan.Cli/Win32/WinText.h"
#include "Sorvan.Protocol/LineReader.h"

namespace Sorvan::Cli::Win32 {
namespace {

// NoLimit maps to an endless wait, zero or negative limits to a poll, and larger values are capped
// at INFINITE - 1, so a finite limit never turns endless; 5000 ms stays 5000.
DWORD ToWaitMs(std::chrono::milliseconds limit) {
    if (limit == NoLimit) return INFINITE;
    if (limit.count() <= 0) return 0;
    return limit.count() >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(limit.count());
}

class WinServerProcess final : public IServerProcess {
public:
    // The handle may be null when OpenProcess failed; the id is still known from the pipe.
    WinServerProcess(HANDLE process, DWORD id, std::optional<std::string> image)
        : process_(process), id_(id), image_(std::move(image)) {}
    ~WinServerProcess() override {
        if (process_ != nullptr) CloseHandle(process_);
    }
    WinServerProcess(const WinServerProcess&) = delete;
    WinServerProcess& operator=(const WinServerProcess&) = delete;

    std::uint32_t Id() const override { return id_; }
    std::optional<std::string> Image() const override { return image_; }
    bool WaitForExit(std::chrono::milliseconds limit) override {
        if (process_ == nullptr) return false;
        // True only when the process ended within the limit; a time-out, a failed wait or a
        // missing handle all give false.
        return WaitForSingleObject(process_, ToWaitMs(limit)) == WAIT_OBJECT_0;
    }
    // Fails harmlessly when this client has no such right to pass on.
    void PassForeground() const override { AllowSetForegroundWindow(id_); }

private:
    HANDLE process_;  // null when it could not be opened
    DWORD id_;
    std::optional<std::string> image_;
};

// Overlapped, so that every wait has its limit: a server that takes no
// request or sends no reply cannot hold the client.
class WinPipeConnection final : public IClientConnection {
public:
    // A manual-reset event, created unsignalled; when creation fails, every Transfer fails with
    // ERROR_NOT_ENOUGH_MEMORY instead.
    explicit WinPipeConnection(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WinPipeConnection() override {
        CloseHandle(pipe_);
        if (event_ != nullptr) CloseHandle(event_);
    }
    WinPipeConnection(const WinPipeConnection&) = delete;
    WinPipeConnection& operator=(const WinPipeConnection&) = delete;

    ClientWriteResult WriteLine(std::string_view line, std::chrono::milliseconds limit) override {
        std::string data(line);
        data.append("\r\n");
        // One deadline covers the whole line, and each chunk waits only for what remains of it;
        // with NoLimit the deadline lies INFINITE milliseconds (about 49.7 days) ahead.
        const ULONGLONG deadline = GetTickCount64() + ToWaitMs(limit);
        std::size_t done = 0;
        while (done < data.size()) {
            const std::size_t left = data.size() - done;
            const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
            DWORD written = 0;
            const Io io = Transfer(true, data.data() + done, chunk, Remaining(deadline), written);
            if (io == Io::TimedOut) return {ClientWriteResult::Status::TimedOut, {}};
            if (io == Io::Failed) return {ClientWriteResult::Status::Failed, ErrorText(error_)};
            // A partial write advances by what was written, and the rest is sent on the next pass.
            done += written;
        }
        return {ClientWriteResult::Status::Written, {}};
    }

    ClientReadResult ReadLine(std::chrono::milliseconds limit) override {
        // An endless read needs no deadline and waits INFINITE on each transfer.
        const bool endless = limit == NoLimit;
        const ULONGLONG deadline = endless ? 0 : GetTickCount64() + ToWaitMs(limit);
        while (true) {
            // Lines already buffered are served first, since one read of up to 64 KiB may hold
            // several.
            Protocol::LineReader::Result next = reader_.Next();
            if (next.status == Protocol::LineReader::Status::Line) {
                // A line the reader marks unfinished is passed on with its own status, not as a
                // complete Line.
                const auto status = next.unfinished ? ClientReadResult::Status::Unfinished : ClientReadResult::Status::Line;
                return {status, std::move(next.line), {}};
            }
            if (next.status == Protocol::LineReader::Status::End) return {ClientReadResult::Status::End, {}, {}};
            DWORD got = 0;
            const Io io = Transfer(false, buffer_, sizeof buffer_, endless ? INFINITE : Remaining(deadline), got);
            if (io == Io::TimedOut) return {ClientReadResult::Status::TimedOut, {}, {}};
            if (io == Io::Failed) {
                // The server closed or disconnected its end: the stream has
                // ended, with whatever line it was in the middle of.
                if (error_ == ERROR_BROKEN_PIPE || error_ == ERROR_PIPE_NOT_CONNECTED) {
                    reader_.EndOfStream();
                    continue;
                }
                return {ClientReadResult::Status::Failed, {}, ErrorText(error_)};
            }
            // A read that completes with zero bytes also counts as the end of the stream.
            if (got == 0) {
                reader_.EndOfStream();
                continue;
            }
            // New bytes go to the reader, and the next pass splits them into lines.
            reader_.Append(std::string_view(buffer_, got));
        }
    }

    std::unique_ptr<IServerProcess> ServerProcess() override {
        ULONG id = 0;
        // Without the server's id there is nothing to describe, so the result is null.
        if (!GetNamedPipeServerProcessId(pipe_, &id)) return nullptr;
        // Looked at, and waited for by "stop".
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        std::optional<std::string> image;
        if (process != nullptr) {
            wchar_t path[MAX_PATH * 4];
            DWORD size = static_cast<DWORD>(std::size(path));
            if (QueryFullProcessImageNameW(process, 0, path, &size)) image = ToUtf8(std::wstring_view(path, size));
        }
        // Returned even when OpenProcess failed: the id is still given, the image is none and
        // WaitForExit returns false.
        return std::make_unique<WinServerProcess>(process, id, std::move(image));
    }

private:
    enum class Io { Done, TimedOut, Failed };

    // Once the deadline has passed the wait becomes a zero-time poll; 1000 ms before it, the wait
    // is 1000.
    static DWORD Remaining(ULONGLONG deadline) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return 0;
        const ULONGLONG left = deadline - now;
        return left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
    }

    // One overlapped read or write, awaited at most waitMs; cancelled (and
    // its end awaited) when the time is up, so the buffer is free again.
    Io Transfer(bool write, char* data, DWORD size, DWORD waitMs, DWORD& done) {
        if (event_ == nullptr) {
            error_ = ERROR_NOT_ENOUGH_MEMORY;
            return Io::Failed;
        }
        OVERLAPPED ov{};  // starting the operation resets the event
        ov.hEvent = event_;
        // The byte count is taken from GetOverlappedResult, because the API does not fill it in
        // for overlapped calls.
        const BOOL started = write ? WriteFile(pipe_, data, size, nullptr, &ov) : ReadFile(pipe_, data, size, nullptr, &ov);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            error_ = GetLastError();
            return Io::Failed;
        }
        bool timedOut = false;
        // Only a pending operation is awaited; one that completed at once goes straight to
        // GetOverlappedResult.
        if (!started && WaitForSingleObject(event_, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &ov);
            timedOut = true;
        }
        // Waiting (TRUE) for the result, even after a cancel, ensures the operation is finished
        // before the local OVERLAPPED and the buffer are reused.
        if (GetOverlappedResult(pipe_, &ov, &done, TRUE)) return Io::Done;  // also when it ended before the cancel
        error_ = GetLastError();
        // TimedOut only when the cancel is what aborted the operation; any other error is a
        // failure.
        return timedOut && error_ == ERROR_OPERATION_ABORTED ? Io::TimedOut : Io::Failed;
    }

    HANDLE pipe_;
    HANDLE event_;
    DWORD error_ = 0;
    Protocol::LineReader reader_;
    char buffer_[64 * 1024];  // a burst of notifications in few reads
};

}  // namespace

// The name "sorvan" gives \\.\pipe\sorvan.
WinPipeEndpoint::WinPipeEndpoint(std::wstring name, std::string serverImage)
    : path_(L"\\\\.\\pipe\\" + name), serverImage_(std::move(serverImage)) {}

IPipeEndpoint::OpenAttempt WinPipeEndpoint::TryOpen() {
    // No sharing; FILE_FLAG_OVERLAPPED is required for the overlapped transfers a connection
    // makes.
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return {OpenStatus::Opened, std::make_unique<WinPipeConnection>(h)};
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND: return {OpenStatus::NotFound, nullptr};
        case ERROR_PIPE_BUSY: return {OpenStatus::Busy, nullptr};
        // Other errors, such as access denied, are failures rather than a reason to wait.
        default: return {OpenStatus::Failed, nullptr};
    }
}

void WinPipeEndpoint::WaitForFreeInstance(std::chrono::milliseconds limit) {
    // 0 would mean the pipe's default time-out, not "no wait".
    const auto ms = limit.count() < 1 ? 1 : limit.count();
    // The cap keeps the value within what WaitNamedPipeW accepts as a count; its result is
    // dropped, so this call only waits.
    WaitNamedPipeW(path_.c_str(), static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
}

bool WinPipeEndpoint::Exists() {
    // A file-attribute test does not see pipes everywhere; this does, without
    // taking an instance.
    if (WaitNamedPipeW(path_.c_str(), 1)) return true;
    // A busy pipe or a wait that timed out still shows the pipe exists; only "not found" means it
    // is absent.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::string WinPipeEndpoint::PathText() const { return ToUtf8(path_); }

std::string WinPipeEndpoint::ServerImage() const { return serverImage_; }

}  // namespace Sorvan::Cli::Win32
