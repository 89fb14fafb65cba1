#pragma once
// sorvand's log file: created anew, written by this process alone while
// others may read it, and standard output and error sent to it, both the
// Win32 standard handles and the C runtime's streams.
#include <string>

namespace Sorvan::Win32 {

class DaemonLogFile {
public:
    DaemonLogFile() = default;
    ~DaemonLogFile();
    DaemonLogFile(const DaemonLogFile&) = delete;
    DaemonLogFile& operator=(const DaemonLogFile&) = delete;

    // Creates the folder when missing and the file anew, retrying for about
    // a second while another handle still holds it, then redirects. Throws
    // std::runtime_error with the reason when it cannot.
    void Open(const std::wstring& folder, const std::wstring& path);
    // Standard output and error go back to where they went before; the file
    // is closed. Harmless when not open.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    void* file_ = nullptr;
    void* savedOut_ = nullptr;
    void* savedErr_ = nullptr;
};

}  // namespace Sorvan::Win32
