// keepalive.exe [SECONDS]: a hidden window and a message loop that keep the Wine
// desktop alive between short test processes. Writes "ready" to standard output
// once its window exists (the desktop is up by then), so the bench can wait for it.
// Ends after SECONDS (default: never) or on WM_CLOSE.
#include <windows.h>
#include <cstring>
#include <cwchar>

namespace {
void Say(const char* line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        WriteFile(out, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.lpszClassName = L"WineTestKeepAlive";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"keepalive", WS_POPUP, 0, 0, 1, 1,
                             nullptr, nullptr, nullptr, nullptr);
    if (h == nullptr) {
        Say("keepalive: no window could be created\n");
        return 1;
    }
    Say("ready\n");
    if (argc > 1) SetTimer(nullptr, 1, static_cast<UINT>(_wtoi(argv[1])) * 1000u, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) break;
        DispatchMessageW(&m);
    }
    return 0;
}
