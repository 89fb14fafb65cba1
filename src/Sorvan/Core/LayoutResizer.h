/*
 * Static helpers with no state of their own; ApplyEdgeDeltas is the entry point and dispatches on
 * the layout kind to the other methods. The ratio and weight vectors belong to the caller; they
 * are edited in place and read back by Layouts on the next arrangement. Deltas are in pixels, and
 * a positive delta moves an edge right or down.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "Sorvan/Core/Layouts.h"

namespace Sorvan::Core {

// Folds a movement of a tiled window's edges into split ratios (Bsp) or
// column weights (Columns). area is the effective work area, not yet inset.
struct LayoutResizer {
    // Returns false when count is below 2 or index is out of range. Any kind other than Columns
    // goes to ApplyBsp.
    static bool ApplyEdgeDeltas(LayoutKind kind, RectI area, std::int32_t count, std::int32_t gap,
                                std::vector<double>& ratios, std::vector<double>& weights,
                                std::int32_t index, std::int32_t dLeft, std::int32_t dTop,
                                std::int32_t dRight, std::int32_t dBottom, std::int32_t threshold);
    static bool ApplyBsp(RectI area, std::int32_t count, std::int32_t gap, std::vector<double>& ratios,
                         std::int32_t index, std::int32_t dLeft, std::int32_t dTop, std::int32_t dRight,
                         std::int32_t dBottom, std::int32_t threshold);
    static bool ApplyColumns(RectI area, std::int32_t count, std::int32_t gap, std::vector<double>& weights,
                             std::int32_t index, std::int32_t dLeft, std::int32_t dRight,
                             std::int32_t threshold);
    // Returns -1 when no earlier split has the requested orientation.
    static std::int32_t LastSplitBefore(const std::vector<BspSplit>& splits, std::int32_t index, bool vertical);
    static bool AdjustSplit(std::vector<double>& ratios, const BspSplit& split, std::int32_t i, std::int32_t delta);
    static bool ShiftBoundary(std::vector<double>& widths, std::int32_t i, std::int32_t delta);
};

}  // namespace Sorvan::Core
