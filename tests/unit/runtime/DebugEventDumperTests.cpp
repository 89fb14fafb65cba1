// The event debug mode's dumper against the in-memory desktop: the exact line
// of each event, the descriptions it remembers for windows that are gone, the
// verdicts, and how it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Sorvan/Runtime/DebugEventDumper.h"
#include "Sorvan/Runtime/Log.h"
#include "support/MemoryDesktop.h"

namespace Sorvan::Testing {
namespace {

using namespace std::chrono_literals;
using Runtime::DebugEventDumper;
using Runtime::RawEventQueue;
using Runtime::RawWinEvent;
using Lines = std::vector<std::string>;

// Bounds every wait on the dumper thread. Feed and the polling loops give up after it, so a line
// that never comes fails the test instead of hanging the suite.
constexpr auto Deadline = 10s;
// ORed into the extended style of one window below. Together with WindowEdge it gives the verdict
// "skip: layered (needs whitelist)", the longest one these tests print.
constexpr std::uint32_t Layered = 0x00080000;

// Catches every log line the dumper writes, in order, in lines_ under m_, and wakes Feed through
// cv_. The time source is pinned so every stamp reads 12:34:56.789 and whole lines can be
// compared.
class DebugDumper : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::SetLogTimeSource([] { return Runtime::TimeOfDay{12, 34, 56, 789}; });
        // In live mode this sink runs on the dumper's thread, so lines_ is only touched under m_.
        // The notify comes after the lock is released, so the woken Feed does not block on it
        // again.
        Runtime::SetLogSink([this](std::string_view line) {
            {
                std::lock_guard lock(m_);
                lines_.emplace_back(line);
            }
            cv_.notify_all();
        });
    }
    // Finish comes first so that a live dumper has ended before the sink, which captures this
    // fixture, is removed.
    void TearDown() override {
        Finish();
        Runtime::SetLogSink({});
        Runtime::SetLogTimeSource({});
    }

    // Queues every event, ends the queue, and runs the dumper to its end.
    Lines DumpAll(const std::vector<RawWinEvent>& events) {
        // Completing the queue before Run means Run returns once every queued event is printed.
        // The stop token here is never requested, so only the end of the queue ends it.
        for (const RawWinEvent& e : events) queue.TryWrite(e);
        queue.Complete();
        Runtime::StopSource never;
        DebugEventDumper::Run(queue, never.get_token(), desktop.Platform().Windows);
        return Printed();
    }

    // The dumper on a thread of its own, fed one event at a time, so the
    // desktop can change between two events. The desktop is touched only
    // while the dumper waits for its next event.
    void StartLive() {
        // The thread uses the fixture's queue and stop, so Feed and Finish reach it through those
        // members alone.
        live_ = std::thread([this] { DebugEventDumper::Run(queue, stop.get_token(), desktop.Platform().Windows); });
    }
    // The line printed for this event; "" when none came in time.
    std::string Feed(RawWinEvent e) {
        // The count is read before the event is queued, so only a line printed after this write
        // can satisfy the wait. For example, with two lines already printed, Feed waits for a
        // third and returns it.
        std::unique_lock lock(m_);
        const std::size_t before = lines_.size();
        // The lock is released before the write so the dumper's sink can take m_ to append the
        // line.
        lock.unlock();
        queue.TryWrite(e);
        lock.lock();
        // An empty result on timeout makes the EXPECT_EQ at the caller fail with a readable diff
        // instead of hanging.
        if (!cv_.wait_for(lock, Deadline, [&] { return lines_.size() > before; })) return "";
        return lines_.back();
    }
    // Returns at once when no live thread was started, or after a join, so TearDown can call it
    // after a test already did. Completing the queue and requesting a stop ends Run whichever of
    // the two it is waiting on.
    void Finish() {
        if (!live_.joinable()) return;
        queue.Complete();
        stop.request_stop();
        live_.join();
    }

    // Returns a copy under the lock, so the caller can read it while the dumper keeps appending.
    Lines Printed() {
        std::lock_guard lock(m_);
        return lines_;
    }

    WindowHandle Open(std::string exe, std::string title, std::string className, std::uint32_t pid) {
        WindowSpec spec;
        spec.Exe = std::move(exe);
        spec.Title = std::move(title);
        spec.ClassName = std::move(className);
        spec.Pid = pid;
        return desktop.Open(spec);
    }

    MemoryDesktop desktop;
    RawEventQueue queue{Runtime::RawEventQueueCapacity};
    Runtime::StopSource stop;

private:
    std::mutex m_;
    std::condition_variable cv_;
    Lines lines_;
    std::thread live_;
};

// Each Feed waits for its own line, so the desktop changes between events land exactly between two
// lines.
TEST_F(DebugDumper, WindowIsDescribedWhileAliveAndFromMemoryOnceGone) {
    const WindowHandle w = Open("editor.exe", "report", "EditorFrame", 4321);
    const std::string h = HandleText(w);
    StartLive();

    EXPECT_EQ(Feed({Ev::Show, w, 1}),
              "12:34:56.789 OBJECT_SHOW            -> Show            hwnd=" + h +
                  " pid=4321   [tile]                       editor.exe class=EditorFrame \"report\"");
    // A newer description replaces the remembered one; quotes and non-ASCII
    // text in the title are printed as they are.
    desktop.Window(w).Title = "report \xE2\x80\x94 \"draft\"";
    // The title is changed before the event, so the line shows the new title; quotes inside it are
    // not escaped.
    EXPECT_EQ(Feed({Ev::NameChange, w, 2}),
              "12:34:56.789 OBJECT_NAMECHANGE      -> TitleUpdate     hwnd=" + h +
                  " pid=4321   [tile]                       editor.exe class=EditorFrame \"report \xE2\x80\x94 \"draft\"\"");

    // With the window closed the pid reads 0 and the verdict is "window gone", but the rest of the
    // line comes from the last remembered description.
    desktop.Close(w);
    EXPECT_EQ(Feed({Ev::Destroy, w, 3}),
              "12:34:56.789 OBJECT_DESTROY         -> Destroy         hwnd=" + h +
                  " pid=0      [skip: window gone]          editor.exe class=EditorFrame \"report \xE2\x80\x94 \"draft\"\"");
    // Forgotten after the destroy line.
    EXPECT_EQ(Feed({Ev::Destroy, w, 4}),
              "12:34:56.789 OBJECT_DESTROY         -> Destroy         hwnd=" + h +
                  " pid=0      [skip: window gone]          (unknown)");
    Finish();
    // Exactly four lines: a Feed that timed out would leave fewer.
    EXPECT_EQ(Printed().size(), 4u);
}

// A title is another program's text: it cannot split the line or forge one.
TEST_F(DebugDumper, ControlCharactersOfATitleStayOnItsLine) {
    const WindowHandle w = Open("ev\til.exe", "T\r\n12:00:00.000 forged \x1b[31mred", "Cls\n", 9);
    const std::string h = HandleText(w);
    StartLive();
    EXPECT_EQ(Feed({Ev::Show, w, 1}),
              "12:34:56.789 OBJECT_SHOW            -> Show            hwnd=" + h +
                  " pid=9      [tile]                       ev\\u0009il.exe class=Cls\\u000A "
                  "\"T\\u000D\\u000A12:00:00.000 forged \\u001B[31mred\"");
    Finish();
    EXPECT_EQ(Printed().size(), 1u);
}

TEST_F(DebugDumper, GoneWindowKeepsItsDescriptionUntilItsDestroyEvent) {
    const WindowHandle w = Open("mail.exe", "inbox", "MailMain", 77);
    StartLive();
    // The show line must be printed before the close, so the description is remembered while the
    // window is alive.
    ASSERT_NE(Feed({Ev::Show, w, 1}), "");
    desktop.Close(w);
    // Events other than a destroy keep the memory.
    EXPECT_TRUE(Feed({Ev::Hide, w, 2}).ends_with(" mail.exe class=MailMain \"inbox\""));
    EXPECT_TRUE(Feed({Ev::Destroy, w, 3}).ends_with(" mail.exe class=MailMain \"inbox\""));
    EXPECT_TRUE(Feed({Ev::Hide, w, 4}).ends_with(" (unknown)"));
}

TEST_F(DebugDumper, DestroyOfAWindowStillAliveDescribesItAfreshAndForgetsIt) {
    const WindowHandle w = Open("player.exe", "song", "PlayerWnd", 900);
    StartLive();
    ASSERT_NE(Feed({Ev::Show, w, 1}), "");
    desktop.Window(w).Title = "next song";
    // Windows raises the destroy event while the window still exists.
    EXPECT_TRUE(Feed({Ev::Destroy, w, 2}).ends_with(" pid=900    [tile]                       player.exe class=PlayerWnd \"next song\""));
    desktop.Close(w);
    // Forgotten at the destroy and now closed, so even a show event finds nothing to describe.
    EXPECT_TRUE(Feed({Ev::Show, w, 3}).ends_with(" (unknown)"));
}

TEST_F(DebugDumper, NeverSeenWindowIsUnknownAndLongPiecesPushTheRestRight) {
    WindowSpec spec;
    spec.Title = "wide";
    spec.Pid = 1234567;
    spec.ExStyle = WinExStyle::WindowEdge | Layered;
    const WindowHandle wide = desktop.Open(spec);

    // The first handle was never opened, so the dumper has neither a live window nor a memory of
    // it.
    const Lines lines = DumpAll({{Ev::Show, 0x123456789A, 1}, {Ev::Show, wide, 2}});
    ASSERT_EQ(lines.size(), 2u);
    // More than eight digits of handle; a gone window has pid 0.
    EXPECT_EQ(lines[0],
              "12:34:56.789 OBJECT_SHOW            -> Show            hwnd=0x123456789A pid=0      [skip: window gone]   "
              "       (unknown)");
    // A pid of seven digits and a verdict of 33 characters: one blank after each, nothing cut.
    EXPECT_EQ(lines[1], "12:34:56.789 OBJECT_SHOW            -> Show            hwnd=" + HandleText(wide) +
                            " pid=1234567 [skip: layered (needs whitelist)] app.exe class=AppWindow \"wide\"");
}

// The window stays open throughout, so every line, the destroy's included, ends with the same live
// description. Only the head, the raw name and the kind, differs between cases.
TEST_F(DebugDumper, EveryEventIdPrintsItsNameAndKind) {
    const WindowHandle w = desktop.OpenWindow("app.exe", "main");
    struct Case {
        std::uint32_t id;
        // Ids without a name print as hex, padded the same way, with "-" as their kind.
        const char* head;  // the raw name in 22 columns, the kind in 15
    } const cases[] = {
        {0x0003, "SYSTEM_FOREGROUND      -> FocusChange     hwnd="},
        {0x000A, "SYSTEM_MOVESIZESTART   -> MoveResizeStart hwnd="},
        {0x000B, "SYSTEM_MOVESIZEEND     -> MoveResizeEnd   hwnd="},
        {0x0016, "SYSTEM_MINIMIZESTART   -> Minimize        hwnd="},
        {0x0017, "SYSTEM_MINIMIZEEND     -> Show            hwnd="},
        {0x8002, "OBJECT_SHOW            -> Show            hwnd="},
        {0x8003, "OBJECT_HIDE            -> Hide            hwnd="},
        {0x8005, "OBJECT_FOCUS           -> FocusChange     hwnd="},
        {0x800C, "OBJECT_NAMECHANGE      -> TitleUpdate     hwnd="},
        {0x8017, "OBJECT_CLOAKED         -> Cloak           hwnd="},
        {0x8018, "OBJECT_UNCLOAKED       -> Uncloak         hwnd="},
        {0x8004, "0x8004                 -> -               hwnd="},
        {0x0001, "0x0001                 -> -               hwnd="},
        {0x12345, "0x12345                -> -               hwnd="},
        {0x8001, "OBJECT_DESTROY         -> Destroy         hwnd="},
    };
    std::vector<RawWinEvent> events;
    for (const Case& c : cases) events.push_back({c.id, w, 0});
    const Lines lines = DumpAll(events);
    // Unnamed ids still get a line each.
    ASSERT_EQ(lines.size(), std::size(cases)) << "one line for every event";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].head);
        EXPECT_TRUE(lines[i].starts_with("12:34:56.789 " + std::string(cases[i].head) + HandleText(w) + " pid="))
            << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" [tile]                       app.exe class=AppWindow \"main\""))
            << lines[i];
    }
}

// Each case opens its own window with pid 31 and title "w", then changes one property of it.
TEST_F(DebugDumper, SkippedWindowsShowTheirReason) {
    struct Case {
        const char* name;
        void (*arrange)(WindowSpec&);
        const char* tail;  // from " pid=" on
    } const cases[] = {
        {"tool window", [](WindowSpec& s) { s.ExStyle |= WinExStyle::ToolWindow; },
         " pid=31     [skip: tool window]          app.exe class=AppWindow \"w\""},
        // The debug mode never counts a window as hidden by itself.
        {"cloaked", [](WindowSpec& s) { s.Cloaked = true; },
         " pid=31     [skip: cloaked]              app.exe class=AppWindow \"w\""},
        {"cloaked tool window", [](WindowSpec& s) {
             s.Cloaked = true;
             s.ExStyle |= WinExStyle::ToolWindow;
         },
         " pid=31     [skip: cloaked]              app.exe class=AppWindow \"w\""},
        {"no title", [](WindowSpec& s) { s.Title.clear(); },
         " pid=31     [skip: no title]             app.exe class=AppWindow \"\""},
        {"no-activate", [](WindowSpec& s) { s.ExStyle |= WinExStyle::NoActivate; },
         " pid=31     [skip: no-activate]          app.exe class=AppWindow \"w\""},
        {"child", [](WindowSpec& s) { s.Style |= WinStyle::Child; },
         " pid=31     [skip: child window]         app.exe class=AppWindow \"w\""},
        {"too small", [](WindowSpec& s) { s.Rect = RectI{0, 0, 49, 300}; },
         " pid=31     [skip: too small]            app.exe class=AppWindow \"w\""},
        {"no caption", [](WindowSpec& s) { s.Style = WinStyle::Popup | WinStyle::Visible; },
         " pid=31     [skip: no caption]           app.exe class=AppWindow \"w\""},
        {"50 x 50 is large enough", [](WindowSpec& s) { s.Rect = RectI{0, 0, 50, 50}; },
         " pid=31     [tile]                       app.exe class=AppWindow \"w\""},
    };
    std::vector<RawWinEvent> events;
    for (const Case& c : cases) {
        WindowSpec spec;
        spec.Title = "w";
        spec.Pid = 31;
        c.arrange(spec);
        events.push_back({Ev::Show, desktop.Open(spec), 0});
    }
    const Lines lines = DumpAll(events);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The handle's text varies from run to run, so only what follows it is compared.
        const std::string head = "hwnd=" + HandleText(events[i].Hwnd);
        const std::size_t at = lines[i].find(head);
        ASSERT_NE(at, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(at + head.size()), cases[i].tail);
    }
}

// The time source is asked once per line. Call n gives second n and millisecond 7 * (n + 1):
// 00.007, 01.014, 02.021. The hour and minute print with two digits, as 09:05.
TEST_F(DebugDumper, EachLineTakesTheLogStampAtItsOwnTime) {
    int calls = 0;
    Runtime::SetLogTimeSource([&] {
        const int n = calls++;
        return Runtime::TimeOfDay{9, 5, n, 7 * (n + 1)};
    });
    const WindowHandle w = desktop.OpenWindow("app.exe", "main");
    const Lines lines = DumpAll({{Ev::Show, w, 0}, {Ev::Hide, w, 0}, {Ev::Show, w, 0}});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("09:05:00.007 OBJECT_SHOW ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("09:05:01.014 OBJECT_HIDE ")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("09:05:02.021 OBJECT_SHOW ")) << lines[2];
}

// A stop requested before Run does not drop what is already queued: both lines print, the queue is
// drained, and then Run returns.
TEST_F(DebugDumper, StopPrintsWhatIsQueuedThenEnds) {
    const WindowHandle w = desktop.OpenWindow("app.exe", "main");
    queue.TryWrite({Ev::Show, w, 1});
    queue.TryWrite({Ev::Hide, w, 2});
    stop.request_stop();
    DebugEventDumper::Run(queue, stop.get_token(), desktop.Platform().Windows);  // returns
    const Lines lines = Printed();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" OBJECT_SHOW "), std::string::npos);
    EXPECT_NE(lines[1].find(" OBJECT_HIDE "), std::string::npos);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(DebugDumper, EndsWhileWaitingOnStopOrWhenTheQueueEnds) {
    for (bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "stop" : "queue ended");
        RawEventQueue q(Runtime::RawEventQueueCapacity);
        Runtime::StopSource s;
        // Set on the dumper's thread and polled on this one, hence atomic.
        std::atomic<bool> ended{false};
        const WindowHandle w = desktop.OpenWindow("app.exe", "main");
        const std::size_t before = Printed().size();
        std::thread dumper([&] {
            DebugEventDumper::Run(q, s.get_token(), desktop.Platform().Windows);
            ended = true;
        });
        q.TryWrite({Ev::Show, w, 1});
        // One deadline is shared by all three waits below, so a whole case is bounded by Deadline.
        const auto deadline = std::chrono::steady_clock::now() + Deadline;
        // Polls the captured lines every millisecond until the dumper prints or time runs out.
        while (Printed().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Printed().size(), before + 1);
        // An empty queue is waited on, not taken for the end: a later event
        // is still printed.
        q.TryWrite({Ev::Hide, w, 1});
        while (Printed().size() == before + 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(Printed().size(), before + 2);
        // The two ways Run can end: a requested stop, or a completed queue.
        if (byStop) s.request_stop();
        else q.Complete();
        while (!ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(ended);
        // When Run has not ended, both signals are sent so the join below still returns.
        if (!ended) {  // do not hang the suite on a failure
            q.Complete();
            s.request_stop();
        }
        dumper.join();
    }
}

}  // namespace
}  // namespace Sorvan::Testing
