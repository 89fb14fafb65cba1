// Costs of the two hot paths of the loop against the in-memory desktop: one
// re-layout of a busy monitor, and one notification (snapshot + JSON line).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Sorvan.Protocol/ProtocolJson.h"
#include "Sorvan/Runtime/EventHub.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Runtime/WindowManager.h"
#include "support/MemoryDesktop.h"

namespace {

using namespace Sorvan;
using namespace Sorvan::Testing;

// Owns one in-memory desktop with a single 1920x1080 primary monitor, the given number of open
// windows and a manager bootstrapped over them. The manager is declared last, so it is destroyed
// before the hub and desktop it was built on.
struct Desk {
    MemoryDesktop desktop;
    Runtime::EventHub hub;
    std::unique_ptr<Runtime::WindowManager> wm;

    explicit Desk(int windows) {
        // Log output is thrown away while the bench runs; the destructor clears the sink again
        // with an empty one.
        Runtime::SetLogSink([](std::string_view) {});
        desktop.AddMonitor("\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true);
        for (int i = 0; i < windows; ++i) {
            WindowSpec spec;
            // Seven executables share the windows in turn, so windows 0, 7 and 14 all belong to
            // app0.exe; the titles carry quotes, which the JSON writer has to escape.
            spec.Exe = "app" + std::to_string(i % 7) + ".exe";
            spec.Title = "document " + std::to_string(i) + " — \"draft\"";
            spec.Frame = FrameInsets{7, 0, 7, 7};
            desktop.Open(spec);
        }
        // Stops the desktop recording placements, probes and the like, so the logs don't grow
        // across iterations.
        desktop.Recording = false;
        wm = std::make_unique<Runtime::WindowManager>("0.1.6", false, false, Config::SorvanConfig{}, hub,
                                                      desktop.Platform());
        wm->Bootstrap();
    }
    ~Desk() { Runtime::SetLogSink({}); }
};

void RetileFiftyWindows(benchmark::State& state) {
    Desk d(50);
    // A window left unmanaged would shrink the layout being timed, so the run is flagged as an
    // error.
    if (d.wm->ManagedCount() != 50) state.SkipWithError("not every window was adopted");
    for (auto _ : state) d.wm->Retile(0);
}
BENCHMARK(RetileFiftyWindows);

void NotificationOfFiftyWindows(benchmark::State& state) {
    Desk d(50);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration rebuilds the state snapshot and serializes it, and both are timed
        // together; the last line's size is reported as a counter.
        Protocol::NotificationDto n{std::string("layout_change"), d.wm->BuildState()};
        std::string line = Protocol::ProtocolJsonContext::Write(n);
        bytes = line.size();
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(NotificationOfFiftyWindows);

}  // namespace

BENCHMARK_MAIN();
