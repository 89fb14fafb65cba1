// The strict reader of "sorvan.json": nlohmann/json tokenizes and checks the
// syntax; this handler applies the format's own rules (key case, repeated
// keys, value types, 32-bit integers, depth) and fills the records.
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sorvan/Config/CaseMapping.h"
#include "Sorvan/Config/SorvanConfig.h"
#include "Sorvan/Win32/Utf16.h"

namespace Sorvan::Config {
namespace {

using Json = nlohmann::json;

constexpr std::size_t MaxDepth = 64;

enum class Field {
    Unknown,
    Gap, FocusBorderColor, DefaultLayout, ResizeStep, HideTaskbar, Rules,
    Match, Pattern, Strategy, Action,
};

struct NamedField {
    const char* Name;
    Field Id;
};

constexpr NamedField TopFields[] = {
    {"gap", Field::Gap},
    {"focusBorderColor", Field::FocusBorderColor},
    {"defaultLayout", Field::DefaultLayout},
    {"resizeStep", Field::ResizeStep},
    {"hideTaskbar", Field::HideTaskbar},
    {"rules", Field::Rules},
};

constexpr NamedField RuleFields[] = {
    {"match", Field::Match},
    {"pattern", Field::Pattern},
    {"strategy", Field::Strategy},
    {"action", Field::Action},
};

template <std::size_t N>
Field Lookup(const NamedField (&fields)[N], std::string_view key) {
    for (const auto& f : fields)
        if (EqualsIgnoreCase(key, f.Name)) return f.Id;
    return Field::Unknown;
}

// Keys may hold control characters; error texts stay on one line.
std::string Printable(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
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

enum class Kind { Null, Bool, Integer, Fraction, String, Object, Array };

class ConfigHandler final : public nlohmann::json_sax<Json> {
public:
    const std::string& Error() const { return error_; }
    std::optional<ConfigDto> TakeResult() {
        if (topNull_) return std::nullopt;
        return std::move(dto_);
    }

    bool null() override {
        if (!Enter(Kind::Null, "null")) return false;
        if (frames_.empty()) topNull_ = true;
        else if (frames_.back().Purpose == Role::RulesArray) dto_.Rules->emplace_back(std::nullopt);
        return true;
    }
    bool boolean(bool val) override {
        const bool take = MemberOf(Role::Top, Field::HideTaskbar);
        if (!Enter(Kind::Bool, val ? "true" : "false")) return false;
        if (take) dto_.HideTaskbar = val;
        return true;
    }
    bool number_integer(number_integer_t val) override {
        const bool fits = val >= std::numeric_limits<std::int32_t>::min() &&
                          val <= std::numeric_limits<std::int32_t>::max();
        return Integer(fits, fits ? static_cast<std::int32_t>(val) : 0, std::to_string(val));
    }
    bool number_unsigned(number_unsigned_t val) override {
        const bool fits = val <= static_cast<number_unsigned_t>(std::numeric_limits<std::int32_t>::max());
        return Integer(fits, fits ? static_cast<std::int32_t>(val) : 0, std::to_string(val));
    }
    bool number_float(number_float_t, const string_t& text) override {
        return Enter(Kind::Fraction, Printable(text));
    }
    bool string(string_t& val) override {
        const bool top = InObject(Role::Top);
        const bool rule = InObject(Role::Rule);
        const Field field = field_;
        if (!Enter(Kind::String, "a string")) return false;
        if (top) {
            if (field == Field::FocusBorderColor) dto_.FocusBorderColor = std::move(val);
            else if (field == Field::DefaultLayout) dto_.DefaultLayout = std::move(val);
        } else if (rule) {
            RuleDto& r = *dto_.Rules->back();
            if (field == Field::Match) r.Match = std::move(val);
            else if (field == Field::Pattern) r.Pattern = std::move(val);
            else if (field == Field::Strategy) r.Strategy = std::move(val);
            else if (field == Field::Action) r.Action = std::move(val);
        }
        return true;
    }
    bool binary(binary_t&) override { return Fail(Location() + ": binary values are not JSON"); }

    bool start_object(std::size_t) override { return Open(Kind::Object, "an object"); }
    bool start_array(std::size_t) override { return Open(Kind::Array, "an array"); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& val) override {
        Frame& frame = frames_.back();
        frame.Key = val;
        if (frame.Purpose == Role::Top || frame.Purpose == Role::Rule) {
            // A key given twice, also in two letter cases, makes the file invalid.
            if (!frame.Seen.insert(FoldCase(val)).second)
                return Fail("repeated key '" + Printable(val) + "' in the object at " + Location(1));
            field_ = frame.Purpose == Role::Top ? Lookup(TopFields, val) : Lookup(RuleFields, val);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        return Fail(ReaderText(ex.what()));
    }

private:
    // What a container is to the format; members of Skip containers are
    // ignored whatever they hold (only their syntax and depth count).
    enum class Role { Top, RulesArray, Rule, Skip };

    struct Frame {
        Role Purpose;
        bool Array;
        std::string Key;                          // objects: the member being read
        std::size_t Index = 0;                    // arrays: elements begun so far
        std::unordered_set<std::u16string> Seen;  // folded keys (Top and Rule)
    };

    bool InObject(Role role) const { return !frames_.empty() && frames_.back().Purpose == role; }
    bool MemberOf(Role role, Field field) const { return InObject(role) && field_ == field; }

    bool Fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // Where the value now being read stands, as $.rules[1].match; drop
    // leaves out that many innermost containers.
    std::string Location(std::size_t drop = 0) const {
        std::string path = "$";
        for (std::size_t i = 0; i + drop < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            if (f.Array) path += '[' + std::to_string(f.Index == 0 ? 0 : f.Index - 1) + ']';
            else path += '.' + Printable(f.Key);
        }
        return path;
    }

    // Counts the value and checks that its kind may stand where it is.
    bool Enter(Kind kind, const std::string& found) {
        if (!frames_.empty() && frames_.back().Array) ++frames_.back().Index;
        const char* expected = Expected(kind);
        if (expected == nullptr) return true;
        return Fail(Location() + ": expected " + expected + ", found " + found);
    }

    const char* Expected(Kind kind) const {
        if (frames_.empty()) return kind == Kind::Object || kind == Kind::Null ? nullptr : "an object or null";
        switch (frames_.back().Purpose) {
            case Role::Skip:
                return nullptr;
            case Role::RulesArray:
                return kind == Kind::Object || kind == Kind::Null ? nullptr : "a rule object or null";
            case Role::Top:
            case Role::Rule:
                break;
        }
        if (kind == Kind::Null) return nullptr;  // null means absent
        switch (field_) {
            case Field::Unknown:
                return nullptr;
            case Field::Gap:
            case Field::ResizeStep:
                return kind == Kind::Integer ? nullptr : "an integer from -2147483648 to 2147483647";
            case Field::HideTaskbar:
                return kind == Kind::Bool ? nullptr : "true or false";
            case Field::Rules:
                return kind == Kind::Array ? nullptr : "an array of rule objects";
            default:
                return kind == Kind::String ? nullptr : "a string";
        }
    }

    bool Integer(bool fits, std::int32_t value, const std::string& text) {
        const bool gap = MemberOf(Role::Top, Field::Gap);
        const bool step = MemberOf(Role::Top, Field::ResizeStep);
        // Outside 32 bits a number is no value of these keys.
        if (!Enter((gap || step) && !fits ? Kind::Fraction : Kind::Integer, text)) return false;
        if (gap) dto_.Gap = value;
        if (step) dto_.ResizeStep = value;
        return true;
    }

    bool Open(Kind kind, const std::string& found) {
        Role role = Role::Skip;
        if (frames_.empty()) role = Role::Top;
        else if (MemberOf(Role::Top, Field::Rules)) role = Role::RulesArray;
        else if (InObject(Role::RulesArray)) role = Role::Rule;
        if (!Enter(kind, found)) return false;
        if (frames_.size() >= MaxDepth) return Fail(Location() + ": nesting deeper than 64 levels");
        if (role == Role::RulesArray) dto_.Rules.emplace();
        if (role == Role::Rule) dto_.Rules->emplace_back(RuleDto{});
        frames_.push_back(Frame{role, kind == Kind::Array, {}, 0, {}});
        return true;
    }

    bool Close() {
        frames_.pop_back();
        return true;
    }

    ConfigDto dto_;
    bool topNull_ = false;
    Field field_ = Field::Unknown;  // the known member named by the last key
    std::vector<Frame> frames_;
    std::string error_;
};

}  // namespace

std::optional<ConfigDto> SorvanConfig::ParseDto(const std::string& bytes) {
    const std::string text = Win32::DecodeTextFile(bytes);
    ConfigHandler handler;
    const bool ok = Json::sax_parse(text, &handler, Json::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
    if (!ok || !handler.Error().empty())
        throw std::runtime_error(handler.Error().empty() ? std::string("invalid JSON") : handler.Error());
    return handler.TakeResult();
}

}  // namespace Sorvan::Config
