// This suite's program doubles as a stand-in for the programs the client
// starts. Copied as hovix.exe, it notes its arguments in "hovix-args.txt"
// beside itself and keeps running until it is ended, as the real one does;
// with "hovix-exit-at-once" beside it, it ends at once with 1. Copied as
// sorvand.exe or whkd.exe, it notes its arguments in "sorvand-args.txt" or
// "whkd-args.txt" and ends at once with 1; as sorvand.exe with the one
// argument "--serve-cut-line" it is instead a daemon whose stream breaks in
// mid-line (below). Under any other name it runs the tests.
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

std::wstring FileName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsStandIn(const std::wstring& path) {
    const std::wstring name = FileName(path);
    for (const wchar_t* program : {L"hovix.exe", L"sorvand.exe", L"whkd.exe"})
        if (_wcsicmp(name.c_str(), program) == 0) return true;
    return false;
}

// Serves \\.\pipe\sorvan to one client: reads its request, answers it as the
// daemon answers "subscribe", sends one whole notification and the start of
// a second, and disconnects, as a daemon does that drops a reader in mid-line.
int ServeCutLine() {
    HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\sorvan", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                   1, 0, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 3;
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 4;
    std::string request;
    char c = 0;
    DWORD n = 0;
    while (request.find('\n') == std::string::npos && ReadFile(pipe, &c, 1, &n, nullptr) && n == 1) request += c;
    const std::string sent =
        "{\"ok\":true,\"message\":\"subscribed\"}\r\n{\"event\":\"ready\",\"state\":{}}\r\n{\"event\":\"retile\",\"sta";
    // A write completes once the client has read it (no buffer), so the
    // piece is the client's before the disconnect.
    const bool written = WriteFile(pipe, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr) && n == sent.size();
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return written ? 0 : 5;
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
    const std::wstring name = FileName(path);
    if (_wcsicmp(name.c_str(), L"sorvand.exe") == 0 && args == "--serve-cut-line\n") return ServeCutLine();
    if (_wcsicmp(name.c_str(), L"hovix.exe") != 0) {
        Sorvan::WineTest::WriteFileBytes(folder + name.substr(0, name.size() - 4) + L"-args.txt", args);
        return 1;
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
