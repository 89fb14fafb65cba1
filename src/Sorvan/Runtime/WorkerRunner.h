#pragma once
// The shell's view service called on a worker thread, within the call's bound.
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "Sorvan/Runtime/Worker.h"
#include "Sorvan/Win32/CloakService.h"

namespace Sorvan::Runtime {

class WorkerRunner final : public Win32::ICallRunner {
public:
    explicit WorkerRunner(Worker& worker) : worker_(worker) {}
    Outcome Run(std::function<void()> call, std::uint32_t boundMs) override {
        switch (worker_.Run(std::move(call), std::chrono::milliseconds(boundMs))) {
            case Worker::Outcome::Done: return Outcome::Done;
            case Worker::Outcome::Late: return Outcome::Late;
            case Worker::Outcome::NotRun: break;
        }
        return Outcome::NotRun;
    }

private:
    Worker& worker_;
};

}  // namespace Sorvan::Runtime
