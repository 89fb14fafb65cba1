#pragma once
// Starts the command line of a pressed hotkey: on the thread pool, split into
// a program and its arguments, started directly (no shell, no console window,
// not waited for). Failures become runtime lines; success says nothing.
#include <functional>
#include <string>
#include <string_view>

#include "Hovix/Output.h"

namespace Hovix {

struct SplitCommand {
    std::string Program;
    std::string Arguments;

    friend bool operator==(const SplitCommand&, const SplitCommand&) = default;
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
    // The process's handle is released at once; its end is not awaited.
    virtual Outcome Start(const std::string& commandLine) = 0;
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
    // The work item itself: split, start, report a failure.
    void StartNow(const std::string& chord, const std::string& commandLine);

    // The program (a leading double-quoted text, else everything up to the
    // first blank U+0020) and the rest with its leading white space removed.
    // No escapes: quotes and backslashes in the arguments pass unchanged.
    static SplitCommand Split(std::string_view commandLine);
    // What the process is created with: the program in double quotes (none
    // added when it already begins and ends with one), then a blank and the
    // arguments when there are any.
    static std::string ProcessCommandLine(const SplitCommand& command);

private:
    ProcessStarter& starter_;
    WorkQueue& pool_;
    Output& out_;
};

}  // namespace Hovix
