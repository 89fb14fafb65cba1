#include "Sorvan/Win32/Adapters/NamedPipe.h"

#include <windows.h>

#include <chrono>
#include <mutex>
#include <stop_token>

#include "Sorvan.Protocol/LineReader.h"
#include "Sorvan/Win32/Adapters/Text/WideText.h"

namespace Sorvan::Win32 {
namespace {

using Runtime::ReadLineResult;
using Clock = std::chrono::steady_clock;

// After a reply, how long Close waits for the client to read it and close its
// end; disconnecting earlier would discard a reply still in the pipe's buffer.
constexpr std::chrono::milliseconds ReplyDrainLimit{2000};

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() { HANDLE h = h_; h_ = nullptr; return h; }
    void Reset() {
        if (Valid()) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_;
};

enum class IoStatus { Done, TimedOut, Stopped, Failed };
struct IoOutcome {
    IoStatus status = IoStatus::Failed;
    DWORD bytes = 0;
    DWORD error = 0;
};

DWORD ToWaitMs(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (ms <= 0) return 0;
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Waits for an overlapped operation that returned ERROR_IO_PENDING (or
// completed at once). On time-out or stop the operation is cancelled and its
// end awaited, so the OVERLAPPED is never left in use; data that arrived in
// the meantime still counts. The stop token is polled between short waits: a
// stop callback is not safe to remove under the mingw-w64 GCC 12 runtime.
IoOutcome Await(HANDLE h, OVERLAPPED& ov, DWORD waitMs, std::stop_token stop) {
    constexpr DWORD slice = 10;
    const bool limited = waitMs != INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? waitMs : 0);
    IoStatus ending = IoStatus::TimedOut;
    while (true) {
        DWORD wait = slice;
        if (limited) {
            const DWORD left = ToWaitMs(deadline - Clock::now());
            if (left == 0) break;
            wait = left < slice ? left : slice;
        }
        const DWORD waited = WaitForSingleObject(ov.hEvent, wait);
        if (waited == WAIT_OBJECT_0) {
            DWORD bytes = 0;
            if (GetOverlappedResult(h, &ov, &bytes, FALSE)) return {IoStatus::Done, bytes, 0};
            return {IoStatus::Failed, 0, GetLastError()};
        }
        if (waited != WAIT_TIMEOUT) {
            ending = IoStatus::Failed;
            break;
        }
        if (stop.stop_requested()) {
            ending = IoStatus::Stopped;
            break;
        }
    }
    const DWORD waitError = ending == IoStatus::Failed ? GetLastError() : 0;
    CancelIoEx(h, &ov);
    DWORD bytes = 0;
    if (GetOverlappedResult(h, &ov, &bytes, TRUE)) return {IoStatus::Done, bytes, 0};
    const DWORD error = GetLastError();
    if (error != ERROR_OPERATION_ABORTED) return {IoStatus::Failed, 0, error};
    if (ending == IoStatus::Failed) return {IoStatus::Failed, 0, waitError != 0 ? waitError : error};
    return {ending, 0, error};
}

bool IsEndOfStream(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

class NamedPipeConnection final : public Runtime::ILineConnection {
public:
    NamedPipeConnection(HANDLE pipe, HANDLE event) : pipe_(pipe), event_(event) {}
    ~NamedPipeConnection() override { Close(); }
    NamedPipeConnection(const NamedPipeConnection&) = delete;
    NamedPipeConnection& operator=(const NamedPipeConnection&) = delete;

    ReadLineResult ReadLine(std::chrono::milliseconds timeout, std::stop_token stop, std::size_t maxBytes) override {
        std::lock_guard guard(io_);
        const auto deadline = Clock::now() + timeout;
        while (true) {
            Protocol::LineReader::Result next = reader_.Next(maxBytes);
            switch (next.status) {
                case Protocol::LineReader::Status::Line:
                    return {ReadLineResult::Status::Line, std::move(next.line), {}};
                case Protocol::LineReader::Status::TooLong: return {ReadLineResult::Status::TooLong, {}, {}};
                case Protocol::LineReader::Status::End: return {ReadLineResult::Status::EndOfStream, {}, {}};
                case Protocol::LineReader::Status::NeedMore: break;
            }
            if (closed_) return {ReadLineResult::Status::Failed, {}, "connection closed"};
            if (stop.stop_requested()) return {ReadLineResult::Status::Cancelled, {}, {}};
            const DWORD waitMs = ToWaitMs(deadline - Clock::now());
            if (waitMs == 0) return TimedOut(timeout);
            IoOutcome read = ReadChunk(waitMs, stop);
            switch (read.status) {
                case IoStatus::Done:
                    if (read.bytes == 0) {
                        reader_.EndOfStream();
                    } else {
                        reader_.Append(std::string_view(buffer_, read.bytes));
                    }
                    break;
                case IoStatus::TimedOut: return TimedOut(timeout);
                case IoStatus::Stopped: return {ReadLineResult::Status::Cancelled, {}, {}};
                case IoStatus::Failed:
                    if (IsEndOfStream(read.error)) {
                        reader_.EndOfStream();
                        break;
                    }
                    return {ReadLineResult::Status::Failed, {}, SystemErrorText(read.error)};
            }
        }
    }

    std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) override {
        std::lock_guard guard(io_);
        std::string data(line);
        data.append("\r\n");
        const auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        lastWriteOk_ = false;
        while (done < data.size()) {
            if (closed_) return std::string("connection closed");
            const DWORD waitMs = ToWaitMs(deadline - Clock::now());
            if (waitMs == 0) return WriteTimedOut(timeout);
            OVERLAPPED ov{};
            ov.hEvent = event_.Get();
            ResetEvent(event_.Get());
            const std::size_t left = data.size() - done;
            const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
            IoOutcome write;
            if (!WriteFile(pipe_.Get(), data.data() + done, chunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
                write = {IoStatus::Failed, 0, GetLastError()};
            } else {
                write = Await(pipe_.Get(), ov, waitMs, std::stop_token{});
            }
            if (write.status == IoStatus::TimedOut) return WriteTimedOut(timeout);
            if (write.status != IoStatus::Done) return SystemErrorText(write.error);
            done += write.bytes;
        }
        lastWriteOk_ = true;
        return std::nullopt;
    }

    void Close() override {
        std::lock_guard guard(io_);
        if (closed_) return;
        closed_ = true;
        if (lastWriteOk_) DrainUntilClientCloses();
        DisconnectNamedPipe(pipe_.Get());
        pipe_.Reset();
        event_.Reset();
    }

private:
    IoOutcome ReadChunk(DWORD waitMs, std::stop_token stop) {
        OVERLAPPED ov{};
        ov.hEvent = event_.Get();
        ResetEvent(event_.Get());
        if (!ReadFile(pipe_.Get(), buffer_, sizeof buffer_, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING)
            return {IoStatus::Failed, 0, GetLastError()};
        return Await(pipe_.Get(), ov, waitMs, stop);
    }

    // Reads and drops whatever the client still sends until it closes its end
    // or the limit passes.
    void DrainUntilClientCloses() {
        const auto deadline = Clock::now() + ReplyDrainLimit;
        while (true) {
            const DWORD waitMs = ToWaitMs(deadline - Clock::now());
            if (waitMs == 0) return;
            IoOutcome read = ReadChunk(waitMs, std::stop_token{});
            if (read.status != IoStatus::Done || read.bytes == 0) return;
        }
    }

    static ReadLineResult TimedOut(std::chrono::milliseconds timeout) {
        return {ReadLineResult::Status::TimedOut, {}, "no line within " + std::to_string(timeout.count()) + " ms"};
    }
    static std::string WriteTimedOut(std::chrono::milliseconds timeout) {
        return "write did not complete within " + std::to_string(timeout.count()) + " ms";
    }

    std::mutex io_;
    Handle pipe_;
    Handle event_;
    Protocol::LineReader reader_;
    char buffer_[4096];
    bool closed_ = false;
    bool lastWriteOk_ = false;
};

}  // namespace

NamedPipeListener::NamedPipeListener(std::wstring name) : path_(L"\\\\.\\pipe\\" + name) {}

Runtime::IPipeListener::AcceptResult NamedPipeListener::Accept(std::stop_token stop) {
    if (stop.stop_requested()) return {nullptr, true, {}};
    Handle pipe(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 MaxInstances, 0, 0, 0, nullptr));
    if (!pipe.Valid()) return {nullptr, false, SystemErrorText(GetLastError())};
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.Valid()) return {nullptr, false, SystemErrorText(GetLastError())};

    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    if (!ConnectNamedPipe(pipe.Get(), &ov)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            IoOutcome connected = Await(pipe.Get(), ov, INFINITE, stop);
            if (connected.status == IoStatus::Stopped) return {nullptr, true, {}};
            if (connected.status != IoStatus::Done) return {nullptr, false, SystemErrorText(connected.error)};
        } else if (error != ERROR_PIPE_CONNECTED) {
            return {nullptr, false, SystemErrorText(error)};
        }
    }
    auto connection = std::make_shared<NamedPipeConnection>(pipe.Release(), event.Release());
    return {std::move(connection), false, {}};
}

}  // namespace Sorvan::Win32
