/*
 * Stands in for the operating system under the client's start, stop and autostart commands, with
 * every time taken from one shared VirtualClock. FakeProcessSystem answers path, file, PATH,
 * process-list, session and guard questions from public fields a test sets beforehand. It hands
 * out FakeStartedProcess objects whose exit code appears only once the clock reaches their
 * scheduled end. Each process object counts itself in a shared counter while it lives.
 * FakeRunRegistry keeps autostart values in a map and can be made to fail every call.
 */
#pragma once
// A pretend machine for "start", "stop" and "autostart": programs that start
// (or fail to), run for a while on the virtual clock and end; a process list
// across log-on sessions; an autostart value. Everything the client asks is
// recorded.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CliFakes.h"
#include "Sorvan.Cli/ProgramControl.h"

namespace Sorvan::Cli::Testing {

using Ms = std::chrono::milliseconds;

// How a started program behaves: it ends `exitsAfter` after its start, or never.
struct Lifetime {
    // Reported by ExitCode only once the end is reached; with no exitsAfter the code is never
    // reported.
    std::optional<Ms> exitsAfter;
    std::int32_t exitCode = 0;
};

// Fixes its end at construction as the clock's time then plus exitsAfter, so a lifetime counts
// from the moment StartHidden or StartThroughShell makes the object, not from when a test filled
// in the Lifetime.
class FakeStartedProcess final : public IStartedProcess {
public:
    FakeStartedProcess(VirtualClock& clock, ProcessId id, Lifetime life, std::shared_ptr<int> held)
        : clock_(clock), id_(id), endsAt_(life.exitsAfter ? std::optional(clock.now + *life.exitsAfter) : std::nullopt),
          code_(life.exitCode), held_(std::move(held)) {
        // Counts this object in the shared counter and the destructor takes it off again, so the
        // counter reads 0 after a test only if every process object the client was given has been
        // destroyed.
        ++*held_;
    }
    ~FakeStartedProcess() override { --*held_; }
    ProcessId Id() const override { return id_; }
    std::optional<std::int32_t> ExitCode() override {
        // The end instant itself counts as ended: a process made at t with exitsAfter 400 ms
        // reports its code to a check at exactly t + 400 ms.
        if (endsAt_ && clock_.now >= *endsAt_) return code_;
        return std::nullopt;
    }

private:
    VirtualClock& clock_;
    ProcessId id_;
    std::optional<std::chrono::steady_clock::time_point> endsAt_;
    std::int32_t code_;
    std::shared_ptr<int> held_;
};

// Folds only ASCII A to Z; every other byte, including those of multi-byte UTF-8 text, compares as
// is.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal with three iterators reads as many elements of
    // b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

class FakeProcessSystem final : public IProcessSystem {
public:
    explicit FakeProcessSystem(VirtualClock& clock) : clock_(clock) {}

    // ---- what the machine looks like ----
    std::optional<std::string> exePath = std::string("C:\\Program Files\\Sorvan\\sorvan.exe");
    // Ends in a separator, so the expected sibling paths are this text with the file name
    // appended.
    std::string ownFolder = "C:\\Program Files\\Sorvan\\";
    std::string localAppData = "C:\\Users\\me\\AppData\\Local";
    // Paths that exist: an installed Sorvan has its two daemons beside the client.
    std::set<std::string> files{"C:\\Program Files\\Sorvan\\sorvand.exe", "C:\\Program Files\\Sorvan\\hovix.exe"};
    std::optional<std::string> pathVariable;  // PATH; none: not set
    // ProcessesNamed returns entries of any session; keeping only the client's session is left to
    // the caller.
    std::vector<ProcessEntry> running;   // every session
    // None means the client's session is unknown, and SessionProcesses is then expected to keep
    // nothing.
    std::optional<std::uint32_t> ownSession = 1;

    // ---- how starts go ----
    std::optional<std::string> directFailure;  // StartHidden fails with this text
    // Copied into each process StartHidden makes, so its end is counted from that call, not from
    // the test's start.
    Lifetime daemon;                           // the program StartHidden starts
    // Scripts one StartThroughShell result: with ok false, errorCode and error say why;
    // withProcess false stands for a start that succeeded without a process object.
    struct ShellOutcome {
        bool ok = true;
        bool withProcess = true;
        Lifetime life;
        std::uint32_t errorCode = 0;
        std::string error;
    };
    // Keys are compared exactly, so a scripted outcome applies only if the client passes the file
    // character for character as written here.
    std::map<std::string, ShellOutcome> shell;  // by file as passed; default: starts and runs
    // A Terminate of one of these ids returns the text and leaves the entry in running and out of
    // terminated.
    std::map<ProcessId, std::string> terminateFailures;
    // Shared by both start paths and taken only when a process object is made, so the first
    // process started in a test gets 4242.
    ProcessId nextId = 4242;
    // A daemon holds its instance guard until then (max(): for good); none: nobody does.
    std::optional<std::chrono::steady_clock::time_point> guardHeldUntil;

    // ---- what the client did ----
    struct Launch {
        std::string program;
        std::vector<std::string> args;
        std::chrono::steady_clock::time_point at{};
    };
    std::vector<Launch> direct;
    struct ShellCall {
        std::string file;
        std::string parameters;
    };
    std::vector<ShellCall> shellCalls;
    std::vector<std::string> lookups;  // names given to ProcessesNamed
    std::vector<std::string> existsChecks;  // paths given to FileExists
    std::vector<ProcessId> terminated;
    // The clock time of each DaemonGuardHeld call, so tests can see whether and when the guard was
    // consulted.
    std::vector<std::chrono::steady_clock::time_point> guardChecks;
    std::shared_ptr<int> held = std::make_shared<int>(0);  // started processes not yet released

    // Adds a process to the list as if it were already running, under the given id, image name and
    // session.
    void Run(ProcessId id, std::string image, std::optional<std::uint32_t> session) {
        running.push_back({id, std::move(image), session});
    }

    std::optional<std::string> ExecutablePath() override { return exePath; }
    std::string OwnFolder() override { return ownFolder; }
    std::string LocalAppData() override { return localAppData; }
    bool FileExists(const std::string& path) override {
        existsChecks.push_back(path);
        return files.count(path) > 0;
    }
    std::optional<std::string> PathVariable() override { return pathVariable; }
    std::string ErrorText(std::uint32_t code) override { return "System error " + std::to_string(code); }

    DirectStart StartHidden(const std::string& program, const std::vector<std::string>& args) override {
        direct.push_back({program, args, clock_.now});
        // A failed direct start returns no process and takes no id.
        if (directFailure) return {nullptr, *directFailure};
        return {std::make_unique<FakeStartedProcess>(clock_, nextId++, daemon, held), {}};
    }

    ShellStart StartThroughShell(const std::string& file, const std::string& parameters) override {
        shellCalls.push_back({file, parameters});
        const auto it = shell.find(file);
        const ShellOutcome outcome = it == shell.end() ? ShellOutcome{} : it->second;
        ShellStart r;
        r.ok = outcome.ok;
        r.errorCode = outcome.errorCode;
        r.error = outcome.error;
        // A failed start makes no process even when withProcess is true, and only a made process
        // takes an id and counts in held.
        if (outcome.ok && outcome.withProcess)
            r.process = std::make_unique<FakeStartedProcess>(clock_, nextId++, outcome.life, held);
        return r;
    }

    std::vector<ProcessEntry> ProcessesNamed(std::string_view name) override {
        lookups.emplace_back(name);
        std::vector<ProcessEntry> found;
        for (const ProcessEntry& p : running)
            if (SameIgnoringCase(p.image, std::string(name) + ".exe")) found.push_back(p);
        return found;
    }

    std::optional<std::uint32_t> OwnSession() override { return ownSession; }

    std::optional<std::string> Terminate(const ProcessEntry& process) override {
        if (auto it = terminateFailures.find(process.id); it != terminateFailures.end()) return it->second;
        terminated.push_back(process.id);
        // Removing the entry keeps a later ProcessesNamed in the same test from seeing the ended
        // process.
        std::erase_if(running, [&](const ProcessEntry& p) { return p.id == process.id; });
        return std::nullopt;
    }

    bool DaemonGuardHeld() override {
        guardChecks.push_back(clock_.now);
        // Held while now is strictly before guardHeldUntil, so a guard ending at t is already free
        // at a check at t; time_point::max() keeps it held for the whole test, and no value means
        // nobody holds it.
        return guardHeldUntil && clock_.now < *guardHeldUntil;
    }

private:
    VirtualClock& clock_;
};

// Keeps autostart values in a map; a NotText value stands for one that exists but holds no text,
// and ReadValue reports it as Off, the same as a missing one.
class FakeRunRegistry final : public IRunRegistry {
public:
    struct NotText {};
    using Data = std::variant<std::string, NotText>;
    // False stands for the key itself being absent; ReadValue and DeleteValue then report Off and
    // Absent without looking at values.
    bool keyExists = true;
    std::map<std::string, Data> values;
    std::optional<std::string> failure;  // every operation fails with this text
    // Counts SetValue and DeleteValue calls that got past failure, including deletes that found
    // nothing to remove.
    int writes = 0;

    std::optional<std::string> SetValue(std::string_view name, std::string_view data) override {
        if (failure) return failure;
        ++writes;
        // A successful SetValue makes the key exist again, so a test that starts with keyExists
        // false can read the value back.
        keyExists = true;
        values[std::string(name)] = std::string(data);
        return std::nullopt;
    }
    Remove DeleteValue(std::string_view name) override {
        if (failure) return {RemoveStatus::Failed, *failure};
        ++writes;
        if (!keyExists) return {RemoveStatus::Absent, {}};
        if (values.erase(std::string(name)) > 0) return {RemoveStatus::Removed, {}};
        return {RemoveStatus::Absent, {}};
    }
    Read ReadValue(std::string_view name) override {
        if (failure) return {Read::Status::Failed, *failure};
        if (!keyExists) return {Read::Status::Off, {}};
        const auto it = values.find(std::string(name));
        if (it == values.end()) return {Read::Status::Off, {}};
        if (const auto* text = std::get_if<std::string>(&it->second)) return {Read::Status::Text, *text};
        return {Read::Status::Off, {}};
    }
};

// Built from the default localAppData, with the daemon's log under sorvan and hovix's under hovix.
inline const std::string DaemonLog = "C:\\Users\\me\\AppData\\Local\\sorvan\\sorvand.log";
inline const std::string HovixLog = "C:\\Users\\me\\AppData\\Local\\hovix\\hovix.log";

}  // namespace Sorvan::Cli::Testing
