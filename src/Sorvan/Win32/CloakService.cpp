/*
 * Hides and shows windows through IViewService, running each connect or cloak call on an
 * ICallRunner with a time bound so that a hung shell does not block the caller. Only one call is
 * outstanding at a time; while it is, Available and TryCloak report false and the caller takes the
 * ShowWindow fallback. A call that outlives its bound sets late_, windows asked for meanwhile are
 * remembered in wanted_, and when the late call finally finishes those meant to be shown are
 * uncloaked through the service. A lost link is retried after RetryMs; a failure at the interface
 * step sets Link::Unknown, after which the service is never used again.
 */
#include "Sorvan/Win32/CloakService.h"

#include <cstdio>
#include <utility>

namespace Sorvan::Win32 {
namespace {

// Prints the value as eight upper-case hex digits, for example -1 as "FFFFFFFF".
std::string HresultText(std::int32_t hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
    return buf;
}

// Appended to every message that announces the ShowWindow path.
constexpr std::string_view Fallback = " \xE2\x80\x94 using ShowWindow fallback";

}  // namespace

// CallNow drops the service and fetches it again on these codes, and on no others.
bool Hresult::IsDisconnect(std::int32_t hr) {
    switch (hr) {
        case Disconnected:
        case ServerDied:
        case ServerDiedNotExecuted:
        case ObjectNotConnected:
        case ServerUnavailable:
        case CallFailed:
        case CallFailedNotExecuted:
            return true;
        default:
            return false;
    }
}

// One call handed to the runner; the worker fills it in, under the lock.
struct CloakService::Call {
    // Finish sets both fields under lock_; the Call is shared so that a worker finishing after the
    // caller has given up still writes into live memory.
    bool Finished = false;
    bool Ok = false;
};

CloakService::CloakService(IViewService& view, ICallRunner& runner, std::function<Tick()> now,
                           std::function<void(std::string_view)> log, Bounds bounds)
    : view_(view), runner_(runner), now_(std::move(now)), log_(std::move(log)), bounds_(bounds) {}

void CloakService::Connect() {
    {
        std::lock_guard held(lock_);
        // Only the first Connect tries anything; later ones return at once.
        if (connectTried_) return;
        connectTried_ = true;
        // Set before Run so that a concurrent TryCloak does not start a second call.
        outstanding_ = true;
    }
    auto call = std::make_shared<Call>();
    const ICallRunner::Outcome outcome = runner_.Run([this, call] { Finish(*call, EnsureConnected()); }, bounds_.ConnectMs);
    std::unique_lock held(lock_);
    // No worker ran, so no Finish will clear outstanding_; it is cleared here instead.
    if (outcome == ICallRunner::Outcome::NotRun) {
        outstanding_ = false;
        held.unlock();
        log_(std::string("cloak: no thread to reach the shell's view service") + std::string(Fallback));
        return;
    }
    // Finished in time: Finish has already cleared outstanding_. Otherwise it stays set until the
    // worker's Finish.
    if (call->Finished) return;
    late_ = true;
    held.unlock();
    log_("cloak: the shell's view service did not answer within " + std::to_string(bounds_.ConnectMs) + " ms" +
         std::string(Fallback) + " until it does");
}

bool CloakService::Available() {
    std::lock_guard held(lock_);
    if (link_ == Link::Unknown || outstanding_) return false;
    if (link_ == Link::Connected || restarted_.load()) return true;
    // Example: with link_ Lost and retryAt_ 5000, a now_ of 4999 gives false and 5000 gives true.
    return link_ == Link::Lost && now_() >= retryAt_;
}

bool CloakService::Late() {
    std::lock_guard held(lock_);
    return late_;
}

void CloakService::ShellRestarted() { restarted_.store(true); }

bool CloakService::TryCloak(WindowHandle h, bool cloak) {
    // The service does not undo a ShowWindow hide: the fallback shows it too.
    const bool hiddenByFallback = !cloak && fallbackHidden_.count(h) != 0;
    {
        std::lock_guard held(lock_);
        if (link_ == Link::Unknown) return false;
        if (outstanding_) {
            // Nothing waits behind a call that hangs.
            if (late_) Remember(wanted_, h, cloak);
            return false;
        }
        // The same due test as Available, repeated under the lock that also claims the call.
        const bool due = link_ == Link::Connected || restarted_.load() || (link_ == Link::Lost && now_() >= retryAt_);
        if (!due) return false;
        outstanding_ = true;
    }
    auto call = std::make_shared<Call>();
    const ICallRunner::Outcome outcome =
        runner_.Run([this, call, h, cloak] { Finish(*call, CallNow(h, cloak)); }, bounds_.CallMs);
    std::unique_lock held(lock_);
    if (outcome == ICallRunner::Outcome::NotRun) {
        outstanding_ = false;
        return false;
    }
    if (call->Finished) return call->Ok && !hiddenByFallback;
    // Not done: the fallback acts now, and when the call returns the windows
    // wanted shown meanwhile are uncloaked.
    late_ = true;
    // Remembered so that Finish can uncloak it if it was wanted shown and the late call cloaked it
    // afterwards.
    Remember(wanted_, h, cloak);
    held.unlock();
    log_("cloak: the shell's view service did not answer within " + std::to_string(bounds_.CallMs) + " ms" +
         std::string(Fallback) + " until it does");
    return false;
}

void CloakService::FallbackAsked(WindowHandle h, bool cloak) {
    if (cloak) {
        // Windows hidden by SW_HIDE are tracked so that a later show through the service does not
        // count as done.
        Remember(fallbackHidden_, h, true);
    } else {
        fallbackHidden_.erase(h);
    }
}

// Each entry gets a new sequence number, so re-remembering a handle refreshes it; once the map
// exceeds MaxRemembered, a linear scan drops the entry remembered longest ago.
void CloakService::Remember(Memory& into, WindowHandle h, bool cloak) {
    into[h] = Entry{cloak, ++seq_};
    if (into.size() <= MaxRemembered) return;
    auto oldest = into.begin();
    for (auto it = into.begin(); it != into.end(); ++it)
        if (it->second.Seq < oldest->second.Seq) oldest = it;
    into.erase(oldest);
}

void CloakService::Finish(Call& call, bool ok) {
    // Runs on the runner's thread when the call returns, in time or late.
    std::unique_lock held(lock_);
    call.Finished = true;
    call.Ok = ok;
    const bool wasLate = late_;
    // wanted_ is read afresh on each turn, so entries that TryCloak adds while the lock is
    // released are handled too.
    while (late_ && !wanted_.empty()) {
        const auto [h, entry] = *wanted_.begin();
        wanted_.erase(wanted_.begin());
        if (entry.Cloak) continue;  // the fallback hid it; nothing to undo
        // The late call may have cloaked it after the fallback showed it.
        held.unlock();
        (void)CallNow(h, false);
        // The lock is released around the call because CallNow takes lock_ itself.
        held.lock();
    }
    // late_ and outstanding_ are cleared only after the drain, so callers keep falling back until
    // then.
    late_ = false;
    outstanding_ = false;
    held.unlock();
    if (wasLate) log_("cloak: the shell's view service answers again");
}

void CloakService::LogUnavailable(const IViewService::Result& r) {
    const char* what = r.At == IViewService::Step::Shell ? "ImmersiveShell" : "IApplicationViewCollection";
    log_(std::string("cloak: ") + what + " unavailable (0x" + HresultText(r.Hr) + ")" + std::string(Fallback));
}

bool CloakService::EnsureConnected() {
    // The exchange consumes the restart flag, so one restart forces at most one reconnect.
    const bool restart = restarted_.exchange(false);
    Link link = Link::None;
    {
        std::lock_guard held(lock_);
        link = link_;
    }
    if (link == Link::Unknown) return false;
    if (link == Link::Connected && !restart) return true;
    // Connect runs without lock_ held, so Available and TryCloak are not blocked meanwhile.
    const IViewService::Result r = view_.Connect();
    std::unique_lock held(lock_);
    if (!r.Failed) {
        // Success is logged only as a recovery: after a restart, a loss or a logged failure.
        const bool again = restart || link_ == Link::Lost || unavailableLogged_;
        link_ = Link::Connected;
        unavailableLogged_ = false;
        held.unlock();
        if (again) log_("cloak: fetched the shell's view service again");
        return true;
    }
    // Lost: tried again now and then. Never had: when the shell says it restarted.
    if (link_ == Link::Connected) link_ = Link::Lost;
    retryAt_ = now_() + bounds_.RetryMs;
    // Each run of failures is logged only once, until a success resets the flag.
    const bool first = !unavailableLogged_;
    unavailableLogged_ = true;
    held.unlock();
    if (first) LogUnavailable(r);
    return false;
}

bool CloakService::CallNow(WindowHandle h, bool cloak) {
    if (!EnsureConnected()) return false;
    IViewService::Result r = view_.SetCloak(h, cloak);
    // A dropped connection gets exactly one reconnect and one retry of the same call.
    if (r.Failed && Hresult::IsDisconnect(r.Hr)) {
        log_("cloak: the shell's view service was lost (0x" + HresultText(r.Hr) + ") \xE2\x80\x94 fetching it again");
        view_.Disconnect();
        {
            std::lock_guard held(lock_);
            link_ = Link::Lost;
        }
        if (!EnsureConnected()) return false;
        r = view_.SetCloak(h, cloak);
    }
    // A failure at the interface step sets Link::Unknown, which stops every later use of the
    // service; it is logged only the first time.
    if (r.Failed && r.At == IViewService::Step::Interface) {
        view_.Disconnect();
        bool first = false;
        {
            std::lock_guard held(lock_);
            first = link_ != Link::Unknown;
            link_ = Link::Unknown;
        }
        if (first) log_("cloak: IApplicationView unavailable (0x" + HresultText(r.Hr) + ")" + std::string(Fallback));
        return false;
    }
    return !r.Failed;
}

}  // namespace Sorvan::Win32
