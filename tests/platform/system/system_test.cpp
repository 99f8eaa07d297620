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

// The tail of a name the program made: only this machine's tag and two
// numbers as the program writes them.
TEST(SystemInfo, TaggedNameTailsAreOnlyThisMachinesAsWritten)
{
    const std::string tag = platform::machine_tag();
    const struct {
        std::string text;
        bool ours;
        long pid, n;
    } rows[] = {
        {tag + "-123-0", true, 123, 0},
        {tag + "-2147483647-45", true, 2147483647, 45},
        {tag + "-2147483648-1", false, 0, 0},  // past a process id
        {tag + "-0-1", false, 0, 0},
        {tag + "-012-1", false, 0, 0},
        {tag + "-12-01", false, 0, 0},
        {tag + "-12-1-", false, 0, 0},
        {tag + "-12-", false, 0, 0},
        {tag + "-12", false, 0, 0},
        {tag + "--12-1", false, 0, 0},
        {tag + "-+12-1", false, 0, 0},
        {"0123456789abcdef-12-1", tag == "0123456789abcdef", 12, 1},  // another machine's
        {"12-1", false, 0, 0},
        {tag, false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& r : rows) {
        long pid = -1, n = -1;
        EXPECT_EQ(platform::tagged_name_tail(r.text, pid, n), r.ours) << r.text;
        if (r.ours) {
            EXPECT_EQ(pid, r.pid) << r.text;
            EXPECT_EQ(n, r.n) << r.text;
        }
    }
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
