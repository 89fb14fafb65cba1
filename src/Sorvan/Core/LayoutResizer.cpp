/*
 * Turns a drag of a tiled window's edges into edits of the layout's ratio or weight lists. Each
 * method first recomputes the current layout with the same Layouts functions on the inset area, so
 * pixel positions are measured exactly as they were placed. In Bsp, window i's right or bottom
 * edge is split i, and its left or top edge is the nearest earlier split of that orientation. In
 * Columns, the right edge is boundary index and the left edge is boundary index - 1. The result is
 * true only when some list was changed.
 */
#include "Sorvan/Core/LayoutResizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Sorvan::Core {

namespace {

using I64 = std::int64_t;

// In 64 bits, so that the most negative delta has a magnitude too.
bool Qualifies(std::int32_t delta, std::int32_t threshold) {
    // Widening to 64 bits lets INT32_MIN be negated without overflow. The comparison is inclusive,
    // so a delta of -5 qualifies at a threshold of 5.
    const I64 d = delta;
    return (d < 0 ? -d : d) >= threshold;
}

}  // namespace

bool LayoutResizer::ApplyEdgeDeltas(LayoutKind kind, RectI area, std::int32_t count, std::int32_t gap,
                                    std::vector<double>& ratios, std::vector<double>& weights,
                                    std::int32_t index, std::int32_t dLeft, std::int32_t dTop,
                                    std::int32_t dRight, std::int32_t dBottom, std::int32_t threshold) {
    // With fewer than two windows there is no boundary to move.
    if (count < 2 || index < 0 || index >= count) return false;
    if (kind == LayoutKind::Columns) {
        return ApplyColumns(area, count, gap, weights, index, dLeft, dRight, threshold);
    }
    return ApplyBsp(area, count, gap, ratios, index, dLeft, dTop, dRight, dBottom, threshold);
}

bool LayoutResizer::ApplyBsp(RectI area, std::int32_t count, std::int32_t gap, std::vector<double>& ratios,
                             std::int32_t index, std::int32_t dLeft, std::int32_t dTop, std::int32_t dRight,
                             std::int32_t dBottom, std::int32_t threshold) {
    // The splits of the current layout, taken once: every edge below is
    // measured against them, even after an earlier edge changed a ratio.
    std::vector<BspSplit> splits;
    // There are count - 1 splits, so the last window has no split of its own and own is false for
    // it.
    if (count > 1) splits = Layouts::BspCore(Layouts::Inner(area, gap), count, gap, &ratios).Splits;
    const I64 n = static_cast<I64>(splits.size());
    const bool own = index >= 0 && index < n;  // window index is the first part of split index

    bool changed = false;
    // The right edge moves split index only when that split places windows side by side; otherwise
    // the bottom edge moves it.
    if (Qualifies(dRight, threshold) && own && splits[static_cast<std::size_t>(index)].Vertical) {
        if (AdjustSplit(ratios, splits[static_cast<std::size_t>(index)], index, dRight)) changed = true;
    }
    if (Qualifies(dBottom, threshold) && own && !splits[static_cast<std::size_t>(index)].Vertical) {
        if (AdjustSplit(ratios, splits[static_cast<std::size_t>(index)], index, dBottom)) changed = true;
    }
    if (Qualifies(dLeft, threshold)) {
        // For example, with splits [vertical, horizontal] and index 2, the left edge adjusts split
        // 0.
        const std::int32_t m = LastSplitBefore(splits, index, true);
        if (m >= 0 && AdjustSplit(ratios, splits[static_cast<std::size_t>(m)], m, dLeft)) changed = true;
    }
    if (Qualifies(dTop, threshold)) {
        const std::int32_t m = LastSplitBefore(splits, index, false);
        if (m >= 0 && AdjustSplit(ratios, splits[static_cast<std::size_t>(m)], m, dTop)) changed = true;
    }
    return changed;
}

std::int32_t LayoutResizer::LastSplitBefore(const std::vector<BspSplit>& splits, std::int32_t index,
                                            bool vertical) {
    // Clamping to the split count lets an index past the splits start its search at the last
    // split.
    const I64 start = std::min<I64>(index, static_cast<I64>(splits.size())) - 1;
    for (I64 i = start; i >= 0; --i) {
        if (splits[static_cast<std::size_t>(i)].Vertical == vertical) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool LayoutResizer::AdjustSplit(std::vector<double>& ratios, const BspSplit& split, std::int32_t i,
                                std::int32_t delta) {
    // A zero span would divide by zero below.
    if (split.Span <= 0 || i < 0) return false;
    const double span = static_cast<double>(split.Span);
    // For example, span 990, FirstPx 495 and delta 100 give 595 / 990, about 0.601.
    double r = static_cast<double>(static_cast<I64>(split.FirstPx) + delta) / span;
    // This matches the range RatioAt clamps to when the layout reads the ratio back.
    if (r < 0.1) r = 0.1;
    if (r > 0.9) r = 0.9;
    // Measured against the ratio the layout realised, not the one stored.
    if (std::abs(r - static_cast<double>(split.FirstPx) / span) < 0.001) return false;
    while (ratios.size() <= static_cast<std::size_t>(i)) ratios.push_back(0.5);
    ratios[static_cast<std::size_t>(i)] = r;
    return true;
}

bool LayoutResizer::ApplyColumns(RectI area, std::int32_t count, std::int32_t gap, std::vector<double>& weights,
                                 std::int32_t index, std::int32_t dLeft, std::int32_t dRight,
                                 std::int32_t threshold) {
    std::vector<RectI> cells;
    if (count > 0) cells = Layouts::Columns(Layouts::Inner(area, gap), count, gap, &weights);
    std::vector<double> widths(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = static_cast<double>(cells[i].W);

    bool changed = false;
    // The last column has no right boundary and the first has no left boundary.
    if (Qualifies(dRight, threshold) && index < static_cast<I64>(count) - 1) {
        if (ShiftBoundary(widths, index, dRight)) changed = true;
    }
    if (Qualifies(dLeft, threshold) && index > 0) {
        if (ShiftBoundary(widths, index - 1, dLeft)) changed = true;
    }
    if (!changed) return false;

    double total = 0.0;
    for (double w : widths) total += w;
    // For example, widths 400 and 600 give a mean of 500 and weights 0.8 and 1.2. Equal widths
    // give all 1.0, which HasWeights treats as no weights.
    const double mean = total / static_cast<double>(count);
    // The negated test also rejects NaN as well as zero.
    if (!(mean > 0.0)) return false;

    weights.clear();
    for (double w : widths) weights.push_back(w / mean);
    return true;
}

bool LayoutResizer::ShiftBoundary(std::vector<double>& widths, std::int32_t i, std::int32_t delta) {
    if (i < 0 || static_cast<I64>(i) + 1 >= static_cast<I64>(widths.size())) return false;
    const auto left = static_cast<std::size_t>(i);
    const auto right = left + 1;
    // Neither column ends narrower than 50 px; one already narrower cannot shrink.
    const double low = -std::max(0.0, widths[left] - 50.0);
    const double high = std::max(0.0, widths[right] - 50.0);
    double d = static_cast<double>(delta);
    if (d < low) d = low;
    if (d > high) d = high;
    // A clamped move under one pixel counts as no change.
    if (std::abs(d) < 1.0) return false;
    widths[left] += d;
    widths[right] -= d;
    return true;
}

}  // namespace Sorvan::Core
