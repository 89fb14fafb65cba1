/*
 * Unit tests for the Layouts helpers, which turn a work area, a window count, a gap and optional
 * ratio or weight lists into pixel rectangles. Each test walks a table of inputs and expected
 * results. The tables cover ToPixels conversion, the gap inset done by Inner, the defaulting and
 * clamping in RatioAt, WeightAt and HasWeights, and the two tilers BspCore and Columns. Many rows
 * probe edges: NaN and infinite doubles, absent or empty lists, zero or negative counts, negative
 * gaps, and int32 extremes, where results are expected to saturate rather than wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CorePrinters.h"
#include "Sorvan/Core/Layouts.h"

namespace {

using Sorvan::Core::BspSplit;
using Sorvan::Core::Layouts;
using Sorvan::Core::RectI;
using List = std::vector<double>;

// The two ends of the int32 range; rows that expect these values check saturation rather than
// wraparound.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A 1920 x 1040 work area with a gap of 8.
constexpr RectI kInner{8, 8, 1904, 1024};

// The expected conversion drops the fraction toward zero and maps NaN to 0. Anything beyond the
// int32 range, infinities included, is expected to clamp to kMax or kMin.
TEST(ToPixels, TruncatesTowardZeroAndSaturates) {
    const struct {
        double value;
        std::int32_t pixels;
    } cases[] = {
        {0.0, 0},
        {997.9999999, 997},
        {998.0 / 1896.0 * 1896.0, 997},  // 997.999..., never rounded up
        {-997.9999999, -997},
        {-0.9, 0},
        {0.9, 0},
        {kNaN, 0},
        {2147483647.0, kMax},
        {2147483647.9, kMax},
        {2147483648.0, kMax},
        {1e300, kMax},
        {kInf, kMax},
        {-2147483648.0, kMin},
        {-2147483648.9, kMin},
        {-2147483649.0, kMin},
        {-1e300, kMin},
        {-kInf, kMin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Layouts::ToPixels(c.value), c.pixels) << "value " << c.value;
    }
}

// Inner is expected to add the gap to the origin and take twice the gap from each size, holding
// the sums inside int32 and flooring a negative size at 0. For example, {100,100,10,30} with gap 8
// gives width 10 - 16 = -6, floored to 0, and height 30 - 16 = 14. A negative gap grows the
// rectangle instead.
TEST(InnerArea, InsetsByGapAndFloorsSizeAtZero) {
    const struct {
        RectI area;
        std::int32_t gap;
        RectI inner;
    } cases[] = {
        {{0, 0, 1920, 1040}, 8, kInner},
        {{-1920, 0, 1920, 1080}, 0, {-1920, 0, 1920, 1080}},
        {{0, 0, 1920, 1040}, -8, {-8, -8, 1936, 1056}},
        {{100, 100, 10, 30}, 8, {108, 108, 0, 14}},
        {{0, 0, 16, 16}, 8, {8, 8, 0, 0}},
        // 2 x gap and the sums are formed exactly: a gap this large leaves nothing.
        {{8, 8, 1920, 1040}, kMax, {kMax, kMax, 0, 0}},
        {{8, 8, 1920, 1040}, kMin, {kMin + 8, kMin + 8, kMax, kMax}},
        {{kMax, kMin, kMax, kMax}, -5, {kMax - 5, kMin, kMax, kMax}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Layouts::Inner(c.area, c.gap), c.inner) << c.area.ToString() << " gap " << c.gap;
    }
}

TEST(RatioAndWeight, DefaultsForMissingOrUnusableEntries) {
    // Expected ratios are clamped to 0.1..0.9 and weights to 0.1..10. Entries of 0, NaN or below 0
    // fall back to ratio 0.5 and weight 1.0. Infinity clamps to the top of each range, so entry 6
    // reads as ratio 0.9 and weight 10.
    const List stored{0.95, 0.05, 0.0, kNaN, -0.3, 0.3, kInf, 0.1, 0.9, 50.0, 0.01, 2.0, 10.0};
    const struct {
        std::int32_t i;
        double ratio;
        double weight;
    } cases[] = {
        {0, 0.9, 0.95},  {1, 0.1, 0.1},  {2, 0.5, 1.0},  {3, 0.5, 1.0},  {4, 0.5, 1.0},
        {5, 0.3, 0.3},   {6, 0.9, 10.0}, {7, 0.1, 0.1},  {8, 0.9, 0.9},  {9, 0.9, 10.0},
        {10, 0.1, 0.1},  {11, 0.9, 2.0}, {12, 0.9, 10.0}, {13, 0.5, 1.0},  // past the end
        {1000, 0.5, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Layouts::RatioAt(&stored, c.i), c.ratio) << "entry " << c.i;
        EXPECT_EQ(Layouts::WeightAt(&stored, c.i), c.weight) << "entry " << c.i;
    }
    // A null list, an empty list or an index past the end is expected to give the same defaults as
    // an unusable entry.
    EXPECT_EQ(Layouts::RatioAt(nullptr, 0), 0.5);
    EXPECT_EQ(Layouts::WeightAt(nullptr, 3), 1.0);
    const List empty;
    EXPECT_EQ(Layouts::RatioAt(&empty, 0), 0.5);
    EXPECT_EQ(Layouts::WeightAt(&empty, 0), 1.0);
}

// The table expects true when some entry among the first count is positive and differs from 1 by
// more than 1e-9. Zero, negative and NaN entries do not make it true, and entries beyond count are
// ignored. An absent list or a count of 0 or less gives false.
TEST(HasWeights, TestsRawEntriesWithinCount) {
    const struct {
        const char* name;
        std::optional<List> weights;
        std::int32_t count;
        bool weighted;
    } cases[] = {
        {"absent", std::nullopt, 3, false},
        {"empty", List{}, 3, false},
        {"all one", List{1.0, 1.0, 1.0}, 3, false},
        {"all zero", List{0.0, 0.0, 0.0}, 3, false},
        {"all negative", List{-1.0, -2.0, -0.5}, 3, false},
        {"NaN", List{kNaN, 1.0}, 2, false},
        {"one within 1e-9", List{1.0, 1.0 + 1e-10}, 2, false},
        {"one beyond 1e-9", List{1.0, 1.0 + 1e-8}, 2, true},
        {"2,1,1", List{2.0, 1.0, 1.0}, 3, true},
        {"50 read as 10 still counts", List{50.0}, 2, true},
        {"0.01 read as 0.1", List{0.01, 1.0}, 2, true},
        {"infinite", List{kInf}, 1, true},
        {"unequal entry beyond count", List{1.0, 1.0, 3.0}, 2, false},
        {"fewer entries than count", List{1.0, 0.5}, 5, true},
        {"unusable then unequal", List{0.0, -3.0, 1.5}, 3, true},
        {"count 0", List{2.0}, 0, false},
        {"negative count", List{2.0}, -1, false},
    };
    for (const auto& c : cases) {
        // An absent optional is passed as a null pointer, which is how the Layouts functions
        // receive "no list".
        const List* list = c.weights ? &*c.weights : nullptr;
        EXPECT_EQ(Layouts::HasWeights(list, c.count), c.weighted) << c.name;
    }
}

// One BspCore row: the inputs, then the cells expected in window order and the split records
// expected in cut order.
struct BspCase {
    const char* name;
    RectI area;
    std::int32_t count;
    std::int32_t gap;
    std::optional<List> ratios;
    std::vector<RectI> cells;
    // Judging by the rows, a split reads as a flag that is true for a side-by-side cut, the span
    // being cut once one gap is removed, and the size given to the first part.
    std::vector<BspSplit> splits;
};

// Runs BspCore and compares both of its outputs; SCOPED_TRACE tags any failure with the row's
// name.
void ExpectBsp(const BspCase& c) {
    SCOPED_TRACE(c.name);
    const List* ratios = c.ratios ? &*c.ratios : nullptr;
    const auto result = Layouts::BspCore(c.area, c.count, c.gap, ratios);
    EXPECT_EQ(result.Cells, c.cells);
    EXPECT_EQ(result.Splits, c.splits);
}

// With the default ratio 0.5, each split halves the remaining space and the next window takes the
// second part. For two windows the span is 1904 - 8 = 1896, so the first cell gets 948 and the
// second starts at 8 + 948 + 8 = 964. The 948 x 1024 remainder is taller than wide, so the third
// window cuts it top and bottom: span 1024 - 8 = 1016, giving 508 each. The 948 x 508 remainder
// then splits side by side again.
TEST(BspCore, InnerAreaOneToFiveWindows) {
    const BspCase cases[] = {
        {"none", kInner, 0, 8, std::nullopt, {}, {}},
        {"one", kInner, 1, 8, std::nullopt, {kInner}, {}},
        {"two", kInner, 2, 8, std::nullopt, {{8, 8, 948, 1024}, {964, 8, 948, 1024}}, {{true, 1896, 948}}},
        {"three",
         kInner,
         3,
         8,
         std::nullopt,
         {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}},
         {{true, 1896, 948}, {false, 1016, 508}}},
        {"four",
         kInner,
         4,
         8,
         std::nullopt,
         {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 470, 508}, {1442, 524, 470, 508}},
         {{true, 1896, 948}, {false, 1016, 508}, {true, 940, 470}}},
        {"five",
         kInner,
         5,
         8,
         std::nullopt,
         {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 470, 508}, {1442, 524, 470, 250}, {1442, 782, 470, 250}},
         {{true, 1896, 948}, {false, 1016, 508}, {true, 940, 470}, {false, 500, 250}}},
        {"empty ratio list is the default", kInner, 2, 8, List{}, {{8, 8, 948, 1024}, {964, 8, 948, 1024}},
         {{true, 1896, 948}}},
    };
    for (const auto& c : cases) ExpectBsp(c);
}

// Ratio entry i sets split i. For 0.95, clamped to 0.9, the first width is 1896 x 0.9 = 1706.4,
// truncated to 1706. The second cell then starts at 1722 with width 1904 - 1706 - 8 = 190. A
// square remainder splits side by side. A negative gap makes neighbours overlap: span 1000 + 8 =
// 1008 gives halves of 504, and the second cell starts at 504 - 8 = 496.
TEST(BspCore, RatiosShapesAndGaps) {
    const BspCase cases[] = {
        {"998/1896 truncates to 997",
         kInner,
         2,
         8,
         List{998.0 / 1896.0},
         {{8, 8, 997, 1024}, {1013, 8, 899, 1024}},
         {{true, 1896, 997}}},
        {"0.95 reads as 0.9", kInner, 2, 8, List{0.95}, {{8, 8, 1706, 1024}, {1722, 8, 190, 1024}}, {{true, 1896, 1706}}},
        {"0.05 reads as 0.1", kInner, 2, 8, List{0.05}, {{8, 8, 189, 1024}, {205, 8, 1707, 1024}}, {{true, 1896, 189}}},
        {"0 and NaN read as 0.5",
         kInner,
         3,
         8,
         List{0.0, kNaN},
         {{8, 8, 948, 1024}, {964, 8, 948, 508}, {964, 524, 948, 508}},
         {{true, 1896, 948}, {false, 1016, 508}}},
        // 0.1 leaves a wide remainder, so split 1 is vertical too.
        {"extremes 0.1 then 0.9",
         kInner,
         3,
         8,
         List{0.1, 0.9},
         {{8, 8, 189, 1024}, {205, 8, 1529, 1024}, {1742, 8, 170, 1024}},
         {{true, 1896, 189}, {true, 1699, 1529}}},
        {"extremes 0.9 then 0.1",
         kInner,
         3,
         8,
         List{0.9, 0.1},
         {{8, 8, 1706, 1024}, {1722, 8, 190, 101}, {1722, 117, 190, 915}},
         {{true, 1896, 1706}, {false, 1016, 101}}},
        {"portrait splits on top first",
         {0, 0, 1080, 1920},
         3,
         8,
         std::nullopt,
         {{0, 0, 1080, 956}, {0, 964, 536, 956}, {544, 964, 536, 956}},
         {{false, 1912, 956}, {true, 1072, 536}}},
        {"square splits side by side",
         {0, 0, 1000, 1000},
         2,
         0,
         std::nullopt,
         {{0, 0, 500, 1000}, {500, 0, 500, 1000}},
         {{true, 1000, 500}}},
        {"running square after the first split",
         {0, 0, 1500, 1000},
         3,
         0,
         List{1.0 / 3.0},
         {{0, 0, 500, 1000}, {500, 0, 500, 1000}, {1000, 0, 500, 1000}},
         {{true, 1500, 500}, {true, 1000, 500}}},
        {"negative gap overlaps the cells",
         {0, 0, 1000, 500},
         2,
         -8,
         std::nullopt,
         {{0, 0, 504, 500}, {496, 0, 504, 500}},
         {{true, 1008, 504}}},
        {"zero area with gap 8 gives negative cells",
         {8, 8, 0, 0},
         2,
         8,
         std::nullopt,
         {{8, 8, -4, 0}, {12, 8, -4, 0}},
         {{true, -8, -4}}},
        {"negative count", kInner, -3, 8, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) ExpectBsp(c);
}

// For {0,0,kMax,kMax} with no gap, the span kMax halves to 1073741823 after truncation, and the
// second cell gets the rest: kMax - 1073741823 = 1073741824. A sum that leaves the int32 range is
// held at kMax, such as a left edge of kMax - 10 plus 510.
TEST(BspCore, SaturatesInsteadOfOverflowing) {
    const BspCase cases[] = {
        {"full-range area, no gap",
         {0, 0, kMax, kMax},
         2,
         0,
         std::nullopt,
         {{0, 0, 1073741823, kMax}, {1073741823, 0, 1073741824, kMax}},
         {{true, kMax, 1073741823}}},
        // span = max + max is held at max; the second width likewise.
        {"full-range area, gap -max",
         {0, 0, kMax, kMax},
         2,
         -kMax,
         std::nullopt,
         {{0, 0, 1073741823, kMax}, {-1073741824, 0, kMax, kMax}},
         {{true, kMax, 1073741823}}},
        {"gap max leaves empty spans",
         {0, 0, kMax, kMax},
         3,
         kMax,
         std::nullopt,
         {{0, 0, 0, kMax}, {kMax, 0, 0, 0}, {kMax, kMax, 0, 0}},
         {{true, 0, 0}, {false, 0, 0}}},
        {"gap min",
         {0, 0, 100, 100},
         2,
         kMin,
         std::nullopt,
         {{0, 0, 1073741823, 100}, {-1073741825, 0, 1073741925, 100}},
         {{true, kMax, 1073741823}}},
        {"left edge pushed past the range",
         {kMax - 10, 0, 1000, 500},
         2,
         0,
         std::nullopt,
         {{kMax - 10, 0, 500, 500}, {kMax, 0, 500, 500}},
         {{true, 1000, 500}}},
    };
    for (const auto& c : cases) ExpectBsp(c);
}

// One Columns row: the inputs and the cells expected from left to right.
struct ColumnsCase {
    const char* name;
    RectI area;
    std::int32_t count;
    std::int32_t gap;
    std::optional<List> weights;
    std::vector<RectI> cells;
};

void ExpectColumns(const ColumnsCase& c) {
    SCOPED_TRACE(c.name);
    const List* weights = c.weights ? &*c.weights : nullptr;
    EXPECT_EQ(Layouts::Columns(c.area, c.count, c.gap, weights), c.cells);
}

// The usable width is 1904 - 2 x 8 = 1888. Equal columns get 1888 / 3, truncated to 629, and the
// last absorbs 1888 - 2 x 629 = 630. Each column starts one gap after its neighbour, at 8, 645 and
// 1282. Weights divide the usable width in proportion, so 2,1,1 gives 944, 472 and 472; all-equal
// or all-unusable weights give the equal layout.
TEST(Columns, EqualAndWeighted) {
    const std::vector<RectI> equal3{{8, 8, 629, 1024}, {645, 8, 629, 1024}, {1282, 8, 630, 1024}};
    const ColumnsCase cases[] = {
        {"equal, last absorbs the remainder", kInner, 3, 8, std::nullopt, equal3},
        {"weights 1,1 are equal", kInner, 3, 8, List{1.0, 1.0}, equal3},
        {"weights all 0 are equal", kInner, 3, 8, List{0.0, 0.0, 0.0}, equal3},
        {"weights all negative are equal", kInner, 3, 8, List{-1.0, -2.0, -3.0}, equal3},
        {"weights 2,1,1", kInner, 3, 8, List{2.0, 1.0, 1.0},
         {{8, 8, 944, 1024}, {960, 8, 472, 1024}, {1440, 8, 472, 1024}}},
        {"weights read as 10 and 0.1", kInner, 2, 8, List{50.0, 0.01}, {{8, 8, 1877, 1024}, {1893, 8, 19, 1024}}},
        {"weight 0.05 read as 0.1", kInner, 3, 8, List{0.05, 1.0, 1.0},
         {{8, 8, 89, 1024}, {105, 8, 899, 1024}, {1012, 8, 900, 1024}}},
        {"one column", kInner, 1, 8, std::nullopt, {kInner}},
        {"one weighted column takes all", kInner, 1, 8, List{3.0}, {kInner}},
        {"no gap", {0, 0, 1000, 500}, 3, 0, std::nullopt, {{0, 0, 333, 500}, {333, 0, 333, 500}, {666, 0, 334, 500}}},
        {"negative gap overlaps", {0, 0, 1000, 500}, 3, -8, std::nullopt,
         {{0, 0, 338, 500}, {330, 0, 338, 500}, {660, 0, 340, 500}}},
        {"zero area with gap 8 gives negative cells", {8, 8, 0, 0}, 3, 8, std::nullopt,
         {{8, 8, -5, 0}, {11, 8, -5, 0}, {14, 8, -6, 0}}},
        {"count 0 gives no columns", kInner, 0, 8, std::nullopt, {}},
    };
    for (const auto& c : cases) ExpectColumns(c);
}

// With gap kMax, the usable width is 100 - 2 x kMax = -4294967194. Divided by 3 toward zero, that
// is -1431655731 per column, and the last column takes -1431655732. Positions still advance by
// width plus gap, so the second column starts at 0 - 1431655731 + kMax = 715827916.
TEST(Columns, SaturatesInsteadOfOverflowing) {
    const ColumnsCase cases[] = {
        // gap x (count - 1) is formed exactly, so each column is honestly negative.
        {"gap max", {0, 0, 100, 100}, 3, kMax, std::nullopt,
         {{0, 0, -1431655731, 100}, {715827916, 0, -1431655731, 100}, {1431655832, 0, -1431655732, 100}}},
        {"gap max over a full-range area", {0, 0, kMax, kMax}, 3, kMax, std::nullopt,
         {{0, 0, -715827882, kMax}, {1431655765, 0, -715827882, kMax}, {kMax, 0, 0, kMax}}},
        {"gap min at the far left", {kMin, 0, 10, 10}, 2, kMin, std::nullopt,
         {{kMin, 0, 1073741829, 10}, {kMin, 0, 1073741829, 10}}},
        {"weighted, usable held at max", {0, 0, kMax, 100}, 2, -10, List{3.0, 1.0},
         {{0, 0, 1610612735, 100}, {1610612725, 0, 536870912, 100}}},
    };
    for (const auto& c : cases) ExpectColumns(c);
}

}  // namespace
