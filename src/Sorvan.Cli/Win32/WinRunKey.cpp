/*
 * Reads, writes and deletes one named string value under a key below HKEY_CURRENT_USER, converting
 * names and data between UTF-8 and UTF-16 through WinText. Each method opens the key afresh in a
 * Key, which closes the handle when the method returns, and asks only for the access it needs. A
 * missing key or value is reported as Absent or Off, not as a failure. Other registry errors come
 * back as ErrorText's one-line message.
 */
#include "Sorvan.Cli/Win32/WinRunKey.h"

#include <windows.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Sorvan.Cli/Win32/WinText.h"

namespace Sorvan::Cli::Win32 {
namespace {

// Owns one open registry handle. Copying is deleted so that two owners never close the same
// handle.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets the open or create call write the new handle straight into the owned field. A Key that
    // is still empty when it goes out of scope closes nothing.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The text of a string value: its UTF-16 units without the one terminator
// that the data normally carries.
std::wstring StringData(const std::vector<BYTE>& bytes, DWORD size) {
    // size counts bytes, so an odd trailing byte is dropped. For example, 10 bytes give 5 units,
    // and a last unit of 0 is then removed, leaving 4 characters.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::wstring Expand(const std::wstring& text) {
    // A first call with no buffer returns the length needed, terminator included. A result of 0
    // means the call failed, and the text is kept unexpanded.
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::wstring out(n, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
    if (written == 0 || written > n) return text;
    // written counts the terminator too, so one unit is cut off.
    out.resize(written - 1);
    return out;
}

}  // namespace

WinRunRegistry::WinRunRegistry(std::wstring keyPath) : keyPath_(std::move(keyPath)) {}

std::optional<std::string> WinRunRegistry::SetValue(std::string_view name, std::string_view data) {
    Key key;
    // Creates the key when it does not exist yet, so SetValue works even on a missing key.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS) return ErrorText(static_cast<unsigned long>(status));
    const std::wstring wideName = ToUtf16(name);
    const std::wstring wideData = ToUtf16(data);
    // The byte count includes the terminating NUL: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    const DWORD bytes = static_cast<DWORD>((wideData.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.Get(), wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wideData.c_str()),
                            bytes);
    if (status != ERROR_SUCCESS) return ErrorText(static_cast<unsigned long>(status));
    return std::nullopt;
}

IRunRegistry::Remove WinRunRegistry::DeleteValue(std::string_view name) {
    Key key;
    // Opening never creates the key. A missing key means the value cannot be there either, so this
    // counts as Absent.
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_SET_VALUE, key.Out());
    if (status == ERROR_FILE_NOT_FOUND) return {RemoveStatus::Absent, {}};
    if (status != ERROR_SUCCESS) return {RemoveStatus::Failed, ErrorText(static_cast<unsigned long>(status))};
    status = RegDeleteValueW(key.Get(), ToUtf16(name).c_str());
    if (status == ERROR_SUCCESS) return {RemoveStatus::Removed, {}};
    if (status == ERROR_FILE_NOT_FOUND) return {RemoveStatus::Absent, {}};
    return {RemoveStatus::Failed, ErrorText(static_cast<unsigned long>(status))};
}

IRunRegistry::Read WinRunRegistry::ReadValue(std::string_view name) {
    Key key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_QUERY_VALUE, key.Out());
    if (status == ERROR_FILE_NOT_FOUND) return {Read::Status::Off, {}};
    if (status != ERROR_SUCCESS) return {Read::Status::Failed, ErrorText(static_cast<unsigned long>(status))};
    const std::wstring wideName = ToUtf16(name);
    // Starts with 256 bytes. On ERROR_MORE_DATA, size holds the length needed, and the query runs
    // again with the larger buffer.
    std::vector<BYTE> bytes(256);
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(bytes.size());
        status = RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, bytes.data(), &size);
        if (status == ERROR_FILE_NOT_FOUND) return {Read::Status::Off, {}};
        if (status == ERROR_MORE_DATA) {
            bytes.resize(static_cast<std::size_t>(size) + sizeof(wchar_t));  // it may grow meanwhile: ask again
            continue;
        }
        if (status != ERROR_SUCCESS) return {Read::Status::Failed, ErrorText(static_cast<unsigned long>(status))};
        if (type == REG_SZ) return {Read::Status::Text, ToUtf8(StringData(bytes, size))};
        // A REG_EXPAND_SZ value has its environment references expanded before it is returned. If
        // expansion fails, Expand gives back the raw text.
        if (type == REG_EXPAND_SZ) return {Read::Status::Text, ToUtf8(Expand(StringData(bytes, size)))};
        return {Read::Status::Off, {}};  // a number or other data is not a command text
    }
}

}  // namespace Sorvan::Cli::Win32
