// A bare client of a named pipe with overlapped I/O, so every read in a test
// has a deadline: it sends exact bytes and sees exactly what the server wrote.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Sorvan::PipeTest {

class RawPipeClient {
public:
    // Opens \\.\pipe\<name>, retrying a missing or busy pipe until the time-out.
    static std::optional<RawPipeClient> Open(const std::wstring& name, std::chrono::milliseconds timeout);

    RawPipeClient(RawPipeClient&& other) noexcept;
    RawPipeClient& operator=(RawPipeClient&&) = delete;
    ~RawPipeClient();

    bool Write(std::string_view bytes);

    enum class ReadStatus { Data, End, TimedOut, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::Failed;
        std::string data;
        DWORD error = 0;
    };
    // One read: whatever arrives first, at most `timeout` of waiting.
    ReadResult ReadSome(std::chrono::milliseconds timeout);
    // Reads until the collected bytes hold `count` CR LF line ends, the server
    // closes, or the time-out passes; returns everything read.
    std::string ReadLines(std::size_t count, std::chrono::milliseconds timeout);
    // Reads (and keeps) until the server closes its end; false at the time-out.
    bool ReadUntilClosed(std::chrono::milliseconds timeout, std::string* data = nullptr);

    void Close();

private:
    explicit RawPipeClient(HANDLE h);
    HANDLE pipe_;
    HANDLE event_;
};

// A subscriber that reads its stream all the time on a thread of its own, as a
// well-behaved client does, and keeps every line.
class ReadingSubscriber {
public:
    explicit ReadingSubscriber(RawPipeClient client);
    ~ReadingSubscriber();  // Close()
    std::string Received() const;
    bool Closed() const { return closed_.load(); }  // the server ended the stream
    void Close();

private:
    std::optional<RawPipeClient> client_;
    mutable std::mutex lock_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::thread reader_;
};

}  // namespace Sorvan::PipeTest
