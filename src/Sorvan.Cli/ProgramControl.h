#pragma once
// What "start", "stop" and "autostart" need from the system: starting and
// ending programs, the process list, the client's own location, the per-user
// autostart value. The Windows layer implements these thinly; every decision
// (option rules, waits, texts, exit codes) is portable and tested on fakes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sorvan::Cli {

using ProcessId = std::uint32_t;

// A process the client started; releasing it releases the client's hold on it
// (and, for the daemon, the unread ends of its output pipes). The process
// itself goes on running.
class IStartedProcess {
public:
    virtual ~IStartedProcess() = default;
    virtual ProcessId Id() const = 0;
    // Its exit code once it has ended; none while it runs.
    virtual std::optional<std::int32_t> ExitCode() = 0;
};

struct DirectStart {
    std::unique_ptr<IStartedProcess> process;  // none when starting failed
    std::string error;                         // the failure's text
};

struct ShellStart {
    bool ok = false;
    // The new process; none also when the shell succeeded without one.
    std::unique_ptr<IStartedProcess> process;
    std::uint32_t errorCode = 0;  // the system's code when !ok
    std::string error;            // and its text
};

// One running process of the image name asked for.
struct ProcessEntry {
    ProcessId id = 0;
    std::string image;                    // as the system lists it, e.g. "hovix.exe"
    std::optional<std::uint32_t> session;  // none when the system could not tell
    friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

class IProcessSystem {
public:
    virtual ~IProcessSystem() = default;
    // The full path of the running client's executable; none when unknown.
    virtual std::optional<std::string> ExecutablePath() = 0;
    // The folder that holds the client's executable ("" when unknown).
    virtual std::string OwnFolder() = 0;
    // The per-user local application-data folder ("" when unknown).
    virtual std::string LocalAppData() = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // The PATH environment variable; none when it is not set.
    virtual std::optional<std::string> PathVariable() = 0;
    // The system's text for one of its error codes.
    virtual std::string ErrorText(std::uint32_t code) = 0;
    // Starts `program` (a full path: nothing is searched) directly, without
    // the shell and without a console window, its standard output and error
    // going to pipes nobody reads.
    virtual DirectStart StartHidden(const std::string& program, const std::vector<std::string>& args) = 0;
    // Starts `file` (a full path) through the shell, default verb, hidden window.
    virtual ShellStart StartThroughShell(const std::string& file, const std::string& parameters) = 0;
    // The running processes whose image is `name` + ".exe", compared ignoring case.
    virtual std::vector<ProcessEntry> ProcessesNamed(std::string_view name) = 0;
    // The log-on session of the client itself; none when unknown.
    virtual std::optional<std::uint32_t> OwnSession() = 0;
    // Ends the process at once; none on success, else the failure's text.
    virtual std::optional<std::string> Terminate(const ProcessEntry& process) = 0;
    // Whether a sorvand holds its single-instance guard: from start-up until
    // just before it exits, whether it serves its pipe yet or still or not.
    // Taking the guard is the only test of it, so when it is free the client
    // holds it for an instant. False also when it cannot be looked at; the
    // daemon's own test then decides.
    virtual bool DaemonGuardHeld() = 0;
};

// The value "Sorvan" of the per-user Run key.
class IRunRegistry {
public:
    struct Read {
        enum class Status { Text, Off, Failed };
        Status status = Status::Off;  // Off: no key, no value, or data that is not text
        std::string text;             // Text: the data; Failed: the failure's text
    };
    enum class RemoveStatus { Removed, Absent, Failed };
    struct Remove {
        RemoveStatus status = RemoveStatus::Absent;
        std::string error;  // Failed
    };

    virtual ~IRunRegistry() = default;
    // Creates the key when missing and sets the value as REG_SZ; none on
    // success, else the failure's text.
    virtual std::optional<std::string> SetValue(std::string_view name, std::string_view data) = 0;
    // Deletes the value from an existing key without creating the key.
    virtual Remove DeleteValue(std::string_view name) = 0;
    virtual Read ReadValue(std::string_view name) = 0;
};

// The seams of the local commands, and the two log paths they name (worked
// out once; the client never opens either file).
struct ControlContext {
    ControlContext(IProcessSystem& system, IRunRegistry& registry);
    IProcessSystem& system;
    IRunRegistry& registry;
    const std::string daemonLogPath;
    const std::string hovixLogPath;

private:
    ControlContext(IProcessSystem& system, IRunRegistry& registry, const std::string& localAppData);
};

// folder + name: the name alone for an empty folder, no separator added after
// a trailing '\' or '/', else joined with '\'.
std::string JoinPath(std::string_view folder, std::string_view name);

// A path that names its place without the current folder or drive: a drive
// and a root ("C:\", "C:/") or a UNC name ("\\server\share").
bool IsFullyQualified(std::string_view path);

// The first PATH entry that holds `fileName`; entries that are not fully
// qualified ("." among them) are passed over, so the current folder is never
// searched. None when no entry holds it.
std::optional<std::string> FindOnSearchPath(std::string_view fileName, IProcessSystem& system);

// One argument as CommandLineToArgvW splits it back: left bare unless it is
// empty or holds a blank, tab, line feed, vertical tab or quote; then quoted,
// with the backslashes before a quote (and before the closing quote) doubled.
std::string QuoteArgument(std::string_view arg);
// The program text quoted, then each argument quoted as above, blank-separated.
std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace Sorvan::Cli
