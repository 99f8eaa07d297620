// The start heap's large-page range: whole 2 MB pages between the probe block
// and the heap's top, none where the probe did not come from the growth.
#include "platform/memory/start_heap.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(StartHeap, LargePageRangeCoversTheWholePagesOfTheGrowth)
{
    constexpr std::uintptr_t page = std::uintptr_t(2) << 20, mb = std::uintptr_t(1) << 20;
    constexpr std::size_t bytes = 64 << 20;
    // the farthest below the top a probe of the growth lies: the growth, the
    // 4 MB probe and a large page
    constexpr std::uintptr_t reach = bytes + 4 * mb + page;
    struct row {
        const char* what;
        std::uintptr_t probe, top, from, to;  // from == to: none
    };
    const row rows[] = {
        {"probe inside a page: from the next boundary", 8 * page + 16, 8 * page + 16 + 68 * mb, 9 * page,
         8 * page + 68 * mb},
        {"probe and top on boundaries", 8 * page, 8 * page + 68 * mb, 8 * page, 8 * page + 68 * mb},
        {"the top at the farthest reach", 8 * page, 8 * page + reach, 8 * page, 8 * page + reach},
        {"the top a byte beyond it", 8 * page, 8 * page + reach + 1, 0, 0},
        {"probe at the top", 40 * page, 40 * page, 0, 0},
        {"probe above the top: its own mapping", std::uintptr_t(0x7f0000000000), 40 * page, 0, 0},
        {"one whole page", 8 * page, 9 * page, 8 * page, 9 * page},
        {"the top a byte short of a whole page", 8 * page + 16, 9 * page + page - 1, 0, 0},
        {"the top at the first boundary above the probe", 8 * page + 16, 9 * page, 0, 0},
    };
    for (const row& r : rows) {
        const platform::address_range range = platform::start_heap_large_pages(r.probe, r.top, bytes);
        EXPECT_EQ(range.from, r.from) << r.what;
        EXPECT_EQ(range.to, r.to) << r.what;
    }
}

}  // namespace
