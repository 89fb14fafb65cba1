#pragma once
// A console that records what the client writes, and a scripted pipe with a
// virtual clock, so the client runs without a daemon and without real waits.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvan.Cli/Console.h"
#include "Sorvan.Cli/PipeClient.h"

namespace Sorvan::Cli::Testing {

class RecordingConsole final : public IConsole {
public:
    bool WriteOut(std::string_view utf8) override {
        if (outWrites.size() >= outCapacity) return false;  // the reader went away
        out.append(utf8);
        outWrites.emplace_back(utf8);
        return true;
    }
    bool WriteErr(std::string_view utf8) override {
        err.append(utf8);
        errWrites.emplace_back(utf8);
        return true;
    }
    std::size_t outCapacity = static_cast<std::size_t>(-1);  // writes to standard output that succeed
    std::string out, err;
    std::vector<std::string> outWrites, errWrites;
};

class VirtualClock final : public IClientClock {
public:
    std::chrono::steady_clock::time_point Now() override { return now; }
    void Sleep(std::chrono::milliseconds d) override {
        sleeps.push_back(d);
        now += d;
    }
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::vector<std::chrono::milliseconds> sleeps;
};

// What the daemon's side of one connection does.
struct ScriptedConnectionState {
    std::vector<std::string> written;         // lines the client wrote
    // Answers to ReadLine, in order; then End. A TimedOut one takes its whole limit.
    std::deque<ClientReadResult> reads;
    std::optional<std::string> writeFailure;  // every write fails with this text
    bool writeTimesOut = false;               // every write waits out its limit
    std::chrono::milliseconds writeTakes{0};  // on the virtual clock, each write that succeeds
    std::vector<std::chrono::milliseconds> writeLimits, readLimits;
    bool released = false;
    // The server's process: its id (none: the system cannot tell), its
    // program (none: not told) and when it ends on the virtual clock (by
    // default before anyone waits for it).
    std::optional<std::uint32_t> serverPid = 900;
    std::optional<std::string> serverImage = std::string("C:\\Program Files\\Sorvan\\sorvand.exe");
    std::chrono::steady_clock::time_point serverEndsAt{};
    int serverLookups = 0;
    std::size_t writtenWhenLookedUp = 0;  // lines written before the last lookup
    std::vector<std::size_t> foregroundPassed;  // lines written by then, at each pass
};

// The server's process on the virtual clock: a wait takes until its end or
// the whole limit.
class ScriptedServerProcess final : public IServerProcess {
public:
    ScriptedServerProcess(VirtualClock& clock, std::shared_ptr<ScriptedConnectionState> state, std::uint32_t id,
                          std::optional<std::string> image, std::chrono::steady_clock::time_point endsAt)
        : clock_(clock), state_(std::move(state)), id_(id), image_(std::move(image)), endsAt_(endsAt) {}
    void PassForeground() const override { state_->foregroundPassed.push_back(state_->written.size()); }
    std::uint32_t Id() const override { return id_; }
    std::optional<std::string> Image() const override { return image_; }
    bool WaitForExit(std::chrono::milliseconds limit) override {
        waits.push_back(limit);
        if (endsAt_ <= clock_.now + limit) {
            clock_.now = std::max(clock_.now, endsAt_);
            return true;
        }
        clock_.now += limit;
        return false;
    }
    std::vector<std::chrono::milliseconds> waits;

private:
    VirtualClock& clock_;
    std::shared_ptr<ScriptedConnectionState> state_;
    std::uint32_t id_;
    std::optional<std::string> image_;
    std::chrono::steady_clock::time_point endsAt_;
};

class ScriptedConnection final : public IClientConnection {
public:
    ScriptedConnection(std::shared_ptr<ScriptedConnectionState> state, VirtualClock& clock)
        : state_(std::move(state)), clock_(clock) {}
    ~ScriptedConnection() override { state_->released = true; }
    ClientWriteResult WriteLine(std::string_view line, std::chrono::milliseconds limit) override {
        state_->writeLimits.push_back(limit);
        if (state_->writeFailure) return {ClientWriteResult::Status::Failed, *state_->writeFailure};
        if (state_->writeTimesOut) {
            clock_.now += limit;
            return {ClientWriteResult::Status::TimedOut, {}};
        }
        state_->written.emplace_back(line);
        clock_.now += state_->writeTakes;
        return {ClientWriteResult::Status::Written, {}};
    }
    ClientReadResult ReadLine(std::chrono::milliseconds limit) override {
        state_->readLimits.push_back(limit);
        if (state_->reads.empty()) return {ClientReadResult::Status::End, {}, {}};
        ClientReadResult r = state_->reads.front();
        state_->reads.pop_front();
        if (r.status == ClientReadResult::Status::TimedOut) {
            // A server that never answers: a read without a limit would wait for ever.
            if (limit == NoLimit) ADD_FAILURE() << "a read without a limit on a server that never answers";
            clock_.now += limit;
        }
        return r;
    }
    std::unique_ptr<IServerProcess> ServerProcess() override {
        ++state_->serverLookups;
        state_->writtenWhenLookedUp = state_->written.size();
        if (!state_->serverPid) return nullptr;
        return std::make_unique<ScriptedServerProcess>(clock_, state_, *state_->serverPid, state_->serverImage,
                                                       state_->serverEndsAt);
    }

private:
    std::shared_ptr<ScriptedConnectionState> state_;
    VirtualClock& clock_;
};

inline ClientReadResult LineRead(std::string line) { return {ClientReadResult::Status::Line, std::move(line), {}}; }
inline ClientReadResult FailedRead(std::string error) { return {ClientReadResult::Status::Failed, {}, std::move(error)}; }
inline ClientReadResult UnfinishedRead(std::string piece) {
    return {ClientReadResult::Status::Unfinished, std::move(piece), {}};
}
inline ClientReadResult TimedOutRead() { return {ClientReadResult::Status::TimedOut, {}, {}}; }

// TryOpen answers from `opens` in order, repeating the last entry; Opened
// hands out a connection over `connection`.
class ScriptedPipe final : public IPipeEndpoint {
public:
    explicit ScriptedPipe(VirtualClock& clock) : clock_(clock) {}

    OpenAttempt TryOpen() override {
        ++openCalls;
        clock_.now += openCost;
        OpenStatus s = opens.empty() ? OpenStatus::NotFound : opens.front();
        if (opens.size() > 1) opens.pop_front();
        if (s == OpenStatus::Opened) return {s, std::make_unique<ScriptedConnection>(connection, clock_)};
        return {s, nullptr};
    }
    void WaitForFreeInstance(std::chrono::milliseconds limit) override {
        waits.push_back(limit);
        clock_.now += limit;  // no instance came free during the wait
    }
    bool Exists() override {
        ++existsCalls;
        existsTimes.push_back(clock_.now);
        if (vanishesAt && clock_.now >= *vanishesAt) return false;
        return exists || (appearsAt && clock_.now >= *appearsAt);
    }
    std::string PathText() const override { return "\\\\.\\pipe\\sorvan"; }
    std::string ServerImage() const override { return "sorvand.exe"; }

    std::deque<OpenStatus> opens{OpenStatus::NotFound};
    bool exists = false;
    // The server's pipe comes into being at this time (and stays).
    std::optional<std::chrono::steady_clock::time_point> appearsAt;
    // ... or is gone from this time on.
    std::optional<std::chrono::steady_clock::time_point> vanishesAt;
    std::vector<std::chrono::steady_clock::time_point> existsTimes;
    std::shared_ptr<ScriptedConnectionState> connection = std::make_shared<ScriptedConnectionState>();
    std::chrono::steady_clock::duration openCost{};  // time one try takes
    int openCalls = 0;
    int existsCalls = 0;
    std::vector<std::chrono::milliseconds> waits;

private:
    VirtualClock& clock_;
};

}  // namespace Sorvan::Cli::Testing
