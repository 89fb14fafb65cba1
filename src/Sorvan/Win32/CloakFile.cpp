/*
 * Writes and reads the two crash-recovery text files, a list of handles and a list of identities
 * keyed by handle. The writers emit one CR LF line per entry; the readers decode the bytes with
 * Text::DecodeTextFile, split them at any line end and skip any line that does not parse instead
 * of rejecting the file. JoinIdentities then lays the identities over the handle list, so a handle
 * missing from the identity file still yields a record, only without Pid and ClassName.
 */
#include "Sorvan/Win32/CloakFile.h"

#include <limits>

#include "Sorvan.Text/Utf16.h"

namespace Sorvan::Win32 {
namespace {

// Byte 9 to 13 is tab, LF, VT, FF and CR; together with the blank, the same set as isspace in the
// C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Optional sign then at least one digit, the whole view, no white space.
std::optional<std::int64_t> ParseSignedDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN parses too.
    std::int64_t value = 0;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // (min + digit) / 10 rounds toward zero, giving the smallest value whose value * 10 -
        // digit still stays at or above min; anything below it would overflow.
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "+9223372036854775808" accumulates to exactly min, which has no positive counterpart, so
        // it is rejected.
        if (value == min) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<std::uint32_t> ParseUnsigned32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // The 64-bit accumulator is checked after each digit, so it cannot overflow: "4294967296"
    // passes nine digits and fails on the last. No sign is accepted, and leading zeros are.
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Escaping CR and LF keeps a class name on its own line for SplitLines; blanks need no escape
// because the name runs to the end of the line.
std::string EscapeClassName(std::string_view name) {
    std::string out;
    for (char c : name) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// A trailing lone backslash or an unknown escape makes the whole line invalid, so a damaged name
// is dropped rather than read as a different one.
std::optional<std::string> UnescapeClassName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': out.push_back('\\'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::string FormatRecoveryFile(const std::vector<WindowHandle>& handles) {
    std::string out;
    for (WindowHandle h : handles) {
        // Negative handles are written with a leading '-', which ParseHandleLine reads back.
        out += std::to_string(h);
        out += "\r\n";
    }
    return out;
}

// Example "1\r\n2\n\n3" gives "1", "2", "" and "3": CR LF counts as one end, two LFs enclose an
// empty line, and the last line needs no end.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::int64_t> ParseHandleLine(std::string_view line) {
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    return ParseSignedDecimal(line);
}

// Empty and blank lines come back from SplitLines and simply fail to parse.
std::vector<WindowHandle> ParseRecoveryFile(std::string_view bytes) {
    const std::string text = Text::DecodeTextFile(bytes);
    std::vector<WindowHandle> handles;
    for (std::string_view line : SplitLines(text))
        if (auto h = ParseHandleLine(line)) handles.push_back(*h);
    return handles;
}

std::string FormatIdentityFile(const std::vector<Runtime::CloakRecord>& records) {
    std::string out;
    for (const auto& r : records) {
        // A record lacking either the process id or the class name is left out.
        if (!r.Pid || !r.ClassName) continue;
        out += std::to_string(r.Hwnd);
        out += ' ';
        out += std::to_string(*r.Pid);
        out += ' ';
        out += EscapeClassName(*r.ClassName);
        out += "\r\n";
    }
    return out;
}

std::map<WindowHandle, WindowIdentity> ParseIdentityFile(std::string_view bytes) {
    const std::string text = Text::DecodeTextFile(bytes);
    std::map<WindowHandle, WindowIdentity> identities;
    for (std::string_view line : SplitLines(text)) {
        // Only the first two blanks separate fields; the rest of the line, blanks included, is the
        // escaped class name. Unlike the handle file there is no trimming, so "5 7 " parses with
        // an empty name while " 5 7 x" fails on the empty handle field.
        const auto first = line.find(' ');
        if (first == std::string_view::npos) continue;
        const auto second = line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        const auto handle = ParseSignedDecimal(line.substr(0, first));
        const auto pid = ParseUnsigned32(line.substr(first + 1, second - first - 1));
        auto name = UnescapeClassName(line.substr(second + 1));
        if (!handle || !pid || !name) continue;
        // try_emplace leaves an existing entry untouched, which makes the first line for a handle
        // win.
        identities.try_emplace(*handle, WindowIdentity{*pid, std::move(*name)});
    }
    return identities;
}

std::vector<Runtime::CloakRecord> JoinIdentities(const std::vector<WindowHandle>& handles,
                                                 const std::map<WindowHandle, WindowIdentity>& identities) {
    std::vector<Runtime::CloakRecord> records;
    records.reserve(handles.size());
    for (WindowHandle h : handles) {
        Runtime::CloakRecord r;
        r.Hwnd = h;
        if (auto it = identities.find(h); it != identities.end()) {
            r.Pid = it->second.Pid;
            r.ClassName = it->second.ClassName;
        }
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace Sorvan::Win32
