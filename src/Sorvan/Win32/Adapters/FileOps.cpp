#include "Sorvan/Win32/Adapters/FileOps.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace Sorvan::Win32 {
namespace {

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::wstring ParentOf(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return L"";
    return path.substr(0, cut);
}

struct FileHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

FileState FileOps::Exists(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Absent : FileState::Present;
    return IsMissing(GetLastError()) ? FileState::Absent : FileState::Unknown;
}

FileState FileOps::ReadAll(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    FileHandle f;
    f.h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return IsMissing(GetLastError()) ? FileState::Absent : FileState::Unknown;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.h, &size) || size.QuadPart < 0 || size.QuadPart > (64ll << 20)) return FileState::Unknown;
    try {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (...) {
        return FileState::Unknown;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(f.h, bytes.data() + done, want, &got, nullptr)) {
            bytes.clear();
            return FileState::Unknown;
        }
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    bytes.resize(done);
    return FileState::Present;
}

bool FileOps::WriteReplacing(const std::wstring& path, std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<DWORD>::max()) return false;
    const std::wstring temp = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    {
        FileHandle f;
        f.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f.h == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        // Flushed before the replace: otherwise the rename may reach the disk
        // before the contents, and a power cut leaves an empty file.
        const bool ok = (bytes.empty() ||
                         (WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size())) &&
                        FlushFileBuffers(f.h) != FALSE;
        if (!ok) {
            CloseHandle(f.h);
            f.h = INVALID_HANDLE_VALUE;
            DeleteFileW(temp.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool FileOps::Delete(const std::wstring& path) {
    if (DeleteFileW(path.c_str())) return true;
    return IsMissing(GetLastError());
}

bool FileOps::EnsureFolder(const std::wstring& folder) {
    if (folder.empty()) return true;
    const DWORD attrs = GetFileAttributesW(folder.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring parent = ParentOf(folder);
    // Stop at a drive root ("C:") or a relative first component.
    if (!parent.empty() && parent != folder && !(parent.size() == 2 && parent[1] == L':')) EnsureFolder(parent);
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace Sorvan::Win32
