/*
 * Tests BuildMonitorList, which turns optional probe results into monitor descriptions. Failed
 * probes are dropped, and monitor and work edges become X, Y, W, H rectangles. The UTF-16 device
 * name becomes UTF-8, and bit 0 of Flags marks the primary. The list puts the primary first, then
 * the rest by left edge, keeping probe order among equal left edges.
 */
#include <gtest/gtest.h>

#include "Sorvan/Win32/MonitorList.h"

using namespace Sorvan;
using Win32::BuildMonitorList;
using Win32::ProbedMonitor;

namespace {

ProbedMonitor Probe(MonitorHandle h, std::u16string_view device, Win32::Edges bounds, bool primary,
                    std::optional<Win32::Edges> work = std::nullopt) {
    ProbedMonitor p;
    p.Handle = h;
    // Copies at most as many units as Device holds; the "cut" test relies on the untouched units
    // after a short name being NUL.
    for (std::size_t i = 0; i < device.size() && i < p.Device.size(); ++i) p.Device[i] = device[i];
    p.Monitor = bounds;
    p.Work = work.value_or(bounds);
    p.Flags = primary ? 1u : 0u;
    return p;
}

std::vector<MonitorHandle> Handles(const std::vector<Win32::MonitorDesc>& list) {
    std::vector<MonitorHandle> out;
    for (const auto& d : list) out.push_back(d.Handle);
    return out;
}

TEST(MonitorList, ConvertsTheProbedFields) {
    const auto list = BuildMonitorList(
        {Probe(0x10001, u"\\\\.\\DISPLAY1", {-1920, -100, 0, 980}, true, Win32::Edges{-1920, -100, 0, 940})});
    ASSERT_EQ(list.size(), 1u);
    const auto& d = list[0];
    EXPECT_EQ(d.Handle, 0x10001);
    EXPECT_EQ(d.Device, "\\\\.\\DISPLAY1");
    // Edges {-1920, -100, 0, 980} give width 0-(-1920)=1920 and height 980-(-100)=1080. The work
    // area's bottom of 940 gives a height of 1040.
    EXPECT_EQ(d.Bounds, (Core::RectI{-1920, -100, 1920, 1080}));
    EXPECT_EQ(d.WorkArea, (Core::RectI{-1920, -100, 1920, 1040}));
    EXPECT_TRUE(d.Primary);
}

TEST(MonitorList, PrimaryFirstThenByLeftEdgeKeepingSystemOrderOnTies) {
    // Primary on the right of a secondary; two secondaries stacked at the same left edge.
    const auto list = BuildMonitorList({
        Probe(1, u"\\\\.\\DISPLAY2", {2560, 0, 3840, 1024}, false),
        Probe(2, u"\\\\.\\DISPLAY3", {-1280, 0, 0, 1024}, false),
        Probe(3, u"\\\\.\\DISPLAY1", {0, 0, 2560, 1440}, true),
        Probe(4, u"\\\\.\\DISPLAY5", {2560, 1024, 3840, 2048}, false),
        Probe(5, u"\\\\.\\DISPLAY4", {2560, -1024, 3840, 0}, false),
    });
    // Handle 3 is primary and leads. Handle 2's left edge of -1280 comes next. Handles 1, 4 and 5
    // share left edge 2560 and keep probe order, even though their tops are 0, 1024 and -1024.
    EXPECT_EQ(Handles(list), (std::vector<MonitorHandle>{3, 2, 1, 4, 5}));
}

// p's flags 0xFFFFFFFE set every bit but bit 0, so p is not primary. q's 3 includes bit 0, so q
// leads despite its larger left edge.
TEST(MonitorList, OnlyFlagBitZeroMarksThePrimary) {
    auto p = Probe(1, u"A", {0, 0, 10, 10}, false);
    p.Flags = 0xFFFFFFFEu;
    auto q = Probe(2, u"B", {100, 0, 110, 10}, false);
    q.Flags = 3u;
    const auto list = BuildMonitorList({p, q});
    EXPECT_EQ(Handles(list), (std::vector<MonitorHandle>{2, 1}));
    EXPECT_FALSE(list[1].Primary);
}

// A 32-unit name with no NUL is taken whole. Units after the first NUL are ignored. É and the
// surrogate pair convert to two and four UTF-8 bytes.
TEST(MonitorList, DeviceNameStopsAtTheFirstNulOrTakesAll32Units) {
    auto full = Probe(1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", {0, 0, 1, 1}, true);  // no NUL at all
    auto cut = Probe(2, u"DEV", {1, 0, 2, 1}, false);
    cut.Device[5] = u'X';  // after the NUL: ignored
    auto unicode = Probe(3, u"\u00C9cran\U0001F5A5", {2, 0, 3, 1}, false);
    const auto list = BuildMonitorList({full, cut, unicode});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Device, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(list[0].Device.size(), 32u);
    EXPECT_EQ(list[1].Device, "DEV");
    EXPECT_EQ(list[2].Device, "\xC3\x89" "cran\xF0\x9F\x96\xA5");
}

// Empty probes vanish, and the primary handle 8 still sorts before 7. An empty input, or one
// holding only failures, gives an empty list.
TEST(MonitorList, FailedEntriesAreLeftOutAndNoDisplayGivesAnEmptyList) {
    const auto list = BuildMonitorList({std::nullopt, Probe(7, u"B", {0, 0, 5, 5}, false), std::nullopt,
                                        Probe(8, u"A", {-5, 0, 0, 5}, true)});
    EXPECT_EQ(Handles(list), (std::vector<MonitorHandle>{8, 7}));
    EXPECT_TRUE(BuildMonitorList({}).empty());
    EXPECT_TRUE(BuildMonitorList({std::nullopt}).empty());
}

// Width INT32_MAX-INT32_MIN and height INT32_MIN-INT32_MAX would overflow. They saturate to
// INT32_MAX and INT32_MIN instead.
TEST(MonitorList, ExtremeEdgesSaturateInsteadOfOverflowing) {
    const auto list = BuildMonitorList({Probe(1, u"X", {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, true)});
    EXPECT_EQ(list[0].Bounds, (Core::RectI{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}));
}

}  // namespace
