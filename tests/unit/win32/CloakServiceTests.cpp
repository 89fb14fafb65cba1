// The shell's view service as the cloak control uses it: no call holds the
// caller past its bound, nothing piles up behind a hung shell, the service is
// fetched anew after it was lost or the shell restarted, and a view of an
// unknown interface means the fallback for good.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "Sorvan/Runtime/Worker.h"
#include "Sorvan/Runtime/WorkerRunner.h"
#include "Sorvan/Win32/CloakService.h"

using namespace Sorvan;
using namespace Sorvan::Win32;

namespace {

using Step = IViewService::Step;
using Result = IViewService::Result;

class FakeView : public IViewService {
public:
    std::deque<Result> connects;  // one per Connect; S_OK when none is left
    std::deque<Result> cloaks;    // one per SetCloak; S_OK when none is left
    std::vector<std::string> calls;

    Result Connect() override {
        calls.push_back("connect");
        return Next(connects);
    }
    void Disconnect() override { calls.push_back("disconnect"); }
    Result SetCloak(WindowHandle h, bool cloak) override {
        calls.push_back((cloak ? "cloak " : "uncloak ") + std::to_string(h));
        return Next(cloaks);
    }

private:
    static Result Next(std::deque<Result>& q) {
        if (q.empty()) return {};
        const Result r = q.front();
        q.pop_front();
        return r;
    }
};

// Runs each call at once, unless the shell hangs: then the call waits, its
// caller hears "late", and the call runs when the shell recovers.
class FakeRunner : public ICallRunner {
public:
    bool hung = false;
    int runs = 0;
    std::vector<std::function<void()>> held;

    Outcome Run(std::function<void()> call, std::uint32_t) override {
        ++runs;
        if (hung) {
            held.push_back(std::move(call));
            return Outcome::Late;
        }
        call();
        return Outcome::Done;
    }
    void Recover() {
        hung = false;
        std::vector<std::function<void()>> calls = std::move(held);
        for (auto& c : calls) c();
    }
};

struct CloakServiceCalls : ::testing::Test {
    FakeView view;
    FakeRunner runner;
    Tick now = 1000;
    std::vector<std::string> log;
    CloakService service{view, runner, [this] { return now; }, [this](std::string_view l) { log.emplace_back(l); }};

    void Connected() {
        service.Connect();
        ASSERT_EQ(view.calls, std::vector<std::string>{"connect"});
        view.calls.clear();
    }
};

using V = std::vector<std::string>;

TEST_F(CloakServiceCalls, ConnectsOnceAndCloaksThroughTheView) {
    EXPECT_FALSE(service.Available()) << "not before the connection";
    EXPECT_FALSE(service.TryCloak(5, true));
    EXPECT_TRUE(view.calls.empty());
    Connected();
    service.Connect();
    EXPECT_TRUE(view.calls.empty()) << "a second connect does nothing";
    EXPECT_TRUE(service.Available());
    EXPECT_TRUE(service.TryCloak(5, true));
    EXPECT_TRUE(service.TryCloak(5, false));
    EXPECT_EQ(view.calls, (V{"cloak 5", "uncloak 5"}));
    view.cloaks = {Result::Fail(Hresult::ElementNotFound, Step::Lookup)};
    EXPECT_FALSE(service.TryCloak(6, true)) << "a window without a view: the fallback";
    EXPECT_TRUE(service.Available());
    EXPECT_TRUE(log.empty());
}

TEST_F(CloakServiceCalls, AnAbsentShellIsLoggedOnceAndTriedAgainWhenItSaysItStarted) {
    view.connects = {Result::Fail(Hresult::ClassNotRegistered, Step::Shell)};
    service.Connect();
    EXPECT_EQ(log, (V{"cloak: ImmersiveShell unavailable (0x80040154) — using ShowWindow fallback"}));
    EXPECT_FALSE(service.Available());
    now += 60'000;
    EXPECT_FALSE(service.TryCloak(5, true)) << "not tried again by itself";
    EXPECT_EQ(view.calls, V{"connect"});

    service.ShellRestarted();  // "TaskbarCreated"
    EXPECT_TRUE(service.Available());
    EXPECT_TRUE(service.TryCloak(5, true));
    EXPECT_EQ(view.calls, (V{"connect", "connect", "cloak 5"}));
    EXPECT_EQ(log.back(), "cloak: fetched the shell's view service again");

    FakeView none;
    FakeRunner direct;
    std::vector<std::string> lines;
    none.connects = {Result::Fail(0, Step::Collection)};  // a success, yet no collection
    CloakService other(none, direct, [] { return Tick{1}; }, [&](std::string_view l) { lines.emplace_back(l); });
    other.Connect();
    EXPECT_EQ(lines, (V{"cloak: IApplicationViewCollection unavailable (0x00000000) — using ShowWindow fallback"}));
}

// A hung shell costs one call its bound; every other hide or show meanwhile
// takes the fallback at once, and no call waits behind the hung one.
TEST_F(CloakServiceCalls, AHungShellHoldsNoCallBehindTheLateOne) {
    Connected();
    runner.hung = true;
    const int before = runner.runs;
    EXPECT_FALSE(service.TryCloak(5, true));
    EXPECT_EQ(log, (V{"cloak: the shell's view service did not answer within 200 ms — using ShowWindow fallback "
                      "until it does"}));
    EXPECT_TRUE(service.Late());
    EXPECT_FALSE(service.Available());
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(service.TryCloak(6, i % 2 == 0));
        EXPECT_FALSE(service.TryCloak(7, true));
    }
    EXPECT_EQ(runner.runs, before + 1) << "nothing handed over behind the late call";
    EXPECT_EQ(log.size(), 1u);

    // The shell recovers: the late hide of 5 is carried out, and 6, last
    // wanted shown, is uncloaked should that hide have come after its show.
    runner.Recover();
    EXPECT_EQ(view.calls, (V{"cloak 5", "uncloak 6"}));
    EXPECT_EQ(log.back(), "cloak: the shell's view service answers again");
    EXPECT_FALSE(service.Late());
    EXPECT_TRUE(service.Available());
    EXPECT_TRUE(service.TryCloak(8, true));
}

// After the shell restarts, every call on the old service fails with a
// disconnect error: the service is fetched again and the call repeated.
TEST_F(CloakServiceCalls, ALostServiceIsFetchedAgain) {
    struct Case {
        const char* what;
        std::int32_t hr;
    };
    const Case cases[] = {
        {"disconnected", Hresult::Disconnected},
        {"server unavailable", Hresult::ServerUnavailable},
        {"object not connected", Hresult::ObjectNotConnected},
        {"server died", Hresult::ServerDied},
        {"call failed", Hresult::CallFailed},
    };
    for (const Case& c : cases) {
        FakeView v;
        FakeRunner r;
        std::vector<std::string> lines;
        CloakService s(v, r, [] { return Tick{1}; }, [&](std::string_view l) { lines.emplace_back(l); });
        s.Connect();
        v.cloaks = {Result::Fail(c.hr, Step::Lookup)};
        EXPECT_TRUE(s.TryCloak(5, false)) << c.what;
        EXPECT_EQ(v.calls, (V{"connect", "uncloak 5", "disconnect", "connect", "uncloak 5"})) << c.what;
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[1], "cloak: fetched the shell's view service again") << c.what;
    }
}

TEST_F(CloakServiceCalls, AShellThatIsNotBackYetIsTriedAgainEveryTwoSeconds) {
    Connected();
    view.cloaks = {Result::Fail(Hresult::Disconnected, Step::Cloak)};
    view.connects = {Result::Fail(Hresult::ServerUnavailable, Step::Shell)};
    EXPECT_FALSE(service.TryCloak(5, true));
    EXPECT_EQ(view.calls, (V{"cloak 5", "disconnect", "connect"}));
    EXPECT_EQ(log, (V{"cloak: the shell's view service was lost (0x80010108) — fetching it again",
                      "cloak: ImmersiveShell unavailable (0x800706BA) — using ShowWindow fallback"}));
    view.calls.clear();
    now += 1999;
    EXPECT_FALSE(service.Available());
    EXPECT_FALSE(service.TryCloak(5, false));
    EXPECT_TRUE(view.calls.empty());
    now += 1;
    view.connects = {Result::Fail(Hresult::ServerUnavailable, Step::Shell)};
    EXPECT_FALSE(service.TryCloak(5, false));
    EXPECT_EQ(view.calls, V{"connect"});
    EXPECT_EQ(log.size(), 2u) << "the outage is logged once";
    view.calls.clear();
    now += 2000;
    EXPECT_TRUE(service.TryCloak(5, false));
    EXPECT_EQ(view.calls, (V{"connect", "uncloak 5"}));
    EXPECT_EQ(log.back(), "cloak: fetched the shell's view service again");
}

TEST_F(CloakServiceCalls, ARestartedShellIsFetchedBeforeTheNextCall) {
    Connected();
    service.ShellRestarted();
    EXPECT_TRUE(service.TryCloak(5, true));
    EXPECT_EQ(view.calls, (V{"connect", "cloak 5"}));
    view.calls.clear();
    EXPECT_TRUE(service.TryCloak(5, false));
    EXPECT_EQ(view.calls, V{"uncloak 5"}) << "once";
    EXPECT_EQ(log, V{"cloak: fetched the shell's view service again"});
}

// On a build of Windows whose view has another layout, its slots are other
// methods: never called.
TEST_F(CloakServiceCalls, AViewOfAnUnknownInterfaceMeansTheFallbackForGood) {
    Connected();
    view.cloaks = {Result::Fail(Hresult::NoInterface, Step::Interface)};
    EXPECT_FALSE(service.TryCloak(5, true));
    EXPECT_EQ(log, (V{"cloak: IApplicationView unavailable (0x80004002) — using ShowWindow fallback"}));
    service.ShellRestarted();
    now += 60'000;
    EXPECT_FALSE(service.Available());
    EXPECT_FALSE(service.TryCloak(6, true));
    EXPECT_EQ(view.calls, (V{"cloak 5", "disconnect"}));
    EXPECT_EQ(log.size(), 1u);
}

// The service does not undo a ShowWindow hide: such a window is shown by the
// fallback as well, after the service lifted any cloak of its own.
TEST_F(CloakServiceCalls, AWindowTheFallbackHidGoesBackThroughTheFallback) {
    Connected();
    service.FallbackAsked(5, true);
    EXPECT_FALSE(service.TryCloak(5, false));
    EXPECT_EQ(view.calls, V{"uncloak 5"});
    service.FallbackAsked(5, false);
    EXPECT_TRUE(service.TryCloak(5, false));

    for (WindowHandle h = 100; h < 100 + static_cast<WindowHandle>(CloakService::MaxRemembered) + 1; ++h)
        service.FallbackAsked(h, true);
    EXPECT_TRUE(service.TryCloak(100, false)) << "the oldest is forgotten past the bound";
    EXPECT_FALSE(service.TryCloak(101, false));
}

class BlockingView : public FakeView {
public:
    std::shared_future<void> released;
    bool block = false;
    Result SetCloak(WindowHandle h, bool cloak) override {
        if (block) released.wait();
        return FakeView::SetCloak(h, cloak);
    }
};

// With a real thread: a call into a shell that never answers returns to its
// caller at the bound.
TEST(CloakServiceOnAThread, ACallIntoAShellThatDoesNotAnswerReturnsAtItsBound) {
    BlockingView view;
    Runtime::Worker worker;
    Runtime::WorkerRunner runner{worker};
    ASSERT_TRUE(worker.Start());
    std::promise<void> release;
    view.released = release.get_future().share();
    std::vector<std::string> lines;
    std::mutex linesLock;
    CloakService service(view, runner, [] { return Tick{1}; },
                         [&](std::string_view l) {
                             std::lock_guard held(linesLock);
                             lines.emplace_back(l);
                         },
                         CloakService::Bounds{20, 30'000, 2000});
    service.Connect();
    view.block = true;
    EXPECT_FALSE(service.TryCloak(5, true));
    EXPECT_FALSE(service.TryCloak(6, false));
    release.set_value();
    ASSERT_TRUE(worker.Stop(std::chrono::seconds(30)));
    EXPECT_FALSE(service.Late());
    EXPECT_EQ(view.calls, (V{"connect", "cloak 5", "uncloak 6"}));
    std::lock_guard held(linesLock);
    EXPECT_EQ(lines.back(), "cloak: the shell's view service answers again");
}

}  // namespace
