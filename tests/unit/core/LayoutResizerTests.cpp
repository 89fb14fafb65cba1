/*
 * Tests LayoutResizer, which turns pixel deltas on the four edges of one tiled window into updated
 * Bsp ratios or Columns weights. Its helpers AdjustSplit, LastSplitBefore and ShiftBoundary are
 * also tested directly. Most cases feed the updated list back into Layouts::BspCore or
 * Layouts::Columns on the same work area and gap, and compare the cells the next layout would
 * produce, so each expectation pins both the stored value and its realised pixels. A Bsp resize
 * may touch only the ratio list and a Columns resize only the weight list. A refused resize must
 * return false and leave both lists exactly as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "CorePrinters.h"
#include "Sorvan/Core/LayoutResizer.h"
#include "Sorvan/Core/Layouts.h"

namespace {

using Sorvan::Core::BspSplit;
using Sorvan::Core::LayoutKind;
using Sorvan::Core::LayoutResizer;
using Sorvan::Core::Layouts;
using Sorvan::Core::RectI;
using List = std::vector<double>;

// kMin is used as a delta: its magnitude, 2^31, is larger than kMax, the largest threshold.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// NaN stands in a stored ratio list as an entry with no usable value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr RectI kWork{0, 0, 1920, 1040};  // inner area (8, 8, 1904, 1024) with the gap
constexpr std::int32_t kGap = 8;
constexpr std::int32_t kCommand = 1;  // threshold of the "resize" command
constexpr std::int32_t kDrag = 8;     // threshold of a mouse drag

// Deltas come in the order ApplyEdgeDeltas takes them; a positive value moves that edge right or
// down.
struct Deltas {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Rebuilds the layout from the updated ratios on the same inner area and gap that ApplyEdgeDeltas
// derives from kWork and kGap.
std::vector<RectI> NextBsp(std::int32_t count, const List& ratios) {
    return Layouts::BspCore(Layouts::Inner(kWork, kGap), count, kGap, &ratios).Cells;
}

std::vector<RectI> NextColumns(std::int32_t count, const List& weights) {
    return Layouts::Columns(Layouts::Inner(kWork, kGap), count, kGap, &weights);
}

// Lists compared entry by entry; NaN entries must stay NaN.
void ExpectSameList(const List& actual, const List& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(actual[i])) << "entry " << i;
        } else {
            // EXPECT_DOUBLE_EQ allows a few units in the last place, so ratios such as 998.0 /
            // 1896.0 need not be bit-identical.
            EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "entry " << i;
        }
    }
}

// One resize: the window count, the resized window, its edge deltas and threshold, the list before
// and after, and the cells of the next layout.
struct ResizeCase {
    const char* name;
    std::int32_t count;
    std::int32_t index;
    Deltas d;
    std::int32_t threshold;
    List before;
    List after;
    std::vector<RectI> next;
};

TEST(ResizeBsp, EdgesMoveTheirSplits) {
    // Case one: split 0 is vertical, with a span of 1896 realised at 948, so +50 on window 0's
    // right edge stores 998 / 1896. For window 2, split 1 is horizontal with a span of 1016 at
    // 508, so -50 on the top gives 458 / 1016, and the unset entry 0 is padded with 0.5. In the
    // last case the NaN entry is realised at 508, so +100 stores 608 / 1016 and entries 0 and 2
    // keep their stored values.
    const ResizeCase cases[] = {
        {"window 0 right by 50: own vertical split", 3, 0, {0, 0, 50, 0}, kCommand, {},
         {998.0 / 1896.0},
         {{8, 8, 997, 1024}, {1013, 8, 899, 508}, {1013, 524, 899, 508}}},
        {"window 1 left by 50: nearest earlier vertical split", 3, 1, {-50, 0, 0, 0}, kCommand, {},
         {898.0 / 1896.0},
         {{8, 8, 898, 1024}, {914, 8, 998, 508}, {914, 524, 998, 508}}},
        {"window 2 up by 50: nearest earlier horizontal split, entry 0 padded", 3, 2, {0, -50, 0, 0}, kCommand, {},
         {0.5, 458.0 / 1016.0},
         {{8, 8, 948, 1024}, {964, 8, 948, 458}, {964, 474, 948, 558}}},
        {"window 0 right by 5000 clamps to 0.9", 2, 0, {0, 0, 5000, 0}, kCommand, {}, {0.9},
         {{8, 8, 1706, 1024}, {1722, 8, 190, 1024}}},
        {"window 1 left by 5000 clamps to 0.1", 2, 1, {-5000, 0, 0, 0}, kCommand, {}, {0.1},
         {{8, 8, 189, 1024}, {205, 8, 1707, 1024}}},
        {"window 0 right by 2 passes the dead band", 2, 0, {0, 0, 2, 0}, kCommand, {}, {950.0 / 1896.0},
         {{8, 8, 950, 1024}, {966, 8, 946, 1024}}},
        {"drag of window 1 by 50: left edge moves split 0, right edge has none", 3, 1, {50, 0, 50, 0}, kDrag, {},
         {998.0 / 1896.0},
         {{8, 8, 997, 1024}, {1013, 8, 899, 508}, {1013, 524, 899, 508}}},
        {"drag bottom by exactly the threshold", 3, 1, {0, 0, 0, 8}, kDrag, {}, {0.5, 516.0 / 1016.0},
         {{8, 8, 948, 1024}, {964, 8, 948, 516}, {964, 532, 948, 500}}},
        {"left and bottom both run", 3, 1, {-50, 0, 0, 50}, kDrag, {}, {898.0 / 1896.0, 558.0 / 1016.0},
         {{8, 8, 898, 1024}, {914, 8, 998, 558}, {914, 574, 998, 458}}},
        {"bottom of a side-by-side window is ignored, right still runs", 3, 0, {0, 0, 50, 50}, kCommand, {},
         {998.0 / 1896.0},
         {{8, 8, 997, 1024}, {1013, 8, 899, 508}, {1013, 524, 899, 508}}},
        {"last of four: left and top reach different splits", 4, 3, {-30, -40, 0, 0}, kCommand, {},
         {0.5, 468.0 / 1016.0, 440.0 / 940.0},
         {{8, 8, 948, 1024}, {964, 8, 948, 468}, {964, 484, 440, 548}, {1412, 484, 500, 548}}},
        {"stored ratios are kept apart from the one changed", 3, 1, {0, 0, 0, 100}, kCommand, {0.7, kNaN, 0.2},
         {0.7, 608.0 / 1016.0, 0.2},
         {{8, 8, 1327, 1024}, {1343, 8, 569, 608}, {1343, 624, 569, 408}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List ratios = c.before;
        // Non-empty weights show that a Bsp resize never touches the Columns list.
        List weights{2.0, 1.0};
        EXPECT_TRUE(LayoutResizer::ApplyEdgeDeltas(LayoutKind::Bsp, kWork, c.count, kGap, ratios, weights, c.index,
                                                   c.d.left, c.d.top, c.d.right, c.d.bottom, c.threshold));
        ExpectSameList(ratios, c.after);
        ExpectSameList(weights, {2.0, 1.0});
        EXPECT_EQ(NextBsp(c.count, ratios), c.next);
    }
}

TEST(ResizeColumns, BoundariesShiftAndWeightsAreWidthOverMean) {
    const double mean3 = 1888.0 / 3.0;  // three columns of an 1888 px usable width
    // For the drag, +100 on both edges first grows column 0 to 729 and shrinks column 1 to 529,
    // then grows column 1 to 629 and shrinks column 2 to 530. For the weighted start, only the
    // first three weights apply: 2, 1 and 1 split 1888 into 944, 472 and 472, and -100 on the
    // right gives 844 and 572. The stored list is cut to three entries.
    const ResizeCase cases[] = {
        {"window 1 right by 100", 3, 1, {0, 0, 100, 0}, kCommand, {},
         {629.0 / mean3, 729.0 / mean3, 530.0 / mean3},
         {{8, 8, 629, 1024}, {645, 8, 728, 1024}, {1381, 8, 531, 1024}}},
        {"window 1 right by 5000 leaves the neighbour 50 px, read as 0.1", 3, 1, {0, 0, 5000, 0}, kCommand, {},
         {629.0 / mean3, 1209.0 / mean3, 50.0 / mean3},
         {{8, 8, 624, 1024}, {640, 8, 1201, 1024}, {1849, 8, 63, 1024}}},
        {"window 1 left by 5000 leaves the left column 50 px", 3, 1, {-5000, 0, 0, 0}, kCommand, {},
         {50.0 / mean3, 1208.0 / mean3, 630.0 / mean3},
         {{8, 8, 62, 1024}, {78, 8, 1200, 1024}, {1286, 8, 626, 1024}}},
        {"drag moving window 1: both boundaries shift", 3, 1, {100, 0, 100, 0}, kDrag, {},
         {729.0 / mean3, 629.0 / mean3, 530.0 / mean3},
         {{8, 8, 729, 1024}, {745, 8, 628, 1024}, {1381, 8, 531, 1024}}},
        {"widening an inner column of four", 4, 2, {-100, 0, 100, 0}, kCommand, {},
         {1.0, 370.0 / 470.0, 670.0 / 470.0, 370.0 / 470.0},
         {{8, 8, 470, 1024}, {486, 8, 370, 1024}, {864, 8, 670, 1024}, {1542, 8, 370, 1024}}},
        {"weighted start replaces the whole list", 3, 0, {0, 0, -100, 0}, kCommand, {2.0, 1.0, 1.0, 7.0},
         {844.0 / mean3, 572.0 / mean3, 472.0 / mean3},
         {{8, 8, 843, 1024}, {859, 8, 573, 1024}, {1440, 8, 472, 1024}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed ratio list shows that a Columns resize never touches the Bsp list.
        List ratios{0.3};
        List weights = c.before;
        EXPECT_TRUE(LayoutResizer::ApplyEdgeDeltas(LayoutKind::Columns, kWork, c.count, kGap, ratios, weights,
                                                   c.index, c.d.left, c.d.top, c.d.right, c.d.bottom,
                                                   c.threshold));
        ExpectSameList(weights, c.after);
        ExpectSameList(ratios, {0.3});
        double sum = 0.0;
        for (double w : weights) sum += w;
        // Weights are stored as width over the mean width, so their mean is always 1.
        EXPECT_NEAR(sum / static_cast<double>(weights.size()), 1.0, 1e-12);
        EXPECT_EQ(NextColumns(c.count, weights), c.next);
    }
}

// Refusals cover a missing split or boundary on an edge, a delta under the threshold, a clamped
// ratio equal to the one already realised, no span, a single window, and an index or count out of
// range.
TEST(ResizeRefused, NothingChangesAndBothListsStay) {
    const struct {
        const char* name;
        LayoutKind kind;
        RectI work;
        std::int32_t count;
        std::int32_t index;
        Deltas d;
        std::int32_t threshold;
        List ratios;
    } cases[] = {
        {"bsp: last window has no right edge split", LayoutKind::Bsp, kWork, 3, 2, {0, 0, 50, 0}, kCommand, {}},
        {"bsp: last window has no bottom edge split", LayoutKind::Bsp, kWork, 3, 2, {0, 0, 0, 50}, kCommand, {}},
        {"bsp: first window has no left split", LayoutKind::Bsp, kWork, 3, 0, {-50, 0, 0, 0}, kCommand, {}},
        {"bsp: first window has no top split", LayoutKind::Bsp, kWork, 3, 0, {0, -50, 0, 0}, kCommand, {}},
        {"bsp: side-by-side window has no bottom split", LayoutKind::Bsp, kWork, 2, 0, {0, 0, 0, 50}, kCommand, {}},
        {"bsp: stacked window has no right split", LayoutKind::Bsp, kWork, 3, 1, {0, 0, 50, 0}, kCommand, {}},
        {"bsp: second of two has no top split", LayoutKind::Bsp, kWork, 2, 1, {0, -50, 0, 0}, kCommand, {}},
        {"bsp: 1 px is inside the dead band", LayoutKind::Bsp, kWork, 2, 0, {0, 0, 1, 0}, kCommand, {}},
        {"bsp: drag of 7 px everywhere", LayoutKind::Bsp, kWork, 3, 1, {7, -7, -7, 7}, kDrag, {}},
        {"bsp: clamped to 0.1, already realised there", LayoutKind::Bsp, kWork, 2, 0, {0, 0, -500, 0}, kCommand,
         {0.1}},
        {"bsp: stored 0.95 realised as 0.9, clamped to 0.9", LayoutKind::Bsp, kWork, 2, 0, {0, 0, 100, 0}, kCommand,
         {0.95}},
        {"bsp: no span left", LayoutKind::Bsp, {0, 0, 16, 16}, 2, 0, {0, 0, 50, 0}, kCommand, {}},
        {"bsp: one window", LayoutKind::Bsp, kWork, 1, 0, {-50, -50, 50, 50}, kCommand, {0.4}},
        {"bsp: index below the list", LayoutKind::Bsp, kWork, 3, -1, {-50, -50, 50, 50}, kCommand, {0.4}},
        {"bsp: index past the list", LayoutKind::Bsp, kWork, 3, 3, {-50, -50, 50, 50}, kCommand, {0.4}},
        {"columns: first window has no left boundary", LayoutKind::Columns, kWork, 3, 0, {-100, 0, 0, 0}, kCommand,
         {}},
        {"columns: last window has no right boundary", LayoutKind::Columns, kWork, 3, 2, {0, 0, 100, 0}, kCommand,
         {}},
        {"columns: vertical deltas play no part", LayoutKind::Columns, kWork, 3, 1, {0, -100, 0, 100}, kCommand, {}},
        {"columns: drag of 7 px", LayoutKind::Columns, kWork, 3, 1, {7, 0, -7, 0}, kDrag, {}},
        {"columns: all narrower than 50 px", LayoutKind::Columns, {0, 0, 116, 100}, 3, 1, {-10, 0, 10, 0}, kCommand,
         {}},
        {"columns: one window", LayoutKind::Columns, kWork, 1, 0, {-50, 0, 50, 0}, kCommand, {}},
        {"columns: index past the list", LayoutKind::Columns, kWork, 3, 3, {-50, 0, 50, 0}, kCommand, {}},
        {"columns: negative count", LayoutKind::Columns, kWork, -2, 0, {-50, 0, 50, 0}, kCommand, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List ratios = c.ratios;
        List weights{1.5, 0.5, 1.0};
        EXPECT_FALSE(LayoutResizer::ApplyEdgeDeltas(c.kind, c.work, c.count, kGap, ratios, weights, c.index,
                                                    c.d.left, c.d.top, c.d.right, c.d.bottom, c.threshold));
        ExpectSameList(ratios, c.ratios);
        ExpectSameList(weights, {1.5, 0.5, 1.0});
    }
}

// A kind value outside the named ones takes the Bsp path and leaves the empty weight list empty.
TEST(ResizeBsp, OtherKindsResizeAsBsp) {
    List ratios;
    List weights;
    EXPECT_TRUE(LayoutResizer::ApplyEdgeDeltas(static_cast<LayoutKind>(9), kWork, 2, kGap, ratios, weights, 0, 0, 0,
                                               50, 0, kCommand));
    ExpectSameList(ratios, {998.0 / 1896.0});
    EXPECT_TRUE(weights.empty());
}

TEST(ResizeBsp, EveryEdgeMeasuresTheSplitsOfTheCurrentLayout) {
    // 1000 x 600 without a gap: split 0 is vertical, and the remaining 500 x 600
    // is split horizontally. Moving the left edge to 300 px would make that
    // remainder 700 x 600 and its split vertical; the top edge must still be
    // measured against the horizontal split that the current layout shows.
    const RectI work{0, 0, 1000, 600};
    List ratios;
    List weights;
    // The left edge moves split 0 from 500 to 300 of 1000. The top edge moves split 1, horizontal
    // over 600 and realised at 300, to 200 of 600, measured before split 0 changes. The next
    // layout then turns split 1 vertical and gives it 233 of 700 px.
    EXPECT_TRUE(
        LayoutResizer::ApplyEdgeDeltas(LayoutKind::Bsp, work, 3, 0, ratios, weights, 2, -200, -100, 0, 0, kCommand));
    ExpectSameList(ratios, {300.0 / 1000.0, 200.0 / 600.0});
    const auto next = Layouts::BspCore(work, 3, 0, &ratios);
    EXPECT_EQ(next.Splits, (std::vector<BspSplit>{{true, 1000, 300}, {true, 700, 233}}));
}

TEST(ResizeSaturation, ExtremeDeltasAndThresholds) {
    // The most negative delta has a magnitude of 2^31, so it passes any threshold.
    List ratios;
    List weights;
    // Two windows: -2^31 on window 0's right edge clamps split 0 to 0.1.
    EXPECT_TRUE(LayoutResizer::ApplyEdgeDeltas(LayoutKind::Bsp, kWork, 2, kGap, ratios, weights, 0, 0, 0, kMin, 0,
                                               kMax));
    ExpectSameList(ratios, {0.1});

    // ratios is now {0.1} and this Columns call leaves it alone. -2^31 on window 1's left edge
    // moves the only boundary.
    EXPECT_TRUE(LayoutResizer::ApplyEdgeDeltas(LayoutKind::Columns, kWork, 2, kGap, ratios, weights, 1, kMin, 0, 0,
                                               0, kMax));
    // Columns of 948 px: the left one shrinks to 50, the right one grows to 1846.
    const double mean = 1896.0 / 2.0;
    ExpectSameList(weights, {50.0 / mean, 1846.0 / mean});

    // A threshold of 0 or below lets a zero delta through; it changes nothing here.
    List untouched{0.5};
    // A threshold of -5 admits zero deltas, but no split moves, so the call returns false and the
    // list is untouched.
    EXPECT_FALSE(LayoutResizer::ApplyEdgeDeltas(LayoutKind::Bsp, kWork, 2, kGap, untouched, weights, 0, 0, 0, 0, 0,
                                                -5));
    ExpectSameList(untouched, {0.5});
}

// AdjustSplit measures the delta against the realised ratio FirstPx / Span rather than the stored
// entry. It refuses a move below the dead band (1 of 1896 px is refused, 2 is taken), clamps the
// result to [0.1, 0.9], and pads missing entries with 0.5. It returns false for a span of zero or
// below or a negative entry number.
TEST(AdjustSplit, DeadBandClampsAndPadding) {
    const struct {
        const char* name;
        BspSplit split;
        std::int32_t i;
        std::int32_t delta;
        List before;
        bool changed;
        List after;
    } cases[] = {
        {"1 px of 1896 is below a thousandth", {true, 1896, 948}, 0, 1, {}, false, {}},
        {"2 px of 1896 is above", {true, 1896, 948}, 0, 2, {}, true, {950.0 / 1896.0}},
        {"-2 px of 1896", {true, 1896, 948}, 0, -2, {}, true, {946.0 / 1896.0}},
        // Stored 0.555 was realised as 55 of 100: measured against 0.55, not 0.555.
        {"no movement against the realised ratio", {true, 100, 55}, 0, 0, {0.555}, false, {0.555}},
        {"1 px of 100 is a hundredth", {true, 100, 55}, 0, 1, {0.555}, true, {0.56}},
        {"clamped high", {false, 1016, 508}, 1, 900, {}, true, {0.5, 0.9}},
        {"clamped low", {false, 1016, 508}, 1, -900, {0.3}, true, {0.3, 0.1}},
        {"pads every missing entry with 0.5", {true, 940, 470}, 3, 94, {0.2}, true, {0.2, 0.5, 0.5, 0.6}},
        {"replaces an existing entry", {true, 940, 470}, 0, 94, {0.2, 0.8}, true, {0.6, 0.8}},
        {"zero span", {true, 0, 0}, 0, 50, {}, false, {}},
        {"negative span", {true, -8, -4}, 0, 50, {}, false, {}},
        {"negative entry number", {true, 1896, 948}, -1, 100, {0.4}, false, {0.4}},
        // The pixel sum is formed exactly: it does not wrap to a negative value.
        {"sum past the 32-bit range", {true, 2000000000, 1000000000}, 0, kMax, {}, true, {0.9}},
        {"sum below the 32-bit range", {true, 2000000000, -1000000000}, 0, kMin, {}, true, {0.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List ratios = c.before;
        EXPECT_EQ(LayoutResizer::AdjustSplit(ratios, c.split, c.i, c.delta), c.changed);
        ExpectSameList(ratios, c.after);
    }
}

TEST(LastSplitBefore, NearestEarlierSplitOfThatOrientation) {
    // The splits of five windows in the inner area: V, H, V, H.
    const std::vector<BspSplit> splits{{true, 1896, 948}, {false, 1016, 508}, {true, 940, 470}, {false, 500, 250}};
    // For window index, the answer is the highest split number below index with that orientation,
    // or -1 when there is none. An index of 99 sees every split, and any negative index sees none.
    const struct {
        std::int32_t index;
        bool vertical;
        std::int32_t split;
    } cases[] = {
        {0, true, -1}, {0, false, -1}, {1, true, 0},  {1, false, -1}, {2, true, 0},   {2, false, 1},
        {3, true, 2},  {3, false, 1},  {4, true, 2},  {4, false, 3},  {99, true, 2},  {99, false, 3},
        {-1, true, -1}, {kMin, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutResizer::LastSplitBefore(splits, c.index, c.vertical), c.split)
            << "index " << c.index << (c.vertical ? " vertical" : " horizontal");
    }
    // An empty split list has nothing to find, whatever the index.
    EXPECT_EQ(LayoutResizer::LastSplitBefore({}, 3, true), -1);
}

// ShiftBoundary moves the boundary between width i and width i + 1 by the delta, clamped so that
// neither side drops below 50 px. Taking the extreme case: the neighbour at 630 can give only 580,
// so 629 becomes 1209. A side already under 50 cannot shrink, and room under one pixel counts as
// no move.
TEST(ShiftBoundary, FiftyPixelFloor) {
    const struct {
        const char* name;
        List before;
        std::int32_t i;
        std::int32_t delta;
        bool moved;
        List after;
    } cases[] = {
        {"grow the left column", {100.0, 100.0}, 0, 30, true, {130.0, 70.0}},
        {"grow clamps at the neighbour's 50 px", {100.0, 100.0}, 0, 80, true, {150.0, 50.0}},
        {"shrink clamps at 50 px", {100.0, 100.0}, 0, -80, true, {50.0, 150.0}},
        {"zero delta", {100.0, 100.0}, 0, 0, false, {100.0, 100.0}},
        {"a column below 50 px cannot shrink", {40.0, 100.0}, 0, -10, false, {40.0, 100.0}},
        {"but can grow", {40.0, 100.0}, 0, 10, true, {50.0, 90.0}},
        {"a neighbour below 50 px cannot give", {100.0, 30.0}, 0, 10, false, {100.0, 30.0}},
        {"room under one pixel is no move", {100.0, 50.5}, 0, 10, false, {100.0, 50.5}},
        {"inner boundary", {10.0, 200.0, 300.0}, 1, -120, true, {10.0, 80.0, 420.0}},
        {"extreme delta", {629.0, 629.0, 630.0}, 1, kMax, true, {629.0, 1209.0, 50.0}},
        {"no column to the right", {100.0, 100.0}, 1, 10, false, {100.0, 100.0}},
        {"negative boundary number", {100.0, 100.0}, -1, 10, false, {100.0, 100.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List widths = c.before;
        EXPECT_EQ(LayoutResizer::ShiftBoundary(widths, c.i, c.delta), c.moved);
        ExpectSameList(widths, c.after);
    }
}

}  // namespace
