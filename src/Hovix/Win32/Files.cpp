/*
 * Resolves known folders, builds and splits wide paths, creates chains of folders and reads whole
 * files. Each Win32 failure is turned into text through SystemMessage. ConfigFilesOnDisk takes
 * UTF-8 paths from the configuration code and converts them to UTF-16 at each call. DefaultPath
 * builds on ProfileFolder and JoinPath.
 */
#include "Hovix/Win32/Files.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "Hovix/Text.h"

namespace Hovix::Win32 {
namespace {

std::wstring Known(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) result = path;
    CoTaskMemFree(path);  // also after a failure; null is fine
    return result;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::string SystemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
    // buffer, hence the cast of its address; LocalFree then releases it.
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // Line ends become blanks and trailing blanks are cut, so "text.\r\n" ends as "text." and fits
    // on one output line.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    while (!text.empty() && text.back() == L' ') text.pop_back();
    // A lookup that yields nothing still gives text: "error " followed by the decimal code.
    if (text.empty()) return "error " + std::to_string(code);
    return Utf16ToUtf8(text);
}

std::wstring ProfileFolder() { return Known(FOLDERID_Profile); }
std::wstring LocalAppDataFolder() { return Known(FOLDERID_LocalAppData); }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    // A folder that already ends in a separator gets no second one: "C:\" with "a" gives "C:\a",
    // while "C:\x" with "a" gives "C:\x\a".
    if (IsSeparator(folder.back())) return folder + name;
    return folder + L'\\' + name;
}

std::wstring FolderOf(const std::wstring& path) {
    // Both kinds of separator count: "C:\x\a.json" gives "C:\x", and "C:\" gives "C:".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool EnsureFolder(const std::wstring& folder) {
    if (folder.empty()) return true;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        SetLastError(ERROR_ALREADY_EXISTS);  // a file is in the way
        return false;
    }
    // Parents are made first by recursion. For "C:\x\y" with neither folder present, the recursion
    // stops at the drive "C:", creates "C:\x", then creates "C:\x\y".
    std::wstring parent = FolderOf(folder);
    // Stop at a drive ("C:") or the root of a share.
    if (!parent.empty() && !(parent.size() == 2 && parent[1] == L':') && parent != folder && !EnsureFolder(parent))
        return false;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    // ERROR_ALREADY_EXISTS means the name appeared since the first check; it counts as success
    // only if it is a folder.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD now = GetFileAttributesW(folder.c_str());  // made meanwhile by someone else?
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ConfigFilesOnDisk::DefaultPath() {
    // An empty profile folder leaves the relative path .config\hovix\hovix.json, because JoinPath
    // then returns the name alone.
    return Utf16ToUtf8(JoinPath(JoinPath(JoinPath(ProfileFolder(), L".config"), L"hovix"), L"hovix.json"));
}

bool ConfigFilesOnDisk::FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToUtf16(path).c_str());
    // A folder at the path counts as no file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

ConfigFiles::ReadResult ConfigFilesOnDisk::ReadAll(const std::string& path) {
    ReadResult r;
    // Whoever else has the file open may go on; only an exclusive holder stops the read.
    HANDLE h = CreateFileW(Utf8ToUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        r.Error = SystemMessage(GetLastError());
        return r;
    }
    // Reads in 16 KiB pieces until ReadFile reports zero bytes, which is the end of the file.
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
            r.Error = SystemMessage(GetLastError());
            CloseHandle(h);
            // A failed read returns no partial bytes, only the error, and Ok is not set to true.
            r.Bytes.clear();
            return r;
        }
        if (got == 0) break;
        r.Bytes.append(buffer, got);
    }
    CloseHandle(h);
    r.Ok = true;
    return r;
}

}  // namespace Hovix::Win32
