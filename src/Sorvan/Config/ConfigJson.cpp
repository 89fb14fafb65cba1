// The strict reader of "sorvan.json": the shared JSON tokenizer checks the
// syntax; this reader applies the format's own rules (key case, repeated
// keys, value types, 32-bit integers) and fills the records.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Sorvan.Text/JsonTokenizer.h"
#include "Sorvan.Text/Utf16.h"
#include "Sorvan.Text/VisibleText.h"
#include "Sorvan/Config/CaseMapping.h"
#include "Sorvan/Config/SorvanConfig.h"

namespace Sorvan::Config {
namespace {

using Json::Kind;
using Json::Tokenizer;

// Shared by both object kinds; Unknown is what Lookup gives for a key that neither table names,
// and the readers then skip that value.
enum class Field {
    Unknown,
    Gap, FocusBorderColor, DefaultLayout, ResizeStep, HideTaskbar, Rules,
    Match, Pattern, Strategy, Action,
};

struct NamedField {
    const char* Name;
    Field Id;
};

// Keys are matched ignoring letter case, so "GAP" or "Gap" both select Field::Gap.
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
    // A linear scan; the tables are small and their names differ, so the order of entries does not
    // matter.
    for (const auto& f : fields)
        if (EqualsIgnoreCase(key, f.Name)) return f.Id;
    return Field::Unknown;
}

// Never returns, so a caller needs no else branch after it; the message pairs the value's path
// with what was found there.
[[noreturn]] void WrongType(Tokenizer& t, std::string_view expected) {
    t.Fail(t.Path() + ": expected " + std::string(expected) + ", found " + t.Mismatch(Json::QuotedNumber));
}

// The members of one object; a key given twice, also in two letter cases,
// makes the file invalid.
template <class OnMember>
void Members(Tokenizer& t, OnMember&& onMember) {
    // Keys are stored folded, so "gap" and "Gap" collide here and the second one fails as
    // repeated.
    std::unordered_set<std::u16string> seen;
    t.Object([&](const std::string& key) {
        if (!seen.insert(FoldCase(key)).second)
            t.Fail("repeated key '" + Text::VisibleText(key) + "' in the object at " + t.Path(1));
        onMember(key);
    });
}

// Null means absent for every key.
void ReadInteger(Tokenizer& t, std::optional<std::int32_t>& value) {
    // The null is taken and the optional stays empty, the same as if the key were missing.
    if (t.TryNull()) return;
    constexpr const char* expected = "an integer from -2147483648 to 2147483647";
    if (t.Next() != Kind::Number) WrongType(t, expected);
    const Json::NumberToken n = t.Number();
    // Empty when the number has no 32-bit value, for instance 2147483648, which then fails with
    // the number as written.
    value = Json::IntegerOf<std::int32_t>(n);
    if (!value) t.Fail(t.Path() + ": expected " + expected + ", found " + Json::QuotedNumber(n.Text));
}

void ReadBool(Tokenizer& t, std::optional<bool>& value) {
    if (t.TryNull()) return;
    const Kind kind = t.Next();
    if (kind != Kind::True && kind != Kind::False) WrongType(t, "true or false");
    value = t.Boolean();
}

void ReadString(Tokenizer& t, std::optional<std::string>& value) {
    if (t.TryNull()) return;
    if (t.Next() != Kind::String) WrongType(t, "a string");
    value = t.String();
}

RuleDto ReadRule(Tokenizer& t) {
    RuleDto rule;
    Members(t, [&](const std::string& key) {
        switch (Lookup(RuleFields, key)) {
            case Field::Match: ReadString(t, rule.Match); break;
            case Field::Pattern: ReadString(t, rule.Pattern); break;
            case Field::Strategy: ReadString(t, rule.Strategy); break;
            case Field::Action: ReadString(t, rule.Action); break;
            default: t.Skip(); break;
        }
    });
    return rule;
}

void ReadRules(Tokenizer& t, std::optional<std::vector<std::optional<RuleDto>>>& rules) {
    if (t.TryNull()) return;
    if (t.Next() != Kind::Array) WrongType(t, "an array of rule objects");
    // Engaged before any element is read, so "rules": [] gives an empty list, which differs from
    // an absent or null "rules".
    rules.emplace();
    t.Array([&] {
        // A null element keeps its slot as an empty entry, so each later rule stays at its index
        // in the file.
        if (t.TryNull()) rules->emplace_back(std::nullopt);
        else if (t.Next() == Kind::Object) rules->emplace_back(ReadRule(t));
        else WrongType(t, "a rule object or null");
    });
}

ConfigDto ReadTop(Tokenizer& t) {
    ConfigDto dto;
    Members(t, [&](const std::string& key) {
        switch (Lookup(TopFields, key)) {
            case Field::Gap: ReadInteger(t, dto.Gap); break;
            case Field::FocusBorderColor: ReadString(t, dto.FocusBorderColor); break;
            case Field::DefaultLayout: ReadString(t, dto.DefaultLayout); break;
            case Field::ResizeStep: ReadInteger(t, dto.ResizeStep); break;
            case Field::HideTaskbar: ReadBool(t, dto.HideTaskbar); break;
            case Field::Rules: ReadRules(t, dto.Rules); break;
            default: t.Skip(); break;  // only its syntax and depth count
        }
    });
    return dto;
}

// Syntax failures get a line and column computed from the byte offset in the decoded text; depth
// failures get a fixed message at their path; format messages already name their path.
std::string Describe(const Json::Failure& f, std::string_view text) {
    switch (f.Why) {
        case Json::Failure::Reason::Syntax: return f.Message + " at " + Json::LineAndColumn(text, f.Offset);
        case Json::Failure::Reason::TooDeep: return f.Path + ": nesting deeper than 64 levels";
        case Json::Failure::Reason::Format: break;
    }
    return f.Message;
}

}  // namespace

// Top-level null means no configuration and gives an empty result; an object gives its records;
// any other value, or any failure, throws runtime_error with a one-line reason.
std::optional<ConfigDto> SorvanConfig::ParseDto(const std::string& bytes) {
    const std::string text = Text::DecodeTextFile(bytes);
    // A \u escape of a lone surrogate half names no character; the file is refused.
    Tokenizer t(text, Json::LoneSurrogates::Refuse);
    try {
        switch (t.Next()) {
            case Kind::Null:
                // TryNull takes the null whose kind Next reported, so ExpectEnd sees only what
                // follows it.
                t.TryNull();
                t.ExpectEnd();
                return std::nullopt;
            case Kind::Object: {
                ConfigDto dto = ReadTop(t);
                // Anything after the top-level object, such as a second value, makes the file
                // invalid.
                t.ExpectEnd();
                return dto;
            }
            default:
                WrongType(t, "an object or null");
        }
    } catch (const Json::Failure& f) {
        // Every tokenizer failure leaves this function as runtime_error, so callers handle one
        // exception type.
        throw std::runtime_error(Describe(f, text));
    }
}

}  // namespace Sorvan::Config
