// The strict reader of "hovix.json": nlohmann/json checks the syntax; this
// handler applies the file's own rules (member case, repeated members, value
// types, depth) and fills ConfigDto in file order.
#include <cstddef>
#include <set>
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

class ConfigHandler final : public nlohmann::json_sax<Json> {
public:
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

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        return Fail(ReaderText(ex.what()));
    }

private:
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

    ConfigDto dto_;
    bool rootNull_ = false;
    bool seenHotkeys_ = false;
    std::string hotkeysName_;  // "hotkeys" as written in the file
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

ConfigJson::Result ConfigJson::Read(std::string_view text) {
    ConfigHandler handler;
    const bool ok = Json::sax_parse(text.begin(), text.end(), &handler, Json::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
    Result r;
    if (!ok || !handler.Error().empty()) {
        r.Error = handler.Error().empty() ? std::string("invalid JSON") : handler.Error();
        return r;
    }
    r.Ok = true;
    if (!handler.RootNull()) r.Dto = handler.TakeDto();
    return r;
}

}  // namespace Hovix
