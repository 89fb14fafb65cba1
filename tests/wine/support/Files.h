// Files of the Wine tests: whole files read and written in one call, read
// while another process still writes them, and the folders they live in.
#pragma once

#include <windows.h>
#include <shtypes.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sorvan::WineTest {

// The whole file, opened with every sharing mode so that a process writing,
// renaming or deleting it is not disturbed; none when it cannot be opened.
std::optional<std::string> ReadShared(const std::wstring& path);
// Creates or truncates the file and writes `bytes`; true when all were written.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);
// Writes beside the file and moves it into place, as many editors save.
bool ReplaceFileBytes(const std::wstring& path, std::string_view bytes);
bool FileExists(const std::wstring& path);  // a file or a folder
void RemoveFile(const std::wstring& path);  // nothing happens when it is not there

// The temporary folder, with a trailing backslash.
std::wstring TempDir();
// A known folder of the user (FOLDERID_...), "" when the shell has none.
std::wstring KnownFolder(const KNOWNFOLDERID& id);
// The names of every entry of `folder` but "." and "..".
std::vector<std::wstring> EntryNames(const std::wstring& folder);

}  // namespace Sorvan::WineTest
