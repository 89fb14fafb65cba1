// sorvan: the command-line client's entry point.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Sorvan.Cli/Program.h"
#include "Sorvan.Cli/Win32/WinConsole.h"
#include "Sorvan.Cli/Win32/WinPipe.h"
#include "Sorvan.Cli/Win32/WinProcesses.h"
#include "Sorvan.Cli/Win32/WinRunKey.h"
#include "Sorvan.Cli/Win32/WinText.h"

int main() {
    // The wide command line keeps arguments that the ANSI code page cannot hold.
    std::vector<std::string> args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        // Starting at 1 skips the program's own name, since Main takes only the arguments after
        // it.
        for (int i = 1; i < argc; ++i) args.push_back(Sorvan::Cli::Win32::ToUtf8(argv[i]));
        // The array from CommandLineToArgvW is freed here. If that call fails, args stays empty
        // and Main runs as if no command was given.
        LocalFree(argv);
    }
    Sorvan::Cli::Win32::WinConsole console;
    Sorvan::Cli::Win32::WinPipeEndpoint pipe;
    Sorvan::Cli::SteadyClientClock clock;
    Sorvan::Cli::Win32::WinProcessSystem processes;
    Sorvan::Cli::Win32::WinRunRegistry registry;
    // This constructor asks `processes` for the local application-data folder to build both log
    // paths, so `processes` must already exist.
    Sorvan::Cli::ControlContext control{processes, registry};
    Sorvan::Cli::ClientContext context{console, pipe, clock, control};
    // The contexts hold references, which stay valid because every object they point to lives
    // until main returns.
    return Sorvan::Cli::Program::Main(args, context);
}
