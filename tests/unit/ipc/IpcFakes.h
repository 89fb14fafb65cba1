#pragma once
// In-memory stand-ins for the pipe transport: a server-side connection whose
// client end the test drives, a scripted listener, a loop that answers
// commands from the inbox, and a capture of the log lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Sorvan.Protocol/LineReader.h"
#include "Sorvan/Runtime/LineConnection.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/WaitPoint.h"
#include "Sorvan/Runtime/WmMessage.h"

namespace Sorvan::Runtime::Testing {

using namespace std::chrono_literals;

// Polls until the condition holds or the deadline passes.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class MemoryConnection final : public ILineConnection {
public:
    // --- the client's end
    void Send(std::string_view bytes) {
        {
            std::lock_guard lock(m_);
            reader_.Append(bytes);
        }
        m_.NotifyAll();
    }
    void CloseClientEnd() {
        {
            std::lock_guard lock(m_);
            reader_.EndOfStream();
            clientClosed_ = true;
        }
        m_.NotifyAll();
    }
    std::string Written() const {
        std::lock_guard lock(m_);
        return written_;
    }
    // The lines the server wrote, each of which must end with CR LF.
    std::vector<std::string> Lines() const {
        const std::string all = Written();
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(all.substr(at, end - at));
        if (at != all.size()) lines.push_back("<unterminated>" + all.substr(at));
        return lines;
    }
    // Closes of either kind, and of them those that disconnected.
    int CloseCount() const { return closeCount_.load(); }
    int DisconnectCount() const { return disconnectCount_.load(); }
    // What each write call was given, in order (WriteText: every line of it).
    std::vector<std::string> Writes() const {
        std::lock_guard lock(m_);
        return writes_;
    }
    // Stalled or held writes that a stop gave up.
    int GivenUpAtStop() const { return givenUpAtStop_.load(); }
    int ReadCalls() const { return readCalls_.load(); }
    int WriteCalls() const { return writeCalls_.load(); }

    // --- faults
    // Writes block until their time-out passes, then fail (a client that stopped reading).
    void StallWrites() { stall_ = true; }
    // Writes fail at once with this text.
    void FailWrites(std::string text) {
        std::lock_guard lock(m_);
        failure_ = std::move(text);
    }
    // Writes wait until Release() (they then succeed), as for a client that
    // reads later; a stop given to the write gives it up.
    void HoldWrites() {
        std::lock_guard lock(m_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(m_);
            held_ = false;
        }
        m_.NotifyAll();
    }
    // A reader that stops for a while: writes wait for it within their bounds,
    // as on a pipe, and ResumeReading lets the one under way complete.
    void PauseReading() {
        std::lock_guard lock(m_);
        paused_ = true;
    }
    void ResumeReading() {
        {
            std::lock_guard lock(m_);
            paused_ = false;
        }
        m_.NotifyAll();
    }
    bool WriterWaiting() const { return writerWaiting_.load(); }
    // Per write call, in order: whether it was given a stop that can end it.
    std::vector<bool> WritesStoppable() const {
        std::lock_guard lock(m_);
        return stoppable_;
    }
    // ReadLine throws this text.
    void ThrowOnRead(std::string text) {
        std::lock_guard lock(m_);
        throwOnRead_ = std::move(text);
    }

    // --- ILineConnection (the server's end)
    ReadLineResult ReadLine(std::chrono::milliseconds timeout, const StopToken& stop, std::size_t maxBytes) override {
        ++readCalls_;
        WaitPointWaker waker(m_);
        WakeOn onStop(stop.Wakeups(), waker);
        std::unique_lock lock(m_);
        if (throwOnRead_) throw std::runtime_error(*throwOnRead_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Protocol::LineReader::Result next;
        while ((next = reader_.Next(maxBytes)).status == Protocol::LineReader::Status::NeedMore) {
            if (stop.stop_requested()) return {ReadLineResult::Status::Cancelled, {}, {}};
            if (std::chrono::steady_clock::now() >= deadline)
                return {ReadLineResult::Status::TimedOut, {}, "no line within " + std::to_string(timeout.count()) + " ms"};
            m_.WaitUntil(lock, deadline);
        }
        switch (next.status) {
            case Protocol::LineReader::Status::Line: return {ReadLineResult::Status::Line, next.line, {}};
            case Protocol::LineReader::Status::TooLong: return {ReadLineResult::Status::TooLong, {}, {}};
            default: return {ReadLineResult::Status::EndOfStream, {}, {}};
        }
    }

    std::optional<std::string> WriteLine(std::string_view line, std::chrono::milliseconds timeout) override {
        return WriteLineOrStop(line, timeout, StopToken{});
    }
    std::optional<std::string> WriteLineOrStop(std::string_view line, std::chrono::milliseconds timeout,
                                               const StopToken& stop) override {
        ++writeCalls_;
        WaitPointWaker waker(m_);
        WakeOn onStop(stop.Wakeups(), waker);
        std::unique_lock lock(m_);
        stoppable_.push_back(stop.stop_possible());
        if (stall_) {
            writerWaiting_ = true;
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (std::chrono::steady_clock::now() < deadline && !stop.stop_requested()) m_.WaitUntil(lock, deadline);
            writerWaiting_ = false;
            if (stop.stop_requested()) {
                ++givenUpAtStop_;
                return std::string("write given up at stop");
            }
            return "write did not complete within " + std::to_string(timeout.count()) + " ms";
        }
        if (held_) {
            writerWaiting_ = true;
            while (held_ && !stop.stop_requested()) m_.Wait(lock);
            writerWaiting_ = false;
            if (held_) {
                ++givenUpAtStop_;
                return std::string("write given up at stop");
            }
        }
        if (paused_) {
            writerWaiting_ = true;
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (paused_ && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
                m_.WaitUntil(lock, deadline);
            writerWaiting_ = false;
            if (paused_) return std::string(stop.stop_requested() ? "write given up at stop" : "write timed out");
        }
        if (failure_) return failure_;
        writes_.emplace_back(line);
        written_.append(line);
        written_.append("\r\n");
        return std::nullopt;
    }

    // As the named pipe writes it: the bound, then the grace for a write
    // under way; held and stalled writes as for WriteLineOrStop.
    WriteTextResult WriteText(std::string_view text, std::chrono::milliseconds bound, const StopToken& stop,
                              std::chrono::milliseconds grace) override {
        ++writeCalls_;
        WaitPointWaker waker(m_);
        WakeOn onStop(stop.Wakeups(), waker);
        std::unique_lock lock(m_);
        stoppable_.push_back(stop.stop_possible());
        if (failure_) return {WriteTextResult::Status::Failed, *failure_};
        const auto taken = [&] { return !stall_ && !held_ && !paused_; };
        bool late = false;
        if (!taken()) {
            writerWaiting_ = true;
            // Held writes know no bound; the others wait for it.
            const auto until = std::chrono::steady_clock::now() + bound;
            while (!taken() && !stop.stop_requested() && (held_ || std::chrono::steady_clock::now() < until))
                held_ ? m_.Wait(lock) : m_.WaitUntil(lock, until);
            if (!taken()) {
                late = true;
                const auto end = std::chrono::steady_clock::now() + grace;
                while (!taken() && std::chrono::steady_clock::now() < end) m_.WaitUntil(lock, end);
            }
            writerWaiting_ = false;
            if (!taken()) {
                if (stop.stop_requested()) ++givenUpAtStop_;
                return {WriteTextResult::Status::Failed, "write did not complete"};
            }
        }
        writes_.emplace_back(text);
        written_.append(text);
        return {late ? WriteTextResult::Status::Late : WriteTextResult::Status::Written, {}};
    }

    // Ended once the client has closed its end (CloseClientEnd).
    EndWait AwaitEnd(Signal* wake, const StopToken& stop) override {
        ++awaitCalls_;
        WaitPointWaker waker(m_);
        WakeOn onStop(stop.Wakeups(), waker);
        WakeOn onWake(wake, waker);
        std::unique_lock lock(m_);
        while (true) {
            if (clientClosed_) return EndWait::Ended;
            if (stop.stop_requested()) return EndWait::Stopped;
            if (wake != nullptr && wake->Raised()) return EndWait::Woken;
            m_.Wait(lock);
        }
    }
    int AwaitCalls() const { return awaitCalls_.load(); }

    void Close() override { ++closeCount_; }
    void Disconnect() override {
        ++disconnectCount_;
        ++closeCount_;
    }

private:
    mutable WaitPoint m_;
    Protocol::LineReader reader_;
    std::string written_;
    std::optional<std::string> failure_;
    std::optional<std::string> throwOnRead_;
    std::vector<bool> stoppable_;
    std::vector<std::string> writes_;
    std::atomic<bool> stall_{false};
    bool held_ = false;
    bool paused_ = false;
    bool clientClosed_ = false;
    std::atomic<bool> writerWaiting_{false};
    std::atomic<int> closeCount_{0};
    std::atomic<int> disconnectCount_{0};
    std::atomic<int> awaitCalls_{0};
    std::atomic<int> readCalls_{0};
    std::atomic<int> writeCalls_{0};
    std::atomic<int> givenUpAtStop_{0};
};

// Hands out what the test pushes, in order; waits for more until stop, a
// raise of the wake signal or the time given.
class FakeListener final : public IPipeListener {
public:
    void Push(AcceptResult r) {
        {
            std::lock_guard lock(m_);
            script_.push_back(std::move(r));
        }
        m_.NotifyAll();
    }
    void PushConnection(ConnectionPtr c) { Push(AcceptResult{AcceptResult::Status::Connected, std::move(c), {}}); }
    void PushError(std::string text) { Push(AcceptResult{AcceptResult::Status::Failed, nullptr, std::move(text)}); }
    // Runs at the start of every Accept, as if it happened while waiting.
    void OnAccept(std::function<void()> hook) { onAccept_ = std::move(hook); }

    AcceptResult Accept(const StopToken& stop, Signal* wake, std::chrono::steady_clock::time_point until) override {
        if (onAccept_) onAccept_();
        WaitPointWaker waker(m_);
        WakeOn onStop(stop.Wakeups(), waker);
        WakeOn onWake(wake, waker);
        std::unique_lock lock(m_);
        calls_.push_back(std::chrono::steady_clock::now());
        while (script_.empty()) {
            if (stop.stop_requested()) return AcceptResult{AcceptResult::Status::Stopped, nullptr, {}};
            if ((wake != nullptr && wake->Raised()) || std::chrono::steady_clock::now() >= until)
                return AcceptResult{AcceptResult::Status::Woken, nullptr, {}};
            m_.WaitUntil(lock, until);
        }
        AcceptResult r = std::move(script_.front());
        script_.pop_front();
        return r;
    }
    void Close() override { ++closes_; }

    std::vector<std::chrono::steady_clock::time_point> Calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }
    int Closes() const { return closes_.load(); }

private:
    mutable WaitPoint m_;
    std::deque<AcceptResult> script_;
    std::vector<std::chrono::steady_clock::time_point> calls_;
    std::function<void()> onAccept_;
    std::atomic<int> closes_{0};
};

// Reads the inbox like the window-manager loop: claims each command, runs the
// handler and completes the slot; skips commands whose slot was given up.
class FakeLoop {
public:
    using Handler = std::function<Protocol::CommandReply(const Protocol::CommandRequest&)>;
    FakeLoop(Inbox& inbox, Handler handler)
        : thread_([this, &inbox, handler = std::move(handler), stop = stop_.get_token()] {
              while (std::optional<WmMessage> m = inbox.Read(stop)) {
                  if (m->kind != WmMessage::Kind::Command) continue;
                  if (!m->reply->TryClaim()) {
                      ++skipped_;
                      continue;
                  }
                  {
                      std::lock_guard lock(m_);
                      handled_.push_back(m->request);
                  }
                  m->reply->TryComplete(handler(m->request));
              }
          }) {}
    ~FakeLoop() {
        stop_.request_stop();
        thread_.join();
    }
    std::vector<Protocol::CommandRequest> Handled() const {
        std::lock_guard lock(m_);
        return handled_;
    }
    int Skipped() const { return skipped_.load(); }

private:
    mutable std::mutex m_;
    std::vector<Protocol::CommandRequest> handled_;
    std::atomic<int> skipped_{0};
    StopSource stop_;
    std::thread thread_;  // last: started once everything else exists
};

// Captures runtime log lines (without their time stamp) while alive.
class LogCapture {
public:
    LogCapture() {
        SetLogSink([this](std::string_view line) {
            std::lock_guard lock(m_);
            lines_.emplace_back(line.size() > 13 ? line.substr(13) : line);
        });
    }
    ~LogCapture() { SetLogSink({}); }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }
    std::size_t CountStartingWith(std::string_view prefix) const {
        std::size_t n = 0;
        for (const std::string& l : Lines()) n += l.starts_with(prefix) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

}  // namespace Sorvan::Runtime::Testing
