/*
 * Windows side of IProcessSystem: the client's own path and folders, PATH, starting programs,
 * listing and ending processes by image name, and probing the daemon's single-instance semaphore.
 * A direct start runs the program hidden, with standard output and error sent to pipes whose read
 * ends the client holds. A shell start goes through ShellExecuteEx. Both hand back a
 * WinStartedProcess, which owns the process handle and any pipe ends and closes them when
 * destroyed. Terminate checks again that the id still names the listed image before ending it.
 */
#include "Sorvan.Cli/Win32/WinProcesses.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <iterator>
#include <vector>

#include "Sorvan.Cli/Win32/WinText.h"

namespace Sorvan::Cli::Win32 {
namespace {

// Resetting to null makes a second call a no-op, so the error paths can close the same handles in
// any order.
void CloseIf(HANDLE& h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

class WinStartedProcess final : public IStartedProcess {
public:
    WinStartedProcess(HANDLE process, DWORD id, HANDLE outRead = nullptr, HANDLE errRead = nullptr)
        : process_(process), id_(id), outRead_(outRead), errRead_(errRead) {}
    ~WinStartedProcess() override {
        CloseIf(process_);
        CloseIf(outRead_);
        CloseIf(errRead_);
    }
    WinStartedProcess(const WinStartedProcess&) = delete;
    WinStartedProcess& operator=(const WinStartedProcess&) = delete;

    ProcessId Id() const override { return id_; }

    std::optional<std::int32_t> ExitCode() override {
        // A zero-time wait makes this a poll: while the process still runs, there is no code yet.
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
        // Exit codes are shown as the signed 32-bit numbers programs return.
        return static_cast<std::int32_t>(code);
    }

private:
    HANDLE process_;
    DWORD id_;
    // The ends of the daemon's output pipes, held but never read.
    HANDLE outRead_;
    HANDLE errRead_;
};

// An output pipe whose writing end alone the child may inherit.
bool MakeOutputPipe(HANDLE& read, HANDLE& write) {
    // Both ends are created inheritable; the next line then keeps the read end in the client only.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &sa, 0)) return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// The system's code for a failed ShellExecuteEx: the thread's last error,
// else the legacy result it left in hInstApp.
DWORD ShellErrorCode(const SHELLEXECUTEINFOW& info) {
    // StartThroughShell clears the last error before the call, so a non-zero value here comes from
    // the failed call itself.
    const DWORD last = GetLastError();
    if (last != ERROR_SUCCESS) return last;
    // The legacy codes are mapped to system error codes that ErrorText can describe; anything else
    // becomes ERROR_GEN_FAILURE.
    switch (reinterpret_cast<INT_PTR>(info.hInstApp)) {
        case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
        case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
        case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
        case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
        case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
        case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
        default: return ERROR_GEN_FAILURE;
    }
}

std::wstring BaseName(const std::wstring& path) {
    // Either separator counts: "C:\x\hovix.exe" gives "hovix.exe".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // An ordinal comparison, with no locale rules applied.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

std::optional<std::string> WinProcessSystem::ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    // The buffer doubles from 260 to 33280; the next step, 66560, ends the loop with none. A
    // result equal to the buffer size means the path was cut off.
    while (buffer.size() <= 32768 * 2) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) return ToUtf8(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);  // cut off: try a larger buffer
    }
    return std::nullopt;
}

std::string WinProcessSystem::OwnFolder() {
    const std::optional<std::string> exe = ExecutablePath();
    if (!exe) return {};
    const std::size_t slash = exe->find_last_of("\\/");
    // The folder keeps its trailing separator: "C:\Apps\Sorvan\sorvan.exe" gives
    // "C:\Apps\Sorvan\".
    return slash == std::string::npos ? std::string() : exe->substr(0, slash + 1);
}

std::string WinProcessSystem::LocalAppData() {
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path != nullptr)
        result = ToUtf8(path);
    CoTaskMemFree(path);  // also after a failure; null is fine
    return result;
}

bool WinProcessSystem::FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(ToUtf16(path).c_str());
    // A directory of that name does not count as a file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::string> WinProcessSystem::PathVariable() {
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        // Cleared first, because a zero result with no error means PATH is set but empty.
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(L"PATH", buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();  // set, but empty
        }
        if (n < buffer.size()) return ToUtf8(std::wstring_view(buffer.data(), n));
        // For a PATH of 5000 characters, n is 5001, and the second pass returns all 5000.
        buffer.resize(n);  // n counts the terminating null then
    }
}

std::string WinProcessSystem::ErrorText(std::uint32_t code) { return Win32::ErrorText(code); }

DirectStart WinProcessSystem::StartHidden(const std::string& program, const std::vector<std::string>& args) {
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!MakeOutputPipe(outRead, outWrite) || !MakeOutputPipe(errRead, errWrite)) {
        // The error is read before any CloseHandle can change it.
        const DWORD error = GetLastError();
        CloseIf(outRead);
        CloseIf(outWrite);
        return {nullptr, ErrorText(error)};
    }

    // Only the two pipe ends are inherited: a handle of the client's own (its
    // standard output, say, read by a script) must not stay open in the daemon.
    HANDLE inherited[2] = {outWrite, errWrite};
    SIZE_T attributeBytes = 0;
    // This first call only sizes the list, reporting the bytes needed.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<unsigned char> attributeStore(attributeBytes);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStore.data());
    DWORD error = ERROR_SUCCESS;
    bool haveAttributes = false;
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes)) {
        error = GetLastError();
    } else {
        haveAttributes = true;
        // With this list, bInheritHandles = TRUE passes only the two write ends to the child.
        if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                       nullptr, nullptr))
            error = GetLastError();
    }

    PROCESS_INFORMATION pi{};
    bool started = false;
    if (error == ERROR_SUCCESS) {
        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = nullptr;
        si.StartupInfo.hStdOutput = outWrite;
        si.StartupInfo.hStdError = errWrite;
        si.lpAttributeList = attributes;
        // The program as the application name: CreateProcessW searches for nothing.
        const std::wstring application = ToUtf16(program);
        // line.data() is passed as writable text, since CreateProcessW may change the command-line
        // buffer.
        std::wstring line = ToUtf16(BuildCommandLine(program, args));
        started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo,
                                 &pi) != FALSE;
        if (!started) error = GetLastError();
    }
    if (haveAttributes) DeleteProcThreadAttributeList(attributes);
    // The client's copies of the write ends are closed, leaving the child as the only writer.
    CloseIf(outWrite);
    CloseIf(errWrite);
    if (!started) {
        CloseIf(outRead);
        CloseIf(errRead);
        return {nullptr, ErrorText(error)};
    }
    // Only the process handle is kept; the thread handle is not needed.
    CloseIf(pi.hThread);
    return {std::make_unique<WinStartedProcess>(pi.hProcess, pi.dwProcessId, outRead, errRead), {}};
}

ShellStart WinProcessSystem::StartThroughShell(const std::string& file, const std::string& parameters) {
    // The shell may hand the start to extensions that need COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wideFile = ToUtf16(file);
    const std::wstring wideParameters = ToUtf16(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialog: a missing program is reported on the console.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = nullptr;
    info.lpFile = wideFile.c_str();
    // Empty parameters are passed as null.
    info.lpParameters = wideParameters.empty() ? nullptr : wideParameters.c_str();
    info.nShow = SW_HIDE;
    SetLastError(ERROR_SUCCESS);
    ShellStart result;
    if (ShellExecuteExW(&info)) {
        result.ok = true;
        // The shell may succeed without a process handle, and the result then carries no process.
        if (info.hProcess != nullptr)
            result.process = std::make_unique<WinStartedProcess>(info.hProcess, GetProcessId(info.hProcess));
    } else {
        result.errorCode = ShellErrorCode(info);
        result.error = ErrorText(result.errorCode);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

std::vector<ProcessEntry> WinProcessSystem::ProcessesNamed(std::string_view name) {
    // "hovix" is looked for as "hovix.exe".
    const std::wstring wanted = ToUtf16(name) + L".exe";
    std::vector<ProcessEntry> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot gives an empty list, the same as no match.
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const std::wstring image = entry.szExeFile;
        if (!SameTextIgnoringCase(image, wanted)) continue;
        ProcessEntry p;
        p.id = entry.th32ProcessID;
        p.image = ToUtf8(image);
        DWORD session = 0;
        // When the session cannot be read, the entry is kept with no session.
        if (ProcessIdToSessionId(entry.th32ProcessID, &session)) p.session = session;
        found.push_back(std::move(p));
    }
    CloseHandle(snapshot);
    return found;
}

std::optional<std::uint32_t> WinProcessSystem::OwnSession() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
    return session;
}

std::optional<std::string> WinProcessSystem::Terminate(const ProcessEntry& process) {
    // The query right allows the image check below, and SYNCHRONIZE allows the zero-time wait
    // after a failed TerminateProcess.
    HANDLE h = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.id);
    if (h == nullptr) {
        const DWORD error = GetLastError();
        // No process of that id any more: it has ended since it was listed.
        if (error == ERROR_INVALID_PARAMETER) return std::nullopt;
        return ErrorText(error);
    }
    // The id may have been given to another program since the listing.
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    // A mismatch counts as the listed process being gone, so nothing is ended; if the image cannot
    // be read, termination goes ahead unchecked.
    if (QueryFullProcessImageNameW(h, 0, path, &size) &&
        !SameTextIgnoringCase(BaseName(std::wstring(path, size)), ToUtf16(process.image))) {
        CloseHandle(h);
        return std::nullopt;
    }
    std::optional<std::string> failure;
    if (!TerminateProcess(h, 1)) {
        const DWORD error = GetLastError();
        // A failure is reported only when the process is still running afterwards; one that ended
        // anyway counts as ended.
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) failure = ErrorText(error);
    }
    CloseHandle(h);
    return failure;
}

bool WinProcessSystem::DaemonGuardHeld() {
    // The daemon's semaphore (count 1, at most 1), opened, never created.
    HANDLE guard = OpenSemaphoreW(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE, L"Local\\sorvand-instance");
    if (guard == nullptr) return false;  // no daemon has it open
    // WAIT_OBJECT_0 means the count was 1 and the guard was free; WAIT_TIMEOUT means a daemon
    // holds it.
    const DWORD waited = WaitForSingleObject(guard, 0);
    if (waited == WAIT_OBJECT_0) ReleaseSemaphore(guard, 1, nullptr);  // it was free: given back at once
    CloseHandle(guard);
    // Any other wait result, such as WAIT_FAILED, gives false.
    return waited == WAIT_TIMEOUT;
}

}  // namespace Sorvan::Cli::Win32
