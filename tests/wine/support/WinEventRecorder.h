// Records the window events this test process receives through an
// out-of-context hook (WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS), as the
// daemon installs its hooks. The hook lives on a thread of its own with its own
// message loop, where out-of-context events are delivered.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "support/Wait.h"

namespace Sorvan::WineTest {

struct WinEventRecord {
    DWORD event = 0;
    HWND hwnd = nullptr;
    LONG objectId = 0;
    LONG childId = 0;
};

class WinEventRecorder {
public:
    explicit WinEventRecorder(DWORD minEvent = EVENT_MIN, DWORD maxEvent = EVENT_MAX);
    ~WinEventRecorder();
    WinEventRecorder(const WinEventRecorder&) = delete;
    WinEventRecorder& operator=(const WinEventRecorder&) = delete;

    bool Installed() const;
    std::vector<WinEventRecord> Events() const;
    // The number of events recorded so far: pass it as `since` to look only
    // at what arrived after a step.
    size_t Mark() const;
    // Waits until an event matching `match` has been recorded at or after
    // position `since`; its position, or none at the time-out.
    std::optional<size_t> WaitFor(const std::function<bool(const WinEventRecord&)>& match, size_t since = 0,
                                  std::chrono::milliseconds timeout = kDeadline);
    // Waits for `event` about `hwnd` with OBJID_WINDOW and CHILDID_SELF.
    std::optional<size_t> WaitForWindowEvent(DWORD event, HWND hwnd, size_t since = 0,
                                             std::chrono::milliseconds timeout = kDeadline);

    struct State;  // shared with the hook thread

private:
    std::unique_ptr<State> state_;
};

}  // namespace Sorvan::WineTest
