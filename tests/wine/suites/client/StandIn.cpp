// This suite's program doubles as a stand-in hotkey program. Copied as
// hovix.exe beside a copy of the client, it notes its arguments in
// "hovix-args.txt" beside itself and keeps running until it is ended, as the
// real one does; with "hovix-exit-at-once" beside it, it ends at once with 1.
// Under any other name it runs the tests.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/Paths.h"
#include "support/Text.h"

namespace {

// Long enough for any test; a test that fails midway never leaves it forever.
constexpr DWORD StandInLifetimeMs = 120000;

bool IsStandIn(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return _wcsicmp(name.c_str(), L"hovix.exe") == 0;
}

int RunStandIn(const std::wstring& path) {
    FreeConsole();  // no console window of its own on the shared desktop
    const std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
    std::string args;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args += Sorvan::WineTest::Narrow(argv[i]) + "\n";
        LocalFree(argv);
    }
    Sorvan::WineTest::WriteFileBytes(folder + L"hovix-args.txt", args);
    if (Sorvan::WineTest::FileExists(folder + L"hovix-exit-at-once")) return 1;
    Sleep(StandInLifetimeMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring self = Sorvan::WineTest::SelfPath();
    if (IsStandIn(self)) return RunStandIn(self);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
