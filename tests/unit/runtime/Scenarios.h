#pragma once
// Small building blocks the runtime tests share.
#include <string>
#include <vector>

#include "RuntimePrinters.h"
#include "support/WmHarness.h"

namespace Sorvan::Testing {

// Opens one window per title (exe "<title>.exe") so that adoption, which
// follows the Z order from the top, tiles them in the order given.
inline std::vector<WindowHandle> OpenInLayoutOrder(MemoryDesktop& desktop, const std::vector<std::string>& titles) {
    std::vector<WindowHandle> handles(titles.size());
    for (std::size_t i = titles.size(); i-- > 0;) handles[i] = desktop.OpenWindow(titles[i] + ".exe", titles[i]);
    return handles;
}

// The cells of the binary split of a 1920x1040 work area with gap 8.
inline const std::vector<RectI> BspCellsOfThree = {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}};
inline const RectI WholeInnerArea{8, 8, 1904, 1024};

inline Config::RulePtr FloatRuleForExe(const std::string& exe) {
    return std::make_shared<Config::WindowRule>(Config::RuleMatch::Exe, Config::RuleStrategy::Equals, exe,
                                                Config::RuleAction::Float);
}

inline Config::RulePtr IgnoreRuleForTitle(const std::string& title) {
    return std::make_shared<Config::WindowRule>(Config::RuleMatch::Title, Config::RuleStrategy::Equals, title,
                                                Config::RuleAction::Ignore);
}

}  // namespace Sorvan::Testing
