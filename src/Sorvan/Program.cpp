// sorvand: the tiling daemon's entry point.
#include <string>
#include <vector>

#include "Sorvan/Runtime/DaemonProgram.h"
#include "Sorvan/Win32/Adapters/DaemonConsole.h"
#include "Sorvan/Win32/Adapters/DaemonWin32System.h"

int main() {
    // The wide command line keeps arguments that the ANSI code page cannot hold.
    const std::vector<std::string> args = Sorvan::Win32::DaemonConsole::Arguments();
    Sorvan::Win32::DaemonWin32System system;
    return Sorvan::Program::Main(args, system);
}
