// The strict reader of "hovix.json": nlohmann/json checks the syntax; this
// handler applies the file's own rules (member case, repeated members, value
// types, depth) and fills ConfigDto in file order.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Hovix/HovixConfig.h"
#include "Hovix/Text.h"

namespace Hovix {
namespace {

using Json = nlohmann::json;

constexpr std::size_t MaxDepth = 64;

// Member names may hold control characters; error texts stay on one line.
std::string Printable(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\u00";
            out += Hex[b >> 4];
            out += Hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Drops the library's "[json.exception.parse_error.101] " tag.
std::string ReaderText(const std::string& what) {
    std::string text = what;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return Printable(text);
}

// The decimal order of magnitude of a JSON number (1e400 and 12.5e399: 400);
// zero gives the lowest value. The exponent saturates.
std::int64_t DecimalOrder(std::string_view number) {
    std::size_t i = number.empty() || number[0] != '-' ? 0 : 1;
    std::int64_t digitsBefore = 0;  // significant digits before the point
    std::int64_t order = INT64_MIN;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        if (order != INT64_MIN || number[i] != '0') ++digitsBefore;
        if (order == INT64_MIN && number[i] != '0') order = 0;
    }
    std::int64_t zerosAfter = 0;  // zeros after the point before the first significant digit
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (order == INT64_MIN && number[i] == '0') ++zerosAfter;
            else if (order == INT64_MIN) order = 0;
        }
    }
    if (order == INT64_MIN) return INT64_MIN;
    std::int64_t exponent = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
        for (; i < number.size(); ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000'000);
    }
    if (negative) exponent = -exponent;
    return digitsBefore > 0 ? digitsBefore - 1 + exponent : -(zerosAfter + 1) + exponent;
}

// True for a number beyond the range of a double (not one too close to zero).
bool Overflows(std::string_view number) {
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    return result.ec == std::errc::result_out_of_range && DecimalOrder(number) > 0;
}

// The end of the JSON number that starts at `i`, or npos when it is not one.
std::size_t NumberEnd(std::string_view t, std::size_t i) {
    auto digit = [&](std::size_t at) { return at < t.size() && t[at] >= '0' && t[at] <= '9'; };
    if (i < t.size() && t[i] == '-') ++i;
    if (!digit(i)) return std::string_view::npos;
    if (t[i] == '0') ++i;
    else while (digit(i)) ++i;
    if (i < t.size() && t[i] == '.') {
        if (!digit(++i)) return std::string_view::npos;
        while (digit(i)) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digit(i)) return std::string_view::npos;
        while (digit(i)) ++i;
    }
    return i;
}

// The JSON library refuses a number beyond the range of a double wherever it
// stands, although it is valid JSON. Each such number in a value's place
// becomes "0" padded with blanks: lengths, lines and columns stay, and where
// a number is the wrong type it still is one. The scan follows the text only
// as far as it is valid; the parser stops at the first fault anyway.
struct MaskedText {
    std::string Text;  // empty when nothing was masked
    std::vector<std::pair<std::size_t, std::size_t>> Spans;
};

MaskedText MaskOverflowingNumbers(std::string_view text) {
    MaskedText m;
    std::vector<char> open;
    bool valueNext = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            if (i >= text.size()) break;
            ++i;
            valueNext = false;
        } else if (c == '{' || c == '[') {
            open.push_back(c);
            valueNext = c == '[';
            ++i;
        } else if (c == '}' || c == ']') {
            if (open.empty()) break;
            open.pop_back();
            valueNext = false;
            ++i;
        } else if (c == ':') {
            valueNext = true;
            ++i;
        } else if (c == ',') {
            valueNext = !open.empty() && open.back() == '[';
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
            valueNext = false;
        } else {
            if (!valueNext) break;
            const std::size_t end = NumberEnd(text, i);
            if (end == std::string_view::npos) break;
            if (Overflows(text.substr(i, end - i))) {
                if (m.Text.empty()) m.Text = std::string(text);
                m.Text.replace(i, end - i, end - i, ' ');
                m.Text[i] = '0';
                m.Spans.emplace_back(i, end);
            }
            i = end;
            valueNext = false;
        }
    }
    return m;
}

// The library's form of the text it last read: controls as <U+00XX>.
std::string EscapedToken(std::string_view raw) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x1F) {
            out += "<U+00";
            out += Hex[b >> 4];
            out += Hex[b & 0xF];
            out += '>';
        } else {
            out += c;
        }
    }
    return out;
}

class ConfigHandler final : public nlohmann::json_sax<Json> {
public:
    ConfigHandler(std::string_view original, const MaskedText& masked) : original_(original), masked_(masked) {}

    const std::string& Error() const { return error_; }
    bool RootNull() const { return rootNull_; }
    ConfigDto TakeDto() { return std::move(dto_); }

    bool null() override { return Value("null", true); }
    bool boolean(bool val) override { return Value(val ? "true" : "false"); }
    bool number_integer(number_integer_t) override { return Value("a number"); }
    bool number_unsigned(number_unsigned_t) override { return Value("a number"); }
    bool number_float(number_float_t, const string_t&) override { return Value("a number"); }
    bool binary(binary_t&) override { return Fail("binary values are not JSON"); }

    bool string(string_t& val) override {
        if (InHotkeys()) {
            dto_.Hotkeys->emplace_back(frames_.back().Key, std::move(val));
            return true;
        }
        return Value("a string");
    }

    bool start_object(std::size_t) override { return Open(false); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& val) override {
        Frame& f = frames_.back();
        f.Key = val;
        if (f.Purpose == Role::Root) {
            f.KeyIsHotkeys = EqualsAsciiNameIgnoreCase(val, "hotkeys");
            if (f.KeyIsHotkeys) {
                if (seenHotkeys_) return Fail("$: repeated member '" + Printable(val) + "'");
                seenHotkeys_ = true;
            }
        } else if (f.Purpose == Role::Hotkeys) {
            if (!f.Seen.insert(val).second)
                return Fail("$." + Printable(hotkeysName_) + ": repeated member '" + Printable(val) + "'");
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string& lastRead,
                     const nlohmann::detail::exception& ex) override {
        return Fail(ReaderText(Unmasked(ex.what(), position, lastRead)));
    }

private:
    // A message that quotes text the library last read shows the file's own
    // numbers, not their masks. That text ends where the reader stopped.
    std::string Unmasked(std::string what, std::size_t position, const std::string& lastRead) const {
        if (masked_.Spans.empty() || lastRead.empty()) return what;
        const std::string_view read = masked_.Text;
        const std::size_t end = std::min(position, read.size());
        std::size_t length = 0;
        std::size_t escaped = 0;
        while (escaped < lastRead.size() && length < end) {
            escaped += static_cast<unsigned char>(read[end - 1 - length]) <= 0x1F ? 8 : 1;
            ++length;
        }
        const std::size_t start = end - length;
        if (escaped != lastRead.size() || EscapedToken(read.substr(start, length)) != lastRead) return what;
        const bool touched = std::any_of(masked_.Spans.begin(), masked_.Spans.end(),
                                         [&](const auto& span) { return span.first < end && span.second > start; });
        if (!touched) return what;
        const std::string quoted = "last read: '" + lastRead + "'";
        const auto at = what.find(quoted);
        if (at != std::string::npos)
            what.replace(at, quoted.size(), "last read: '" + EscapedToken(original_.substr(start, length)) + "'");
        return what;
    }

    // Members of Skip containers are ignored whatever they hold; only their
    // syntax and depth count.
    enum class Role { Root, Hotkeys, Skip };

    struct Frame {
        Role Purpose;
        bool Array;
        std::string Key;            // objects: the member being read
        bool KeyIsHotkeys = false;  // root: that member is "hotkeys"
        std::set<std::string> Seen; // hotkeys: the chords so far
    };

    bool InHotkeys() const { return !frames_.empty() && frames_.back().Purpose == Role::Hotkeys; }
    bool AtHotkeysMember() const {
        return !frames_.empty() && frames_.back().Purpose == Role::Root && frames_.back().KeyIsHotkeys;
    }

    bool Fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // A scalar value (or the opening of a container, `found` naming it).
    bool Value(const char* found, bool isNull = false) {
        if (frames_.empty()) {
            if (isNull) {
                rootNull_ = true;
                return true;
            }
            return Fail(std::string("$: expected an object or null, found ") + found);
        }
        if (AtHotkeysMember()) {
            if (isNull) return true;  // no bindings
            return Fail("$." + Printable(frames_.back().Key) + ": expected an object of command lines or null, found " +
                        found);
        }
        if (InHotkeys()) {
            if (isNull) {
                dto_.Hotkeys->emplace_back(frames_.back().Key, std::nullopt);
                return true;
            }
            return Fail("$." + Printable(hotkeysName_) + "." + Printable(frames_.back().Key) +
                        ": expected a string or null, found " + found);
        }
        return true;
    }

    bool Open(bool array) {
        Role role = Role::Skip;
        if (frames_.empty()) {
            if (array) return Value("an array");
            role = Role::Root;
        } else if (AtHotkeysMember()) {
            if (array) return Value("an array");
            role = Role::Hotkeys;
            hotkeysName_ = frames_.back().Key;
            dto_.Hotkeys.emplace();
        } else if (InHotkeys()) {
            return Value(array ? "an array" : "an object");
        }
        if (frames_.size() >= MaxDepth) return Fail("nesting deeper than 64 levels");
        frames_.push_back(Frame{role, array, {}, false, {}});
        return true;
    }

    bool Close() {
        frames_.pop_back();
        return true;
    }

    std::string_view original_;
    const MaskedText& masked_;
    ConfigDto dto_;
    bool rootNull_ = false;
    bool seenHotkeys_ = false;
    std::string hotkeysName_;  // "hotkeys" as written in the file
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

ConfigJson::Result ConfigJson::Read(std::string_view text) {
    Result r;
    // The file's own mark is gone; the library would skip a second one, but
    // U+FEFF is not white space.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        r.Error = "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: "
                  "'<U+FEFF>'";
        return r;
    }
    const MaskedText masked = MaskOverflowingNumbers(text);
    const std::string_view parsed = masked.Spans.empty() ? text : std::string_view(masked.Text);
    ConfigHandler handler(text, masked);
    const bool ok = Json::sax_parse(parsed.begin(), parsed.end(), &handler, Json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !handler.Error().empty()) {
        r.Error = handler.Error().empty() ? std::string("invalid JSON") : handler.Error();
        return r;
    }
    r.Ok = true;
    if (!handler.RootNull()) r.Dto = handler.TakeDto();
    return r;
}

}  // namespace Hovix
