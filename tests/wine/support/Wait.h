// Waiting in Wine tests: poll a condition until it holds or a deadline passes.
// Between polls the calling thread's messages are pumped, so a thread that owns
// windows or hooks stays responsive while it waits.
#pragma once

#include <chrono>
#include <functional>

namespace Sorvan::WineTest {

// Generous: Wine under load can take a while, and a passing test never waits this long.
inline constexpr std::chrono::milliseconds kDeadline{10000};

// True as soon as `done` returns true; false if it still does not after `timeout`
// (it is asked once more at the deadline).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDeadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

}  // namespace Sorvan::WineTest
