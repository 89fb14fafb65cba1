// The real daemon with clients that read late, early or never: a reply or an
// acknowledgement waits for its reader within the server's 5000 ms bound, a
// client that has its reply sees the end of the stream at once, clients that
// never read free their instances after that bound, and a subscriber that
// stops reading is dropped without holding the others back for long.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DaemonBench.h"

using namespace DaemonBench;

namespace {

// Past the 2000 ms that once bounded a reply's write, well within the 5000 ms
// of the server's other limits. A client that reads this late is what the
// tests are about, so here the pause is the stimulus, not a wait for something.
constexpr DWORD LateReaderPauseMs = 3000;

const std::string Subscribed = "{\"ok\":true,\"message\":\"subscribed\"}";

class PipeReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
        ASSERT_TRUE(daemon.StartAndWait());
    }

    bool Logged(std::string_view text) { return daemon.Output().find(text) != std::string::npos; }
    static std::size_t Occurrences(const std::string& text, std::string_view part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
};

TEST_F(PipeReaders, AReplyWaitsForAClientThatReadsItLate) {
    PipeClient c;
    ASSERT_TRUE(c.ConnectWithin());
    ASSERT_TRUE(c.Write("{\"cmd\":\"version\"}\r\n"));
    Sleep(LateReaderPauseMs);
    const std::optional<std::string> reply = c.ReadLine();
    ASSERT_TRUE(reply.has_value()) << daemon.Output();
    EXPECT_EQ(reply->rfind("{\"ok\":true,", 0), 0u) << *reply;
    EXPECT_FALSE(c.ReadLine().has_value()) << "one reply, then the end";
    EXPECT_FALSE(Logged("ipc connection error")) << daemon.Output();
}

TEST_F(PipeReaders, ASubscriberThatReadsItsAcknowledgementLateIsAttached) {
    PipeClient c;
    ASSERT_TRUE(c.ConnectWithin());
    ASSERT_TRUE(c.Write("{\"cmd\":\"subscribe\"}\r\n"));
    Sleep(LateReaderPauseMs);
    EXPECT_EQ(c.ReadLine(), Subscribed) << daemon.Output();
    // Attached: the next tick greets it, and window changes follow.
    const std::optional<std::string> ready = c.ReadLineStartingWith("{\"event\":\"ready\"");
    ASSERT_TRUE(ready.has_value()) << daemon.Output();
    ASSERT_TRUE(OpenWindow(driver, "pipe-late-ack"));
    EXPECT_TRUE(c.ReadLineStartingWith("{\"event\":\"manage\"").has_value()) << daemon.Output();
    EXPECT_FALSE(Logged("ipc connection error")) << daemon.Output();
}

TEST_F(PipeReaders, AClientThatHasItsReplySeesTheEndAtOnce) {
    // The server once read on after its reply, until the client went away or
    // 2000 ms had passed, and only then disconnected it: a byte sent after
    // the reply was taken, and the end, when it came, was a disconnect. Now
    // nothing reads once the reply is read and the server end is closed at
    // once: the byte is refused and the end is that of a closed server end.
    // However long or short each step took, the old order could not give
    // both. (How soon the end comes is a figure for scripts/bench.)
    for (const char* request : {"{\"cmd\":\"version\"}\r\n", "{\"cmd\":\"state\"}\r\n", "null\r\n"}) {
        SCOPED_TRACE(request);
        PipeClient c;
        ASSERT_TRUE(c.ConnectWithin());
        ASSERT_TRUE(c.Write(request));
        ASSERT_TRUE(c.ReadLine().has_value());
        EXPECT_FALSE(c.Write("{")) << "nothing reads after the reply";
        EXPECT_TRUE(c.LastError() == ERROR_NO_DATA || c.LastError() == ERROR_BROKEN_PIPE) << c.LastError();
        EXPECT_FALSE(c.ReadLine(std::chrono::milliseconds(10000)).has_value());
        EXPECT_EQ(c.LastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "closed, not disconnected";
    }
}

TEST_F(PipeReaders, ClientsThatNeverReadHoldTheirInstancesOnlyForTheWriteBound) {
    // All eight instances taken by clients that ask and then neither read nor
    // go away, as a stuck script would.
    std::vector<std::unique_ptr<PipeClient>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<PipeClient>());
        ASSERT_TRUE(silent.back()->ConnectWithin()) << i;
        ASSERT_TRUE(silent.back()->Write("{\"cmd\":\"state\"}\r\n")) << i;
    }
    // Each reply's write is given up after the server's bound, and the client
    // is disconnected rather than only let go of: an instance whose server
    // end is closed while its client holds on may live on.
    const std::string givenUp = "ipc connection error: write did not complete within 5000 ms";
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(daemon.Output(), givenUp) == 8; }, std::chrono::milliseconds(30000)))
        << daemon.Output();
    for (const auto& c : silent) {
        EXPECT_FALSE(c->ReadLine().has_value()) << "the reply was withdrawn";
        EXPECT_EQ(c->LastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED)) << "disconnected";
    }
    // Every instance is free again, with the eight still holding their ends:
    // eight new clients connect side by side, where one instance kept alive
    // would leave room for seven.
    std::vector<std::unique_ptr<PipeClient>> fresh;
    for (int i = 0; i < 8; ++i) {
        fresh.push_back(std::make_unique<PipeClient>());
        EXPECT_TRUE(fresh.back()->ConnectWithin()) << "client " << i << ": " << fresh.back()->LastError();
    }
    fresh.clear();
    EXPECT_TRUE(Ask("version").has_value());
}

TEST_F(PipeReaders, ASubscriberThatStopsReadingIsDroppedOnceAndTheOthersGoOn) {
    Subscription healthy;
    ASSERT_EQ(healthy.Acknowledgement(), Subscribed);
    PipeClient stalled;  // reads its acknowledgement, then nothing
    ASSERT_TRUE(stalled.ConnectWithin());
    ASSERT_TRUE(stalled.Write("{\"cmd\":\"subscribe\"}\r\n"));
    ASSERT_EQ(stalled.ReadLine(), Subscribed);

    // Each window is a "manage" for both; the first write to the stalled one
    // fails and drops it, once.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(OpenWindow(driver, "pipe-stalled-" + std::to_string(i)));
        ASSERT_TRUE(healthy.WaitFor("{\"event\":\"manage\"", std::chrono::milliseconds(20000))) << daemon.Output();
    }
    EXPECT_TRUE(WaitUntil([&] { return Logged("1 subscriber(s) dropped"); })) << daemon.Output();
    const std::string out = daemon.Output();
    EXPECT_EQ(out.find("subscriber(s) dropped"), out.rfind("subscriber(s) dropped")) << out;
    EXPECT_FALSE(healthy.Ended());
}

TEST_F(PipeReaders, ASlowSubscriberHoldsBackNobodyAndIsDroppedOnceTooFarBehind) {
    // A status-bar script that reads a line every half second, attached
    // first: a hub that writes to one subscriber after the other would make
    // the other wait for it at every line. None of its writes runs into the
    // write bound, so only its backlog can tell that it falls behind.
    Subscription slow(500ms);
    ASSERT_EQ(slow.Acknowledgement(), Subscribed);
    Subscription fast;
    ASSERT_EQ(fast.Acknowledgement(), Subscribed);
    ASSERT_TRUE(fast.WaitFor("{\"event\":\"ready\"")) << daemon.Output();
    ASSERT_TRUE(slow.WaitFor("{\"event\":\"ready\"")) << daemon.Output();

    // Well past the 256 lines a subscriber may have waiting.
    constexpr int Commands = 400;
    for (int i = 0; i < Commands; ++i) {
        const std::string kind = i % 2 == 0 ? "columns" : "bsp";
        ASSERT_TRUE(Replied(Ask("layout", kind), "layout " + kind + " on monitor 0")) << i;
    }
    const auto changes = [](const std::vector<std::string>& lines) {
        std::vector<std::string> layouts;  // of each change, the layout it shows
        for (const std::string& l : lines) {
            if (l.rfind("{\"event\":\"layout_change\"", 0) != 0) continue;
            const std::size_t at = l.find("\"layout\":\"");
            layouts.push_back(at == std::string::npos ? "?" : l.substr(at + 10, l.find('"', at + 10) - at - 10));
        }
        return layouts;
    };
    ASSERT_TRUE(WaitUntil([&] { return changes(fast.Lines()).size() >= static_cast<std::size_t>(Commands); }))
        << "the fast subscriber has " << changes(fast.Lines()).size() << ", the slow one "
        << changes(slow.Lines()).size();
    const std::vector<std::string> seen = changes(fast.Lines());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(Commands));
    for (int i = 0; i < Commands; ++i) ASSERT_EQ(seen[i], i % 2 == 0 ? "columns" : "bsp") << "in order: " << i;

    EXPECT_TRUE(WaitUntil([&] { return slow.Ended(); })) << "dropped: its stream ends";
    EXPECT_LT(changes(slow.Lines()).size(), static_cast<std::size_t>(Commands));
    EXPECT_EQ(Occurrences(daemon.Output(), "1 subscriber(s) dropped"), 1u) << daemon.Output();
    EXPECT_FALSE(fast.Ended());
    EXPECT_TRUE(Ask("version").has_value());
}

TEST_F(PipeReaders, ClientsThatNeverReadDoNotHoldTheStop) {
    std::vector<std::unique_ptr<PipeClient>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<PipeClient>());
        ASSERT_TRUE(silent.back()->ConnectWithin()) << i;
        ASSERT_TRUE(silent.back()->Write("{\"cmd\":\"state\"}\r\n")) << i;
    }
    // Each reply waits in the pipe for its reader.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& c : silent)
            if (c->Available() == 0) return false;
        return true;
    })) << daemon.Output();

    ASSERT_TRUE(daemon.RequestStop());
    ASSERT_TRUE(daemon.WaitForExit()) << daemon.Output();
    EXPECT_EQ(daemon.ExitCode(), 0u);
    // Given up at the stop: a reply whose write had run into its bound
    // instead would have said so, one line for each client.
    EXPECT_FALSE(Logged("ipc connection error")) << daemon.Output();
    for (const auto& c : silent) EXPECT_FALSE(c->ReadLine().has_value()) << "the reply was withdrawn";
}

}  // namespace
