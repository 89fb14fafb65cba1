/*
 * Computes cell rectangles for two tilings. Inner insets the work area by the gap. BspCore
 * repeatedly cuts the remaining area along its longer side, giving each window but the last the
 * first part at a stored ratio. Columns divides the width equally or in proportion to weights.
 * Sums are taken in 64 bits and saturated back to int32, and missing or unusable list entries fall
 * back to defaults.
 */
#include "Sorvan/Core/Layouts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Sorvan::Core {

namespace {

using I64 = std::int64_t;

constexpr I64 kMin = std::numeric_limits<std::int32_t>::min();
constexpr I64 kMax = std::numeric_limits<std::int32_t>::max();

constexpr auto Saturate = SaturateToInt32;

// Entry i when it is a usable value (> 0, so not NaN), clamped; else the default.
double ReadClamped(const std::vector<double>* list, std::int32_t i, double fallback, double low,
                   double high) {
    // A null list, a negative index or an index past the end gives the fallback.
    if (list == nullptr || i < 0 || static_cast<std::size_t>(i) >= list->size()) return fallback;
    const double v = (*list)[static_cast<std::size_t>(i)];
    // Zero, negative or NaN entries give the fallback rather than the low clamp, so a ratio of 0
    // yields 0.5 while 0.05 yields 0.1.
    if (!(v > 0.0)) return fallback;
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

}  // namespace

std::int32_t Layouts::ToPixels(double value) {
    // NaN gives 0, out-of-range values saturate, and -1.7 becomes -1.
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return static_cast<std::int32_t>(kMax);
    if (value < -2147483648.0) return static_cast<std::int32_t>(kMin);
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

// For example, area {0, 0, 1920, 1080} with gap 8 gives {8, 8, 1904, 1064}; a size the gaps would
// make negative becomes 0.
RectI Layouts::Inner(RectI area, std::int32_t gap) {
    const I64 g = gap;
    RectI inner;
    inner.X = Saturate(area.X + g);
    inner.Y = Saturate(area.Y + g);
    inner.W = Saturate(std::max<I64>(0, area.W - 2 * g));
    inner.H = Saturate(std::max<I64>(0, area.H - 2 * g));
    return inner;
}

double Layouts::RatioAt(const std::vector<double>* ratios, std::int32_t i) {
    return ReadClamped(ratios, i, 0.5, 0.1, 0.9);
}

double Layouts::WeightAt(const std::vector<double>* weights, std::int32_t i) {
    return ReadClamped(weights, i, 1.0, 0.1, 10.0);
}

// True only when a usable entry among the first count entries differs from 1. An all-1 or empty
// list takes the equal-width path, which hands the remainder to the last column instead.
bool Layouts::HasWeights(const std::vector<double>* weights, std::int32_t count) {
    if (weights == nullptr || count <= 0) return false;
    const std::size_t n = std::min(static_cast<std::size_t>(count), weights->size());
    for (std::size_t i = 0; i < n; ++i) {
        const double v = (*weights)[i];
        if (!(v > 0.0)) continue;
        // The raw entry counts, before any clamping.
        if (std::abs(v - 1.0) > 1e-9) return true;
    }
    return false;
}

BspResult Layouts::BspCore(RectI area, std::int32_t count, std::int32_t gap,
                           const std::vector<double>* ratios) {
    BspResult result;
    if (count <= 0) return result;
    result.Cells.resize(static_cast<std::size_t>(count));
    // Split i records how cell i was cut from the area that remained.
    result.Splits.resize(static_cast<std::size_t>(count) - 1);

    std::int32_t x = area.X;
    std::int32_t y = area.Y;
    std::int32_t w = area.W;
    std::int32_t h = area.H;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (i == count - 1) {
            result.Cells[at] = RectI{x, y, w, h};
            break;
        }
        const bool vertical = w >= h;  // a square splits side by side
        // For example, w 1904, gap 8 and ratio 0.5 give span 1896 and first 948; the next x is 8 +
        // 948 + 8 = 964 and w becomes 948.
        const std::int32_t span = Saturate(static_cast<I64>(vertical ? w : h) - gap);
        const std::int32_t first = ToPixels(RatioAt(ratios, i) * static_cast<double>(span));
        result.Splits[at] = BspSplit{vertical, span, first};
        if (vertical) {
            result.Cells[at] = RectI{x, y, first, h};
            x = Saturate(static_cast<I64>(x) + first + gap);
            w = Saturate(static_cast<I64>(w) - first - gap);
        } else {
            result.Cells[at] = RectI{x, y, w, first};
            y = Saturate(static_cast<I64>(y) + first + gap);
            h = Saturate(static_cast<I64>(h) - first - gap);
        }
    }
    return result;
}

std::vector<RectI> Layouts::Columns(RectI area, std::int32_t count, std::int32_t gap,
                                    const std::vector<double>* weights) {
    std::vector<RectI> cells;
    if (count <= 0) return cells;  // no columns, and no division by zero
    cells.resize(static_cast<std::size_t>(count));
    const I64 gaps = static_cast<I64>(gap) * (static_cast<I64>(count) - 1);

    if (HasWeights(weights, count)) {
        const std::int32_t usable = Saturate(area.W - gaps);
        double sum = 0.0;
        for (std::int32_t i = 0; i < count; ++i) sum += WeightAt(weights, i);
        double acc = 0.0;
        std::int32_t prev = 0;
        for (std::int32_t j = 0; j < count; ++j) {
            acc += WeightAt(weights, j);
            // Multiplication first, then the division, as the boundaries were measured.
            const std::int32_t right =
                j == count - 1 ? usable : ToPixels((static_cast<double>(usable) * acc) / sum);
            cells[static_cast<std::size_t>(j)] =
                RectI{Saturate(area.X + static_cast<I64>(prev) + static_cast<I64>(gap) * j), area.Y,
                      Saturate(static_cast<I64>(right) - prev), area.H};
            prev = right;
        }
        return cells;
    }

    // For example, W 1000, three columns and gap 10 give each = 980 / 3 = 326; the offsets are 0,
    // 336 and 672, and the last column is 328 wide.
    const std::int32_t each = Saturate((area.W - gaps) / count);  // truncates toward zero
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t offset = Saturate((static_cast<I64>(gap) + each) * i);
        const bool last = i == count - 1;
        cells[static_cast<std::size_t>(i)] =
            RectI{Saturate(static_cast<I64>(area.X) + offset), area.Y,
                  last ? Saturate(static_cast<I64>(area.W) - offset) : each, area.H};
    }
    return cells;
}

}  // namespace Sorvan::Core
