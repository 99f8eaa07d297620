// The ring buffer: growth keeps the held bytes in order, wrapped or not, a
// large ring growing in place; a refused growth keeps the ring and logs.
#include "media/core/ring_buffer.hpp"

#include "log_folder.hpp"
#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "platform/memory/memory_map.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

class RingBuffer : public media_test::log_folder {
protected:
    void SetUp() override
    {
        log_folder::SetUp();
        ASSERT_EQ(OpenLogFile(), 1);
    }

    // A ring of the capacity holding text from the read position on.
    RINGBUF make(int capacity, int read, const std::string& text)
    {
        RINGBUF r{};
        r.data = static_cast<unsigned char*>(ManagedAlloc(capacity, "test", 0));
        std::memset(r.data, '.', static_cast<std::size_t>(capacity));
        for (std::size_t i = 0; i < text.size(); ++i)
            r.data[(static_cast<std::size_t>(read) + i) % static_cast<std::size_t>(capacity)] =
                static_cast<unsigned char>(text[i]);
        r.read = read;
        r.held = static_cast<int>(text.size());
        r.write = (read + r.held) % capacity;
        r.capacity = capacity;
        return r;
    }
};

TEST_F(RingBuffer, GrowthPutsTheHeldBytesInOrderAtTheFront)
{
    const struct {
        const char* what;
        int capacity, read;
        std::string text;
        int add, capacity_after;
    } rows[] = {
        {"wrapped", 10, 6, "abcdefgh", 5, 1013},
        {"in one piece", 10, 1, "abc", 8, 1011},
        {"read position at the capacity", 10, 10, "", 11, 1011},
        {"full to the end", 4, 0, "abcd", 1, 1005},
    };
    for (const auto& r : rows) {
        RINGBUF ring = make(r.capacity, r.read % r.capacity, r.text);
        ring.read = r.read;
        EXPECT_EQ(ReserveRingBuffer(r.add, &ring), 0) << r.what;
        EXPECT_EQ(ring.capacity, r.capacity_after) << r.what;
        EXPECT_EQ(ring.read, 0) << r.what;
        EXPECT_EQ(ring.write, static_cast<int>(r.text.size())) << r.what;
        EXPECT_EQ(ring.held, static_cast<int>(r.text.size())) << r.what;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ring.data), r.text.size()), r.text) << r.what;
        EXPECT_EQ(media::core::alloc_state.count, 1) << r.what;  // the old storage went back
        EXPECT_EQ(FreeRingBuffer(&ring), 0);
        EXPECT_EQ(ring.data, nullptr);
        EXPECT_EQ(ring.capacity, 0);
    }
}

TEST_F(RingBuffer, RoomEnoughChangesNothingButPositionsAtTheEnd)
{
    RINGBUF ring = make(10, 6, "abcd");  // write position 10 % 10 = 0
    ring.write = 10;
    unsigned char* data = ring.data;
    EXPECT_EQ(ReserveRingBuffer(6, &ring), 0);
    EXPECT_EQ(ring.data, data);
    EXPECT_EQ(ring.capacity, 10);
    EXPECT_EQ(ring.write, 0);
    EXPECT_EQ(NormalizeRingBuffer(&ring), &ring);
    EXPECT_EQ(ReserveRingBuffer(-3, &ring), 0);
    FreeRingBuffer(&ring);

    RINGBUF empty{};
    EXPECT_EQ(ReserveRingBuffer(1, &empty), 0);
    EXPECT_EQ(empty.capacity, 1001);
    FreeRingBuffer(&empty);
}

// The held bytes from the read position on, across the wrap.
std::string held_bytes(const RINGBUF& r)
{
    std::string out;
    for (int i = 0; i < r.held; ++i)
        out += static_cast<char>(r.data[(r.read + i) % r.capacity]);
    return out;
}

std::string pattern(int size)
{
    std::string out(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 53);
    return out;
}

// A ring of a megabyte or more is mapped and grows where it lies, its bytes
// kept in ring order whichever wrapped part has to move.
TEST_F(RingBuffer, ALargeRingGrowsInPlaceWithItsBytesInOrder)
{
    RINGBUF ring{};
    ASSERT_EQ(ReserveRingBuffer(1 << 20, &ring), 0);
    ASSERT_EQ(ring.mapped, 1);
    const int c = ring.capacity;
    EXPECT_EQ(c % 4096, 0);
    EXPECT_GE(c, (1 << 20) + 1000);
    EXPECT_EQ(media::core::alloc_state.count, 0);  // not a managed block
    FreeRingBuffer(&ring);

    const struct {
        const char* what;
        int read, held, add;
    } rows[] = {
        {"in one piece", 1000, 5000, c},
        {"wrapped, the shorter part at the front", c - 1000, 1500, c},
        {"wrapped, the shorter part at the old end", c - 300, 1500, c},
        {"wrapped, the front part longer than the growth", c / 2 - 10, c - 100, 200},
        {"full, ending at the old end", 0, c, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(ReserveRingBuffer(1 << 20, &ring), 0);
        ASSERT_EQ(ring.capacity, c);
        const std::string text = pattern(r.held);
        for (int i = 0; i < r.held; ++i)
            ring.data[(r.read + i) % c] = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        ring.read = r.read;
        ring.held = r.held;
        ring.write = (r.read + r.held) % c;
        ASSERT_EQ(ReserveRingBuffer(r.add, &ring), 0);
        EXPECT_EQ(ring.mapped, 1);
        EXPECT_GE(ring.capacity, r.held + r.add + 1000);
        EXPECT_EQ(ring.held, r.held);
        EXPECT_EQ(ring.write, (ring.read + ring.held) % ring.capacity);
        EXPECT_TRUE(held_bytes(ring) == text);
        // the new room lies after the write position, unbroken by held bytes
        ring.data[ring.write] = '!';
        EXPECT_EQ(held_bytes(ring), text);
        EXPECT_EQ(FreeRingBuffer(&ring), 0);
        EXPECT_EQ(ring.data, nullptr);
        EXPECT_EQ(ring.mapped, 0);
    }

    // a small ring crossing the size moves to a mapping, in order at the front
    ring = make(10, 6, "abcdefgh");
    ASSERT_EQ(ReserveRingBuffer(2 << 20, &ring), 0);
    EXPECT_EQ(ring.mapped, 1);
    EXPECT_EQ(ring.read, 0);
    EXPECT_EQ(held_bytes(ring), "abcdefgh");
    EXPECT_EQ(media::core::alloc_state.count, 0);  // the managed storage went back
    FreeRingBuffer(&ring);
}

// Every refusal leaves the record, its storage and its bytes as they were:
// a size past what the record holds (INT_MAX), directly or once rounded up
// to whole steps of a mapping, and storage the allocator or the kernel
// refuses (the sizes near INT_MAX reach the mapping only to be refused by
// the fault switch, so that no test maps 2 GB).
TEST_F(RingBuffer, ARefusedGrowthKeepsTheRingAndLogs)
{
    enum class fault { none, heap, mapping };
    constexpr long long held = 8, page = 4096, largest = INT_MAX / page * page;
    const auto step = [](long long size) { return (size + page - 1) / page * page; };
    const struct {
        const char* what;
        bool mapped;     // the ring starts mapped (a megabyte), else small and managed
        long long size;  // held + add + 1000: the capacity the growth needs
        fault refusal;
        long long logged;
    } rows[] = {
        {"INT_MAX + 1", false, INT_MAX + 1LL, fault::none, INT_MAX + 1LL},
        {"add INT_MAX", false, held + INT_MAX + 1000, fault::none, held + INT_MAX + 1000},
        {"INT_MAX, which rounds past it", false, INT_MAX, fault::none, INT_MAX},
        {"the least size that rounds past INT_MAX", false, largest + 1, fault::none, largest + 1},
        {"the largest capacity the record holds", false, largest, fault::mapping, largest},
        {"a page below INT_MAX", false, INT_MAX - page, fault::mapping, largest},
        {"new managed storage", false, held + 5 + 1000, fault::heap, 1013},
        {"a new mapping", false, held + (2 << 20) + 1000, fault::mapping, step(held + (2 << 20) + 1000)},
        {"a mapped ring's INT_MAX + 1", true, INT_MAX + 1LL, fault::none, INT_MAX + 1LL},
        {"a mapped ring's INT_MAX", true, INT_MAX, fault::none, INT_MAX},
        {"a mapping's growth", true, held + (2 << 20) + 1000, fault::mapping, step(held + (2 << 20) + 1000)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RINGBUF ring = make(10, 6, "abcdefgh");
        if (r.mapped) {
            // the same bytes wrapped across the end of a mapped ring
            ASSERT_EQ(ReserveRingBuffer(1 << 20, &ring), 0);
            ASSERT_EQ(ring.mapped, 1);
            ring.read = ring.capacity - 3;
            ring.write = static_cast<int>(held) - 3;
            for (int i = 0; i < ring.held; ++i)
                ring.data[(ring.read + i) % ring.capacity] = static_cast<unsigned char>('a' + i);
        }
        const RINGBUF before = ring;
        const int blocks = media::core::alloc_state.count;
        if (r.refusal == fault::heap)
            media::core::fail_next_heap_requests(1);
        if (r.refusal == fault::mapping)
            platform::fail_next_mappings(1);
        EXPECT_EQ(ReserveRingBuffer(static_cast<int>(r.size - held - 1000), &ring), -1);
        media::core::fail_next_heap_requests(0);
        platform::fail_next_mappings(0);
        EXPECT_EQ(std::memcmp(&ring, &before, sizeof ring), 0);
        EXPECT_EQ(held_bytes(ring), "abcdefgh");
        EXPECT_EQ(media::core::alloc_state.count, blocks);
        const std::string log = read();
        const std::string message = "(確保しようとしたサイズ " + std::to_string(r.logged) + " byte)\r\n";
        ASSERT_GE(log.size(), message.size());
        EXPECT_EQ(log.substr(log.size() - message.size()), message);
        EXPECT_EQ(FreeRingBuffer(&ring), 0);
    }
}

}  // namespace
