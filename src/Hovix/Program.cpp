// hovix: the hotkey daemon. Reads ~/.config/hovix/hovix.json, registers its
// chords as global hotkeys and runs their command lines when pressed.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Hovix/ProgramMain.h"
#include "Hovix/Text.h"
#include "Hovix/Win32/Host.h"

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return args;
    for (int i = 1; i < argc; ++i) args.push_back(Hovix::Utf16ToUtf8(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace

int main() {
    // Never destroyed: its parts serve threads that may outlive main.
    auto* host = new Hovix::Win32::WindowsHost();
    return Hovix::Program::Main(Arguments(), *host);
}
