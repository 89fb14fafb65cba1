#pragma once
// A thread of its own for calls into another program that may not return in
// time (the shell hangs, say): one call at a time, and the caller waits for
// it at most a bound. A call past its bound runs on and ends by itself; until
// it has, the worker takes no other, so nothing piles up behind a hang.
#include <chrono>
#include <functional>
#include <memory>

namespace Sorvan::Runtime {

class Worker {
public:
    enum class Outcome {
        Done,     // returned within the bound
        Late,     // still running; it ends by itself
        NotRun,   // a call still runs, or the thread is not there
    };

    // onStart and onEnd run on the thread, first and last (to name it, to
    // join and leave a COM apartment).
    explicit Worker(std::function<void()> onStart = {}, std::function<void()> onEnd = {});
    // Stop(DestroyBound): a thread still in a late call is left to end by itself.
    ~Worker();
    static constexpr std::chrono::milliseconds DestroyBound{1000};
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the thread; false when it cannot be started (or was stopped).
    bool Start();
    // Runs the call on the thread and waits for it at most `bound`. A call
    // must not throw.
    Outcome Run(std::function<void()> call, std::chrono::milliseconds bound);
    // A call given to it has not returned yet.
    bool Busy() const;
    // Ends the thread once its call, if any, has returned, waiting at most
    // `bound` for that; true when the thread has ended. Otherwise it is left
    // to end by itself, with everything it uses. Run refuses from now on.
    bool Stop(std::chrono::milliseconds bound);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace Sorvan::Runtime
