#pragma once
#include <cstdint>
#include <vector>

#include "Sorvan/Core/RectI.h"

namespace Sorvan::Core {

struct BspSplit {
    bool Vertical = false;       // the parts lie side by side
    std::int32_t Span = 0;       // split side less one gap
    std::int32_t FirstPx = 0;    // pixels of the first part
    friend bool operator==(const BspSplit&, const BspSplit&) = default;
};

struct BspResult {
    std::vector<RectI> Cells;
    std::vector<BspSplit> Splits;
};

// Pure layout geometry. Ratio and weight lists may be absent (nullptr).
struct Layouts {
    static BspResult BspCore(RectI area, std::int32_t count, std::int32_t gap,
                             const std::vector<double>* ratios);
    // count must be >= 1.
    static std::vector<RectI> Columns(RectI area, std::int32_t count, std::int32_t gap,
                                      const std::vector<double>* weights);
    static double RatioAt(const std::vector<double>* ratios, std::int32_t i);
    static double WeightAt(const std::vector<double>* weights, std::int32_t i);
    static bool HasWeights(const std::vector<double>* weights, std::int32_t count);

    // Double to pixel count: NaN -> 0, >= 2^31 -> INT32_MAX, < -2^31 -> INT32_MIN,
    // otherwise truncated toward zero.
    static std::int32_t ToPixels(double value);

    // A monitor's inner area: the effective work area inset by the gap,
    // width and height floored at 0.
    static RectI Inner(RectI area, std::int32_t gap);
};

}  // namespace Sorvan::Core
