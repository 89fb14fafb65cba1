#pragma once
// The shell's view service, which cloaks windows, as the cloak control uses
// it, apart from COM. Every call crosses into the shell's process (explorer),
// which can hang (a stalled network drive is enough) or restart, so:
// - the calls run elsewhere (a worker) and the caller waits for each at most
//   a bound; a call past it counts as not done, and until it has returned no
//   other call is made: the caller falls back to ShowWindow at once;
// - when a late call returns, the windows wanted shown meanwhile are
//   uncloaked, in case it hid one of them after the fact;
// - the service is fetched anew after a disconnect error and when the shell
//   says it has restarted ("TaskbarCreated");
// - a view that is not the interface the daemon knows (another build of
//   Windows) means the fallback for good, logged once;
// - a window the fallback hid is shown by the fallback too, since the
//   service does not undo a ShowWindow hide.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Sorvan/Core/Types.h"

namespace Sorvan::Win32 {

// HRESULT values the service tells apart, as 32-bit signed numbers.
namespace Hresult {
constexpr std::int32_t Of(std::uint32_t v) { return static_cast<std::int32_t>(v); }
constexpr std::int32_t NoInterface = Of(0x80004002);            // E_NOINTERFACE
constexpr std::int32_t AccessDenied = Of(0x80070005);           // E_ACCESSDENIED
constexpr std::int32_t ClassNotRegistered = Of(0x80040154);     // REGDB_E_CLASSNOTREG
constexpr std::int32_t Disconnected = Of(0x80010108);           // RPC_E_DISCONNECTED
constexpr std::int32_t ServerDied = Of(0x80010007);             // RPC_E_SERVER_DIED
constexpr std::int32_t ServerDiedNotExecuted = Of(0x80010012);  // RPC_E_SERVER_DIED_DNE
constexpr std::int32_t ObjectNotConnected = Of(0x800401FD);     // CO_E_OBJNOTCONNECTED
constexpr std::int32_t ServerUnavailable = Of(0x800706BA);      // RPC_S_SERVER_UNAVAILABLE
constexpr std::int32_t CallFailed = Of(0x800706BE);             // RPC_S_CALL_FAILED
constexpr std::int32_t CallFailedNotExecuted = Of(0x800706BF);  // RPC_S_CALL_FAILED_DNE
constexpr std::int32_t ElementNotFound = Of(0x8002802B);        // TYPE_E_ELEMENTNOTFOUND
// The service's connection is gone (its process ended or restarted).
bool IsDisconnect(std::int32_t hr);
}  // namespace Hresult

// The COM calls themselves; every one is made on the worker's thread.
class IViewService {
public:
    enum class Step {
        Shell,       // the shell's service object (CoCreateInstance)
        Collection,  // its view collection (QueryService)
        Lookup,      // the view of a window (GetViewForHwnd)
        Interface,   // the view is the interface known (QueryInterface)
        Cloak,       // the view's cloak method
    };
    struct Result {
        std::int32_t Hr = 0;
        Step At = Step::Cloak;
        // Failed at Step: a negative HRESULT, or a success that came with no
        // object (Hr then tells which).
        bool Failed = false;
        static Result Fail(std::int32_t hr, Step at) { return Result{hr, at, true}; }
    };
    virtual ~IViewService() = default;
    // Obtains the view collection, releasing an earlier one first.
    virtual Result Connect() = 0;
    virtual void Disconnect() = 0;
    // Looks the window's view up, checks its interface, cloaks (true) or
    // uncloaks it.
    virtual Result SetCloak(WindowHandle h, bool cloak) = 0;
};

// Runs a call elsewhere and waits for it at most a bound.
class ICallRunner {
public:
    enum class Outcome { Done, Late, NotRun };
    virtual ~ICallRunner() = default;
    virtual Outcome Run(std::function<void()> call, std::uint32_t boundMs) = 0;
};

class CloakService {
public:
    struct Bounds {
        std::uint32_t CallMs = 200;     // one hide or show
        std::uint32_t ConnectMs = 1000;  // the first connection, at start
        Tick RetryMs = 2000;            // between connections tried after the service was lost
    };
    // At most this many windows are remembered as hidden by the fallback, or
    // as wanted shown while a call is late; the oldest goes first.
    static constexpr std::size_t MaxRemembered = 4096;

    // `log` takes whole lines (it is called on the worker's thread too).
    CloakService(IViewService& view, ICallRunner& runner, std::function<Tick()> now,
                 std::function<void(std::string_view)> log, Bounds bounds);
    CloakService(IViewService& view, ICallRunner& runner, std::function<Tick()> now,
                 std::function<void(std::string_view)> log)
        : CloakService(view, runner, std::move(now), std::move(log), Bounds{}) {}

    // The first connection; a second call does nothing. On failure one line
    // says so, and the fallback is used until the shell restarts.
    void Connect();
    // Whether a call is worth making: connected (or a new connection may be
    // tried now), no earlier call still out, no unknown interface.
    bool Available();
    // The service path alone: true when the service hid or showed the window
    // and nothing else need be done; false for the fallback. Loop thread.
    bool TryCloak(WindowHandle h, bool cloak);
    // The ShowWindow fallback hid (true) or showed the window. Loop thread.
    void FallbackAsked(WindowHandle h, bool cloak);
    // The shell started anew ("TaskbarCreated"): fetch the service again
    // before the next call. Any thread.
    void ShellRestarted();
    // A call has not returned yet.
    bool Late();

private:
    struct Call;
    enum class Link { None, Connected, Lost, Unknown };

    // On the worker.
    bool EnsureConnected();
    bool CallNow(WindowHandle h, bool cloak);
    void Finish(Call& call, bool ok);
    void LogUnavailable(const IViewService::Result& r);

    // A window and what is remembered of it, with the oldest dropped past
    // MaxRemembered.
    struct Entry {
        bool Cloak = false;
        std::uint64_t Seq = 0;
    };
    using Memory = std::map<WindowHandle, Entry>;
    void Remember(Memory& into, WindowHandle h, bool cloak);

    IViewService& view_;
    ICallRunner& runner_;
    std::function<Tick()> now_;
    std::function<void(std::string_view)> log_;
    const Bounds bounds_;
    std::atomic<bool> restarted_{false};

    std::mutex lock_;  // guards the rest
    bool connectTried_ = false;
    Link link_ = Link::None;
    bool unavailableLogged_ = false;
    bool outstanding_ = false;  // a call handed to the runner has not returned
    bool late_ = false;         // and its caller stopped waiting
    Tick retryAt_ = 0;
    std::uint64_t seq_ = 0;
    // While a call is late: the state each window was last wanted in.
    Memory wanted_;
    // Windows the fallback hid (only the loop thread touches it).
    Memory fallbackHidden_;
};

}  // namespace Sorvan::Win32
