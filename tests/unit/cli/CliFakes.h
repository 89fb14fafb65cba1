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
    std::deque<ClientReadResult> reads;       // answers to ReadLine, in order; then End
    std::optional<std::string> writeFailure;  // every write fails with this text
    bool released = false;
    // The server's process: its id (none: the system cannot tell) and when it
    // ends on the virtual clock (by default before anyone waits for it).
    std::optional<std::uint32_t> serverPid = 900;
    std::chrono::steady_clock::time_point serverEndsAt{};
    int serverLookups = 0;
    std::size_t writtenWhenLookedUp = 0;  // lines written before the last lookup
};

// The server's process on the virtual clock: a wait takes until its end or
// the whole limit.
class ScriptedServerProcess final : public IServerProcess {
public:
    ScriptedServerProcess(VirtualClock& clock, std::uint32_t id, std::chrono::steady_clock::time_point endsAt)
        : clock_(clock), id_(id), endsAt_(endsAt) {}
    std::uint32_t Id() const override { return id_; }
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
    std::uint32_t id_;
    std::chrono::steady_clock::time_point endsAt_;
};

class ScriptedConnection final : public IClientConnection {
public:
    ScriptedConnection(std::shared_ptr<ScriptedConnectionState> state, VirtualClock& clock)
        : state_(std::move(state)), clock_(clock) {}
    ~ScriptedConnection() override { state_->released = true; }
    std::optional<std::string> WriteLine(std::string_view line) override {
        if (state_->writeFailure) return state_->writeFailure;
        state_->written.emplace_back(line);
        return std::nullopt;
    }
    ClientReadResult ReadLine() override {
        if (state_->reads.empty()) return {ClientReadResult::Status::End, {}, {}};
        ClientReadResult r = state_->reads.front();
        state_->reads.pop_front();
        return r;
    }
    std::unique_ptr<IServerProcess> ServerProcess() override {
        ++state_->serverLookups;
        state_->writtenWhenLookedUp = state_->written.size();
        if (!state_->serverPid) return nullptr;
        return std::make_unique<ScriptedServerProcess>(clock_, *state_->serverPid, state_->serverEndsAt);
    }

private:
    std::shared_ptr<ScriptedConnectionState> state_;
    VirtualClock& clock_;
};

inline ClientReadResult LineRead(std::string line) { return {ClientReadResult::Status::Line, std::move(line), {}}; }
inline ClientReadResult FailedRead(std::string error) { return {ClientReadResult::Status::Failed, {}, std::move(error)}; }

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
