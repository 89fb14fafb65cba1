// The layouts run on every re-layout and may allocate nothing but the arrays
// they return. This program counts global allocations to hold them to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Sorvan/Core/LayoutResizer.h"
#include "Sorvan/Core/Layouts.h"

namespace {

// Counting is on only inside an AllocationCount scope, so allocations made by the test framework
// between measured calls are not counted.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Every replaced operator new form goes through here. A zero-size request is raised to one byte so
// that a null result from malloc can only mean failure, which the throwing forms turn into
// bad_alloc.
void* Allocate(std::size_t size) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

// Allocations made while it lives.
class AllocationCount {
public:
    // Resets the count before enabling counting. Scopes must not nest, since any destructor
    // switches counting off for an outer scope too.
    AllocationCount() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCount() { g_counting = false; }
    long Value() const { return g_allocations.load(); }
};

}  // namespace

// Replacing the global operators routes every new in the program, including those inside
// std::vector, through Allocate.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Each delete form frees with std::free, matching the malloc in Allocate; the size and nothrow
// arguments are ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Sorvan::Core::Layouts;
using Sorvan::Core::RectI;

constexpr RectI kInner{8, 8, 1904, 1024};

// BspCore allocates one array per non-empty result list: none for zero windows, the cells alone
// for one window, and cells plus splits from two windows on, whatever the count. Columns allocates
// exactly one array, with or without weights.
TEST(LayoutAllocations, OnlyTheResultArrays) {
    const std::vector<double> ratios{0.3, 0.7, 0.45};
    const std::vector<double> weights{2.0, 1.0, 0.5, 3.0};
    const struct {
        int count;
        long bspArrays;  // cells and splits that are not empty
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {1000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        long bsp = 0;
        {
            AllocationCount count;
            const auto result = Layouts::BspCore(kInner, c.count, 8, &ratios);
            // Read inside the scope and before the checks, so allocations made by the assertions
            // are not counted.
            bsp = count.Value();
            EXPECT_EQ(result.Cells.size(), static_cast<std::size_t>(c.count));
        }
        EXPECT_EQ(bsp, c.bspArrays);
        if (c.count == 0) continue;
        // A null list asks Columns for equal widths; the second pass uses the weights.
        for (const std::vector<double>* list : {static_cast<const std::vector<double>*>(nullptr), &weights}) {
            long columns = 0;
            {
                AllocationCount count;
                const auto cells = Layouts::Columns(kInner, c.count, 8, list);
                columns = count.Value();
                EXPECT_EQ(cells.size(), static_cast<std::size_t>(c.count));
            }
            EXPECT_EQ(columns, 1) << (list ? "weighted" : "equal");
        }
    }
}

// Confirms the replacement operators are in effect. Without this, the counts of zero and one above
// could pass even if nothing were being counted.
TEST(LayoutAllocations, CounterSeesAllocations) {
    long seen = 0;
    {
        AllocationCount count;
        std::vector<int> grown;
        for (int i = 0; i < 100; ++i) grown.push_back(i);
        seen = count.Value();
    }
    EXPECT_GT(seen, 1);
}

}  // namespace
