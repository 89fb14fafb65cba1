// The one case table of the daemon and hovix: both directions of the simple
// mappings from the same runs.
#include <gtest/gtest.h>

#include <map>

#include "Sorvan.Text/CaseTable.h"

namespace Sorvan::Text {
namespace {

TEST(CaseTable, BothDirectionsAtTheEdgesOfItsRuns) {
    struct Row {
        char32_t in, upper, lower;
    };
    const Row rows[] = {
        {'a', 'A', 'a'}, {'Z', 'Z', 'z'}, {'@', '@', '@'}, {'[', '[', '['}, {0x7F, 0x7F, 0x7F},
        {0x00C0, 0x00C0, 0x00E0}, {0x00D7, 0x00D7, 0x00D7},  // the multiplication sign among the letters
        {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF},
        // pairs, upper then lower, from their first to their last
        {0x0100, 0x0100, 0x0101}, {0x0101, 0x0100, 0x0101}, {0x012E, 0x012E, 0x012F}, {0x012F, 0x012E, 0x012F},
        {0x0130, 0x0130, 0x0130}, {0x0131, 0x0131, 0x0131},  // the dotted and the dotless i stay
        {0x01C4, 0x01C4, 0x01C6}, {0x01C5, 0x01C4, 0x01C6}, {0x01C6, 0x01C4, 0x01C6},  // DŽ, Dž, dž
        {0x017F, 0x0053, 0x017F}, {0x212A, 0x212A, 'k'},  // long s and Kelvin sign onto ASCII, one way each
        {0x03C2, 0x03A3, 0x03C2}, {0x03A3, 0x03A3, 0x03C3},  // final and plain sigma
        {0x1E9E, 0x1E9E, 0x00DF}, {0x00DF, 0x00DF, 0x00DF},  // the sharp s has no one-to-one upper form
        {0xFF21, 0xFF21, 0xFF41}, {0xFF5A, 0xFF3A, 0xFF5A}, {0xFF5B, 0xFF5B, 0xFF5B},
        {0xD801, 0xD801, 0xD801}, {0xFFFF, 0xFFFF, 0xFFFF},
        // beyond the BMP only the lower-case forms: the daemon folds code units
        {0x10400, 0x10400, 0x10428}, {0x10428, 0x10428, 0x10428}, {0x1E921, 0x1E921, 0x1E943},
        {0x10FFFF, 0x10FFFF, 0x10FFFF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(r.in));
        EXPECT_EQ(static_cast<unsigned>(SimpleUpper(r.in)), static_cast<unsigned>(r.upper));
        EXPECT_EQ(static_cast<unsigned>(SimpleLower(r.in)), static_cast<unsigned>(r.lower));
    }
}

TEST(CaseTable, EveryLowerCaseFormUpperCasesBackButForTheManyToOne) {
    // A run whose upper and lower columns disagree shows here: only these
    // letters lower-case onto a letter whose upper form is another one.
    const std::map<char32_t, char32_t> others = {
        {0x01C5, 0x01C4}, {0x01C8, 0x01C7}, {0x01CB, 0x01CA}, {0x01F2, 0x01F1},  // title-case digraphs
        {0x03F4, 0x0398},                                                        // capital theta symbol
        {0x1E9E, 0x00DF},                                                        // capital sharp s
        {0x2126, 0x03A9}, {0x212A, 'K'}, {0x212B, 0x00C5},                       // Ohm, Kelvin, Angstrom
    };
    std::size_t mapped = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const char32_t lower = SimpleLower(c);
        if (lower == c) continue;
        ++mapped;
        const auto other = others.find(c);
        EXPECT_EQ(static_cast<unsigned>(SimpleUpper(lower)), static_cast<unsigned>(other == others.end() ? c : other->second))
            << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_GT(mapped, 1000u) << "the table is there";
}

}  // namespace
}  // namespace Sorvan::Text
