#include "Sorvan/Win32/Adapters/DaemonLogFile.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "Sorvan/Runtime/DaemonSystem.h"
#include "Sorvan/Win32/Adapters/FileOps.h"
#include "Sorvan/Win32/Adapters/Win32Util.h"

namespace Sorvan::Win32 {
namespace {

using Runtime::OpenAttempt;

bool ReopenOnNul(FILE* stream) {
#if defined(_MSC_VER)
    FILE* reopened = nullptr;
    return freopen_s(&reopened, "NUL", "w", stream) == 0;
#else
    return std::freopen("NUL", "w", stream) != nullptr;
#endif
}

// Points one C runtime stream at `target` (a handle the caller keeps; the
// stream gets a duplicate of its own). A missing target means NUL.
void PointStreamAt(FILE* stream, HANDLE target) {
    std::fflush(stream);
    HANDLE dup = nullptr;
    if (target == nullptr || target == INVALID_HANDLE_VALUE) {
        dup = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (dup == INVALID_HANDLE_VALUE) return;
    } else if (!DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
        return;
    }
    // Text mode: the C runtime ends its lines with CR LF like the rest of the log.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(dup), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(dup);
        return;
    }
    // A process started without standard handles has streams with no
    // descriptor; give them one first so that there is one to replace.
    if (_fileno(stream) < 0) ReopenOnNul(stream);
    if (_fileno(stream) >= 0) _dup2(fd, _fileno(stream));
    _close(fd);
}

// A copy of a standard handle that survives the C runtime closing the
// original when its descriptor is replaced.
HANDLE KeepCopyOf(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return h;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return h;
    return copy;
}

}  // namespace

DaemonLogFile::~DaemonLogFile() { Close(); }

void DaemonLogFile::Open(const std::wstring& folder, const std::wstring& path) {
    if (IsOpen()) return;
    if (!folder.empty() && !FileOps::EnsureFolder(folder))
        throw std::runtime_error("cannot create the folder " + WideToUtf8(folder) + ": " +
                                 SystemErrorText(GetLastError()));

    HANDLE file = INVALID_HANDLE_VALUE;
    const OpenAttempt outcome = Runtime::OpenWithRetry(
        [&] {
            // Write access for us alone; others may read the log while we run.
            file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) return OpenAttempt{OpenAttempt::Status::Opened, {}};
            const DWORD error = GetLastError();
            const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
            return OpenAttempt{held ? OpenAttempt::Status::Held : OpenAttempt::Status::Failed, SystemErrorText(error)};
        },
        [](std::chrono::milliseconds pause) { ::Sleep(static_cast<DWORD>(pause.count())); });
    if (outcome.status != OpenAttempt::Status::Opened)
        throw std::runtime_error("cannot open the log file " + WideToUtf8(path) + ": " + outcome.error);

    file_ = file;
    savedOut_ = KeepCopyOf(STD_OUTPUT_HANDLE);
    savedErr_ = KeepCopyOf(STD_ERROR_HANDLE);
    PointStreamAt(stdout, file);
    PointStreamAt(stderr, file);
    // After the C runtime, which may set the standard handles itself.
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    SetStdHandle(STD_ERROR_HANDLE, file);
}

void DaemonLogFile::Close() {
    if (!IsOpen()) return;
    // The streams let go of their duplicates of the file.
    PointStreamAt(stdout, static_cast<HANDLE>(savedOut_));
    PointStreamAt(stderr, static_cast<HANDLE>(savedErr_));
    SetStdHandle(STD_OUTPUT_HANDLE, static_cast<HANDLE>(savedOut_));
    SetStdHandle(STD_ERROR_HANDLE, static_cast<HANDLE>(savedErr_));
    CloseHandle(static_cast<HANDLE>(file_));
    file_ = nullptr;
}

}  // namespace Sorvan::Win32
