/*
 * Thin wrappers over Win32 file calls for the tests. Each one reports failure as an empty value,
 * false or an empty list rather than throwing, and takes and returns wide paths.
 */
#include "support/Files.h"

#include <objbase.h>
#include <shlobj.h>

namespace Sorvan::WineTest {

std::optional<std::string> ReadShared(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[8192];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(h);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, std::string_view bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // An empty buffer skips WriteFile, so `done` stays 0, which equals the size 0: the result is
    // an empty file and true.
    const bool ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return ok && done == bytes.size();
}

bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes) {
    // The temporary file sits in the same folder, so the move is a rename there; when the write
    // fails the move is not tried and the old file is kept.
    const std::wstring temp = path + L".saving";
    return WriteFileBytes(temp, bytes) && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveFile(const std::wstring& path) { DeleteFileW(path.c_str()); }

std::wstring TempDir() {
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without its terminator, or the size it needs when the buffer
    // is too small; anything above MAX_PATH did not fit and yields "".
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring dir(temp, n);
    // `dir` cannot be empty here, because n is at least 1.
    if (dir.back() != L'\\') dir += L'\\';
    return dir;
}

std::wstring KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) result = path;
    // The shell's buffer is freed whether or not the call succeeded.
    CoTaskMemFree(path);
    return result;
}

std::vector<std::wstring> EntryNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    std::wstring pattern = folder;
    // "C:\x" becomes the pattern "C:\x\*"; an empty folder searches "*" in the current directory.
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    HANDLE find = FindFirstFileW((pattern + L"*").c_str(), &found);
    // A missing or unreadable folder gives an empty list.
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

}  // namespace Sorvan::WineTest
