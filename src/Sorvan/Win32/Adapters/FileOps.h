#pragma once
// Whole-file operations for the daemon's small files. None throws; each
// reports its outcome, and callers that must ignore I/O errors simply do.
// A failure (false, Unknown) leaves GetLastError naming its cause.
#include <string>
#include <string_view>

namespace Sorvan::Win32 {

enum class FileState { Present, Absent, Unknown };  // Unknown: the test itself failed

struct FileOps {
    static FileState Exists(const std::wstring& path);
    // Present: bytes filled. Absent: no such file (a folder in its place
    // counts). Unknown: it exists but could not be read.
    static FileState ReadAll(const std::wstring& path, std::string& bytes);
    // Writes a temporary file in the same folder, flushes it to the disk, then
    // moves it over path, so that a crash or a power cut mid-write leaves
    // either the old file or the new one whole. A replace (or a delete)
    // refused while another program reads the file is tried again twice
    // within 25 ms.
    static bool WriteReplacing(const std::wstring& path, std::string_view bytes);
    // True when the file is gone afterwards (a missing file counts).
    static bool Delete(const std::wstring& path);
    // Creates the folder and its parents; true when it exists afterwards.
    static bool EnsureFolder(const std::wstring& folder);
};

}  // namespace Sorvan::Win32
