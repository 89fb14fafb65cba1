/*
 * Reads a process's integrity level and elevation from its access token. TokenIntegrity does the
 * shared work: it asks for the label's size, reads the label, and takes the level from the label's
 * SID. ProcessIntegrity opens the token of a handle it is given. OwnProcessRights opens the
 * calling process's token and also reads its elevation. Each open token is closed before the
 * function returns.
 */
#include "Sorvan/Win32/Adapters/ProcessToken.h"

#include <vector>

namespace Sorvan::Win32 {
namespace {

// The first call passes no buffer and only reports the size needed. A size smaller than the label
// struct, or larger than 4096, is rejected before anything is allocated or read.
std::optional<std::uint32_t> TokenIntegrity(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL) || size > 4096) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    if (sid == nullptr || !IsValidSid(sid)) return std::nullopt;
    // The level is the SID's last sub-authority, so a SID with no sub-authorities yields none.
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return std::nullopt;
    return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, static_cast<DWORD>(count - 1)));
}

}  // namespace

std::optional<std::uint32_t> ProcessIntegrity(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    const std::optional<std::uint32_t> level = TokenIntegrity(token);
    CloseHandle(token);
    return level;
}

ProcessRights OwnProcessRights() {
    ProcessRights rights;
    HANDLE token = nullptr;
    // If the token cannot be opened, the default-constructed rights are returned.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return rights;
    rights.Integrity = TokenIntegrity(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // When the elevation query fails, Elevated keeps its default.
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
        rights.Elevated = elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return rights;
}

}  // namespace Sorvan::Win32
