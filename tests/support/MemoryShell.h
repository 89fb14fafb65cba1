#pragma once
// The shell's view service on the in-memory desktop (CloakMode::Shell),
// reached as the cloak control reaches the real one: through CloakService
// and SetCloakWith, the product's own logic, with the ShowWindow fallback of
// the desktop behind. As on Windows, the shell can:
// - hang (a stalled network drive is enough): a call into it does not return
//   until it recovers, so its caller hears "late" and the call is carried
//   out on the recovery;
// - restart: every connection to the old shell then fails with a disconnect
//   error, while the cloaks the old shell made stay;
// - refuse a window of a higher integrity level, or know no view of a window;
// - have a view of another layout (another build of Windows);
// - be absent altogether.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Testing {

class MemoryDesktop;

class MemoryShell {
public:
    explicit MemoryShell(MemoryDesktop& desktop);
    ~MemoryShell();
    MemoryShell(const MemoryShell&) = delete;
    MemoryShell& operator=(const MemoryShell&) = delete;

    bool Present = true;        // absent: the service's class is not registered
    bool ViewMismatch = false;  // its views are not the interface the daemon knows

    // The shell stops answering, or answers again: what was called into it
    // meanwhile returns now, in order.
    void Hang();
    void Recover();
    bool Hung() const { return hung_; }
    // A new shell: connections to the old one are gone. `announce`: it
    // broadcasts "TaskbarCreated", which the display listener passes on.
    void Restart(bool announce = true);

    // Calls that reached the shell: connections and cloaks.
    int Connects = 0;
    int Cloaks = 0;

    // What the desktop's cloak does in CloakMode::Shell.
    void Init();
    CloakResult SetCloak(WindowHandle h, bool cloak);
    CloakResult ShowEitherWay(WindowHandle h);

private:
    class View;
    class Runner;
    class Api;
    struct Parts;

    MemoryDesktop& desktop_;
    bool hung_ = false;
    int generation_ = 0;  // of the running shell
    std::unique_ptr<Parts> parts_;
};

}  // namespace Sorvan::Testing
