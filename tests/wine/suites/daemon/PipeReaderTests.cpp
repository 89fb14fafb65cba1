// The real daemon with clients that read late, early or never: a reply or an
// acknowledgement waits for its reader within the server's 5000 ms bound, a
// client that has its reply sees the end of the stream at once, one that
// never reads frees its instance after that bound, and a subscriber that
// stops reading is dropped without holding the others back for long.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "DaemonBench.h"

using namespace DaemonBench;

namespace {

using Clock = std::chrono::steady_clock;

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
    // The server once kept the connection until the client went away, or for
    // 2000 ms: a client waiting for the end of the stream after its reply
    // waited that long. Half of it is still far more than a close takes.
    for (const char* request : {"{\"cmd\":\"version\"}\r\n", "{\"cmd\":\"state\"}\r\n", "null\r\n"}) {
        SCOPED_TRACE(request);
        PipeClient c;
        ASSERT_TRUE(c.ConnectWithin());
        ASSERT_TRUE(c.Write(request));
        ASSERT_TRUE(c.ReadLine().has_value());
        const auto replied = Clock::now();
        EXPECT_FALSE(c.ReadLine(std::chrono::milliseconds(10000)).has_value());
        EXPECT_NE(c.LastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED)) << "the stream ended";
        EXPECT_LT(Clock::now() - replied, std::chrono::milliseconds(1000));
    }
}

TEST_F(PipeReaders, AClientThatNeverReadsHoldsItsInstanceOnlyForTheWriteBound) {
    PipeClient silent;
    ASSERT_TRUE(silent.ConnectWithin());
    ASSERT_TRUE(silent.Write("{\"cmd\":\"state\"}\r\n"));
    // The reply's write is given up after the server's bound, and the instance closed.
    ASSERT_TRUE(WaitUntil([&] { return Logged("ipc connection error: write did not complete within 5000 ms"); },
                          std::chrono::milliseconds(20000)))
        << daemon.Output();
    EXPECT_FALSE(silent.ReadLine().has_value()) << "the reply was withdrawn";
    EXPECT_NE(silent.LastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED)) << "the server closed its end";
    // Everything else went on meanwhile.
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

}  // namespace
