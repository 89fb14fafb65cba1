// The real daemon's pipe with the subscribers a status bar and a hotkey
// program bring: subscribers that go on a quiet desktop give their instances
// back, seven subscribers leave room for every command, a line a reader has
// begun reaches it whole, and readers that read as fast as they can keep up
// with a burst.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DaemonBench.h"
#include "Sorvan.Protocol/ProtocolJson.h"

using namespace DaemonBench;
using Sorvan::Protocol::ProtocolJsonContext;

namespace {

constexpr std::chrono::milliseconds kRunTimeout{15000};
const std::string Subscribed = "{\"ok\":true,\"message\":\"subscribed\"}";
const std::string TooMany =
    "sorvan: too many subscribers \xE2\x80\x94 at most 7 at a time, so that commands always get through\r\n";

std::size_t Occurrences(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The lines of `text`, each of which must end with CR LF; a piece after the
// last line end shows as "<unfinished>...".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    if (at != text.size()) lines.push_back("<unfinished>" + text.substr(at));
    return lines;
}

// The state a notification line carries; none for a line that is not one
// whole JSON object. (The reply's reader takes its "state" and passes over
// its "event".)
std::optional<StateDto> StateOf(const std::string& line) {
    auto read = ProtocolJsonContext::ReadReply(line);
    if (!read.value || !read.value->State) return std::nullopt;
    return read.value->State;
}

// A subscriber that takes the stream in reads of its own size, as a script
// does, and can stop between two reads.
class RawSubscriber {
public:
    bool Subscribe() {
        pipe_ = CreateFileW(PipePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                            nullptr);
        if (pipe_ == INVALID_HANDLE_VALUE) return false;
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const std::string request = "{\"cmd\":\"subscribe\"}\r\n";
        OVERLAPPED ov{};
        ov.hEvent = event_;
        DWORD n = 0;
        if (!WriteFile(pipe_, request.data(), static_cast<DWORD>(request.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event_, 10000) != WAIT_OBJECT_0 || !GetOverlappedResult(pipe_, &ov, &n, TRUE))
            return false;
        return true;
    }
    ~RawSubscriber() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        if (event_ != nullptr) CloseHandle(event_);
        CloseHandle(abort_);
    }
    // Reads once, at most `size` bytes, within the time-out: false at the
    // end of the stream or the time-out.
    bool Read(std::size_t size, std::chrono::milliseconds timeout) {
        std::string chunk(size, '\0');
        OVERLAPPED ov{};
        ov.hEvent = event_;
        DWORD n = 0;
        if (!ReadFile(pipe_, chunk.data(), static_cast<DWORD>(size), nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
            ended_ = true;
            return false;
        }
        const HANDLE waits[2] = {event_, abort_};
        if (WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            CancelIoEx(pipe_, &ov);
        if (!GetOverlappedResult(pipe_, &ov, &n, TRUE)) {
            if (GetLastError() != ERROR_OPERATION_ABORTED) ended_ = true;
            return false;
        }
        std::lock_guard lock(m_);
        received_.append(chunk.data(), n);
        return true;
    }
    // Reads until `count` bytes have come in all, the end or the time-out.
    bool ReadUpTo(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Size() < count && std::chrono::steady_clock::now() < deadline)
            if (!Read(count - Size(), 1000ms) && ended_) return false;
        return Size() >= count;
    }
    // Reads on until the daemon ends the stream; false at the time-out.
    bool ReadToTheEnd(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ended_ && std::chrono::steady_clock::now() < deadline) Read(64 * 1024, 1000ms);
        return ended_;
    }
    // What came so far; another thread may be reading meanwhile.
    std::string Received() const {
        std::lock_guard lock(m_);
        return received_;
    }
    // Ends a read under way on another thread, and every later one at once.
    void Abort() { SetEvent(abort_); }
    bool Ended() const { return ended_; }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    HANDLE abort_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::size_t Size() const {
        std::lock_guard lock(m_);
        return received_.size();
    }
    mutable std::mutex m_;
    std::string received_;  // under m_
    std::atomic<bool> ended_{false};
};

class PipeService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CleanBench());
        ASSERT_TRUE(driver.Started()) << driver.LastAnswer();
    }
    ProcessResult Client(const std::vector<std::wstring>& args) {
        return RunProgram(BinPath(L"sorvan.exe"), args, kRunTimeout);
    }

    TestDriver driver;  // declared first: its windows outlive the daemon
    Daemon daemon;
};

TEST_F(PipeService, SubscribersThatWentOnAQuietDesktopLeaveThePipeToCommands) {
    // Eight status bars attach, read their first lines and exit, and nothing
    // changes on the desktop after that: no line is written to find them
    // gone. Seven were attached, the eighth was refused.
    ASSERT_TRUE(daemon.StartAndWait());
    std::vector<std::unique_ptr<PipeClient>> subscribers;
    for (int i = 0; i < 8; ++i) {
        subscribers.push_back(std::make_unique<PipeClient>());
        ASSERT_TRUE(subscribers.back()->ConnectWithin()) << i;
        ASSERT_TRUE(subscribers.back()->Write("{\"cmd\":\"subscribe\"}\r\n")) << i;
        const std::optional<std::string> first = subscribers.back()->ReadLine();
        ASSERT_TRUE(first) << i;
        if (i < 7) {
            EXPECT_EQ(*first, Subscribed) << i;
        } else {
            EXPECT_EQ(first->rfind("{\"ok\":false,\"error\":\"too many subscribers", 0), 0u) << *first;
        }
    }
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(subscribers[i]->ReadLineStartingWith("{\"event\":\"ready\"")) << i;
    subscribers.clear();

    const ProcessResult version = Client({L"version"});
    EXPECT_EQ(version.exitCode, 0u) << version.err;
    EXPECT_EQ(version.out, "0.1.6\r\n");
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(daemon.Output(), "1 subscriber(s) dropped") == 7; }))
        << daemon.Output();
    const ProcessResult stop = Client({L"stop", L"--no-hotkeys"});
    EXPECT_EQ(stop.out, "stopping\r\n") << stop.err;
    EXPECT_EQ(stop.exitCode, 0u);
    EXPECT_EQ(Occurrences(daemon.Output(), " ipc error: "), 0u) << daemon.Output();
}

TEST_F(PipeService, SevenSubscribingClientsLeaveRoomForCommandsAndAnEighthIsToldWhy) {
    ASSERT_TRUE(daemon.StartAndWait());
    std::vector<std::unique_ptr<BackgroundProcess>> bars;
    for (int i = 0; i < 7; ++i) {
        bars.push_back(std::make_unique<BackgroundProcess>());
        ASSERT_TRUE(bars.back()->Start(BinPath(L"sorvan.exe"), {L"subscribe"})) << i;
    }
    for (const auto& bar : bars)
        ASSERT_TRUE(bar->WaitForOutput([](const std::string& o) { return o.find("{\"event\":\"ready\"") != std::string::npos; },
                                       kDeadline))
            << bar->Describe();

    const ProcessResult eighth = Client({L"subscribe"});
    EXPECT_FALSE(eighth.timedOut) << "the eighth was let in";
    EXPECT_EQ(eighth.exitCode, 1u);
    EXPECT_EQ(eighth.err, TooMany);
    EXPECT_EQ(eighth.out, "");
    const ProcessResult version = Client({L"version"});
    EXPECT_EQ(version.out, "0.1.6\r\n") << version.err;

    const ProcessResult stop = Client({L"stop", L"--no-hotkeys"});
    EXPECT_EQ(stop.out, "stopping\r\n") << stop.err;
    EXPECT_EQ(stop.exitCode, 0u);
    ASSERT_TRUE(daemon.WaitForExit());
    // Each stream ended with the daemon, after whole lines only.
    for (const auto& bar : bars) {
        ASSERT_TRUE(bar->WaitForExit(kDeadline)) << bar->Describe();
        EXPECT_EQ(bar->ExitCode(), 0u) << bar->Describe();
        for (const std::string& line : Lines(bar->Output()))
            EXPECT_TRUE(line.rfind("{\"event\":", 0) == 0 && StateOf(line)) << line;
    }
}

// 40 windows: a notification is longer than one read of 4096 bytes.
class LongLines : public PipeService {
protected:
    void SetUp() override {
        PipeService::SetUp();
        ASSERT_TRUE(OpenAndTile(driver, daemon, "pipe-long-line", 40, windows));
    }
    std::vector<HWND> windows;
};

TEST_F(LongLines, ALineAReaderHasBegunReachesItWholeBeforeItsStreamEnds) {
    // The reader takes 4096 bytes of the "ready" line and pauses past the
    // daemon's write bound, or while the daemon stops; when it reads on it
    // gets the rest of that line, then the end, never a line cut short.
    for (const bool atStop : {false, true}) {
        SCOPED_TRACE(atStop ? "at stop" : "past the write bound");
        RawSubscriber reader;
        ASSERT_TRUE(reader.Subscribe());
        ASSERT_TRUE(reader.ReadUpTo(Subscribed.size() + 2 + 4096, kDeadline)) << reader.Received().size();
        ASSERT_EQ(reader.Received().rfind(Subscribed + "\r\n{\"event\":\"ready\"", 0), 0u) << reader.Received();
        if (atStop) {
            ASSERT_TRUE(daemon.RequestStop());
        }
        // The stimulus, a reader that pauses: past the 2000 ms bound, within the grace.
        Sleep(atStop ? 1000 : 2500);
        EXPECT_TRUE(reader.ReadToTheEnd(kDeadline));
        const std::vector<std::string> lines = Lines(reader.Received());
        ASSERT_EQ(lines.size(), 2u) << lines.back().substr(0, 200);
        ASSERT_EQ(lines[1].rfind("{\"event\":\"ready\"", 0), 0u) << "cut short: " << lines[1].substr(0, 100);
        const std::optional<StateDto> ready = StateOf(lines[1]);
        ASSERT_TRUE(ready) << lines[1].substr(0, 200);
        EXPECT_EQ(TiledOf(*ready).size(), windows.size());
        if (atStop) {
            EXPECT_TRUE(daemon.WaitForExit());
            EXPECT_EQ(daemon.ExitCode(), 0u);
        } else {
            EXPECT_TRUE(daemon.WaitForOutput("1 subscriber(s) dropped")) << "it lagged: let go once its line was whole";
            EXPECT_TRUE(Replied(Ask("version"), "0.1.6"));
        }
    }
}

TEST_F(PipeService, ReadersThatReadAsFastAsTheyCanKeepUpWithABurst) {
    // Three readers that take what the pipe has in each read and handle each
    // line, on a machine so loaded that each read costs them 10 ms; three
    // clients send 600 "reserve" and "retile" commands each. Every command
    // publishes a line; every reader gets every one, and none is dropped.
    ASSERT_TRUE(daemon.StartAndWait());
    constexpr int Readers = 3, Senders = 3, PerSender = 600;
    std::vector<std::unique_ptr<RawSubscriber>> readers;
    for (int i = 0; i < Readers; ++i) {
        readers.push_back(std::make_unique<RawSubscriber>());
        ASSERT_TRUE(readers.back()->Subscribe()) << i;
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> reading;
    for (auto& r : readers) {
        // A read waits as long as it takes, as a subscriber's does; the end
        // of the test ends the last one.
        reading.emplace_back([&done, &r] {
            while (!done.load() && !r->Ended()) {
                if (r->Read(64 * 1024, 120000ms)) Sleep(10);  // the stimulus: what each read costs
            }
        });
    }
    const auto endReading = [&] {
        done = true;
        for (auto& r : readers) r->Abort();
        for (auto& t : reading) t.join();
    };
    // Attached, all three, before the first command: each has its greeting.
    for (auto& r : readers) {
        if (!WaitUntil([&] { return r->Received().find("{\"event\":\"ready\"") != std::string::npos; })) {
            endReading();
            FAIL() << "not greeted: " << r->Received();
        }
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> sending;
    for (int s = 0; s < Senders; ++s) {
        sending.emplace_back([&failed] {
            for (int i = 0; i < PerSender; ++i) {
                const std::optional<CommandReply> r = i % 2 == 0 ? Ask("reserve", "0 0 0 0 0") : Ask("retile");
                if (!r || !r->Ok) ++failed;
            }
        });
    }
    for (auto& t : sending) t.join();
    EXPECT_EQ(failed.load(), 0);
    const auto burst = [](const RawSubscriber& r) {
        return Occurrences(r.Received(), "{\"event\":\"reserve\"") + Occurrences(r.Received(), "{\"event\":\"retile\"");
    };
    const bool all = WaitUntil([&] {
        for (const auto& r : readers)
            if (burst(*r) < static_cast<std::size_t>(Senders * PerSender) && !r->Ended()) return false;
        return true;
    }, 60000ms);
    endReading();
    EXPECT_TRUE(all);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(readers[i]->Ended()) << "dropped after " << burst(*readers[i]) << " lines";
        EXPECT_EQ(burst(*readers[i]), static_cast<std::size_t>(Senders * PerSender));
    }
    EXPECT_EQ(Occurrences(daemon.Output(), "subscriber(s) dropped"), 0u) << daemon.Output();
}

}  // namespace
