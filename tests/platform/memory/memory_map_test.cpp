// Aligned anonymous mappings: the block starts on the alignment, holds zeroes
// and takes writes over its whole length, with and without committed swap.
#include "platform/memory/memory_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// The rows cover a 2 MB block at 2 MB alignment, a 32 MB block that only reserves, a page aligned
// to 64 KB (an alignment larger than the block) and 100 bytes at 16.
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
        {100, 16, false},  // a part of a page, aligned below a page
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        auto* block = static_cast<unsigned char*>(platform::map_aligned(r.size, r.alignment, r.reserve_only));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % r.alignment, 0u);
        // The first and last bytes are read before any write, so both ends must come back zeroed.
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[r.size - 1], 0);
        // Writing every byte shows that the whole length is usable, even for the block that only
        // reserves.
        std::memset(block, 0xA5, r.size);
        EXPECT_EQ(block[r.size / 2], 0xA5);
        platform::unmap(block, r.size);
    }
}

TEST(PlatformMemoryMap, ARemappedBlockKeepsItsBytesAndGrowsZeroed)
{
    const std::size_t small = std::size_t(1) << 20, large = std::size_t(8) << 20;
    auto* block = static_cast<unsigned char*>(platform::map_aligned(small, 4096, false));
    ASSERT_NE(block, nullptr);
    // Byte i holds i*7 modulo 256, so a byte that moved or was lost shows a different value.
    for (std::size_t i = 0; i < small; ++i) block[i] = static_cast<unsigned char>(i * 7);
    auto* grown = static_cast<unsigned char*>(platform::remap(block, small, large));
    ASSERT_NE(grown, nullptr);
    // The step of 4093 does not divide 4096, so the checks fall at a different offset in each
    // page.
    for (std::size_t i = 0; i < small; i += 4093) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;
    // The first byte past the old length and the new last byte must both be zero.
    EXPECT_EQ(grown[small], 0);
    EXPECT_EQ(grown[large - 1], 0);
    // a size past the address space leaves the mapping where it was
    EXPECT_EQ(platform::remap(grown, large, std::size_t(1) << 62), nullptr);
    // 7*7 is 49, so byte 7 is unchanged after the refused remap.
    EXPECT_EQ(grown[7], static_cast<unsigned char>(49));
    platform::unmap(grown, large);
}

TEST(PlatformMemoryMap, ARefusedMappingIsNull)
{
    const struct {
        const char* what;
        std::size_t size, alignment;
    } rows[] = {
        {"more address space than a 64-bit process has", std::size_t(1) << 62, std::size_t(2) << 20},
        {"a size that wraps with its alignment", SIZE_MAX - 4096, std::size_t(2) << 20},
        {"no bytes", 0, 4096},
        {"an alignment that is no power of two", 4096, 3 << 12},
        {"no alignment", 4096, 0},
    };
    // Every row is tried with reserve_only set, and each must be refused with a null result.
    for (const auto& r : rows) EXPECT_EQ(platform::map_aligned(r.size, r.alignment, true), nullptr) << r.what;
}
