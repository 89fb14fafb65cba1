/*
 * Simulates the shell's view service in memory and drives the product's own CloakService and
 * SetCloakWith against it, with the desktop's queued ShowWindow behind as the fallback. View
 * answers connects and cloak calls. It checks the connection's generation against the shell's
 * current one, then the window, the layout-mismatch flag and the desktop's denial, in that order.
 * Runner runs each call at once, or holds it while the shell is hung, and Recover replays the held
 * calls in order. Api adapts the service and the desktop to ICloakApi. Restart only bumps the
 * generation, so cloak flags already set on windows stay.
 */
#include "MemoryShell.h"

#include <utility>

#include "MemoryDesktop.h"
#include "Sorvan/Runtime/Log.h"
#include "Sorvan/Win32/CloakLogic.h"
#include "Sorvan/Win32/CloakService.h"

namespace Sorvan::Testing {

using Win32::CloakService;
using Win32::ICallRunner;
using Win32::IViewService;
namespace Hresult = Win32::Hresult;

// The service's COM side: a connection belongs to the shell that was running
// when it was made.
class MemoryShell::View final : public IViewService {
public:
    explicit View(MemoryShell& shell) : shell_(shell) {}

    Result Connect() override {
        ++shell_.Connects;
        // Cleared before the presence check, so a failed Connect never leaves a connection from an
        // earlier generation usable.
        connection_ = -1;
        if (!shell_.Present) return Result::Fail(Hresult::ClassNotRegistered, Step::Shell);
        connection_ = shell_.generation_;
        return {};
    }
    void Disconnect() override { connection_ = -1; }
    Result SetCloak(WindowHandle h, bool cloak) override {
        ++shell_.Cloaks;
        // generation_ starts at 0 and only grows, so -1 never matches. After Restart, say from 0
        // to 1, a connection made at 0 fails with Disconnected until Connect runs again.
        if (connection_ != shell_.generation_) return Result::Fail(Hresult::Disconnected, Step::Lookup);
        FakeWindow* w = shell_.desktop_.Find(h);
        if (w == nullptr) return Result::Fail(Hresult::ElementNotFound, Step::Lookup);
        // Lookup failure wins over a view mismatch, which wins over an access denial, so each Step
        // reported matches the first check that fails.
        if (shell_.ViewMismatch) return Result::Fail(Hresult::NoInterface, Step::Interface);
        if (shell_.desktop_.Denied(*w)) return Result::Fail(Hresult::AccessDenied, Step::Cloak);
        if (cloak) {
            w->Cloaked = true;
        } else if (w->ShowFailures != 0) {
            // The shell keeps it cloaked for reasons of its own.
            if (w->ShowFailures > 0) --w->ShowFailures;
        } else {
            w->Cloaked = false;
        }
        return {};
    }

private:
    MemoryShell& shell_;
    int connection_ = -1;
};

// A call into a hung shell does not return until the shell recovers.
class MemoryShell::Runner final : public ICallRunner {
public:
    explicit Runner(MemoryShell& shell) : shell_(shell) {}
    // The timeout is ignored. While hung, the call is kept and Late returned, and it runs only
    // when Recover replays it.
    Outcome Run(std::function<void()> call, std::uint32_t) override {
        if (shell_.hung_) {
            held.push_back(std::move(call));
            return Outcome::Late;
        }
        call();
        return Outcome::Done;
    }
    std::vector<std::function<void()>> held;

private:
    MemoryShell& shell_;
};

// The adapter's side of the cloak logic: the service, and the desktop's
// asynchronous ShowWindow behind it.
class MemoryShell::Api final : public Win32::ICloakApi {
public:
    Api(MemoryShell& shell, CloakService& service) : shell_(shell), service_(service) {}
    bool ServiceAvailable() override { return service_.Available(); }
    bool TryCloak(WindowHandle h, bool cloak) override { return service_.TryCloak(h, cloak); }
    Posted ShowWindowAsync(WindowHandle h, int command) override {
        FakeWindow* w = shell_.desktop_.Find(h);
        if (!w) return Posted::Refused;
        if (shell_.desktop_.Denied(*w)) return Posted::Denied;
        // SwHide queues a hide and any other command a show. A rejected queue reports Refused.
        if (!shell_.desktop_.QueueShowWindow(*w, command != Win32::SwHide)) return Posted::Refused;
        // The service hears of the fallback only after the post was accepted, with true meaning a
        // hide.
        service_.FallbackAsked(h, command == Win32::SwHide);
        return Posted::Yes;
    }
    bool IsUncloaked(WindowHandle h) override {
        const FakeWindow* w = shell_.desktop_.Find(h);
        // A window the desktop no longer knows counts as uncloaked, while IsVisible below treats
        // it as not visible.
        return w == nullptr || !w->Cloaked;
    }
    bool IsVisible(WindowHandle h) override {
        const FakeWindow* w = shell_.desktop_.Find(h);
        return w != nullptr && w->Visible;
    }

private:
    MemoryShell& shell_;
    CloakService& service_;
};

struct MemoryShell::Parts {
    // Member order matters: view and runner exist before the service that refers to them, and api
    // after the service it wraps. The clock reads the desktop's time on each call.
    explicit Parts(MemoryShell& shell)
        : view(shell),
          runner(shell),
          service(view, runner, [&shell] { return shell.desktop_.Now(); },
                  [](std::string_view line) { Runtime::Log(line); }),
          api(shell, service) {}
    View view;
    Runner runner;
    CloakService service;
    Api api;
};

MemoryShell::MemoryShell(MemoryDesktop& desktop) : desktop_(desktop), parts_(std::make_unique<Parts>(*this)) {}

MemoryShell::~MemoryShell() = default;

void MemoryShell::Hang() { hung_ = true; }

void MemoryShell::Recover() {
    hung_ = false;
    // Replays from a local vector, so a call that hangs the shell again can add to held without
    // disturbing this loop. The clear leaves held empty whatever the move left in it.
    std::vector<std::function<void()>> calls = std::move(parts_->runner.held);
    parts_->runner.held.clear();
    for (auto& call : calls) call();
}

void MemoryShell::Restart(bool announce) {
    ++generation_;
    if (announce) parts_->service.ShellRestarted();
}

// Connects through the service, so Connects counts it and a missing shell fails here.
void MemoryShell::Init() { parts_->service.Connect(); }

CloakResult MemoryShell::SetCloak(WindowHandle h, bool cloak) { return Win32::SetCloakWith(parts_->api, h, cloak); }

CloakResult MemoryShell::ShowEitherWay(WindowHandle h) { return Win32::ShowEitherWayWith(parts_->api, h); }

}  // namespace Sorvan::Testing
