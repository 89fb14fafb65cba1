/*
 * Tests the client's named-pipe exchange with the daemon: connecting within a two-second budget,
 * sending one request and reading one reply, refusing a pipe whose server is not the daemon's
 * program, and streaming subscription events. Each test builds a fresh ClientRig whose virtual
 * clock, scripted pipe, connection and console let expectations name exact elapsed times, written
 * lines and console writes. Reads are scripted as whole lines, unfinished lines, failures or
 * timeouts, and open attempts as a sequence of OpenStatus values. Table cases run under
 * SCOPED_TRACE so a failure names its case.
 */
#include <gtest/gtest.h>

#include "ClientRig.h"
#include "Sorvan.Cli/Program.h"
#include "Sorvan.Protocol/ProtocolJson.h"

namespace Sorvan::Cli {
namespace {

using namespace std::chrono_literals;
using Testing::ClientRig;
using Testing::FailedRead;
using Testing::LineRead;
using Testing::TimedOutRead;
using Testing::UnfinishedRead;
using OpenStatus = IPipeEndpoint::OpenStatus;
using Protocol::CommandReply;
using Protocol::CommandRequest;

// Whole stderr lines with their CRLF; tests compare the entire err text, so the line ending is
// checked too.
constexpr const char* CannotReach = "sorvan: cannot reach sorvand — is the daemon running?\r\n";
constexpr const char* BusyText = "sorvan: daemon is busy with another client — try again\r\n";
constexpr const char* Closed = "sorvan: daemon closed the pipe without replying\r\n";
constexpr const char* Lost = "sorvan: connection lost — broken\r\n";

// --- Opening the pipe -------------------------------------------------------

TEST(PipeConnect, MissingPipeIsRetriedForTheWholeBudgetThenReportedAbsent) {
    ClientRig rig;
    const auto start = rig.clock.now;
    // With no opens scripted the pipe is missing throughout, and Connect is expected to keep
    // trying until exactly 2000 ms of virtual time have passed.
    ConnectResult r = Connect(rig.pipe, rig.clock);
    EXPECT_EQ(r.outcome, ConnectResult::Outcome::Absent);
    EXPECT_EQ(rig.clock.now - start, 2000ms);
    EXPECT_GT(rig.pipe.openCalls, 10);  // short spins, not one long sleep
    for (auto d : rig.clock.sleeps) EXPECT_LE(d, ConnectSpin);
    // Only one existence test is allowed for the whole retry loop, not one per attempt.
    EXPECT_EQ(rig.pipe.existsCalls, 1);
}

TEST(PipeConnect, BusyPipeWaitsForAFreeInstanceWithTheTimeLeft) {
    ClientRig rig;
    rig.pipe.opens = {OpenStatus::NotFound, OpenStatus::NotFound, OpenStatus::Busy};
    rig.pipe.exists = true;
    ConnectResult r = Connect(rig.pipe, rig.clock);
    EXPECT_EQ(r.outcome, ConnectResult::Outcome::Busy);
    ASSERT_EQ(rig.pipe.waits.size(), 1u);
    // Worked: the two NotFound tries each cost one ConnectSpin sleep, so the Busy on the third
    // leaves 2000 ms − 2 × ConnectSpin, and all of that goes to the single wait.
    EXPECT_EQ(rig.pipe.waits[0], 2000ms - 2 * ConnectSpin);
}

TEST(PipeConnect, OpensOnceTheServerAppears) {
    ClientRig rig;
    rig.pipe.opens = {OpenStatus::NotFound, OpenStatus::Busy, OpenStatus::Opened};
    ConnectResult r = Connect(rig.pipe, rig.clock);
    EXPECT_EQ(r.outcome, ConnectResult::Outcome::Connected);
    EXPECT_NE(r.connection, nullptr);
    EXPECT_EQ(rig.pipe.openCalls, 3);
    // An opened pipe needs no existence test; the FailureTexts cases show the test is what tells a
    // busy pipe from a vanished one.
    EXPECT_EQ(rig.pipe.existsCalls, 0);
}

TEST(PipeConnect, OtherFailureEndsAtOnce) {
    ClientRig rig;
    rig.pipe.opens = {OpenStatus::Failed};
    const auto start = rig.clock.now;
    EXPECT_EQ(Connect(rig.pipe, rig.clock).outcome, ConnectResult::Outcome::Failed);
    EXPECT_EQ(rig.pipe.openCalls, 1);
    // No sleep follows a Failed open: the virtual clock has not moved.
    EXPECT_EQ(rig.clock.now, start);
}

TEST(PipeConnect, LessThanAMillisecondLeftStillWaitsOneMillisecond) {
    ClientRig rig;
    rig.pipe.opens = {OpenStatus::Busy};
    rig.pipe.exists = true;
    rig.pipe.openCost = 1999ms + 600us;  // the first try returns with 0.4 ms left
    EXPECT_EQ(Connect(rig.pipe, rig.clock).outcome, ConnectResult::Outcome::Busy);
    ASSERT_EQ(rig.pipe.waits.size(), 1u);
    EXPECT_EQ(rig.pipe.waits[0], 1ms);
}

// --- Send -------------------------------------------------------------------

TEST(PipeSend, WritesTheRequestAsOneJsonLineAndReturnsTheReply) {
    ClientRig rig;
    const CommandReply reply{true, std::nullopt, "focus 0x00010001", std::nullopt};
    // The line read back is what ProtocolJsonContext::Write makes of reply, so the equality below
    // checks that parsing undoes writing.
    rig.DaemonAnswers({LineRead(Protocol::ProtocolJsonContext::Write(reply))});
    std::optional<CommandReply> got = Program::Send(CommandRequest{"focus", "left"}, rig.context);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, reply);
    ASSERT_EQ(rig.pipe.connection->written.size(), 1u);
    // One write holding compact JSON, cmd first and arg second.
    EXPECT_EQ(rig.pipe.connection->written[0], R"({"cmd":"focus","arg":"left"})");
    // A hotkey's right to the foreground reaches the daemon before the request does.
    EXPECT_EQ(rig.pipe.connection->foregroundPassed, std::vector<std::size_t>{0});
    // The connection is released after a successful exchange as well as after failures.
    EXPECT_TRUE(rig.pipe.connection->released);
    EXPECT_EQ(rig.console.err, "");
}

TEST(PipeSend, FailureTexts) {
    struct Case {
        const char* name;
        std::deque<OpenStatus> opens;
        bool exists;
        std::optional<std::string> writeFailure;
        std::vector<ClientReadResult> reads;
        std::string expectedErr;
    };
    // Busy gives BusyText only while the pipe still exists; a busy pipe that has gone, and any
    // other open failure, read as CannotReach. Write and read failures put the system's own text
    // after connection lost.
    const std::vector<Case> cases = {
        {"no pipe", {OpenStatus::NotFound}, false, {}, {}, CannotReach},
        {"all instances busy", {OpenStatus::Busy}, true, {}, {}, BusyText},
        {"pipe vanished while busy", {OpenStatus::Busy}, false, {}, {}, CannotReach},
        {"other open failure", {OpenStatus::Failed}, true, {}, {}, CannotReach},
        {"closed before replying", {OpenStatus::Opened}, true, {}, {}, Closed},
        {"write fails", {OpenStatus::Opened}, true, "The pipe is being closed. (232)", {},
         "sorvan: connection lost — The pipe is being closed. (232)\r\n"},
        {"read fails", {OpenStatus::Opened}, true, {}, {FailedRead("The pipe has been ended. (109)")},
         "sorvan: connection lost — The pipe has been ended. (109)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.pipe.opens = c.opens;
        rig.pipe.exists = c.exists;
        rig.pipe.connection->writeFailure = c.writeFailure;
        rig.pipe.connection->reads.assign(c.reads.begin(), c.reads.end());
        EXPECT_FALSE(Program::Send(CommandRequest{"state", std::nullopt}, rig.context).has_value());
        EXPECT_EQ(rig.console.err, c.expectedErr);
        // One errWrites entry means the whole line, CRLF included, goes out in a single write.
        EXPECT_EQ(rig.console.errWrites.size(), 1u);  // one whole line
        EXPECT_EQ(rig.console.out, "");
    }
}

TEST(PipeSend, EveryWaitForTheServerIsBounded) {
    // A server that takes no request, or sends no reply: the exchange gives
    // up after ReplyLimit in all, and names the server's process.
    struct Case {
        const char* name;
        bool writeTimesOut;
        std::vector<ClientReadResult> reads;
    };
    const std::vector<Case> cases = {
        {"the request is not taken", true, {}},
        {"no reply", false, {TimedOutRead()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.DaemonAnswers(c.reads);
        rig.pipe.connection->writeTimesOut = c.writeTimesOut;
        const auto start = rig.clock.now;
        EXPECT_FALSE(Program::Send(CommandRequest{"version", std::nullopt}, rig.context).has_value());
        // 900 is the server pid the rig's connection reports unless a test sets serverPid; the
        // same line names it whichever half of the exchange stalled.
        EXPECT_EQ(rig.console.err, "sorvan: sorvand (pid 900) has not replied within 10 s\r\n");
        EXPECT_EQ(rig.Elapsed(start), ReplyLimit);
        // The write is given the whole ReplyLimit, and no read may be given more than that.
        EXPECT_EQ(rig.pipe.connection->writeLimits, std::vector<std::chrono::milliseconds>{ReplyLimit});
        for (auto limit : rig.pipe.connection->readLimits) EXPECT_LE(limit, ReplyLimit);
    }
    {
        SCOPED_TRACE("the limit counts for the whole exchange");
        ClientRig rig;
        rig.DaemonAnswers({TimedOutRead()});
        rig.pipe.connection->writeTakes = 3s;
        const auto start = rig.clock.now;
        EXPECT_FALSE(Program::Send(CommandRequest{"version", std::nullopt}, rig.context).has_value());
        // Worked: a write that takes 3 s of the 10 s leaves 7 s for the read, and the exchange
        // still ends exactly ReplyLimit after it began.
        EXPECT_EQ(rig.pipe.connection->readLimits, std::vector<std::chrono::milliseconds>{7s});
        EXPECT_EQ(rig.Elapsed(start), ReplyLimit);
    }
}

TEST(PipeSend, AReplyCutShortIsAFailure) {
    ClientRig rig;
    // The read returns a fragment without its line end, which must not be parsed as a reply.
    rig.DaemonAnswers({UnfinishedRead(R"({"ok":true,"mess)")});
    EXPECT_FALSE(Program::Send(CommandRequest{"state", std::nullopt}, rig.context).has_value());
    EXPECT_EQ(rig.console.err, "sorvan: connection lost — the reply ended in mid-line\r\n");
}

TEST(PipeTrust, OnlyTheDaemonsOwnProgramIsTalkedTo) {
    // Another program may hold the pipe's name: it is never sent a command,
    // and the line says who it is.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> pid;
        std::optional<std::string> image;
        std::string err;  // empty: trusted
    };
    // Only the file name of the server's image counts, compared whole and ignoring case:
    // sorvand.exe in any folder passes, notsorvand.exe does not, and an unreadable image or pid is
    // refused, naming the pid when it is known.
    const std::vector<Case> cases = {
        {"sorvand", 900, "C:\\Program Files\\Sorvan\\sorvand.exe", ""},
        {"letter case of the name does not count", 900, "Z:\\opt\\SorvanD.EXE", ""},
        {"another program", 31, "C:\\tools\\holder.exe",
         "sorvan: \\\\.\\pipe\\sorvan is held by holder.exe (pid 31), not by sorvand\r\n"},
        {"a name that only ends like it", 31, "C:\\tools\\notsorvand.exe",
         "sorvan: \\\\.\\pipe\\sorvan is held by notsorvand.exe (pid 31), not by sorvand\r\n"},
        {"its program cannot be read", 31, std::nullopt,
         "sorvan: cannot tell which program holds \\\\.\\pipe\\sorvan (pid 31)\r\n"},
        {"no server id", std::nullopt, std::nullopt,
         "sorvan: cannot tell which program holds \\\\.\\pipe\\sorvan\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Send and Subscribe share the check, so each case runs once for each.
        for (const bool subscribe : {false, true}) {
            SCOPED_TRACE(subscribe ? "subscribe" : "send");
            ClientRig rig;
            rig.DaemonAnswers({LineRead(R"({"ok":true,"message":"0.1.6"})")});
            rig.pipe.connection->serverPid = c.pid;
            rig.pipe.connection->serverImage = c.image;
            const bool ok = subscribe ? Program::Subscribe(rig.context) == 0
                                      : Program::Send(CommandRequest{"version", std::nullopt}, rig.context).has_value();
            EXPECT_EQ(ok, c.err.empty());
            EXPECT_EQ(rig.console.err, c.err);
            // Nothing is written exactly when the holder is refused.
            EXPECT_EQ(rig.pipe.connection->written.empty(), !c.err.empty()) << "nothing sent to another program";
            EXPECT_TRUE(c.err.empty() || rig.pipe.connection->foregroundPassed.empty())
                << "no right passed to another program";
            EXPECT_TRUE(rig.pipe.connection->released);
        }
    }
}

TEST(PipeSend, AReplyThatIsNotAReplyIsAFailureWithASorvanLine) {
    // JSON that is not an object, and text that is not JSON, both end in one sorvan line on stderr
    // instead of a reply.
    for (const std::string line : {"null", "[1]", "not json"}) {
        SCOPED_TRACE(line);
        ClientRig rig;
        rig.DaemonAnswers({LineRead(line)});
        EXPECT_FALSE(Program::Send(CommandRequest{"state", std::nullopt}, rig.context).has_value());
        EXPECT_TRUE(rig.console.err.starts_with("sorvan: ")) << rig.console.err;
        EXPECT_TRUE(rig.console.err.ends_with("\r\n"));
    }
}

// --- Subscribe --------------------------------------------------------------

TEST(PipeSubscribe, PassesEveryLineThroughUnchangedAndDropsTheAcknowledgement) {
    // Whatever the acknowledgement says, but for a refusal (below).
    for (const std::string ack : {R"({"ok":true,"message":"whatever it says"})", "not a reply at all"}) {
        SCOPED_TRACE(ack);
        ClientRig rig;
        const std::string n1 = R"({"event":"ready","state":{"version":"0.1.6"}})";
        const std::string odd = "  not json at all — kept as is ";
        // The acknowledgement is the first line and is dropped; the empty last line is still
        // passed on, as a bare CRLF.
        rig.DaemonAnswers({LineRead(ack), LineRead(n1), LineRead(odd), LineRead("")});
        EXPECT_EQ(Program::Subscribe(rig.context), 0);
        ASSERT_EQ(rig.pipe.connection->written.size(), 1u);
        EXPECT_EQ(rig.pipe.connection->written[0], R"({"cmd":"subscribe"})");
        // Each line is its own write with CRLF appended and is otherwise unchanged, non-JSON text
        // included.
        EXPECT_EQ(rig.console.outWrites, (std::vector<std::string>{n1 + "\r\n", odd + "\r\n", "\r\n"}));
        EXPECT_EQ(rig.console.err, "");
        EXPECT_TRUE(rig.pipe.connection->released);
        // The acknowledgement within the reply's limit, the stream without one.
        EXPECT_EQ(rig.pipe.connection->readLimits.front(), ReplyLimit);
        EXPECT_EQ(rig.pipe.connection->readLimits.back(), NoLimit);
    }
}

TEST(PipeSubscribe, ARefusalIsSaidAndNothingIsStreamed) {
    ClientRig rig;
    // A reply with ok false ends the subscription with exit 1, so the n1 scripted after it is
    // never printed.
    rig.DaemonAnswers({LineRead(R"({"ok":false,"error":"too many subscribers"})"), LineRead("n1")});
    EXPECT_EQ(Program::Subscribe(rig.context), 1);
    EXPECT_EQ(rig.console.err, "sorvan: too many subscribers\r\n");
    EXPECT_EQ(rig.console.out, "");
}

TEST(PipeSubscribe, ALineTheStreamCutShortIsNeverPrinted) {
    // The whole lines before it are; the piece is dropped, said, and the
    // exit code tells that the stream broke.
    ClientRig rig;
    // ack is not valid JSON but still serves as the acknowledgement, as in the first Subscribe
    // test.
    rig.DaemonAnswers({LineRead("ack"), LineRead("{\"event\":\"a\"}"), UnfinishedRead("{\"event\":\"ret")});
    EXPECT_EQ(Program::Subscribe(rig.context), 1);
    EXPECT_EQ(rig.console.out, "{\"event\":\"a\"}\r\n");
    EXPECT_EQ(rig.console.err, "sorvan: the stream ended in mid-line — its unfinished line was dropped\r\n");
}

TEST(PipeSubscribe, EndsWhenStandardOutputIsGone) {
    // "sorvan subscribe | head -1": once nobody reads the output, the stream
    // ends and the connection is released instead of holding a pipe instance.
    ClientRig rig;
    rig.DaemonAnswers({LineRead("ack"), LineRead("n1"), LineRead("n2"), LineRead("n3")});
    // Worked: capacity 1 lets the n1 write through; writing n2 fails, the loop stops with n3 still
    // queued, and that counts as exit 0, not a failure.
    rig.console.outCapacity = 1;
    EXPECT_EQ(Program::Subscribe(rig.context), 0);
    EXPECT_EQ(rig.console.out, "n1\r\n");
    EXPECT_EQ(rig.pipe.connection->reads.size(), 1u);  // n3 was never read
    EXPECT_TRUE(rig.pipe.connection->released);
}

TEST(PipeSubscribe, Outcomes) {
    struct Case {
        const char* name;
        std::deque<OpenStatus> opens;
        bool exists;
        std::optional<std::string> writeFailure;
        std::vector<ClientReadResult> reads;
        int exitCode;
        std::string expectedErr;
    };
    // Unlike Send, a busy pipe gives CannotReach here. A failure before the acknowledgement is
    // exit 1 with connection lost; a break or close after it ends the stream quietly with exit 0.
    const std::vector<Case> cases = {
        {"no pipe", {OpenStatus::NotFound}, false, {}, {}, 1, CannotReach},
        {"busy: no busy text here", {OpenStatus::Busy}, true, {}, {}, 1, CannotReach},
        {"other open failure", {OpenStatus::Failed}, true, {}, {}, 1, CannotReach},
        {"closed before the acknowledgement", {OpenStatus::Opened}, true, {}, {}, 1, Closed},
        // No subscription came about: a failure, said as one.
        {"write fails", {OpenStatus::Opened}, true, "broken", {}, 1, Lost},
        {"acknowledgement read fails", {OpenStatus::Opened}, true, {}, {FailedRead("broken")}, 1, Lost},
        {"stream breaks: quiet", {OpenStatus::Opened}, true, {}, {LineRead("ack"), FailedRead("broken")}, 0, ""},
        {"daemon closes after the acknowledgement", {OpenStatus::Opened}, true, {}, {LineRead("ack")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRig rig;
        rig.pipe.opens = c.opens;
        rig.pipe.exists = c.exists;
        rig.pipe.connection->writeFailure = c.writeFailure;
        rig.pipe.connection->reads.assign(c.reads.begin(), c.reads.end());
        EXPECT_EQ(Program::Subscribe(rig.context), c.exitCode);
        EXPECT_EQ(rig.console.err, c.expectedErr);
        EXPECT_EQ(rig.console.out, "");
    }
}

}  // namespace
}  // namespace Sorvan::Cli
