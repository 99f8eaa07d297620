// System information and the debugger's output channel.
#include "platform/system/debug_output.hpp"
#include "platform/system/system_info.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemInfo, ReportsTheRealMachine)
{
    platform::memory_status memory{};
    ASSERT_TRUE(platform::read_memory_status(memory));
    EXPECT_GT(memory.total, memory.available);
    EXPECT_GT(memory.available, 0u);

    platform::system_name name;
    ASSERT_TRUE(platform::read_system_name(name));
    EXPECT_EQ(name.name, L"Linux");
    EXPECT_FALSE(name.release.empty());
}

// Free runs as /proc/buddyinfo lists them, counted from the block size up.
TEST(SystemInfo, FreeBlockBytesCountsRunsOfTheBlockSizeAndLarger)
{
    const char* buddyinfo =
        "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
        "Node 0, zone    DMA32   3104   1611   1083    937    790    631    521    401    261    214    411 \n"
        "Node 0, zone   Normal  30827 130475 207368  83505  17830   3989   1799    991    647    354    467 \n";
    constexpr std::uint64_t page = 4096, large = 2u << 20;
    // orders 9 (2 MB) and 10 (4 MB) of each zone
    EXPECT_EQ(platform::free_block_bytes(buddyinfo, page, large),
              (1 + 214 + 354) * large + (3 + 411 + 467) * 2 * large);
    EXPECT_EQ(platform::free_block_bytes(buddyinfo, page, 4u << 20), (3 + 411 + 467) * 2 * large);
    EXPECT_EQ(platform::free_block_bytes(buddyinfo, page, 8u << 20), 0u);
    EXPECT_EQ(platform::free_block_bytes(buddyinfo, page, 1), platform::free_block_bytes(buddyinfo, page, page));

    // nothing to read, or lines that are not a zone's
    EXPECT_EQ(platform::free_block_bytes("", page, large), 0u);
    EXPECT_EQ(platform::free_block_bytes("Node 0, zone\ngarbage 1 2 3\n", page, 1), 0u);
    // a last line without its line end still counts; a number too large stops nothing else
    EXPECT_EQ(platform::free_block_bytes("Node 0, zone Normal 1 1", page, page), 3 * page);
    EXPECT_EQ(
        platform::free_block_bytes("Node 0, zone Normal 99999999999999999999999 0 0 0 0 0 0 0 0 0 2", page, large),
        4 * large);
}

TEST(DebugOutput, GoesNowhereUnlessCaptured)
{
    platform::debug_output(L"lost");
    std::wstring sink;
    platform::capture_debug_output(&sink);
    platform::debug_output(L"\u8868 one ");
    platform::debug_output(L"two");
    platform::capture_debug_output(nullptr);
    platform::debug_output(L"lost");
    EXPECT_EQ(sink, L"\u8868 one two");
}

}  // namespace
