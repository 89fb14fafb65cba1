#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Sorvan/Config/RuleRegex.h"
#include "Sorvan/Core/WindowSnapshot.h"

namespace Sorvan::Config {

enum class RuleMatch : std::int32_t { Exe = 0, Class = 1, Title = 2 };
enum class RuleStrategy : std::int32_t { Equals = 0, Prefix = 1, Regex = 2 };
enum class RuleAction : std::int32_t { Ignore = 0, Float = 1 };

// One compiled window rule; immutable once built.
class WindowRule {
public:
    // For RuleStrategy::Regex the expression is compiled here (letter case
    // ignored); one the engine refuses throws RegexError.
    WindowRule(RuleMatch match, RuleStrategy strategy, std::string pattern, RuleAction action);

    RuleMatch Match() const { return match_; }
    RuleStrategy Strategy() const { return strategy_; }
    const std::string& Pattern() const { return pattern_; }
    const RuleRegex* Regex() const { return regex_.get(); }
    RuleAction Action() const { return action_; }

    bool Matches(const Win32::WindowSnapshot& snapshot) const;

private:
    RuleMatch match_;
    RuleStrategy strategy_;
    std::string pattern_;
    std::shared_ptr<const RuleRegex> regex_;
    RuleAction action_;
};

// Ordinal comparisons that ignore letter case, on UTF-16 code units after
// simple upper-case mapping (the same on every build). Inputs are UTF-8.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace Sorvan::Config
