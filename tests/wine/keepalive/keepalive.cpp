// keepalive.exe [SECONDS]: a hidden window and a message loop that keep the Wine
// desktop alive between short test processes. Ends after SECONDS (default: never)
// or on WM_CLOSE.
#include <windows.h>
#include <cwchar>
int wmain(int argc, wchar_t** argv) {
    WNDCLASSW wc{}; wc.lpfnWndProc = DefWindowProcW; wc.lpszClassName = L"WineTestKeepAlive"; RegisterClassW(&wc);
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"keepalive", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    (void)h;
    if (argc > 1) SetTimer(nullptr, 1, _wtoi(argv[1]) * 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) { if (m.message == WM_TIMER) break; DispatchMessageW(&m); }
    return 0;
}
