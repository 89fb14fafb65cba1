/*
 * Opens a named pipe as an overlapped client and gives every read and write a bounded wait on an
 * event. ReadSome is the single read step: ReadLines and ReadUntilClosed loop over it against one
 * shared deadline, and ReadingSubscriber calls it every 50 ms on its own thread, appending data
 * under a mutex. The member event serves reads only, while Write creates its own event per call,
 * so a write and a read can be in flight at once.
 */
#include "RawPipeClient.h"

#include <utility>

namespace Sorvan::PipeTest {

using Clock = std::chrono::steady_clock;

// A missing pipe is retried after a 5 ms sleep, and a busy one after up to 20 ms in
// WaitNamedPipeW. Any other error, or reaching the deadline, gives nullopt. The deadline is
// checked only after a failed attempt, so a zero timeout still tries once.
std::optional<RawPipeClient> RawPipeClient::Open(const std::wstring& name, std::chrono::milliseconds timeout) {
    const std::wstring path = L"\\\\.\\pipe\\" + name;
    const auto deadline = Clock::now() + timeout;
    while (true) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) return RawPipeClient(h);
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || Clock::now() >= deadline) return std::nullopt;
        if (error == ERROR_PIPE_BUSY) WaitNamedPipeW(path.c_str(), 20);
        else Sleep(5);
    }
}

RawPipeClient::RawPipeClient(HANDLE h) : pipe_(h), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The moved-from object is left with sentinel handles, so its destructor's Close releases nothing.
RawPipeClient::RawPipeClient(RawPipeClient&& other) noexcept
    : pipe_(std::exchange(other.pipe_, INVALID_HANDLE_VALUE)), event_(std::exchange(other.event_, nullptr)) {}

RawPipeClient::~RawPipeClient() { Close(); }

// Resetting to the sentinels makes a second Close, such as the destructor after an explicit Close,
// do nothing.
void RawPipeClient::Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (event_ != nullptr) CloseHandle(event_);
    pipe_ = INVALID_HANDLE_VALUE;
    event_ = nullptr;
}

bool RawPipeClient::Write(std::string_view bytes) {
    // An event of its own: a test may read on another thread meanwhile.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{event};
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Each pass starts a fresh OVERLAPPED for the bytes not yet written, so a partial write is
        // resumed from done.
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(event);
        DWORD n = 0;
        if (!WriteFile(pipe_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        // A write completes once the server has read it; the server always reads
        // the request at once, so a bounded wait is enough.
        if (WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, &ov);
            // The blocking wait after cancelling keeps ov and the event alive until the cancelled
            // write has really finished.
            GetOverlappedResult(pipe_, &ov, &n, TRUE);
            return false;
        }
        if (!GetOverlappedResult(pipe_, &ov, &n, FALSE)) return false;
        done += n;
    }
    return true;
}

RawPipeClient::ReadResult RawPipeClient::ReadSome(std::chrono::milliseconds timeout) {
    char buffer[8192];
    OVERLAPPED ov{};
    ov.hEvent = event_;
    ResetEvent(event_);
    DWORD n = 0;
    // These errors mean the server's end is gone, which is reported as End rather than Failed.
    auto ended = [](DWORD e) { return e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED || e == ERROR_NO_DATA; };
    if (!ReadFile(pipe_, buffer, sizeof buffer, nullptr, &ov)) {
        const DWORD error = GetLastError();
        if (ended(error)) return {ReadStatus::End, {}, error};
        if (error != ERROR_IO_PENDING) return {ReadStatus::Failed, {}, error};
    }
    const DWORD waited = WaitForSingleObject(event_, static_cast<DWORD>(timeout.count()));
    // After a cancel, the blocking GetOverlappedResult waits for the read to settle. An aborted
    // read becomes TimedOut, but one that completed just before the cancel still returns its Data.
    if (waited != WAIT_OBJECT_0) CancelIoEx(pipe_, &ov);
    if (GetOverlappedResult(pipe_, &ov, &n, TRUE)) {
        // A successful read of zero bytes is treated as the end of the stream.
        if (n == 0) return {ReadStatus::End, {}, 0};
        return {ReadStatus::Data, std::string(buffer, n), 0};
    }
    const DWORD error = GetLastError();
    if (ended(error)) return {ReadStatus::End, {}, error};
    if (error == ERROR_OPERATION_ABORTED) return {ReadStatus::TimedOut, {}, error};
    return {ReadStatus::Failed, {}, error};
}

std::string RawPipeClient::ReadLines(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string all;
    auto lines = [&] {
        std::size_t n = 0;
        // The search resumes two past each match, so "\r\n\r\n" counts 2.
        for (std::size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at + 2)) ++n;
        return n;
    };
    while (lines() < count) {
        // Each read gets only the time left: with a 1000 ms timeout and 300 ms already spent, the
        // next read waits at most 700 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        ReadResult r = ReadSome(left);
        // End, TimedOut and Failed all stop the loop, and the caller gets what arrived so far,
        // which may be fewer lines than asked.
        if (r.status != ReadStatus::Data) break;
        all += r.data;
    }
    return all;
}

bool RawPipeClient::ReadUntilClosed(std::chrono::milliseconds timeout, std::string* data) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        ReadResult r = ReadSome(left);
        if (r.status == ReadStatus::End) return true;
        // TimedOut or Failed gives false; bytes already appended to data stay there.
        if (r.status != ReadStatus::Data) return false;
        if (data != nullptr) *data += r.data;
    }
}

ReadingSubscriber::ReadingSubscriber(RawPipeClient client) : client_(std::move(client)) {
    reader_ = std::thread([this] {
        while (!stop_.load()) {
            // The 50 ms wait bounds how long Close waits for the thread to notice stop_. Any
            // status other than Data or TimedOut marks the stream closed and ends the thread.
            RawPipeClient::ReadResult r = client_->ReadSome(std::chrono::milliseconds(50));
            if (r.status == RawPipeClient::ReadStatus::Data) {
                std::lock_guard guard(lock_);
                received_ += r.data;
            } else if (r.status != RawPipeClient::ReadStatus::TimedOut) {
                closed_ = true;
                return;
            }
        }
    });
}

ReadingSubscriber::~ReadingSubscriber() { Close(); }

std::string ReadingSubscriber::Received() const {
    std::lock_guard guard(lock_);
    return received_;
}

void ReadingSubscriber::Close() {
    stop_ = true;
    // The join comes before closing the handles, so the thread is never inside ReadSome on a
    // closed pipe or event.
    if (reader_.joinable()) reader_.join();
    if (client_) client_->Close();
}

}  // namespace Sorvan::PipeTest
