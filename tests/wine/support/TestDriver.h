// The test driver program (sorvan-test-driver.exe) as seen from a Wine test: a
// separate process that owns real top-level windows and changes them on
// command, announcing the window events Windows would raise. Every call sends
// one command line and waits for its answer; false (or none) means the driver
// answered "err ..." or did not answer in time, and LastAnswer() says which.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/Process.h"

namespace Sorvan::WineTest {

struct WindowSpec {
    std::string title{};      // UTF-8
    std::string className{};  // empty: the driver's default class
    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD exStyle = 0;
    int x = 100, y = 100, w = 800, h = 600;
    bool visible = true;
    bool activate = true;   // false: shown without activation
};

struct WindowState {
    bool exists = false;
    bool visible = false, iconic = false, zoomed = false;
    RECT rect{};
    DWORD style = 0, exStyle = 0;
    std::string title;
};

class TestDriver {
public:
    TestDriver();   // starts the driver
    ~TestDriver();  // quits it (destroying its windows), terminates it if it hangs
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    bool Started() const;
    DWORD Pid() const;
    BackgroundProcess& Process();

    // The next command announces no window event.
    TestDriver& Quiet();

    HWND Open(const WindowSpec& spec);
    bool Move(HWND h, int x, int y, int w, int height);
    bool Show(HWND h, int showCommand = SW_SHOW);
    bool Hide(HWND h);
    bool Minimize(HWND h);
    bool Maximize(HWND h);
    bool Restore(HWND h);
    bool Destroy(HWND h);
    bool Retitle(HWND h, const std::string& title);
    // True when SetForegroundWindow succeeded in the driver.
    bool Foreground(HWND h);
    bool SetStyle(HWND h, DWORD style, std::optional<DWORD> exStyle = std::nullopt);
    bool Announce(HWND h, DWORD event, LONG objectId = OBJID_WINDOW, LONG childId = CHILDID_SELF);
    bool DragStart(HWND h);
    bool DragEnd(HWND h);
    bool SetCursor(int x, int y);
    // The rest of a mouse drag begun with DragStart: the window follows the
    // cursor to that rectangle, the button is released at `drop` (else
    // where the cursor holds the title bar) and the drag's end is announced.
    bool Drag(HWND h, int x, int y, int w, int height, std::optional<POINT> drop = std::nullopt);
    // The window answers WM_GETMINMAXINFO with this minimum size (0 0: its
    // own); placed smaller, it grows back `lateMs` later (0: at once).
    bool SetMinimumSize(HWND h, int w, int height, unsigned lateMs = 0);
    // The driver answers, then stops pumping its messages for `ms`.
    bool Freeze(unsigned ms);
    // Once `hides` more hides of its windows have been carried out, the
    // driver stops for `ms` right after the last one.
    bool StallAfterHides(unsigned hides, unsigned ms);
    // Ends a freeze at once; the commands sent before it run first, and
    // their answers, too late for them, are skipped. "ok" also without a freeze.
    bool Thaw();
    bool Ping();
    std::optional<WindowState> Query(HWND h);
    // Asks the driver to end with `code`; its exit code, or -1 when it did not end.
    long Quit(int code = 0);

    // One command line as the driver reads it; the answer line, or "" when
    // none came in time (LastAnswer() then says why).
    std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    const std::string& LastAnswer() const { return last_; }

private:
    bool Ok(const std::string& line);
    // Whether it still runs, or how it ended and what it said on standard error.
    std::string State() const;

    BackgroundProcess process_;
    size_t consumed_ = 0;  // output already taken as answers
    size_t late_ = 0;      // commands whose answers did not come in time
    bool quiet_ = false;
    std::string last_;
};

// Handle text as the driver and the daemon write it: "0x" and at least eight upper-case hex digits.
std::string HandleText(HWND h);

}  // namespace Sorvan::WineTest
