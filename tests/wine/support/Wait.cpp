/*
 * Polls a caller's condition until it holds or the deadline passes, sleeping between polls in
 * MsgWaitForMultipleObjectsEx so that arriving messages end the sleep early and are dispatched
 * before the next check.
 */
#include "support/Wait.h"

#include <windows.h>

namespace Sorvan::WineTest {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // The last sleep is clipped to the time left: with 3 ms remaining and a 5 ms interval, it
        // waits 3 ms.
        auto step = left < interval ? left : interval;
        // MWMO_INPUTAVAILABLE returns at once if input is already queued, even input seen earlier.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(step.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

}  // namespace Sorvan::WineTest
