#pragma once
// The two crash-recovery files of self-hidden windows, as text.
//
// "cloaked.txt": one signed decimal handle per line, each line ended by CR LF.
// "cloaked-owners.txt": beside it, the identity of each handle's window when
// it was hidden, one "<handle> <pid> <class name>" per line, CR LF, the class
// name with '\' , CR and LF escaped as "\\", "\r" and "\n". A handle value can
// be reused by another program's window after a crash or a reboot; the
// identity lets the next start tell the two apart.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sorvan/Core/Types.h"
#include "Sorvan/Runtime/Platform.h"

namespace Sorvan::Win32 {

std::string FormatRecoveryFile(const std::vector<WindowHandle>& handles);

// Lines split at CR LF, LF or CR; a last line without a line end counts, an
// end of text right after a line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// A signed 64-bit decimal with optional surrounding white space (tab, LF,
// VT, FF, CR, blank) and one optional leading '+' or '-'; nothing else.
std::optional<std::int64_t> ParseHandleLine(std::string_view line);

// The file's bytes (any byte-order mark honoured) to its handles in file
// order, duplicates kept, unparsable lines skipped.
std::vector<WindowHandle> ParseRecoveryFile(std::string_view bytes);

struct WindowIdentity {
    std::uint32_t Pid = 0;
    std::string ClassName;
    friend bool operator==(const WindowIdentity&, const WindowIdentity&) = default;
};

// Records that carry both a process id and a class name; the others have no
// identity to keep. Empty text when none has one.
std::string FormatIdentityFile(const std::vector<Runtime::CloakRecord>& records);

// Malformed lines are skipped; for a handle listed twice the first line counts.
std::map<WindowHandle, WindowIdentity> ParseIdentityFile(std::string_view bytes);

// One record per handle, in order, with its identity where one is known.
std::vector<Runtime::CloakRecord> JoinIdentities(const std::vector<WindowHandle>& handles,
                                                 const std::map<WindowHandle, WindowIdentity>& identities);

}  // namespace Sorvan::Win32
