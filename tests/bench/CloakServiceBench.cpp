// What a hung shell costs the loop: the hides of one workspace switch (five
// windows) against a shell whose every call takes a second to return, made
// straight on the caller's thread as before, and through the cloak service's
// worker with its bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "Sorvan/Runtime/Worker.h"
#include "Sorvan/Runtime/WorkerRunner.h"
#include "Sorvan/Win32/CloakService.h"

namespace {

using namespace Sorvan;
using namespace Sorvan::Win32;

constexpr int Windows = 5;
constexpr auto ShellDelay = std::chrono::milliseconds(1000);

class HungShell final : public IViewService {
public:
    Result Connect() override { return {}; }
    void Disconnect() override {}
    Result SetCloak(WindowHandle, bool) override {
        if (hung) std::this_thread::sleep_for(ShellDelay);
        return {};
    }
    bool hung = false;
};


void SwitchWithAHungShellOnTheLoop(benchmark::State& state) {
    HungShell shell;
    shell.hung = true;
    for (auto _ : state)
        for (WindowHandle h = 1; h <= Windows; ++h) benchmark::DoNotOptimize(shell.SetCloak(h, true));
}
BENCHMARK(SwitchWithAHungShellOnTheLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

void SwitchWithAHungShellThroughTheWorker(benchmark::State& state) {
    HungShell shell;
    Runtime::Worker worker;
    Runtime::WorkerRunner runner{worker};
    worker.Start();
    CloakService service(shell, runner, [] { return Tick{1}; }, [](std::string_view) {});
    service.Connect();
    shell.hung = true;
    for (auto _ : state) {
        for (WindowHandle h = 1; h <= Windows; ++h) benchmark::DoNotOptimize(service.TryCloak(h, true));
        state.PauseTiming();
        while (service.Late()) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the shell answers again
        state.ResumeTiming();
    }
    worker.Stop(std::chrono::seconds(10));
}
BENCHMARK(SwitchWithAHungShellThroughTheWorker)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
