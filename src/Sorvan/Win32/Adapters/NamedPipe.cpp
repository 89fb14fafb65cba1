#include "Sorvan/Win32/Adapters/NamedPipe.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "Sorvan.Protocol/LineReader.h"
#include "Sorvan/Win32/Adapters/Text/WideText.h"

namespace Sorvan::Win32 {
namespace {

using Runtime::ReadLineResult;
using Runtime::StopToken;
using Clock = std::chrono::steady_clock;

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void Reset(HANDLE h = nullptr) {
        if (Valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

// Sets an event when a signal is raised, for a wait on Win32 handles.
class EventWaker final : public Runtime::Waker {
public:
    explicit EventWaker(HANDLE event) : event_(event) {}
    void Wake() noexcept override { SetEvent(event_); }

private:
    HANDLE event_;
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
// completed at once), and for `stopEvent` when there is one. On time-out or
// stop the operation is cancelled and its end awaited, so the OVERLAPPED is
// never left in use; data that arrived in the meantime still counts.
IoOutcome Await(HANDLE h, OVERLAPPED& ov, DWORD waitMs, HANDLE stopEvent) {
    const HANDLE waits[2] = {ov.hEvent, stopEvent};
    const DWORD waited = WaitForMultipleObjects(stopEvent != nullptr ? 2 : 1, waits, FALSE, waitMs);
    if (waited == WAIT_OBJECT_0) {
        DWORD bytes = 0;
        if (GetOverlappedResult(h, &ov, &bytes, FALSE)) return {IoStatus::Done, bytes, 0};
        return {IoStatus::Failed, 0, GetLastError()};
    }
    const IoStatus ending = waited == WAIT_TIMEOUT           ? IoStatus::TimedOut
                            : waited == WAIT_OBJECT_0 + 1 ? IoStatus::Stopped
                                                            : IoStatus::Failed;
    const DWORD waitError = ending == IoStatus::Failed ? GetLastError() : 0;
    CancelIoEx(h, &ov);
    DWORD bytes = 0;
    if (GetOverlappedResult(h, &ov, &bytes, TRUE)) return {IoStatus::Done, bytes, 0};
    const DWORD error = GetLastError();
    if (error != ERROR_OPERATION_ABORTED) return {IoStatus::Failed, 0, error};
    if (ending == IoStatus::Failed) return {IoStatus::Failed, 0, waitError != 0 ? waitError : error};
    return {ending, 0, error};
}

// Waits for a pending overlapped operation until `waitMs` passes or
// `stopEvent` (when there is one) is set, and leaves it pending when it has
// not ended.
IoStatus WaitPending(OVERLAPPED& ov, DWORD waitMs, HANDLE stopEvent) {
    const HANDLE waits[2] = {ov.hEvent, stopEvent};
    const DWORD waited = WaitForMultipleObjects(stopEvent != nullptr ? 2 : 1, waits, FALSE, waitMs);
    if (waited == WAIT_OBJECT_0) return IoStatus::Done;
    if (waited == WAIT_TIMEOUT) return IoStatus::TimedOut;
    if (waited == WAIT_OBJECT_0 + 1) return IoStatus::Stopped;
    return IoStatus::Failed;
}

// An overlapped operation that completed at once: its outcome, without a wait.
IoOutcome Completed(HANDLE h, OVERLAPPED& ov) {
    DWORD bytes = 0;
    if (GetOverlappedResult(h, &ov, &bytes, FALSE)) return {IoStatus::Done, bytes, 0};
    return {IoStatus::Failed, 0, GetLastError()};
}

bool IsEndOfStream(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

std::string WriteTimedOut(std::chrono::milliseconds timeout) {
    return "write did not complete within " + std::to_string(timeout.count()) + " ms";
}

}  // namespace

// The daemon's instances of its pipe, the one that waits for a client and
// those handed over, until their handles are closed.
struct PipeInstanceCount {
    PipeInstanceCount() : freed(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~PipeInstanceCount() {
        if (freed != nullptr) CloseHandle(freed);
    }
    PipeInstanceCount(const PipeInstanceCount&) = delete;
    PipeInstanceCount& operator=(const PipeInstanceCount&) = delete;
    void Closed() {
        open.fetch_sub(1);
        if (freed != nullptr) SetEvent(freed);
    }
    std::atomic<unsigned> open{0};
    HANDLE freed;  // auto-reset: set whenever one closes
};

namespace {

class NamedPipeConnection final : public Runtime::ILineConnection {
public:
    NamedPipeConnection(HANDLE pipe, HANDLE event, std::shared_ptr<PipeInstanceCount> instances)
        : pipe_(pipe), event_(event), instances_(std::move(instances)) {}
    ~NamedPipeConnection() override { Close(); }
    NamedPipeConnection(const NamedPipeConnection&) = delete;
    NamedPipeConnection& operator=(const NamedPipeConnection&) = delete;

    ReadLineResult ReadLine(std::chrono::milliseconds timeout, const StopToken& stop, std::size_t maxBytes) override {
        std::lock_guard guard(io_);
        const auto deadline = Clock::now() + timeout;
        while (true) {
            Protocol::LineReader::Result next = reader_.Next(maxBytes);
            switch (next.status) {
                case Protocol::LineReader::Status::Line:
                    // A request cut short by the client's end is served like a whole one.
                    return {ReadLineResult::Status::Line, std::move(next.line), {}};
                case Protocol::LineReader::Status::TooLong:
                    // The client may still be writing the rest, and a client
                    // that writes all before it reads would never see the answer.
                    if (!DropRestOfLine(deadline, stop)) return {ReadLineResult::Status::Cancelled, {}, {}};
                    return {ReadLineResult::Status::TooLong, {}, {}};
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
                        EndOfStream();
                    } else {
                        Append(read.bytes);
                    }
                    break;
                case IoStatus::TimedOut: return TimedOut(timeout);
                case IoStatus::Stopped: return {ReadLineResult::Status::Cancelled, {}, {}};
                case IoStatus::Failed:
                    if (IsEndOfStream(read.error)) {
                        EndOfStream();
                        break;
                    }
                    return {ReadLineResult::Status::Failed, {}, SystemErrorText(read.error)};
            }
        }
    }

    std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) override {
        return WriteLineOrStop(line, timeout, StopToken{});
    }

    // A write to this pipe completes once the client has read the bytes, so
    // the time-out bounds how long a client may take to read.
    std::optional<std::string> WriteLineOrStop(std::string_view line, std::chrono::milliseconds timeout,
                                               const StopToken& stop) override {
        std::lock_guard guard(io_);
        lastWriteDone_ = false;
        std::string data(line);
        data.append("\r\n");
        const auto deadline = Clock::now() + timeout;
        std::size_t done = 0;
        while (done < data.size()) {
            if (closed_) return std::string("connection closed");
            const DWORD waitMs = ToWaitMs(deadline - Clock::now());
            if (waitMs == 0) return WriteTimedOut(timeout);
            OVERLAPPED ov{};  // starting the write resets its event
            ov.hEvent = event_.Get();
            const DWORD chunk = Chunk(data.size() - done);
            IoOutcome write;
            if (WriteFile(pipe_.Get(), data.data() + done, chunk, nullptr, &ov)) {
                write = Completed(pipe_.Get(), ov);
            } else if (GetLastError() != ERROR_IO_PENDING) {
                write = {IoStatus::Failed, 0, GetLastError()};
            } else {
                ArmedStop armed(StopEventFor(stop), stop);
                write = Await(pipe_.Get(), ov, waitMs, armed.Event());
            }
            if (write.status == IoStatus::TimedOut) return WriteTimedOut(timeout);
            if (write.status == IoStatus::Stopped) return std::string("write given up at stop");
            if (write.status != IoStatus::Done) return SystemErrorText(write.error);
            done += write.bytes;
        }
        lastWriteDone_ = true;
        return std::nullopt;
    }

    // Whole lines in one write. Past the bound, or at stop, a write under way
    // is not cancelled at once: a cancelled write leaves its reader with the
    // part of a line it took, so the write is given the grace to be finished.
    Runtime::WriteTextResult WriteText(std::string_view text, std::chrono::milliseconds bound, const StopToken& stop,
                                       std::chrono::milliseconds grace) override {
        using Result = Runtime::WriteTextResult;
        std::lock_guard guard(io_);
        lastWriteDone_ = false;
        auto deadline = Clock::now() + bound;
        bool late = false;
        std::size_t done = 0;
        while (done < text.size()) {
            if (closed_) return {Result::Status::Failed, "connection closed"};
            OVERLAPPED ov{};  // starting the write resets its event
            ov.hEvent = event_.Get();
            DWORD bytes = 0;
            if (!WriteFile(pipe_.Get(), text.data() + done, Chunk(text.size() - done), nullptr, &ov)) {
                if (GetLastError() != ERROR_IO_PENDING) return {Result::Status::Failed, SystemErrorText(GetLastError())};
                IoStatus waited = IoStatus::TimedOut;
                if (!late) {
                    ArmedStop armed(StopEventFor(stop), stop);
                    waited = WaitPending(ov, ToWaitMs(deadline - Clock::now()), armed.Event());
                    if (waited == IoStatus::TimedOut || waited == IoStatus::Stopped) {
                        late = true;
                        deadline = Clock::now() + grace;
                    }
                }
                if (late && waited != IoStatus::Done) waited = WaitPending(ov, ToWaitMs(deadline - Clock::now()), nullptr);
                if (waited != IoStatus::Done) CancelIoEx(pipe_.Get(), &ov);
                // After a cancel, a write that ended just before it counts all the same.
                if (!GetOverlappedResult(pipe_.Get(), &ov, &bytes, TRUE)) {
                    const DWORD error = GetLastError();
                    if (error == ERROR_OPERATION_ABORTED) return {Result::Status::Failed, WriteTimedOut(bound + grace)};
                    return {Result::Status::Failed, SystemErrorText(error)};
                }
            } else if (!GetOverlappedResult(pipe_.Get(), &ov, &bytes, FALSE)) {
                return {Result::Status::Failed, SystemErrorText(GetLastError())};
            }
            done += bytes;
        }
        lastWriteDone_ = true;
        return {late ? Result::Status::Late : Result::Status::Written, {}};
    }

    // A read kept pending on a subscribed connection ends when the client
    // closes its end: so a client that has gone is seen at once. Bytes it
    // sends meanwhile are dropped.
    EndWait AwaitEnd(Runtime::Signal* wake, const StopToken& stop) override {
        std::lock_guard guard(io_);
        if (closed_ || !Ensure(watchEvent_, TRUE) || !Ensure(wakeEvent_, FALSE)) return EndWait::Ended;
        EventWaker waker(wakeEvent_.Get());
        Runtime::WakeOn onStop(stop.Wakeups(), waker);
        Runtime::WakeOn onWake(wake, waker);
        while (true) {
            if (!watchPending_) {
                watchOv_ = OVERLAPPED{};  // starting the read resets its event
                watchOv_.hEvent = watchEvent_.Get();
                if (!ReadFile(pipe_.Get(), watchBuffer_, sizeof watchBuffer_, nullptr, &watchOv_)) {
                    if (GetLastError() != ERROR_IO_PENDING) return EndWait::Ended;  // gone already, or broken
                    watchPending_ = true;
                }
            }
            // With the wakers in place, a raise from here on sets the event,
            // and one before shows in these flags.
            if (stop.stop_requested()) return EndWait::Stopped;
            if (wake != nullptr && wake->Raised()) return EndWait::Woken;
            if (!watchPending_) continue;  // bytes read at once: dropped
            const HANDLE waits[2] = {watchEvent_.Get(), wakeEvent_.Get()};
            const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (waited == WAIT_OBJECT_0 + 1) continue;
            if (waited != WAIT_OBJECT_0) return EndWait::Ended;
            watchPending_ = false;
            DWORD bytes = 0;
            if (!GetOverlappedResult(pipe_.Get(), &watchOv_, &bytes, FALSE)) return EndWait::Ended;
        }
    }

    // After a write that completed, closing the handle without disconnecting
    // leaves what the client has not read yet readable; it then sees the end
    // of the stream. Otherwise there is nothing to keep: disconnecting ends
    // the instance at once, also for a client that keeps its end open and
    // never reads, where a closed handle alone would leave the instance in
    // being until that client lets go.
    void Close() override { End(false); }
    void Disconnect() override { End(true); }

private:
    // The stop event armed for one wait: set by a stop request from now on,
    // and at once when stop was requested already.
    class ArmedStop {
    public:
        ArmedStop(HANDLE event, const StopToken& stop)
            : event_(event), waker_(event), onStop_(event != nullptr ? stop.Wakeups() : nullptr, waker_) {
            if (event_ != nullptr && stop.stop_requested()) SetEvent(event_);
        }
        HANDLE Event() const { return event_; }

    private:
        HANDLE event_;
        EventWaker waker_;
        Runtime::WakeOn onStop_;
    };

    static DWORD Chunk(std::size_t left) { return static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left); }

    static bool Ensure(Handle& event, BOOL manualReset) {
        if (!event.Valid()) event.Reset(CreateEventW(nullptr, manualReset, FALSE, nullptr));
        return event.Valid();
    }

    void End(bool disconnect) {
        std::lock_guard guard(io_);
        if (closed_) return;
        closed_ = true;
        if (watchPending_) {
            CancelIoEx(pipe_.Get(), &watchOv_);
            DWORD bytes = 0;
            GetOverlappedResult(pipe_.Get(), &watchOv_, &bytes, TRUE);
            watchPending_ = false;
        }
        if (disconnect || !lastWriteDone_) DisconnectNamedPipe(pipe_.Get());
        pipe_.Reset();
        event_.Reset();
        stopEvent_.Reset();
        watchEvent_.Reset();
        wakeEvent_.Reset();
        instances_->Closed();
    }

    // Only a wait that has to wait needs the stop event, made by the first
    // one and cleared for each next (it may come with another token). Without
    // it, a stop is seen only when the wait ends; its limit still holds.
    HANDLE StopEventFor(const StopToken& stop) {
        if (!stop.stop_possible()) return nullptr;
        if (!stopEvent_.Valid()) {
            stopEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        } else {
            ResetEvent(stopEvent_.Get());
        }
        return stopEvent_.Valid() ? stopEvent_.Get() : nullptr;
    }

    IoOutcome ReadChunk(DWORD waitMs, const StopToken& stop) {
        OVERLAPPED ov{};  // starting the read resets its event
        ov.hEvent = event_.Get();
        if (ReadFile(pipe_.Get(), buffer_, sizeof buffer_, nullptr, &ov)) return Completed(pipe_.Get(), ov);
        if (GetLastError() != ERROR_IO_PENDING) return {IoStatus::Failed, 0, GetLastError()};
        ArmedStop armed(StopEventFor(stop), stop);
        return Await(pipe_.Get(), ov, waitMs, armed.Event());
    }

    void Append(DWORD bytes) {
        const std::string_view chunk(buffer_, bytes);
        if (chunk.find_first_of("\r\n") != std::string_view::npos) lineEndSeen_ = true;
        reader_.Append(chunk);
    }
    void EndOfStream() {
        lineEndSeen_ = true;
        reader_.EndOfStream();
    }

    // Reads and drops bytes until one is a CR or an LF, the stream ends or
    // the deadline passes; false when stop came first. In UTF-8 those bytes
    // are only ever line ends; in UTF-16 or UTF-32 one may sit inside another
    // character and end this early, which costs no more than not dropping.
    bool DropRestOfLine(Clock::time_point deadline, const StopToken& stop) {
        while (!lineEndSeen_) {
            if (stop.stop_requested()) return false;
            const DWORD waitMs = ToWaitMs(deadline - Clock::now());
            if (waitMs == 0) return true;
            IoOutcome read = ReadChunk(waitMs, stop);
            switch (read.status) {
                case IoStatus::Done:
                    if (read.bytes == 0) return true;
                    if (std::string_view(buffer_, read.bytes).find_first_of("\r\n") != std::string_view::npos)
                        lineEndSeen_ = true;
                    break;
                case IoStatus::Stopped: return false;
                case IoStatus::TimedOut:
                case IoStatus::Failed: return true;  // the answer's write tells what became of the client
            }
        }
        return true;
    }

    static ReadLineResult TimedOut(std::chrono::milliseconds timeout) {
        return {ReadLineResult::Status::TimedOut, {}, "no line within " + std::to_string(timeout.count()) + " ms"};
    }

    std::mutex io_;
    Handle pipe_;
    Handle event_;
    Handle stopEvent_;   // set by a stop request while a read or a write waits
    Handle watchEvent_;  // of the read that sees the client go
    Handle wakeEvent_;   // set by the signals AwaitEnd waits for
    OVERLAPPED watchOv_{};
    bool watchPending_ = false;
    char watchBuffer_[512];
    const std::shared_ptr<PipeInstanceCount> instances_;
    Protocol::LineReader reader_;
    char buffer_[4096];
    bool closed_ = false;
    bool lineEndSeen_ = false;    // a CR or LF byte, or the end of the stream, has arrived
    bool lastWriteDone_ = false;  // the last write completed: the client has what it was sent
};

}  // namespace

struct NamedPipeListener::Listening {
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};       // in use by the connect while it is pending
    bool pending = false;  // a connect that has not completed yet
    bool connected = false;  // a client came at once
};

NamedPipeListener::NamedPipeListener(std::wstring name)
    : path_(L"\\\\.\\pipe\\" + name), instances_(std::make_shared<PipeInstanceCount>()) {}

NamedPipeListener::~NamedPipeListener() {
    Close();
    if (wakeEvent_ != nullptr) CloseHandle(wakeEvent_);
}

std::string NamedPipeListener::HeldText() const {
    return "another program holds the pipe " + WideToUtf8(path_);
}

void NamedPipeListener::Claim() {
    // The system refuses a first instance while the name is taken; the look
    // before names the holder the same way where it does not (Wine).
    if (WaitNamedPipeW(path_.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) throw std::runtime_error(HeldText());
    DWORD error = 0;
    if (!Listen(true, error)) {
        if (error == ERROR_ACCESS_DENIED) throw std::runtime_error(HeldText());
        throw std::runtime_error("cannot create the pipe " + WideToUtf8(path_) + ": " + SystemErrorText(error));
    }
}

bool NamedPipeListener::Listen(bool first, DWORD& error) {
    auto next = std::make_unique<Listening>();
    const DWORD flags = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    next->pipe.Reset(CreateNamedPipeW(path_.c_str(), flags,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                      MaxInstances, 0, 0, 0, nullptr));
    if (!next->pipe.Valid()) {
        error = GetLastError();
        return false;
    }
    instances_->open.fetch_add(1);
    next->event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!next->event.Valid()) {
        error = GetLastError();
        next->pipe.Reset();
        instances_->Closed();
        return false;
    }
    next->ov.hEvent = next->event.Get();
    const bool connected = ConnectNamedPipe(next->pipe.Get(), &next->ov) != FALSE;
    const DWORD result = connected ? ERROR_PIPE_CONNECTED : GetLastError();
    // ERROR_NO_DATA: a client came and has gone again; its connection task
    // finds the end at once, as for one that closes right after.
    next->connected = result == ERROR_PIPE_CONNECTED || result == ERROR_NO_DATA;
    next->pending = result == ERROR_IO_PENDING;
    listening_ = std::move(next);
    if (!listening_->connected && !listening_->pending) {
        error = result;
        Close();
        return false;
    }
    return true;
}

void NamedPipeListener::Close() {
    if (!listening_) return;
    if (listening_->pending) {
        CancelIoEx(listening_->pipe.Get(), &listening_->ov);
        DWORD bytes = 0;
        GetOverlappedResult(listening_->pipe.Get(), &listening_->ov, &bytes, TRUE);
    }
    const bool open = listening_->pipe.Valid();
    listening_.reset();
    if (open) instances_->Closed();
}

Runtime::IPipeListener::AcceptResult NamedPipeListener::Accept(const StopToken& stop, Runtime::Signal* wake,
                                                              Clock::time_point until) {
    using Status = AcceptResult::Status;
    const auto failed = [this](DWORD error) {
        Close();
        return AcceptResult{Status::Failed, nullptr, SystemErrorText(error)};
    };
    // The connected instance goes to its task; the next one listens before
    // it can close, so the name stays the daemon's from Claim to the end.
    const auto handOver = [this] {
        auto connection = std::make_shared<NamedPipeConnection>(listening_->pipe.Release(), listening_->event.Release(),
                                                                instances_);
        listening_.reset();
        DWORD ignored = 0;
        if (instances_->open.load() < MaxInstances) Listen(false, ignored);  // a failure shows at the next Accept
        return AcceptResult{Status::Connected, std::move(connection), {}};
    };
    if (stop.stop_requested()) {
        Close();
        return {Status::Stopped, nullptr, {}};
    }
    if (wakeEvent_ == nullptr) {
        // Auto-reset: a wait consumes it. One set after the last wait only
        // costs the next wait a look at the flags below.
        wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (wakeEvent_ == nullptr) return failed(GetLastError());
    }
    EventWaker waker(wakeEvent_);
    Runtime::WakeOn onStop(stop.Wakeups(), waker);
    Runtime::WakeOn onWake(wake, waker);
    while (true) {
        // With the wakers in place, a raise from here on sets the event, and
        // one before shows in these flags.
        if (stop.stop_requested()) {
            Close();
            return {Status::Stopped, nullptr, {}};
        }
        if (!listening_ && instances_->open.load() < MaxInstances) {
            DWORD error = 0;
            if (!Listen(false, error)) return {Status::Failed, nullptr, SystemErrorText(error)};
        }
        if (listening_ && listening_->connected) return handOver();
        if (wake != nullptr && wake->Raised()) return {Status::Woken, nullptr, {}};
        const DWORD waitMs = until == Clock::time_point::max() ? INFINITE : ToWaitMs(until - Clock::now());
        if (waitMs == 0) return {Status::Woken, nullptr, {}};
        // Every instance is the daemon's and in use: no attempt at a ninth,
        // the wait is for one of them to close.
        const HANDLE waits[2] = {listening_ ? listening_->event.Get() : instances_->freed, wakeEvent_};
        const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, waitMs);
        if (waited == WAIT_OBJECT_0 && listening_) {
            DWORD bytes = 0;
            const bool ok = GetOverlappedResult(listening_->pipe.Get(), &listening_->ov, &bytes, FALSE) != FALSE;
            const DWORD error = ok ? 0 : GetLastError();
            listening_->pending = false;
            if (!ok && error != ERROR_NO_DATA) return failed(error);
            return handOver();
        }
        if (waited == WAIT_OBJECT_0 || waited == WAIT_OBJECT_0 + 1) continue;
        // A time-out ends the wait at the next test (a long one came in parts).
        if (waited != WAIT_TIMEOUT) return failed(GetLastError());
    }
}

}  // namespace Sorvan::Win32
