#include "Sorvan/Runtime/DaemonProgram.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Sorvan/Runtime/DebugEventDumper.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/IpcServer.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/Reaper.h"
#include "Sorvan/Runtime/StopWait.h"
#include "Sorvan/Runtime/TaskPool.h"
#include "Sorvan/Runtime/WindowManager.h"

namespace Sorvan {
namespace {

using namespace Runtime;

// How long shutdown waits for the listener threads to leave their loops.
constexpr std::chrono::milliseconds ListenerExitLimit{2000};
// The last pause before the process ends.
constexpr std::chrono::milliseconds FinalPause{300};

// Objects that must outlive the run: they end with the process. Reachable
// from here until then, so nothing counts them as leaked.
void KeepUntilProcessEnds(std::shared_ptr<void> object) {
    static auto* const lock = new std::mutex;
    static auto* const kept = new std::vector<std::shared_ptr<void>>;
    std::lock_guard guard(*lock);
    kept->push_back(std::move(object));
}

// One run of the daemon: every object start-up makes, and the shutdown that
// stops whatever of it was started.
class DaemonRun {
public:
    DaemonRun(const DaemonOptions& options, IDaemonSystem& system)
        : options_(options), system_(system) {}
    DaemonRun(const DaemonRun&) = delete;
    DaemonRun& operator=(const DaemonRun&) = delete;

    int Execute() {
        int code = DaemonExitOk;
        std::optional<std::string> fatal;
        try {
            code = Start();
        } catch (...) {
            fatal = ExceptionText(std::current_exception());
        }
        if (!fatal) fatal = BackgroundFailure();
        // Written while the log is still open, so with "--log" it lands there.
        if (fatal) system_.WriteErr(DaemonText::FatalLine(*fatal));
        Shutdown();
        return fatal ? DaemonExitFatal : code;
    }

private:
    int Start() {
        system_.SetDpiAwareness();
        raw_ = std::make_unique<RawEventQueue>(RawEventQueueCapacity);
        system_.SetCtrlCHandler([this] {
            system_.StopEventListener();
            stop_.request_stop();
        });
        handlerSet_ = true;

        if (options_.DebugEvents) return RunDebugEvents();

        guard_ = system_.TryAcquireInstanceGuard();
        if (!guard_) {
            system_.WriteErr(DaemonText::AnotherInstance);
            return DaemonExitAnotherInstance;
        }
        if (options_.Log) {
            system_.OpenLog();
            logOpen_ = true;
        }
        // The daemon is its pipe's only server: a program that holds the
        // name already would get the clients' commands, or some of them.
        system_.PipeListener().Claim();
        pipeClaimed_ = true;

        const bool paused = !options_.Force && system_.IsProcessRunning(DaemonText::KomorebiImage);
        if (paused) {
            LogPlain(DaemonText::KomorebiRunning);
            LogPlain(DaemonText::KomorebiAdvice);
        }
        Platform platform = system_.DesktopPlatform();
        if (!options_.DryRun && !paused) platform.Focus.Init();

        inbox_ = std::make_unique<Inbox>();
        eventListenerStarted_ = true;
        system_.StartEventListener(*raw_);
        displayListenerStarted_ = true;
        system_.StartDisplayListener(*inbox_);

        pool_ = std::make_unique<TaskPool>([this] { system_.NameCurrentThread("sorvan-task"); });
        hub_ = std::make_unique<EventHub>();
        hub_->Start(*pool_, stop_.get_token());
        server_ = std::make_unique<IpcServer>(*inbox_, *hub_, system_.PipeListener(), *pool_);

        std::exception_ptr loopFailure;
        system_.RunOnLoopThread(
            [&] {
                try {
                    system_.NameCurrentThread("sorvan-loop");
                    RunLoop(platform, paused);
                } catch (...) {
                    loopFailure = std::current_exception();
                }
                // However the loop ended, the rest of the daemon ends with it.
                stop_.request_stop();
            },
            [this] { Serve(); });
        if (loopFailure) std::rethrow_exception(loopFailure);
        return DaemonExitOk;
    }

    // On the loop thread: the configuration, the start line, then the loop.
    void RunLoop(const Platform& platform, bool paused) {
        std::optional<std::string> problems;
        Config::SorvanConfig config = platform.ConfigSource.Load(problems);
        const std::string path = Config::SorvanConfig::DefaultPath();
        LogPlain(DaemonText::ConfigLine(path, system_.FileExists(path)));
        if (problems) LogPlain(DaemonText::ConfigProblemsLine(*problems));
        LogPlain(DaemonText::StartLine(options_.DryRun));

        WindowManager wm(std::string(DaemonText::Version), options_.DryRun, paused, std::move(config), *hub_,
                         platform);
        // Once the loop has ended, the pipe closes before the bounded wait for
        // hung programs' shows: a client then finds no daemon instead of one
        // that no longer answers.
        wm.Run(*inbox_, stop_.get_token(), [this] { stop_.request_stop(); });
    }

    // The calling thread's work while the loop runs (ServeUntilStop). A
    // failure ends the daemon like one of start-up.
    void Serve() {
        try {
            system_.NameCurrentThread("sorvan-service");
            ServeUntilStop(*raw_, *inbox_, *server_, stop_.get_token());
            // At once, not at shutdown: the loop may still wait for a hung
            // program's shows, and a client must not connect to it meanwhile.
            server_->Close();
        } catch (...) {
            {
                std::lock_guard lock(failureLock_);
                if (!backgroundFailure_) backgroundFailure_ = "sorvan-service: " + ExceptionText(std::current_exception());
            }
            stop_.request_stop();
        }
    }

    // Only the hook thread and the dumper: no instance guard, no
    // configuration, no window manager, so it may run beside a normal
    // instance. Ends on Ctrl+C, whose handler ends the hook thread (which
    // completes the queue) and requests stop.
    int RunDebugEvents() {
        if (options_.Log) {
            // A normal instance holding the log makes this fail like a normal
            // start would: after the retries, one fatal line on the console.
            system_.OpenLog();
            logOpen_ = true;
        }
        LogPlain(DaemonText::DebugModeLine());
        Platform platform = system_.DesktopPlatform();
        eventListenerStarted_ = true;
        system_.StartEventListener(*raw_);
        DebugEventDumper::Run(*raw_, stop_.get_token(), platform.Windows);
        return DaemonExitOk;
    }

    std::optional<std::string> BackgroundFailure() {
        std::lock_guard lock(failureLock_);
        return backgroundFailure_;
    }

    void Shutdown() {
        if (eventListenerStarted_) system_.StopEventListener();
        if (displayListenerStarted_) system_.StopDisplayListener();
        const bool listenersStarted = eventListenerStarted_ || displayListenerStarted_;
        stop_.request_stop();
        // However the service ended, or if it never began: no client may
        // connect to a daemon that goes.
        if (pipeClaimed_) system_.PipeListener().Close();
        // The pool's tasks (connections, the subscribers) end on the stop
        // token, each letting its pipe instance go; the pool waits for them
        // and for its threads.
        pool_.reset();
        server_.reset();
        // Then whatever subscriber had no task: from here on no instance of
        // the pipe is the daemon's, so the next one can be its first server.
        if (hub_) hub_->CloseAll();
        if (listenersStarted && !system_.WaitForListeners(ListenerExitLimit)) {
            // A listener thread that has not ended still writes to its queue:
            // both queues stay for the rest of the process.
            KeepUntilProcessEnds(std::shared_ptr<RawEventQueue>(std::move(raw_)));
            KeepUntilProcessEnds(std::shared_ptr<Inbox>(std::move(inbox_)));
        }
        // The pipe is gone by now: free the guard at once, so that a start
        // right after "sorvan stop" is not refused. That new instance waits
        // for the log file, which is closed after the pause, well within the
        // time it retries.
        if (guard_) guard_->Release();
        if (!options_.DebugEvents && listenersStarted) system_.Sleep(FinalPause);
        hub_.reset();
        if (logOpen_) {
            system_.CloseLog();
            logOpen_ = false;
        }
        guard_.reset();
        if (handlerSet_) {
            system_.SetCtrlCHandler({});
            handlerSet_ = false;
        }
    }

    const DaemonOptions options_;
    IDaemonSystem& system_;

    StopSource stop_;
    std::unique_ptr<RawEventQueue> raw_;
    std::unique_ptr<Inbox> inbox_;
    std::unique_ptr<IInstanceGuard> guard_;
    std::unique_ptr<EventHub> hub_;
    std::unique_ptr<IpcServer> server_;
    std::unique_ptr<TaskPool> pool_;  // last: its tasks use the server and the hub
    bool handlerSet_ = false;
    bool logOpen_ = false;
    bool pipeClaimed_ = false;
    bool eventListenerStarted_ = false;
    bool displayListenerStarted_ = false;

    std::mutex failureLock_;
    std::optional<std::string> backgroundFailure_;
};

}  // namespace

int Program::Main(const std::vector<std::string>& args, IDaemonSystem& system) {
    const DaemonOptions options = DaemonOptions::Parse(args);
    if (options.Version) {
        LogPlain(DaemonText::VersionLine());
        return DaemonExitOk;
    }
    DaemonRun run(options, system);
    return run.Execute();
}

}  // namespace Sorvan

namespace Sorvan::Runtime {

std::size_t ForwardRawEvents(RawEventQueue& raw, Inbox& inbox) {
    std::size_t moved = 0;
    for (std::optional<RawWinEvent> event; (event = raw.TryRead()); ++moved) inbox.TryWrite(WmMessage::Os(*event));
    return moved;
}

void ServeUntilStop(RawEventQueue& raw, Inbox& inbox, IpcServer& server, const StopToken& stop,
                    std::chrono::milliseconds tickPeriod) {
    Reaper reaper(inbox, Reaper::Clock::now(), tickPeriod);
    while (!stop.stop_requested()) {
        // Lowered before the queue is emptied, so an event queued after that
        // raises it again and ends the wait below.
        raw.Written().Lower();
        ForwardRawEvents(raw, inbox);
        const Reaper::Clock::time_point nextTick = reaper.Post(Reaper::Clock::now());
        server.AcceptOnce(stop, &raw.Written(), nextTick);
    }
}

}  // namespace Sorvan::Runtime
