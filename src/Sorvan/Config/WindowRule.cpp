/*
 * Compares UTF-8 texts without regard to letter case by walking them as UTF-16 code units and
 * mapping each unit through SimpleUpper, with a byte-wise path when both texts are ASCII.
 * WindowRule keeps one rule's match field, strategy, pattern and action. Its Matches method
 * selects the snapshot's exe, class or title, then compares it by equality, prefix or the regex
 * compiled in the constructor.
 */
#include "Sorvan/Config/WindowRule.h"

#include <utility>

#include "Sorvan.Text/Utf8.h"
#include "Sorvan/Config/CaseMapping.h"

namespace Sorvan::Config {

// Yields one unit per call. A code point above 0xFFFF yields its high surrogate first and holds
// the low one in pendingLow_. For example, U+1F600 becomes 0xF600 after subtracting 0x10000, so
// the high unit is 0xD83D and the low unit is 0xDE00.
bool Utf16Units::Next(char16_t& unit) {
    if (pendingLow_ != 0) {
        unit = pendingLow_;
        pendingLow_ = 0;
        return true;
    }
    // pendingLow_ is checked first, so a trailing low surrogate is still returned after the bytes
    // run out.
    if (pos_ >= text_.size()) return false;
    char32_t cp = Utf8::NextCodePoint(text_, pos_);
    if (cp < 0x10000) {
        unit = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        unit = static_cast<char16_t>(0xD800 + (cp >> 10));
        pendingLow_ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return true;
}

std::u16string FoldCase(std::string_view text) {
    std::u16string folded;
    // Reserving one unit per byte is enough, since no UTF-8 sequence is shorter than the UTF-16
    // units it gives.
    folded.reserve(text.size());
    Utf16Units units(text);
    for (char16_t u; units.Next(u);) folded.push_back(SimpleUpper(u));
    return folded;
}

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Compares the first units of text with all of prefix; whole says whether
// text must end there too.
bool FoldedMatch(std::string_view text, std::string_view prefix, bool whole) {
    if (IsAscii(text) && IsAscii(prefix)) {
        // With whole, the lengths must be equal; as a prefix, text must be at least as long.
        if (whole ? text.size() != prefix.size() : text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (AsciiUpper(text[i]) != AsciiUpper(prefix[i])) return false;
        return true;
    }
    Utf16Units a(text), b(prefix);
    for (char16_t ub; b.Next(ub);) {
        char16_t ua;
        // Fails as soon as text runs out before prefix does.
        if (!a.Next(ua) || SimpleUpper(ua) != SimpleUpper(ub)) return false;
    }
    char16_t rest;
    // For a prefix, the rest of text does not matter; with whole, text must have no unit left.
    return !whole || !a.Next(rest);
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return FoldedMatch(a, b, true); }

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return FoldedMatch(text, prefix, false);
}

WindowRule::WindowRule(RuleMatch match, RuleStrategy strategy, std::string pattern, RuleAction action)
    : match_(match), strategy_(strategy), pattern_(std::move(pattern)), action_(action) {
    // Only Regex rules compile an expression, and RuleRegex's constructor may throw out of here.
    if (strategy_ == RuleStrategy::Regex)
        regex_ = std::make_shared<const RuleRegex>(pattern_);
}

bool WindowRule::Matches(const Win32::WindowSnapshot& snapshot) const {
    // Any match value other than Exe or Class reads the title.
    const std::string& subject = match_ == RuleMatch::Exe     ? snapshot.Exe
                                 : match_ == RuleMatch::Class ? snapshot.ClassName
                                                              : snapshot.Title;
    switch (strategy_) {
        case RuleStrategy::Equals:
            return EqualsIgnoreCase(subject, pattern_);
        case RuleStrategy::Prefix:
            return StartsWithIgnoreCase(subject, pattern_);
        case RuleStrategy::Regex:
            // The null check leaves a Regex rule without a compiled expression never matching.
            return regex_ && regex_->Search(subject);
    }
    return false;
}

}  // namespace Sorvan::Config
