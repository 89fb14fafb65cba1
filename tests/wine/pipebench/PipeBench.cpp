// pipe-bench.exe: round trips over a named pipe, for scripts/bench.
//
//   pipe-bench.exe record PIPE FILE REQUEST...
//       Sends each request line once to \\.\pipe\PIPE and writes the pairs
//       (request line, reply line) to FILE, two lines each.
//   pipe-bench.exe echo PIPE FILE
//       A bare server of \\.\pipe\PIPE with the daemon's pipe settings: reads
//       one line per connection and answers the reply FILE pairs with it (an
//       unknown request gets an empty line), then closes. Writes "ready" once
//       it listens; ends at end of standard input.
//   pipe-bench.exe rtt ROUNDS PIPE... -- REQUEST...
//       ROUNDS times, each request on each pipe in turn: open, write the line,
//       read the reply line, close, the way the client does. Prints one line
//       per pipe and request: "rtt PIPE REQUEST n=.. median_us=.. p10_us=..
//       p90_us=.. bytes=..". Interleaving the pipes keeps a noisy machine from
//       favouring one of them.
//   pipe-bench.exe end ROUNDS PIPE REQUEST
//       ROUNDS times: open, write the line, read the reply line, then keep the
//       end open and read on until the server ends the stream. Prints "end
//       n=.. median_us=.. p90_us=.. max_us=..": the time from the reply to the
//       end. Against a server that waits for its client to close first (the
//       bare echo) it never ends.
//   pipe-bench.exe timed PIPE
//       One request line from standard input at a time, until its end: open,
//       write, read the reply, close, as "rtt" does; then prints "timed US
//       REPLY" (the round trip in microseconds and the reply line), or
//       "timed fail" when the exchange broke. The caller can change the scene
//       between two requests (scripts/bench freezes the windows' program).
//   pipe-bench.exe load ROUNDS SECONDS PIPE REQUEST...
//       Round trips as "rtt" does, the requests in turn, until ROUNDS of them
//       or SECONDS have passed (0: no limit of that kind). Prints "load n=..
//       ok=.." (replies whose "ok" is true) once it has ended.
//   pipe-bench.exe latency SECONDS PIPE REQUEST
//       Round trips of the one request, back to back, for SECONDS. Prints
//       "latency n=.. median_us=.. p90_us=.. max_us=..": a request that comes
//       while the server's loop is busy waits until it is done.
//   pipe-bench.exe subscribe PIPE PAUSE_MS
//       Subscribes, prints "subscribed" once the acknowledgement is read, then
//       "line EVENT" for each notification line as it is taken, pausing
//       PAUSE_MS after each (a reader that keeps up only so fast), and "end"
//       when the stream ends.
//   pipe-bench.exe reader PIPE PAUSE_MS
//       As "subscribe", but it reads what the pipe has, up to 64 KiB, and
//       pauses PAUSE_MS after each read instead of each line: a reader that
//       reads as fast as it can on a machine where each read costs that long.
//   pipe-bench.exe silent PIPE COUNT REQUEST
//       COUNT clients that each send the request line and never read: prints
//       "ready" once all have written, then holds them until standard input
//       ends.
//   pipe-bench.exe attach PIPE COUNT
//       COUNT subscribers that each read their first line; those it
//       acknowledged then read all the daemon sends them until it has been
//       quiet for a second, so that no write to them is under way. Prints
//       "attached A refused R", then they all go at once (the program ends).
//   pipe-bench.exe partial PIPE BYTES PAUSE_MS
//       Subscribes, reads the acknowledgement, then takes BYTES bytes of the
//       stream, pauses PAUSE_MS and reads on until the stream ends. Prints
//       "partial bytes=.. lines=.. piece=..": the lines it got whole after
//       the acknowledgement and the bytes of a line it got only part of.
//   pipe-bench.exe hold PIPE silent|close
//       Another program's server of PIPE: it takes every client and keeps
//       it without a word (silent) or closes it at once (close). Prints
//       "holding" once it listens; ends at end of standard input.
//   pipe-bench.exe cut PIPE
//       A daemon whose stream breaks in mid-line: for one client it answers
//       "subscribe", sends one notification and the start of a second, and
//       disconnects. Prints "ready" once it listens. (The client talks only
//       to a program named sorvand.exe: run it as a copy by that name.)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Narrow(const wchar_t* s) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring PipePath(const wchar_t* name) { return std::wstring(L"\\\\.\\pipe\\") + name; }

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// ---- the client side ----

HANDLE OpenClient(const std::wstring& path) {
    for (int tries = 0; tries < 2000; ++tries) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(path.c_str(), 100);
        else Sleep(1);
    }
    return INVALID_HANDLE_VALUE;
}

// One exchange; false when it failed. The reply is without its line end.
bool RoundTrip(const std::wstring& path, const std::string& request, std::string& reply) {
    HANDLE h = OpenClient(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string line = request + "\r\n";
    DWORD n = 0;
    bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, nullptr) && n == line.size();
    std::string got;
    while (ok && got.find('\n') == std::string::npos) {
        char buffer[8192];
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr) || n == 0) ok = false;
        else got.append(buffer, n);
    }
    CloseHandle(h);
    if (!ok) return false;
    got.resize(got.find('\n'));
    if (!got.empty() && got.back() == '\r') got.pop_back();
    reply = got;
    return true;
}

int Record(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    std::ofstream out(argv[3], std::ios::binary);
    for (int i = 4; i < argc; ++i) {
        const std::string request = Narrow(argv[i]);
        std::string reply;
        if (!RoundTrip(PipePath(argv[2]), request, reply)) {
            std::fprintf(stderr, "pipe-bench: no reply to %s\n", request.c_str());
            return 1;
        }
        out << request << '\n' << reply << '\n';
    }
    return out ? 0 : 1;
}

int Rtt(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    const int rounds = _wtoi(argv[2]);
    std::vector<std::wstring> pipes;
    std::vector<std::string> requests;
    int i = 3;
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) pipes.push_back(argv[i]);
    for (++i; i < argc; ++i) requests.push_back(Narrow(argv[i]));
    if (rounds < 1 || pipes.empty() || requests.empty()) return 2;

    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::map<std::pair<std::size_t, std::size_t>, std::vector<double>> micros;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> bytes;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t r = 0; r < requests.size(); ++r) {
            for (std::size_t p = 0; p < pipes.size(); ++p) {
                std::string reply;
                LARGE_INTEGER t0, t1;
                QueryPerformanceCounter(&t0);
                const bool ok = RoundTrip(PipePath(pipes[p].c_str()), requests[r], reply);
                QueryPerformanceCounter(&t1);
                if (!ok) {
                    std::fprintf(stderr, "pipe-bench: round trip failed on %s\n", Narrow(pipes[p].c_str()).c_str());
                    return 1;
                }
                micros[{p, r}].push_back(static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 /
                                         static_cast<double>(freq.QuadPart));
                bytes[{p, r}] = reply.size() + 2;
            }
        }
    }
    for (auto& [key, v] : micros) {
        std::sort(v.begin(), v.end());
        const auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))]; };
        char line[512];
        std::snprintf(line, sizeof line, "rtt %s %s n=%zu median_us=%.0f p10_us=%.0f p90_us=%.0f bytes=%zu",
                      Narrow(pipes[key.first].c_str()).c_str(), requests[key.second].c_str(), v.size(), at(0.5),
                      at(0.1), at(0.9), bytes[key]);
        Say(line);
    }
    return 0;
}

// How soon a client that has its reply, and keeps its end open, sees the
// end of the stream: the time from the reply's line end to the end.
int End(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    const int rounds = _wtoi(argv[2]);
    const std::wstring path = PipePath(argv[3]);
    const std::string line = Narrow(argv[4]) + "\r\n";
    if (rounds < 1) return 2;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<double> micros;
    for (int round = 0; round < rounds; ++round) {
        HANDLE h = OpenClient(path);
        if (h == INVALID_HANDLE_VALUE) return 1;
        DWORD n = 0;
        bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, nullptr) && n == line.size();
        std::string got;
        char buffer[8192];
        while (ok && got.find('\n') == std::string::npos) {
            if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr) || n == 0) ok = false;
            else got.append(buffer, n);
        }
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        while (ok && ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n != 0) {
        }
        QueryPerformanceCounter(&t1);
        CloseHandle(h);
        if (!ok) {
            std::fprintf(stderr, "pipe-bench: no reply on %s\n", Narrow(argv[3]).c_str());
            return 1;
        }
        micros.push_back(static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 / static_cast<double>(freq.QuadPart));
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    char out[256];
    std::snprintf(out, sizeof out, "end n=%zu median_us=%.0f p90_us=%.0f max_us=%.0f", micros.size(), at(0.5), at(0.9),
                  micros.back());
    Say(out);
    return 0;
}

int Timed(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::wstring path = PipePath(argv[2]);
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string request = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!request.empty() && request.back() == '\r') request.pop_back();
            std::string reply;
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            const bool ok = RoundTrip(path, request, reply);
            QueryPerformanceCounter(&t1);
            const double us =
                static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 / static_cast<double>(freq.QuadPart);
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "timed %.0f ", us);
            std::string line = ok ? stamp : "timed fail";  // appended, clear of a false -Wrestrict
            if (ok) line += reply;
            Say(line);
        }
    }
    return 0;
}

int Load(int argc, wchar_t** argv) {
    if (argc < 6) return 2;
    const long rounds = _wtol(argv[2]);
    const long seconds = _wtol(argv[3]);
    const std::wstring path = PipePath(argv[4]);
    std::vector<std::string> requests;
    for (int i = 5; i < argc; ++i) requests.push_back(Narrow(argv[i]));
    if (rounds < 0 || seconds < 0) return 2;
    const ULONGLONG until = seconds > 0 ? GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000 : 0;
    long done = 0, ok = 0;
    for (std::size_t next = 0; (rounds == 0 || done < rounds) && (until == 0 || GetTickCount64() < until);
         ++done, next = (next + 1) % requests.size()) {
        std::string reply;
        if (!RoundTrip(path, requests[next], reply)) {
            std::fprintf(stderr, "pipe-bench: round trip failed after %ld\n", done);
            return 1;
        }
        if (reply.rfind("{\"ok\":true", 0) == 0) ++ok;
    }
    Say("load n=" + std::to_string(done) + " ok=" + std::to_string(ok));
    return 0;
}

int Latency(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const long seconds = _wtol(argv[2]);
    const std::wstring path = PipePath(argv[3]);
    const std::string request = Narrow(argv[4]);
    if (seconds <= 0) return 2;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<double> micros;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < until) {
        std::string reply;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        if (!RoundTrip(path, request, reply)) {
            std::fprintf(stderr, "pipe-bench: round trip failed after %zu\n", micros.size());
            return 1;
        }
        QueryPerformanceCounter(&t1);
        micros.push_back(static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 / static_cast<double>(freq.QuadPart));
    }
    if (micros.empty()) return 1;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    char line[256];
    std::snprintf(line, sizeof line, "latency n=%zu median_us=%.0f p90_us=%.0f max_us=%.0f", micros.size(), at(0.5),
                  at(0.9), micros.back());
    Say(line);
    return 0;
}

// The "event" member of a notification line.
std::string EventOf(const std::string& line) {
    const std::string key = "\"event\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return "?";
    const std::size_t end = line.find('"', at + key.size());
    return line.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

int Subscribe(int argc, wchar_t** argv, bool pausePerRead) {
    if (argc != 4) return 2;
    const DWORD pause = static_cast<DWORD>(_wtol(argv[3]));
    HANDLE h = OpenClient(PipePath(argv[2]));
    if (h == INVALID_HANDLE_VALUE) return 1;
    const std::string request = "{\"cmd\":\"subscribe\"}\r\n";
    DWORD n = 0;
    if (!WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) return 1;
    std::string pending;
    bool acknowledged = false;
    std::vector<char> buffer(pausePerRead ? 64 * 1024 : 4096);
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n != 0) {
        pending.append(buffer.data(), n);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!acknowledged) {
                acknowledged = true;
                Say("subscribed");
                continue;
            }
            Say("line " + EventOf(line));
            if (pause > 0 && !pausePerRead) Sleep(pause);
        }
        if (pause > 0 && pausePerRead) Sleep(pause);
    }
    Say("end");
    CloseHandle(h);
    return 0;
}

int Silent(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const int count = _wtoi(argv[3]);
    const std::string line = Narrow(argv[4]) + "\r\n";
    std::vector<HANDLE> clients;
    for (int i = 0; i < count; ++i) {
        HANDLE h = OpenClient(PipePath(argv[2]));
        DWORD n = 0;
        if (h == INVALID_HANDLE_VALUE || !WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, nullptr)) {
            std::fprintf(stderr, "pipe-bench: client %d could not send\n", i);
            return 1;
        }
        clients.push_back(h);
    }
    Say("ready");
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    for (HANDLE h : clients) CloseHandle(h);
    return 0;
}

// The first line of a fresh subscription and, when it was acknowledged,
// the first notification.
int Attach(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const int count = _wtoi(argv[3]);
    std::vector<HANDLE> clients;
    int attached = 0, refused = 0;
    const std::string request = "{\"cmd\":\"subscribe\"}\r\n";
    for (int i = 0; i < count; ++i) {
        HANDLE h = OpenClient(PipePath(argv[2]));
        DWORD n = 0;
        if (h == INVALID_HANDLE_VALUE || !WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) {
            std::fprintf(stderr, "pipe-bench: subscriber %d could not subscribe\n", i);
            return 1;
        }
        clients.push_back(h);
        std::string got;
        char c = 0;
        // Byte by byte: nothing beyond the lines it reads is taken.
        const auto line = [&] {
            got.clear();
            while (ReadFile(h, &c, 1, &n, nullptr) && n == 1 && c != '\n') got += c;
            return !got.empty();
        };
        if (!line()) return 1;
        if (got.rfind("{\"ok\":true", 0) != 0) {
            ++refused;
            continue;
        }
        ++attached;
    }
    // Each has what was written to it, the greeting of the next tick among it.
    std::vector<char> buffer(64 * 1024);
    for (ULONGLONG quietSince = GetTickCount64(); GetTickCount64() - quietSince < 1000; Sleep(10)) {
        for (HANDLE h : clients) {
            DWORD available = 0, n = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available == 0) continue;
            if (ReadFile(h, buffer.data(), static_cast<DWORD>(std::min<std::size_t>(available, buffer.size())), &n,
                         nullptr) && n > 0)
                quietSince = GetTickCount64();
        }
    }
    Say("attached " + std::to_string(attached) + " refused " + std::to_string(refused));
    for (HANDLE h : clients) CloseHandle(h);
    return 0;
}

int Partial(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const std::size_t bytes = static_cast<std::size_t>(_wtol(argv[3]));
    const DWORD pause = static_cast<DWORD>(_wtol(argv[4]));
    HANDLE h = OpenClient(PipePath(argv[2]));
    if (h == INVALID_HANDLE_VALUE) return 1;
    const std::string request = "{\"cmd\":\"subscribe\"}\r\n";
    DWORD n = 0;
    if (!WriteFile(h, request.data(), static_cast<DWORD>(request.size()), &n, nullptr)) return 1;
    std::string got;
    char c = 0;
    while (ReadFile(h, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
    }
    std::vector<char> buffer(64 * 1024);
    while (got.size() < bytes) {
        const DWORD want = static_cast<DWORD>(std::min(buffer.size(), bytes - got.size()));
        if (!ReadFile(h, buffer.data(), want, &n, nullptr) || n == 0) break;
        got.append(buffer.data(), n);
    }
    Sleep(pause);
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n != 0) got.append(buffer.data(), n);
    CloseHandle(h);
    std::size_t lines = 0;
    for (std::size_t at = got.find("\r\n"); at != std::string::npos; at = got.find("\r\n", at + 2)) ++lines;
    const std::size_t end = got.rfind("\r\n");
    const std::size_t piece = end == std::string::npos ? got.size() : got.size() - end - 2;
    Say("partial bytes=" + std::to_string(got.size()) + " lines=" + std::to_string(lines) +
        " piece=" + std::to_string(piece));
    return 0;
}

int Hold(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const bool silent = std::wstring(argv[3]) == L"silent";
    const std::wstring path = PipePath(argv[2]);
    HANDLE first = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    if (first == INVALID_HANDLE_VALUE) return 1;
    std::thread([path, silent, first] {
        for (HANDLE pipe = first; pipe != INVALID_HANDLE_VALUE;
             pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr)) {
            if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
            if (silent) continue;  // kept, without a word, for the life of the program
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
        }
    }).detach();
    Say("holding");
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    return 0;
}

int Cut(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    HANDLE pipe = CreateNamedPipeW(PipePath(argv[2]).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    Say("ready");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
    char c = 0;
    DWORD n = 0;
    while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') {
    }
    const std::string sent =
        "{\"ok\":true,\"message\":\"subscribed\"}\r\n{\"event\":\"ready\",\"state\":{}}\r\n{\"event\":\"retile\",\"sta";
    // Taken by the client before the write completes: then the disconnect.
    WriteFile(pipe, sent.data(), static_cast<DWORD>(sent.size()), &n, nullptr);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return 0;
}

// ---- the bare server ----

struct Instance {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED ov{};
};

// A new instance with a connect under way (or already connected).
bool Listen(const std::wstring& path, Instance& in) {
    in.pipe = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 8, 0, 0,
                               0, nullptr);
    if (in.pipe == INVALID_HANDLE_VALUE) return false;
    in.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    in.ov = OVERLAPPED{};
    in.ov.hEvent = in.event;
    if (ConnectNamedPipe(in.pipe, &in.ov)) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) SetEvent(in.event);
    return e == ERROR_IO_PENDING || e == ERROR_PIPE_CONNECTED;
}

// Overlapped I/O awaited at once: the same calls the daemon makes.
bool Io(Instance& in, bool write, char* data, DWORD size, DWORD& done) {
    OVERLAPPED ov{};
    ov.hEvent = in.event;
    ResetEvent(in.event);
    const BOOL started = write ? WriteFile(in.pipe, data, size, nullptr, &ov) : ReadFile(in.pipe, data, size, nullptr, &ov);
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    WaitForSingleObject(in.event, INFINITE);
    return GetOverlappedResult(in.pipe, &ov, &done, FALSE) != FALSE;
}

void Serve(Instance& in, const std::map<std::string, std::string>& replies) {
    std::string got;
    char buffer[8192];
    DWORD n = 0;
    while (got.find('\n') == std::string::npos) {
        if (!Io(in, false, buffer, sizeof buffer, n) || n == 0) return;
        got.append(buffer, n);
    }
    got.resize(got.find('\n'));
    if (!got.empty() && got.back() == '\r') got.pop_back();
    const auto it = replies.find(got);
    std::string reply = (it == replies.end() ? std::string() : it->second) + "\r\n";
    if (!Io(in, true, reply.data(), static_cast<DWORD>(reply.size()), n)) return;
    // Until the client has closed its end: disconnecting first would drop an
    // unread reply.
    while (Io(in, false, buffer, sizeof buffer, n) && n != 0) {
    }
}

void Close(Instance& in) {
    DisconnectNamedPipe(in.pipe);
    CloseHandle(in.pipe);
    CloseHandle(in.event);
    in = Instance{};
}

int Echo(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    std::map<std::string, std::string> replies;
    std::ifstream file(argv[3], std::ios::binary);
    for (std::string request, reply; std::getline(file, request) && std::getline(file, reply);) replies[request] = reply;
    const std::wstring path = PipePath(argv[2]);
    Instance current;
    if (!Listen(path, current)) {
        std::fprintf(stderr, "pipe-bench: cannot serve %s\n", Narrow(path.c_str()).c_str());
        return 1;
    }
    std::thread([path, replies, current]() mutable {
        while (true) {
            WaitForSingleObject(current.event, INFINITE);
            Instance next;
            // The next instance listens while this one is served, as the daemon's does.
            if (!Listen(path, next)) return;
            Serve(current, replies);
            Close(current);
            current = next;
        }
    }).detach();
    Say("ready");
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"record") return Record(argc, argv);
    if (mode == L"rtt") return Rtt(argc, argv);
    if (mode == L"echo") return Echo(argc, argv);
    if (mode == L"end") return End(argc, argv);
    if (mode == L"timed") return Timed(argc, argv);
    if (mode == L"load") return Load(argc, argv);
    if (mode == L"latency") return Latency(argc, argv);
    if (mode == L"subscribe") return Subscribe(argc, argv, false);
    if (mode == L"reader") return Subscribe(argc, argv, true);
    if (mode == L"silent") return Silent(argc, argv);
    if (mode == L"attach") return Attach(argc, argv);
    if (mode == L"partial") return Partial(argc, argv);
    if (mode == L"hold") return Hold(argc, argv);
    if (mode == L"cut") return Cut(argc, argv);
    std::fputs("usage: pipe-bench.exe record PIPE FILE REQUEST... | echo PIPE FILE | rtt ROUNDS PIPE... -- "
               "REQUEST... | end ROUNDS PIPE REQUEST | timed PIPE | load ROUNDS SECONDS PIPE REQUEST... | "
               "latency SECONDS PIPE REQUEST | "
               "subscribe PIPE PAUSE_MS | reader PIPE PAUSE_MS | silent PIPE COUNT REQUEST | attach PIPE COUNT | partial PIPE BYTES PAUSE_MS | "
               "hold PIPE silent|close | cut PIPE\n",
               stderr);
    return 2;
}
