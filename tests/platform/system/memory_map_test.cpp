// Aligned anonymous mappings: the block starts on the alignment, holds zeroes
// and takes writes over its whole length, with and without committed swap.
#include "platform/system/memory_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PlatformMemoryMap, BlocksStartOnTheirAlignmentAndAreZeroedAndWritable)
{
    struct row {
        std::size_t size, alignment;
        bool reserve_only;
    };
    const row rows[] = {
        {std::size_t(2) << 20, std::size_t(2) << 20, false},
        {std::size_t(32) << 20, std::size_t(2) << 20, true},
        {4096, 65536, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        auto* block = static_cast<unsigned char*>(platform::map_aligned(r.size, r.alignment, r.reserve_only));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % r.alignment, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[r.size - 1], 0);
        std::memset(block, 0xA5, r.size);
        EXPECT_EQ(block[r.size / 2], 0xA5);
        platform::unmap(block, r.size);
    }
}

TEST(PlatformMemoryMap, ARefusedMappingIsNull)
{
    // more address space than a 64-bit process has
    EXPECT_EQ(platform::map_aligned(std::size_t(1) << 62, std::size_t(2) << 20, true), nullptr);
}
