// The strict reader of "hovix.json": the shared JSON tokenizer checks the
// syntax; this reader applies the file's own rules (member case, repeated
// members, value types) and fills ConfigDto in file order.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "Hovix/HovixConfig.h"
#include "Hovix/Text.h"
#include "Sorvan.Text/JsonTokenizer.h"
#include "Sorvan.Text/VisibleText.h"

namespace Hovix {
namespace {

using Sorvan::Json::Kind;
using Sorvan::Json::Tokenizer;

// Wrong values are named by their kind; a number by that word alone.
std::string ANumber(std::string_view) { return "a number"; }

[[noreturn]] void WrongType(Tokenizer& t, std::string_view expected) {
    t.Fail(t.Path() + ": expected " + std::string(expected) + ", found " + t.Mismatch(ANumber));
}

// The chords in file order; the same text twice makes the file invalid.
ConfigDto::HotkeyMap ReadHotkeys(Tokenizer& t) {
    ConfigDto::HotkeyMap map;
    std::set<std::string> seen;
    t.Object([&](const std::string& chord) {
        if (!seen.insert(chord).second)
            t.Fail(t.Path(1) + ": repeated member '" + Sorvan::Text::VisibleText(chord) + "'");
        if (t.TryNull()) map.emplace_back(chord, std::nullopt);  // validation reports it
        else if (t.Next() == Kind::String) map.emplace_back(chord, t.String());
        else WrongType(t, "a string or null");
    });
    return map;
}

ConfigDto ReadRoot(Tokenizer& t) {
    ConfigDto dto;
    bool seenHotkeys = false;
    t.Object([&](const std::string& name) {
        if (!EqualsAsciiNameIgnoreCase(name, "hotkeys")) {
            t.Skip();  // only its syntax and depth count
            return;
        }
        if (seenHotkeys) t.Fail(t.Path(1) + ": repeated member '" + Sorvan::Text::VisibleText(name) + "'");
        seenHotkeys = true;
        if (t.TryNull()) return;  // no bindings
        if (t.Next() != Kind::Object) WrongType(t, "an object of command lines or null");
        dto.Hotkeys = ReadHotkeys(t);
    });
    return dto;
}

}  // namespace

ConfigJson::Result ConfigJson::Read(std::string_view text) {
    Result r;
    // A \u escape of a lone surrogate half names no character; the file is refused.
    Tokenizer t(text, Sorvan::Json::LoneSurrogates::Refuse);
    try {
        switch (t.Next()) {
            case Kind::Null:
                t.TryNull();
                t.ExpectEnd();
                break;
            case Kind::Object:
                r.Dto = ReadRoot(t);
                t.ExpectEnd();
                break;
            default:
                WrongType(t, "an object or null");
        }
        r.Ok = true;
    } catch (const Sorvan::Json::Failure& f) {
        r.Dto.reset();
        switch (f.Why) {
            case Sorvan::Json::Failure::Reason::Syntax:
                r.Error = f.Message + " at " + Sorvan::Json::LineAndColumn(text, f.Offset);
                break;
            case Sorvan::Json::Failure::Reason::TooDeep: r.Error = "nesting deeper than 64 levels"; break;
            case Sorvan::Json::Failure::Reason::Format: r.Error = f.Message; break;
        }
    }
    return r;
}

}  // namespace Hovix
