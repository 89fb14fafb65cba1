#pragma once
// Everything one client run needs: the recording console, the scripted pipe on
// the virtual clock, and the pretend machine behind the local commands.
#include <chrono>
#include <vector>

#include "CliFakes.h"
#include "ControlFakes.h"
#include "Sorvan.Cli/PipeClient.h"
#include "Sorvan.Cli/ProgramControl.h"

namespace Sorvan::Cli::Testing {

struct ClientRig {
    RecordingConsole console;
    VirtualClock clock;
    ScriptedPipe pipe{clock};
    FakeProcessSystem system{clock};
    FakeRunRegistry registry;
    ControlContext control{system, registry};
    ClientContext context{console, pipe, clock, control};

    void DaemonAnswers(std::vector<ClientReadResult> reads) {
        pipe.opens = {IPipeEndpoint::OpenStatus::Opened};
        pipe.exists = true;
        pipe.connection->reads.assign(reads.begin(), reads.end());
    }

    Ms Elapsed(std::chrono::steady_clock::time_point since) const {
        return std::chrono::duration_cast<Ms>(clock.now - since);
    }
};

}  // namespace Sorvan::Cli::Testing
