#include "Sorvan.Cli/Win32/WinPipe.h"

#include <windows.h>

#include "Sorvan.Cli/Win32/WinText.h"
#include "Sorvan.Protocol/LineReader.h"

namespace Sorvan::Cli::Win32 {
namespace {

class WinServerProcess final : public IServerProcess {
public:
    WinServerProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
    ~WinServerProcess() override { CloseHandle(process_); }
    WinServerProcess(const WinServerProcess&) = delete;
    WinServerProcess& operator=(const WinServerProcess&) = delete;

    std::uint32_t Id() const override { return id_; }
    bool WaitForExit(std::chrono::milliseconds limit) override {
        const auto ms = limit.count() < 0 ? 0 : limit.count();
        return WaitForSingleObject(process_, static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms)) == WAIT_OBJECT_0;
    }

private:
    HANDLE process_;
    DWORD id_;
};

class WinPipeConnection final : public IClientConnection {
public:
    explicit WinPipeConnection(HANDLE pipe) : pipe_(pipe) {}
    ~WinPipeConnection() override { CloseHandle(pipe_); }
    WinPipeConnection(const WinPipeConnection&) = delete;
    WinPipeConnection& operator=(const WinPipeConnection&) = delete;

    std::optional<std::string> WriteLine(std::string_view line) override {
        std::string data(line);
        data.append("\r\n");
        const char* p = data.data();
        std::size_t left = data.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(left > (1u << 20) ? (1u << 20) : left);
            if (!WriteFile(pipe_, p, chunk, &written, nullptr)) return ErrorText(GetLastError());
            p += written;
            left -= written;
        }
        return std::nullopt;
    }

    ClientReadResult ReadLine() override {
        while (true) {
            Protocol::LineReader::Result next = reader_.Next();
            if (next.status == Protocol::LineReader::Status::Line)
                return {ClientReadResult::Status::Line, std::move(next.line), {}};
            if (next.status == Protocol::LineReader::Status::End) return {ClientReadResult::Status::End, {}, {}};
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(pipe_, buffer, sizeof buffer, &got, nullptr)) {
                const DWORD error = GetLastError();
                // The server closed its end: the stream has ended.
                if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
                    reader_.EndOfStream();
                    continue;
                }
                return {ClientReadResult::Status::Failed, {}, ErrorText(error)};
            }
            if (got == 0) {
                reader_.EndOfStream();
                continue;
            }
            reader_.Append(std::string_view(buffer, got));
        }
    }

    std::unique_ptr<IServerProcess> ServerProcess() override {
        ULONG id = 0;
        if (!GetNamedPipeServerProcessId(pipe_, &id)) return nullptr;
        // Waiting is all the client does with it.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (process == nullptr) return nullptr;
        return std::make_unique<WinServerProcess>(process, id);
    }

private:
    HANDLE pipe_;
    Protocol::LineReader reader_;
};

}  // namespace

WinPipeEndpoint::WinPipeEndpoint(std::wstring name) : path_(L"\\\\.\\pipe\\" + name) {}

IPipeEndpoint::OpenAttempt WinPipeEndpoint::TryOpen() {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return {OpenStatus::Opened, std::make_unique<WinPipeConnection>(h)};
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND: return {OpenStatus::NotFound, nullptr};
        case ERROR_PIPE_BUSY: return {OpenStatus::Busy, nullptr};
        default: return {OpenStatus::Failed, nullptr};
    }
}

void WinPipeEndpoint::WaitForFreeInstance(std::chrono::milliseconds limit) {
    // 0 would mean the pipe's default time-out, not "no wait".
    const auto ms = limit.count() < 1 ? 1 : limit.count();
    WaitNamedPipeW(path_.c_str(), static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
}

bool WinPipeEndpoint::Exists() {
    // A file-attribute test does not see pipes everywhere; this does, without
    // taking an instance.
    if (WaitNamedPipeW(path_.c_str(), 1)) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace Sorvan::Cli::Win32
