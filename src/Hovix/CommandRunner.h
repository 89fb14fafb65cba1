#pragma once
// Starts the command line of a pressed hotkey: on the thread pool, split into
// a program and its arguments, started directly (no shell, no console window,
// not waited for). Failures become runtime lines; success says nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hovix/Output.h"

namespace Hovix {

struct SplitCommand {
    std::string Program;
    std::string Arguments;

    friend bool operator==(const SplitCommand&, const SplitCommand&) = default;
};

// The places Windows looks in for a program named without a folder, in its
// order but for the current folder, which is never one of them.
struct SearchFolders {
    std::string Own;       // the folder of hovix itself
    std::string System;    // the system folder
    std::string System16;  // the 16-bit system folder
    std::string Windows;   // the Windows folder
    std::string Path;      // the PATH variable: entries separated by ';'
};

// Creates processes from a whole command line.
class ProcessStarter {
public:
    struct Outcome {
        enum class Kind { Started, NoProcess, Failed };
        Kind Result = Kind::Failed;
        std::string Error;  // the system's message when Failed
    };
    virtual ~ProcessStarter() = default;
    virtual SearchFolders Folders() = 0;
    // True for a file (not a folder) at the full path.
    virtual bool IsFile(const std::string& path) = 0;
    // The system's message for a file that does not exist.
    virtual std::string NotFoundMessage() = 0;
    // `application`, when given, is the program's full path and nothing is
    // searched; without it the system reads the program from the command
    // line. The process's handle is released at once; its end is not awaited.
    virtual Outcome Start(const std::optional<std::string>& application, const std::string& commandLine) = 0;
};

// The thread pool: runs each item on some other thread, soon.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;
    virtual void Queue(std::function<void()> work) = 0;
};

class CommandRunner {
public:
    CommandRunner(ProcessStarter& starter, WorkQueue& pool, Output& out) : starter_(starter), pool_(pool), out_(out) {}

    // Queues the start and returns at once; the item is not kept.
    void Run(std::string chord, std::string commandLine);
    // The work item itself: split, find the program, start, report a failure.
    void StartNow(const std::string& chord, const std::string& commandLine);

    // The program (a leading double-quoted text, else everything up to the
    // first blank U+0020) and the rest with its leading white space removed.
    // No escapes: quotes and backslashes in the arguments pass unchanged.
    static SplitCommand Split(std::string_view commandLine);
    // What the process is created with: the program in double quotes (none
    // added when it already begins and ends with one), then a blank and the
    // arguments when there are any.
    static std::string ProcessCommandLine(const SplitCommand& command);

    // True when the program text names a folder or a drive ("tools\x",
    // "C:x", "\\srv\x"): the system then reads it as it always does, relative
    // to the current folder where it is relative.
    static bool NamesFolder(std::string_view program);
    // The full paths where a program named without a folder is looked for, in
    // order: its name, with ".exe" added when it has no extension, in each
    // fully qualified folder of `folders` (a relative PATH entry would be the
    // current folder's, and is passed over).
    static std::vector<std::string> Candidates(std::string_view program, const SearchFolders& folders);

private:
    ProcessStarter& starter_;
    WorkQueue& pool_;
    Output& out_;
};

}  // namespace Hovix
