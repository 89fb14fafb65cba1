// sorvan-test-driver.exe: a console program that owns real top-level windows on
// behalf of a test (or a shell script) and changes them on command.
//
// Protocol: one command per line on standard input (UTF-8, LF or CR LF), one
// answer line per command on standard output (UTF-8, LF, flushed at once):
//   "ok" or "ok RESULT"   the command was carried out
//   "err REASON"          it was not (unknown command, bad argument, no such
//                         window, or the failing call and its error code)
// Handles are written "0x" and at least eight upper-case hex digits; numbers are
// read in decimal or, with "0x", in hex. Words are separated by blanks.
//
// Wine raises almost no window events itself, so after each change the driver
// announces what Windows would raise, with NotifyWinEvent(event, hwnd,
// OBJID_WINDOW, CHILDID_SELF). A command prefixed with "quiet " announces nothing.
// Changes of state are announced by comparing the window before and after:
//   became visible -> EVENT_OBJECT_SHOW        became hidden -> EVENT_OBJECT_HIDE
//   became minimized -> EVENT_SYSTEM_MINIMIZESTART
//   left minimized -> EVENT_SYSTEM_MINIMIZEEND
//   moved or resized -> EVENT_OBJECT_LOCATIONCHANGE
//   became the driver's active window -> EVENT_SYSTEM_FOREGROUND
// in that order.
//
// Commands:
//   open [class=NAME] [style=N] [exstyle=N] [x=N] [y=N] [w=N] [h=N] [hidden]
//        [noactivate] [title=TEXT]
//       Creates a top-level window at exactly that rectangle and answers its
//       handle. title= takes the rest of the line (blanks included). Defaults:
//       class "SorvanTestWindow", style WS_OVERLAPPEDWINDOW, exstyle 0,
//       x=100 y=100 w=800 h=600, shown and activated (SW_SHOWNORMAL; with
//       noactivate SW_SHOWNOACTIVATE), empty title.
//   move HWND X Y W H      SetWindowPos without z-order change or activation
//   show HWND [SW]         ShowWindow(SW), SW_SHOW (5) by default
//   hide HWND              ShowWindow(SW_HIDE)
//   minimize HWND          ShowWindow(SW_MINIMIZE)
//   maximize HWND          ShowWindow(SW_MAXIMIZE)
//   restore HWND           ShowWindow(SW_RESTORE)
//   style HWND STYLE [EXSTYLE]
//                          sets GWL_STYLE (and GWL_EXSTYLE), then SWP_FRAMECHANGED
//   title HWND [TEXT]      SetWindowTextW; announces EVENT_OBJECT_NAMECHANGE
//   foreground HWND        SetForegroundWindow; answers "ok 1" or "ok 0"; announces
//                          EVENT_SYSTEM_FOREGROUND when the call succeeded
//   destroy HWND           DestroyWindow; EVENT_OBJECT_DESTROY is announced from
//                          WM_DESTROY, as Windows raises it
//   dragstart HWND / dragend HWND
//                          announce EVENT_SYSTEM_MOVESIZESTART / MOVESIZEEND
//   drag HWND X Y W H [CX CY]
//                          the rest of a mouse drag begun with dragstart: the
//                          cursor takes the title bar, the window follows it
//                          in four steps to exactly that rectangle (each step
//                          announced as a location change), the button is
//                          released with the cursor at CX CY (default: where
//                          it holds the title bar), and EVENT_SYSTEM_MOVESIZEEND
//                          is announced
//   minsize HWND W H [MS]  from now on the window answers WM_GETMINMAXINFO with
//                          that minimum tracking size, so the system makes it
//                          no smaller, and, as a program that cannot become
//                          smaller does, it grows back to it when another
//                          program places it without asking first
//                          (SWP_NOSENDCHANGING), MS ms later when given (a
//                          program that lays itself out late), and grows to
//                          it at once when smaller (0 0: its default again)
//   event HWND ID [OBJID [CHILDID]]
//                          NotifyWinEvent(ID, HWND, OBJID, CHILDID); object and
//                          child default to OBJID_WINDOW and CHILDID_SELF
//   cursor X Y             SetCursorPos
//   query HWND             "ok exists=0", or "ok exists=1 visible=V iconic=I
//                          zoomed=Z x=X y=Y w=W h=H style=0x.. exstyle=0x.. title=TEXT"
//   freeze MS              answers, then stops pumping messages for MS ms
//                          (a hung application); other commands wait until
//                          it ends
//   stall N MS             once N more hides of its windows have been carried
//                          out (whoever asked them), stops for MS ms right
//                          after the last one, inside it: a program slow to
//                          get to what it was asked next
//   thaw                   "ok"; during a freeze it ends the freeze at once
//                          (the application recovers): answered at once when
//                          it is the next line, else in its turn after the
//                          lines before it, which then run
//   sluggish MS            from now on each WM_NULL (what a probe of a hung
//                          program sends) takes MS ms to answer: a program
//                          busy but not hung (0: at once again)
//   probes                 "ok N": the WM_NULL messages its windows handled
//                          since the last "probes"
//   storm SECONDS          for that long, as fast as it can, opens windows and
//                          hides, shows, minimizes and closes them (each
//                          announced), letting its windows handle what was
//                          sent to them between two changes; "ok N" with the
//                          changes made. After each window it writes "storm N
//                          MS" to standard error (changes so far, time taken),
//                          for a watcher that will not wait for the end
//   ping                   "ok"
//   quit [CODE]            destroys the remaining windows (announcing each),
//                          answers "ok" and exits with CODE (default 0)
// End of input acts as "quit". Ctrl+C, Ctrl+Break or closing the console
// destroy the windows the same way and exit with code 130.
//
// Other modes:
//   sorvan-test-driver.exe --echo ARG...   writes each ARG on its own line and
//       exits 0 (tests use it to check how arguments reach a program)
//   sorvan-test-driver.exe --ctrl-c PID    raises Ctrl+C in the console of
//       process PID (one started with CREATE_NO_WINDOW has one) and exits 0
//       once the event has reached the helper too, or 1 with the failing call
//       on standard error. A helper process of its own does this because it
//       must leave its own console for the target's.
// Any other argument: a message on standard error and exit code 2.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kInterruptedExitCode = 130;

// ---- text --------------------------------------------------------------------

std::wstring Widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string HandleText(HWND h) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return buf;
}

std::string Hex32(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(v));
    return buf;
}

std::string ErrorText(const char* call) {
    return std::string(call) + " failed (" + std::to_string(GetLastError()) + ")";
}

// Output goes straight to the handle: no CRT buffering, no text-mode CR.
std::mutex g_outLock;
void WriteOut(HANDLE h, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outLock);
    std::string s = line + "\n";
    DWORD written = 0;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}
void Answer(const std::string& line) { WriteOut(GetStdHandle(STD_OUTPUT_HANDLE), line); }

// ---- words -----------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next blank-separated word; the rest keeps its inner blanks.
std::string_view NextWord(std::string_view& rest) {
    size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !IsBlank(rest[j])) ++j;
    std::string_view word = rest.substr(i, j - i);
    if (j < rest.size()) ++j;  // one separator belongs to the word
    rest.remove_prefix(j);
    return word;
}

std::optional<long long> ParseInt(std::string_view w) {
    if (w.empty()) return std::nullopt;
    std::string s(w);
    bool neg = s[0] == '-';
    const char* p = s.c_str() + (neg || s[0] == '+' ? 1 : 0);
    if (*p == '\0' || *p == '-' || *p == '+') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 0);
    if (errno != 0 || *end != '\0') return std::nullopt;
    if (v > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    long long r = static_cast<long long>(v);
    return neg ? -r : r;
}

std::optional<int> ParseInt32(std::string_view w) {
    auto v = ParseInt(w);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<int>(*v);
}

// Styles are bit sets: accepted up to 0xFFFFFFFF (and as negative 32-bit values).
std::optional<DWORD> ParseBits(std::string_view w) {
    auto v = ParseInt(w);
    if (!v || *v < INT32_MIN || *v > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<DWORD>(static_cast<uint32_t>(*v));
}

std::optional<HWND> ParseHandle(std::string_view w) {
    auto v = ParseInt(w);
    if (!v || *v == 0) return std::nullopt;
    return reinterpret_cast<HWND>(static_cast<intptr_t>(*v));
}

// ---- windows ---------------------------------------------------------------

struct WindowData {
    COLORREF color = RGB(255, 255, 255);
    bool announceDestroy = true;
    POINT minTrack{0, 0};  // 0: the system's minimum
    UINT growLateMs = 0;   // grows back to minTrack this long after a placement; 0: at once
};

// Posted to a window placed below its minimum size, to grow back.
constexpr UINT kMsgKeepMinimum = WM_APP + 1;
constexpr UINT_PTR kTimerKeepMinimum = 1;

std::map<HWND, WindowData> g_windows;  // the driver's own windows, GUI thread only
std::vector<std::wstring> g_classes;   // classes registered so far
bool g_quiet = false;                  // the current command announces nothing
int g_stallHides = 0;                  // hides to carry out before the stall; 0: none armed
DWORD g_stallMs = 0;
unsigned g_opened = 0;
DWORD g_sluggishMs = 0;                // how long a WM_NULL takes
unsigned long long g_probes = 0;       // WM_NULL messages handled

void Announce(DWORD event, HWND hwnd) {
    if (!g_quiet) NotifyWinEvent(event, hwnd, OBJID_WINDOW, CHILDID_SELF);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_NULL:
        ++g_probes;
        if (g_sluggishMs > 0) Sleep(g_sluggishMs);
        return 0;
    case WM_ERASEBKGND: {
        auto it = g_windows.find(hwnd);
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(it != g_windows.end() ? it->second.color : RGB(255, 255, 255));
        FillRect(reinterpret_cast<HDC>(wp), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        wchar_t title[512];
        int n = GetWindowTextW(hwnd, title, 512);
        RECT rc;
        GetClientRect(hwnd, &rc);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, title, n, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto it = g_windows.find(hwnd);
        LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        if (it != g_windows.end() && it->second.minTrack.x > 0) info->ptMinTrackSize.x = it->second.minTrack.x;
        if (it != g_windows.end() && it->second.minTrack.y > 0) info->ptMinTrackSize.y = it->second.minTrack.y;
        return r;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
        if (g_stallHides > 0 && (pos->flags & SWP_HIDEWINDOW) && g_windows.count(hwnd) && --g_stallHides == 0)
            Sleep(g_stallMs);
        auto it = g_windows.find(hwnd);
        RECT rc;
        if (it != g_windows.end() && !IsIconic(hwnd) && !IsZoomed(hwnd) && GetWindowRect(hwnd, &rc) &&
            (rc.right - rc.left < it->second.minTrack.x || rc.bottom - rc.top < it->second.minTrack.y)) {
            if (it->second.growLateMs > 0) {
                SetTimer(hwnd, kTimerKeepMinimum, it->second.growLateMs, nullptr);
            } else {
                PostMessageW(hwnd, kMsgKeepMinimum, 0, 0);
            }
        }
        break;
    }
    case WM_TIMER:
        if (wp != kTimerKeepMinimum) break;
        KillTimer(hwnd, kTimerKeepMinimum);
        PostMessageW(hwnd, kMsgKeepMinimum, 0, 0);
        return 0;
    case kMsgKeepMinimum: {
        auto it = g_windows.find(hwnd);
        RECT rc;
        if (it == g_windows.end() || IsIconic(hwnd) || IsZoomed(hwnd) || !GetWindowRect(hwnd, &rc)) return 0;
        const LONG w = std::max(rc.right - rc.left, it->second.minTrack.x);
        const LONG h = std::max(rc.bottom - rc.top, it->second.minTrack.y);
        SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_DESTROY: {
        // Windows raises the destroy event from inside DestroyWindow; a later
        // NotifyWinEvent for the dead handle would be dropped.
        auto it = g_windows.find(hwnd);
        if (it != g_windows.end() && it->second.announceDestroy)
            NotifyWinEvent(EVENT_OBJECT_DESTROY, hwnd, OBJID_WINDOW, CHILDID_SELF);
        return 0;
    }
    case WM_NCDESTROY:
        g_windows.erase(hwnd);
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool EnsureClass(const std::wstring& name) {
    for (const auto& c : g_classes)
        if (c == name) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name.c_str();
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    g_classes.push_back(name);
    return true;
}

struct Look {
    bool exists = false, visible = false, iconic = false, zoomed = false;
    RECT rect{};
};

Look LookAt(HWND h) {
    Look l;
    l.exists = IsWindow(h) != FALSE;
    if (!l.exists) return l;
    l.visible = IsWindowVisible(h) != FALSE;
    l.iconic = IsIconic(h) != FALSE;
    l.zoomed = IsZoomed(h) != FALSE;
    GetWindowRect(h, &l.rect);
    return l;
}

// Announces what changed between two looks at the same window.
void AnnounceChanges(HWND h, const Look& before, HWND activeBefore) {
    Look after = LookAt(h);
    if (!after.exists) return;
    if (after.visible && !before.visible) Announce(EVENT_OBJECT_SHOW, h);
    if (after.iconic && !before.iconic) Announce(EVENT_SYSTEM_MINIMIZESTART, h);
    if (!after.iconic && before.iconic) Announce(EVENT_SYSTEM_MINIMIZEEND, h);
    if (!EqualRect(&after.rect, &before.rect)) Announce(EVENT_OBJECT_LOCATIONCHANGE, h);
    if (!after.visible && before.visible) Announce(EVENT_OBJECT_HIDE, h);
    if (GetActiveWindow() == h && activeBefore != h) Announce(EVENT_SYSTEM_FOREGROUND, h);
}

const COLORREF kPalette[] = {RGB(0xF4, 0xA2, 0x61), RGB(0x2A, 0x9D, 0x8F), RGB(0xE9, 0xC4, 0x6A),
                             RGB(0x8E, 0xCA, 0xE6), RGB(0xE7, 0x6F, 0x51), RGB(0xB5, 0x83, 0x8D),
                             RGB(0x90, 0xBE, 0x6D), RGB(0xCD, 0xB4, 0xDB)};

std::string CmdOpen(std::string_view rest) {
    std::wstring cls = L"SorvanTestWindow", title;
    DWORD style = WS_OVERLAPPEDWINDOW, exStyle = 0;
    int x = 100, y = 100, w = 800, h = 600;
    bool visible = true, activate = true;
    while (true) {
        std::string_view before = rest;
        std::string_view word = NextWord(rest);
        if (word.empty()) break;
        if (word.substr(0, 6) == "title=") {
            // The title is the rest of the line as written.
            size_t at = before.find("title=");
            title = Widen(before.substr(at + 6));
            break;
        }
        size_t eq = word.find('=');
        std::string_view key = word.substr(0, eq), value = eq == std::string_view::npos ? "" : word.substr(eq + 1);
        if (eq == std::string_view::npos) {
            if (key == "hidden") visible = false;
            else if (key == "noactivate") activate = false;
            else return "err unknown word " + std::string(word);
            continue;
        }
        if (key == "class") {
            if (value.empty()) return "err empty class name";
            cls = Widen(value);
            continue;
        }
        if (key == "style" || key == "exstyle") {
            auto v = ParseBits(value);
            if (!v) return "err bad " + std::string(key) + " " + std::string(value);
            (key == "style" ? style : exStyle) = *v;
            continue;
        }
        auto v = ParseInt32(value);
        if (!v) return "err bad " + std::string(key) + " " + std::string(value);
        if (key == "x") x = *v;
        else if (key == "y") y = *v;
        else if (key == "w") w = *v;
        else if (key == "h") h = *v;
        else return "err unknown word " + std::string(word);
    }
    if (!EnsureClass(cls)) return "err " + ErrorText("RegisterClassExW");
    // Visibility is the driver's to give (below), so that it is announced.
    HWND hwnd = CreateWindowExW(exStyle, cls.c_str(), title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y, w, h,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) return "err " + ErrorText("CreateWindowExW");
    g_windows[hwnd].color = kPalette[g_opened++ % (sizeof kPalette / sizeof kPalette[0])];
    if (visible || (style & WS_VISIBLE) != 0) {
        Look before = LookAt(hwnd);
        HWND activeBefore = GetActiveWindow();
        ShowWindow(hwnd, activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
        // Creation may have adjusted the rectangle before the window was shown;
        // the test asked for this one.
        SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateWindow(hwnd);
        before.rect = LookAt(hwnd).rect;  // the first placement is no move
        AnnounceChanges(hwnd, before, activeBefore);
    }
    return "ok " + HandleText(hwnd);
}

std::string CmdQuery(HWND h) {
    Look l = LookAt(h);
    if (!l.exists) return "ok exists=0";
    wchar_t title[512];
    int n = GetWindowTextW(h, title, 512);
    std::string s = "ok exists=1";
    s += " visible=" + std::to_string(l.visible ? 1 : 0);
    s += " iconic=" + std::to_string(l.iconic ? 1 : 0);
    s += " zoomed=" + std::to_string(l.zoomed ? 1 : 0);
    s += " x=" + std::to_string(l.rect.left) + " y=" + std::to_string(l.rect.top);
    s += " w=" + std::to_string(l.rect.right - l.rect.left) + " h=" + std::to_string(l.rect.bottom - l.rect.top);
    s += " style=" + Hex32(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)));
    s += " exstyle=" + Hex32(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)));
    s += " title=" + Narrow(std::wstring_view(title, static_cast<size_t>(n)));
    return s;
}

void DestroyAll(bool announce) {
    std::vector<HWND> all;
    for (auto& [h, data] : g_windows) {
        data.announceDestroy = announce;
        all.push_back(h);
    }
    for (HWND h : all) DestroyWindow(h);
}

struct Outcome {
    Outcome(std::string a, std::optional<int> code = std::nullopt, DWORD freeze = 0)
        : answer(std::move(a)), exitCode(code), freezeMs(freeze) {}
    std::string answer;
    std::optional<int> exitCode;  // set: quit after answering
    DWORD freezeMs;
};

// Lets the windows handle what has been sent to them.
void PumpMessages() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Runs a command that changes the window's show state, and announces the difference.
std::string ShowCommand(HWND h, int sw) {
    Look before = LookAt(h);
    HWND activeBefore = GetActiveWindow();
    ShowWindow(h, sw);
    AnnounceChanges(h, before, activeBefore);
    return "ok";
}

// A program's own busy work on its windows: open, hide, show, minimize,
// close, over and over, pumping between two changes, for `seconds`.
std::string CmdStorm(long long seconds) {
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG end = start + static_cast<ULONGLONG>(seconds) * 1000;
    unsigned long long changes = 0;
    for (unsigned round = 0; GetTickCount64() < end; ++round) {
        const std::string opened = CmdOpen("x=" + std::to_string(60 + (round % 10) * 40) +
                                           " y=80 w=500 h=400 noactivate title=storm " + std::to_string(round));
        if (opened.rfind("ok 0x", 0) != 0) return "err " + opened;
        const HWND h = *ParseHandle(std::string_view(opened).substr(3));
        ++changes;
        PumpMessages();
        for (int sw : {SW_HIDE, SW_SHOWNOACTIVATE, SW_MINIMIZE}) {
            if (GetTickCount64() >= end) break;
            ShowCommand(h, sw);
            ++changes;
            PumpMessages();
        }
        if (IsWindow(h)) {
            DestroyWindow(h);
            ++changes;
        }
        PumpMessages();
        WriteOut(GetStdHandle(STD_ERROR_HANDLE), "storm " + std::to_string(changes) + " " +
                                                     std::to_string(GetTickCount64() - start));
    }
    return "ok " + std::to_string(changes);
}

Outcome Run(std::string_view line) {
    std::string_view rest = line;
    std::string_view cmd = NextWord(rest);
    g_quiet = false;
    if (cmd == "quiet") {
        g_quiet = true;
        cmd = NextWord(rest);
    }
    if (cmd.empty()) return {"err empty command"};
    if (cmd == "ping") return {"ok"};
    if (cmd == "open") return {CmdOpen(rest)};
    if (cmd == "quit") {
        std::string_view w = NextWord(rest);
        int code = 0;
        if (!w.empty()) {
            auto v = ParseInt32(w);
            if (!v) return {"err bad exit code " + std::string(w)};
            code = *v;
        }
        DestroyAll(!g_quiet);
        return {"ok", code};
    }
    if (cmd == "freeze") {
        auto v = ParseInt32(NextWord(rest));
        if (!v || *v < 0) return {"err freeze takes a time in ms"};
        return {"ok", std::nullopt, static_cast<DWORD>(*v)};
    }
    if (cmd == "thaw") return {"ok"};  // no freeze on: nothing to end
    if (cmd == "sluggish") {
        auto v = ParseInt(NextWord(rest));
        if (!v || *v < 0 || *v > 60000) return {"err sluggish takes a time in ms"};
        g_sluggishMs = static_cast<DWORD>(*v);
        return {"ok"};
    }
    if (cmd == "probes") {
        const unsigned long long n = g_probes;
        g_probes = 0;
        return {"ok " + std::to_string(n)};
    }
    if (cmd == "storm") {
        auto v = ParseInt(NextWord(rest));
        if (!v || *v <= 0 || *v > 3600) return {"err storm takes a time in seconds"};
        return {CmdStorm(*v)};
    }
    if (cmd == "stall") {
        auto n = ParseInt32(NextWord(rest)), ms = ParseInt32(NextWord(rest));
        if (!n || !ms || *n <= 0 || *ms < 0) return {"err stall takes N MS"};
        g_stallHides = *n;
        g_stallMs = static_cast<DWORD>(*ms);
        return {"ok"};
    }
    if (cmd == "cursor") {
        auto x = ParseInt32(NextWord(rest)), y = ParseInt32(NextWord(rest));
        if (!x || !y) return {"err cursor takes X Y"};
        if (!SetCursorPos(*x, *y)) return {"err " + ErrorText("SetCursorPos")};
        return {"ok"};
    }

    // Everything below names a window first.
    static constexpr std::string_view kWindowCommands[] = {
        "query", "move", "show", "hide", "minimize", "maximize", "restore", "style",
        "title", "foreground", "destroy", "dragstart", "dragend", "event", "drag", "minsize"};
    bool known = false;
    for (std::string_view c : kWindowCommands) known = known || c == cmd;
    if (!known) return {"err unknown command " + std::string(cmd)};
    std::string_view hw = NextWord(rest);
    auto parsed = ParseHandle(hw);
    if (!parsed) return {"err bad window handle '" + std::string(hw) + "'"};
    HWND h = *parsed;
    if (cmd == "query") return {CmdQuery(h)};
    if (!IsWindow(h)) return {"err no window " + HandleText(h)};

    if (cmd == "move") {
        auto x = ParseInt32(NextWord(rest)), y = ParseInt32(NextWord(rest));
        auto w = ParseInt32(NextWord(rest)), ht = ParseInt32(NextWord(rest));
        if (!x || !y || !w || !ht) return {"err move takes HWND X Y W H"};
        Look before = LookAt(h);
        HWND activeBefore = GetActiveWindow();
        if (!SetWindowPos(h, nullptr, *x, *y, *w, *ht, SWP_NOZORDER | SWP_NOACTIVATE))
            return {"err " + ErrorText("SetWindowPos")};
        AnnounceChanges(h, before, activeBefore);
        return {"ok"};
    }
    if (cmd == "show") {
        std::string_view w = NextWord(rest);
        int sw = SW_SHOW;
        if (!w.empty()) {
            auto v = ParseInt32(w);
            if (!v || *v < 0 || *v > SW_MAX) return {"err bad show command " + std::string(w)};
            sw = *v;
        }
        return {ShowCommand(h, sw)};
    }
    if (cmd == "hide") return {ShowCommand(h, SW_HIDE)};
    if (cmd == "minimize") return {ShowCommand(h, SW_MINIMIZE)};
    if (cmd == "maximize") return {ShowCommand(h, SW_MAXIMIZE)};
    if (cmd == "restore") return {ShowCommand(h, SW_RESTORE)};
    if (cmd == "style") {
        auto style = ParseBits(NextWord(rest));
        std::string_view exWord = NextWord(rest);
        std::optional<DWORD> ex;
        if (!exWord.empty()) {
            ex = ParseBits(exWord);
            if (!ex) return {"err bad exstyle " + std::string(exWord)};
        }
        if (!style) return {"err style takes HWND STYLE [EXSTYLE]"};
        Look before = LookAt(h);
        HWND activeBefore = GetActiveWindow();
        SetLastError(0);
        if (SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(*style)) == 0 && GetLastError() != 0)
            return {"err " + ErrorText("SetWindowLongPtrW")};
        if (ex) {
            SetLastError(0);
            if (SetWindowLongPtrW(h, GWL_EXSTYLE, static_cast<LONG_PTR>(*ex)) == 0 && GetLastError() != 0)
                return {"err " + ErrorText("SetWindowLongPtrW")};
        }
        SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        AnnounceChanges(h, before, activeBefore);
        return {"ok"};
    }
    if (cmd == "title") {
        if (!SetWindowTextW(h, Widen(rest).c_str())) return {"err " + ErrorText("SetWindowTextW")};
        Announce(EVENT_OBJECT_NAMECHANGE, h);
        return {"ok"};
    }
    if (cmd == "foreground") {
        BOOL ok = SetForegroundWindow(h);
        if (ok) Announce(EVENT_SYSTEM_FOREGROUND, h);
        return {ok ? "ok 1" : "ok 0"};
    }
    if (cmd == "destroy") {
        auto it = g_windows.find(h);
        if (it == g_windows.end()) return {"err not a window of the driver " + HandleText(h)};
        it->second.announceDestroy = !g_quiet;
        if (!DestroyWindow(h)) return {"err " + ErrorText("DestroyWindow")};
        return {"ok"};
    }
    if (cmd == "dragstart" || cmd == "dragend") {
        Announce(cmd == "dragstart" ? EVENT_SYSTEM_MOVESIZESTART : EVENT_SYSTEM_MOVESIZEEND, h);
        return {"ok"};
    }
    if (cmd == "drag") {
        auto x = ParseInt32(NextWord(rest)), y = ParseInt32(NextWord(rest));
        auto w = ParseInt32(NextWord(rest)), ht = ParseInt32(NextWord(rest));
        std::string_view cxWord = NextWord(rest), cyWord = NextWord(rest);
        if (!x || !y || !w || !ht) return {"err drag takes HWND X Y W H [CX CY]"};
        std::optional<int> cx, cy;
        if (!cxWord.empty()) {
            cx = ParseInt32(cxWord);
            cy = ParseInt32(cyWord);
            if (!cx || !cy) return {"err bad drop point"};
        }
        RECT from{};
        GetWindowRect(h, &from);
        // The cursor holds the title bar where a user would grab it; the
        // window keeps that grip while it moves.
        const int gripX = (from.right - from.left) / 2, gripY = GetSystemMetrics(SM_CYCAPTION) / 2 + 1;
        SetCursorPos(from.left + gripX, from.top + gripY);
        constexpr int kSteps = 4;
        for (int i = 1; i <= kSteps; ++i) {
            const int sx = from.left + (*x - from.left) * i / kSteps;
            const int sy = from.top + (*y - from.top) * i / kSteps;
            const int sw = (from.right - from.left) + (*w - (from.right - from.left)) * i / kSteps;
            const int sh = (from.bottom - from.top) + (*ht - (from.bottom - from.top)) * i / kSteps;
            Look before = LookAt(h);
            if (!SetWindowPos(h, nullptr, sx, sy, sw, sh, SWP_NOZORDER | SWP_NOACTIVATE))
                return {"err " + ErrorText("SetWindowPos")};
            SetCursorPos(sx + gripX, sy + gripY);
            const Look after = LookAt(h);
            if (!EqualRect(&before.rect, &after.rect)) Announce(EVENT_OBJECT_LOCATIONCHANGE, h);
            PumpMessages();
        }
        if (cx) SetCursorPos(*cx, *cy);
        Announce(EVENT_SYSTEM_MOVESIZEEND, h);
        return {"ok"};
    }
    if (cmd == "minsize") {
        auto w = ParseInt32(NextWord(rest)), ht = ParseInt32(NextWord(rest));
        if (!w || !ht || *w < 0 || *ht < 0) return {"err minsize takes HWND W H [MS]"};
        std::string_view lateWord = NextWord(rest);
        std::optional<int> late = lateWord.empty() ? std::optional<int>(0) : ParseInt32(lateWord);
        if (!late || *late < 0) return {"err minsize takes HWND W H [MS]"};
        auto it = g_windows.find(h);
        if (it == g_windows.end()) return {"err not a window of the driver " + HandleText(h)};
        it->second.minTrack = POINT{*w, *ht};
        it->second.growLateMs = static_cast<UINT>(*late);
        PostMessageW(h, kMsgKeepMinimum, 0, 0);  // already smaller: it grows at once
        return {"ok"};
    }
    if (cmd == "event") {
        std::string_view idWord = NextWord(rest), objWord = NextWord(rest), childWord = NextWord(rest);
        auto id = ParseBits(idWord);
        if (!id) return {"err event takes HWND ID [OBJID [CHILDID]]"};
        LONG obj = OBJID_WINDOW, child = CHILDID_SELF;
        if (!objWord.empty()) {
            auto v = ParseInt32(objWord);
            if (!v) return {"err bad object id " + std::string(objWord)};
            obj = *v;
        }
        if (!childWord.empty()) {
            auto v = ParseInt32(childWord);
            if (!v) return {"err bad child id " + std::string(childWord)};
            child = *v;
        }
        if (!g_quiet) NotifyWinEvent(*id, h, obj, child);
        return {"ok"};
    }
    return {"err unknown command " + std::string(cmd)};  // listed above but not handled
}

// ---- input -----------------------------------------------------------------

struct Inbox {
    std::mutex lock;
    std::deque<std::string> lines;
    bool ended = false;
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    void Push(std::string line) {
        {
            std::lock_guard<std::mutex> g(lock);
            lines.push_back(std::move(line));
        }
        SetEvent(ready);
    }
    void End() {
        {
            std::lock_guard<std::mutex> g(lock);
            ended = true;
        }
        SetEvent(ready);
    }
    // Next line; "quit" once the input has ended.
    std::optional<std::string> Pop() {
        std::lock_guard<std::mutex> g(lock);
        if (!lines.empty()) {
            std::string s = std::move(lines.front());
            lines.pop_front();
            return s;
        }
        if (ended) return std::string("quit");
        return std::nullopt;
    }
    // Whether a "thaw" waits: none; the next line, which is taken; or one
    // behind other lines, which are served first in their turn.
    enum class Thaw { None, Next, Later };
    Thaw FindThaw() {
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "thaw") continue;
            if (i > 0) return Thaw::Later;
            lines.pop_front();
            return Thaw::Next;
        }
        return Thaw::None;
    }
};

Inbox g_inbox;
std::atomic<bool> g_interrupted{false};

void ReadInput() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buf[4096];
    DWORD got = 0;
    while (in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
        pending.append(buf, got);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            g_inbox.Push(std::move(line));
        }
    }
    if (!pending.empty()) {
        if (pending.back() == '\r') pending.pop_back();
        g_inbox.Push(std::move(pending));
    }
    g_inbox.End();
}

// Pumps nothing for `ms`, unless a "thaw" comes; lines that come meanwhile wait their turn.
void Freeze(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        WaitForSingleObject(g_inbox.ready, static_cast<DWORD>(end - now));
        const Inbox::Thaw thaw = g_inbox.FindThaw();
        if (thaw == Inbox::Thaw::Next) Answer("ok");
        if (thaw != Inbox::Thaw::None) break;
    }
    // The wait may have taken the signal of a line or of Ctrl+C: the serving loop looks again.
    SetEvent(g_inbox.ready);
}

BOOL WINAPI OnConsoleCtrl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
        g_interrupted = true;
        SetEvent(g_inbox.ready);
        return TRUE;
    }
    return FALSE;
}

int Serve() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // fails on Wine; harmless
    SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
    std::thread(ReadInput).detach();
    for (;;) {
        MsgWaitForMultipleObjectsEx(1, &g_inbox.ready, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        PumpMessages();
        if (g_interrupted) {
            g_quiet = false;
            DestroyAll(true);
            return kInterruptedExitCode;
        }
        while (auto line = g_inbox.Pop()) {
            Outcome o = Run(*line);
            Answer(o.answer);
            if (o.exitCode) return *o.exitCode;
            if (o.freezeMs > 0) Freeze(o.freezeMs);
            PumpMessages();
        }
    }
}

// Set when the Ctrl+C this helper raised reaches the helper itself.
HANDLE g_ownCtrlC = nullptr;

BOOL WINAPI OnOwnCtrlC(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    SetEvent(g_ownCtrlC);
    return TRUE;
}

int RaiseCtrlC(const wchar_t* pidText) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    wchar_t* end = nullptr;
    unsigned long pid = std::wcstoul(pidText, &end, 10);
    if (end == pidText || *end != L'\0' || pid == 0) {
        WriteOut(err, "sorvan-test-driver: --ctrl-c takes a process id");
        return 2;
    }
    g_ownCtrlC = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_ownCtrlC == nullptr) {
        WriteOut(err, "sorvan-test-driver: " + ErrorText("CreateEventW"));
        return 1;
    }
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(pid))) {
        WriteOut(err, "sorvan-test-driver: " + ErrorText("AttachConsole"));
        return 1;
    }
    // The event reaches every process of the console, this one too, on a
    // thread of its own. The helper waits for it before it leaves: exiting
    // while that thread starts makes the thread fail under Wine ("wine client
    // error" on standard error), and its arrival shows the event went out.
    // The wait ends well before the test's deadline for the helper, so a
    // failure is said rather than cut off.
    SetConsoleCtrlHandler(OnOwnCtrlC, TRUE);
    bool ok = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
    if (!ok) {
        WriteOut(err, "sorvan-test-driver: " + ErrorText("GenerateConsoleCtrlEvent"));
    } else if (WaitForSingleObject(g_ownCtrlC, 5000) != WAIT_OBJECT_0) {
        WriteOut(err, "sorvan-test-driver: the Ctrl+C did not reach this helper within 5 s");
        ok = false;
    }
    FreeConsole();
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && std::wstring_view(argv[1]) == L"--echo") {
        for (int i = 2; i < argc; ++i) Answer(Narrow(argv[i]));
        return 0;
    }
    if (argc == 3 && std::wstring_view(argv[1]) == L"--ctrl-c") return RaiseCtrlC(argv[2]);
    if (argc >= 2) {
        WriteOut(GetStdHandle(STD_ERROR_HANDLE), "sorvan-test-driver: unknown argument " + Narrow(argv[1]));
        return 2;
    }
    return Serve();
}
