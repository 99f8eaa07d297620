// The managed allocator: list integrity and exact totals, names and serials,
// reallocation, refused sizes and failed heap requests, the dump text,
// corruption detection, and many threads at once.
#include "media/core/alloc.hpp"

#include "log_folder.hpp"
#include "media/core/internal.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using media::core::alloc_lock;
using media::core::alloc_state;

// Each test starts with a log file open, so allocator messages and dumps can be read back with
// read(). The ASSERT stops the test if opening fails.
class Alloc : public media_test::log_folder {
protected:
    void SetUp() override
    {
        log_folder::SetUp();
        ASSERT_EQ(OpenLogFile(), 1);
    }
};

// The header sits ALLOC_HEADER_SIZE bytes before the data, so this holds only for pointers the
// managed allocator returned.
ALLOCHEADER* header(void* block)
{
    return reinterpret_cast<ALLOCHEADER*>(static_cast<unsigned char*>(block) - ALLOC_HEADER_SIZE);
}

// The live blocks from the newest to the oldest, checking each link against
// its neighbour's and the totals against the blocks.
std::vector<void*> walk()
{
    std::vector<void*> blocks;
    long long total = 0;
    ALLOCHEADER* newer = nullptr;
    // The list runs from newest through the older links and ends at the sentinel; a null newest
    // also counts as empty. Each header's newer link must name the block visited just before it,
    // or null for the newest.
    for (ALLOCHEADER* h = alloc_state.newest; h != nullptr && h != &alloc_state.sentinel; h = h->older) {
        EXPECT_EQ(h->newer, newer);
        blocks.push_back(reinterpret_cast<unsigned char*>(h) + ALLOC_HEADER_SIZE);
        total += h->size;
        newer = h;
    }
    // After the loop, newer is the oldest real block, or null if there are none, and the
    // sentinel's newer link must match it.
    if (alloc_state.newest != nullptr) {
        EXPECT_EQ(alloc_state.sentinel.newer, newer);
    }
    // The stored total and count must equal what the walk found. CheckManagedAllocs must also
    // return 0, so every test calling walk also checks header integrity.
    EXPECT_EQ(alloc_state.total_size, total);
    EXPECT_EQ(alloc_state.count, static_cast<int>(blocks.size()));
    EXPECT_EQ(CheckManagedAllocs(), 0);
    return blocks;
}

// New blocks go to the newest end, so four allocations walk back in reverse. Freeing the newest,
// the oldest and a middle block must each leave the links consistent.
TEST_F(Alloc, ListStaysWholeWhicheverBlockIsFreed)
{
    void* a = ManagedAlloc(10, "a.cpp", 1);
    void* b = ManagedAlloc(20, "b.cpp", 2);
    void* c = ManagedAlloc(30, "c.cpp", 3);
    void* d = ManagedAlloc(40, "d.cpp", 4);
    EXPECT_EQ(walk(), (std::vector<void*>{d, c, b, a}));

    ManagedFree(d);  // the newest
    EXPECT_EQ(walk(), (std::vector<void*>{c, b, a}));
    ManagedFree(a);  // the oldest
    EXPECT_EQ(walk(), (std::vector<void*>{c, b}));
    void* e = ManagedAlloc(50, nullptr, 0);
    EXPECT_EQ(walk(), (std::vector<void*>{e, c, b}));
    ManagedFree(c);  // a middle one
    EXPECT_EQ(walk(), (std::vector<void*>{e, b}));
    // A null free comes between the real frees, and the final empty walk shows it disturbed
    // nothing.
    ManagedFree(nullptr);
    ManagedFree(e);
    ManagedFree(b);
    EXPECT_TRUE(walk().empty());
    // When empty, newest points at the sentinel rather than null.
    EXPECT_EQ(alloc_state.newest, &alloc_state.sentinel);
    EXPECT_EQ(alloc_state.total_size, 0);

    // ManagedCalloc takes a single byte size and zero-fills it.
    void* f = ManagedCalloc(7, "f.cpp", 0);
    EXPECT_EQ(std::string(static_cast<char*>(f), 7), std::string(7, '\0'));
    EXPECT_EQ(walk(), (std::vector<void*>{f}));
    ManagedFree(f);
}

// Null and empty names are stored as empty strings. Longer names keep only their last 15
// characters, so the 24-character path keeps e/long_name.cpp.
TEST_F(Alloc, SourceNamesKeepTheirEnd)
{
    const struct {
        const char* name;
        const char* stored;
    } rows[] = {
        {nullptr, ""},
        {"", ""},
        {"abcdefghijklmn", "abcdefghijklmn"},     // 14: whole
        {"abcdefghijklmno", "abcdefghijklmno"},   // 15: the last 15 are all
        {"abcdefghijklmnop", "bcdefghijklmnop"},  // 16: the last 15
        {"media/core/long_name.cpp", "e/long_name.cpp"},
    };
    for (const auto& r : rows) {
        void* p = ManagedAlloc(1, r.name, 0);
        EXPECT_STREQ(header(p)->name, r.stored) << (r.name ? r.name : "null");
        ManagedFree(p);
    }
}

TEST_F(Alloc, SerialsCountAndWrap)
{
    // Serials are 16 bits wide. Starting the counter at 65534 gives 65534, 65535 and then 0.
    alloc_state.serial = 65534;
    void* a = ManagedAlloc(1, "", 0);
    void* b = ManagedAlloc(1, "", 0);
    void* c = ManagedAlloc(1, "", 0);
    EXPECT_EQ(header(a)->serial, 65534);
    EXPECT_EQ(header(b)->serial, 65535);
    EXPECT_EQ(header(c)->serial, 0);
    // Reallocation takes a fresh serial, 1 after c's 0. The line -1 is stored as 0xFFFF, so the
    // line field holds 16 unsigned bits.
    void* b2 = ManagedRealloc(b, 2, "", -1);  // a new serial, the line as 0xFFFF
    EXPECT_EQ(header(b2)->serial, 1);
    EXPECT_EQ(header(b2)->line, 0xFFFF);
    ManagedFree(a);
    ManagedFree(b2);
    ManagedFree(c);
}

TEST_F(Alloc, ReallocZeroFillsGrowthAndKeepsThePlace)
{
    // Reallocating null allocates like ManagedAlloc and adds its size to the total.
    void* n = ManagedRealloc(nullptr, 5, "n.cpp", 0);  // allocates
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(header(n)->size, 5u);
    EXPECT_EQ(alloc_state.total_size, 5);

    void* a = ManagedAlloc(4, "a.cpp", 0);
    void* b = ManagedAlloc(3, "b.cpp", 0);
    std::memcpy(a, "wxyz", 4);
    // grown far enough that the heap is likely to move it
    void* a2 = ManagedRealloc(a, 100000, "a2.cpp", 9);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(ManagedBlockSize(a2), 100000);
    // ManagedBlockSize returns -1 for null.
    EXPECT_EQ(ManagedBlockSize(nullptr), -1);
    EXPECT_EQ(std::memcmp(a2, "wxyz", 4), 0);
    const std::vector<char> zeros(100000 - 4, '\0');
    EXPECT_EQ(std::memcmp(static_cast<char*>(a2) + 4, zeros.data(), zeros.size()), 0);
    EXPECT_STREQ(header(a2)->name, "a2.cpp");
    EXPECT_EQ(header(a2)->line, 9);
    // a2 keeps a's place between b and n in the list, even if the heap moved it.
    EXPECT_EQ(walk(), (std::vector<void*>{b, a2, n}));
    EXPECT_EQ(alloc_state.total_size, 5 + 100000 + 3);

    // Reallocating the newest block keeps it newest, and the total falls from 3 to 1 for it.
    void* b2 = ManagedRealloc(b, 1, "b.cpp", 0);  // the newest, shrunk
    EXPECT_EQ(walk(), (std::vector<void*>{b2, a2, n}));
    void* c = ManagedAlloc(2, "c.cpp", 0);
    EXPECT_EQ(walk(), (std::vector<void*>{c, b2, a2, n}));
    EXPECT_EQ(alloc_state.total_size, 5 + 100000 + 1 + 2);
    for (void* p : {c, b2, a2, n})
        ManagedFree(p);
    EXPECT_TRUE(walk().empty());
}

TEST_F(Alloc, FailedHeapRequestsLeaveTheListAsItWas)
{
    void* a = ManagedAlloc(3, "a.cpp", 0);
    std::memcpy(a, "abc", 3);

    // One forced heap failure makes ManagedAlloc return null and leaves the list unchanged.
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(ManagedAlloc(10, "x.cpp", 0), nullptr);
    EXPECT_EQ(walk(), (std::vector<void*>{a}));

    media::core::fail_next_heap_requests(1);
    // A failed realloc returns null and leaves the original block's place, contents, size and the
    // total as they were.
    EXPECT_EQ(ManagedRealloc(a, 1000, "x.cpp", 0), nullptr);
    EXPECT_EQ(walk(), (std::vector<void*>{a}));
    EXPECT_EQ(std::memcmp(a, "abc", 3), 0);
    EXPECT_EQ(header(a)->size, 3u);
    EXPECT_EQ(alloc_state.total_size, 3);

    // both failures dumped the list
    const std::string log = read();
    // This counts each occurrence of the dump heading; each failure above wrote one.
    std::size_t dumps = 0;
    for (std::size_t at = log.find("Alloc memory dump"); at != std::string::npos;
         at = log.find("Alloc memory dump", at + 1))
        ++dumps;
    EXPECT_EQ(dumps, 2u);

    // the switch can let some requests through first
    media::core::fail_heap_requests_after(2, 1);
    void* first = ManagedAlloc(1, "x.cpp", 0);
    void* second = ManagedAlloc(1, "x.cpp", 0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(ManagedAlloc(1, "x.cpp", 0), nullptr);
    void* fourth = ManagedAlloc(1, "x.cpp", 0);
    EXPECT_NE(fourth, nullptr);
    for (void* p : {first, second, fourth})
        ManagedFree(p);
    ManagedFree(a);
}

TEST_F(Alloc, SizesThatCannotBeABlockAreRefused)
{
    void* a = ManagedAlloc(3, "a.cpp", 0);
    // Each request is refused, whether it is negative or its header plus data passes INT_MAX. The
    // last size plus ALLOC_HEADER_SIZE is exactly INT_MAX + 1.
    const int sizes[] = {-1, INT_MIN, INT_MAX, INT_MAX - static_cast<int>(ALLOC_HEADER_SIZE) + 1};
    for (int size : sizes) {
        EXPECT_EQ(ManagedAlloc(size, "x.cpp", 0), nullptr) << size;
        EXPECT_EQ(ManagedCalloc(size, "x.cpp", 0), nullptr) << size;
        EXPECT_EQ(ManagedRealloc(a, size, "x.cpp", 0), nullptr) << size;
    }
    EXPECT_EQ(walk(), (std::vector<void*>{a}));
    // Refused requests take no serial: only a took serial 0, so the counter stands at 1.
    EXPECT_EQ(alloc_state.serial, 1);
    // The refusal is logged with the requested size; the line shows the -1 case.
    EXPECT_NE(read().find("0:メモリ確保のサイズが不正です(サイズ -1 byte)\r\n"), std::string::npos);
    ManagedFree(a);
}

// This formats the pointer as lowercase hex, zero-padded to at least 8 digits, to match the addr:
// field in log lines.
std::string address(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
    return text;
}

TEST_F(Alloc, DumpText)
{
    void* a = ManagedAlloc(3, "NAME", 0);
    std::memcpy(a, "ab\x07", 3);
    void* e = ManagedAlloc(0, "empty.cpp", 7);
    auto* f = static_cast<unsigned char*>(ManagedAlloc(2000, "f.cpp", 0));
    for (int i = 0; i < 2000; ++i)
        f[i] = static_cast<unsigned char>(0x1E + i);  // 1E 1F 20 ... 7E 7F 80: 16 shown
    // Lines logged before the dump carry the clock value 0, and the dump's lines carry 12.
    platform::headless::advance_clock(12);
    DumpManagedAllocs();
    // The 0-byte block's line appears twice: once traced at allocation, once in the dump.
    const std::string empty_line =
        "\tsize:0(0.000kb)  file:empty.cpp  line:7  ID:1  addr:" + address(e) + "  data:<> ]\r\n";
    // The dump lists blocks newest first, which puts the first-allocated block a (ID:0) last. kb
    // is bytes / 1024 to three places: 2000 gives 1.953 and 2003 gives 1.956.
    EXPECT_EQ(read(),
              // the trace size starts at 0, so blocks of 0 bytes are traced
              "0:mem alloc  " + empty_line +
                  "12:\r\n"
                  "12:Alloc memory dump\r\n"
                  "12:\tsize:2000(1.953kb)  file:f.cpp  line:0  ID:2  addr:" +
                  address(f) +
                  "  data:<.. !\"#$%&'()*+,-> [1e 1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d]\r\n"
                  "12:" +
                  empty_line + "12:\tsize:3(0.003kb)  file:NAME  line:0  ID:0  addr:" + address(a) +
                  "  data:<ab.> [61 62 07]\r\n"
                  "12:\tTotal size:2003(1.956kb)  Alloc num:3\r\n"
                  "12:\r\n");
    ManagedFree(a);
    ManagedFree(e);
    ManagedFree(f);
}

TEST_F(Alloc, TracesAndTotalsWhenAskedTo)
{
    // print_totals logs the totals after every operation, traced or not. The totals run 0/1, 5/2,
    // 5/1, 0/0, while only z's allocation and free get trace lines.
    alloc_state.trace_size = 0;  // operations on blocks of 0 bytes only
    alloc_state.print_totals = 1;
    void* z = ManagedAlloc(0, "t.cpp", 0);
    void* a = ManagedAlloc(5, "t.cpp", 0);
    ManagedFree(z);
    ManagedFree(a);
    const std::string line = "\tsize:0(0.000kb)  file:t.cpp  line:0  ID:0  addr:" + address(z) + "  data:<> ]\r\n";
    EXPECT_EQ(read(), "0:mem alloc  " + line +
                          "0:\tTotal size:0(0.000kb)  Alloc num:1\r\n"
                          "0:\tTotal size:5(0.005kb)  Alloc num:2\r\n"
                          "0:mem free  " +
                          line +
                          "0:\tTotal size:5(0.005kb)  Alloc num:1\r\n"
                          "0:\tTotal size:0(0.000kb)  Alloc num:0\r\n");
}

// The allocator's lock can be taken from another thread.
bool lock_is_free()
{
    // The lock is tried on a second thread, so the answer does not depend on the test thread
    // already holding it. It shows that reporting damage leaves the lock released.
    bool taken = false;
    std::thread other([&taken] {
        taken = alloc_lock.try_lock();
        if (taken)
            alloc_lock.unlock();
    });
    other.join();
    return taken;
}

TEST_F(Alloc, DamagedHeadersAreFoundAndReported)
{
    void* a = ManagedAlloc(3, "a.cpp", 0);
    void* b = ManagedAlloc(3, "b.cpp", 0);
    void* c = ManagedAlloc(3, "c.cpp", 0);
    std::memcpy(b, "xyz", 3);
    ALLOCHEADER* h = header(b);

    // Each row changes one byte of b's header and later restores it.
    const struct {
        const char* what;
        std::size_t offset;  // into the header's first fields
        unsigned char value;
    } rows[] = {
        {"name", 0, 'B'},
        {"serial", offsetof(ALLOCHEADER, serial), 0x77},
        {"line", offsetof(ALLOCHEADER, line), 0x05},
        {"size grown far past the block", offsetof(ALLOCHEADER, size) + 2, 0x7F},
        {"older link", offsetof(ALLOCHEADER, older), 0x55},
        {"last byte of the newer link", ALLOC_HEADER_FIELDS - 1, 0xAA},
    };
    for (const auto& r : rows) {
        // Reopening the log gives each row a log that starts with its own report, as the check at
        // position 0 below requires.
        ASSERT_EQ(OpenLogFile(), 1);
        unsigned char* byte = reinterpret_cast<unsigned char*>(h) + r.offset;
        const unsigned char kept = *byte;
        *byte = r.value;
        // CheckManagedAllocs reports damage as -1.
        EXPECT_EQ(CheckManagedAllocs(), -1) << r.what;
        // a damaged header tells no size
        EXPECT_EQ(ManagedBlockSize(b), -1) << r.what;
        EXPECT_TRUE(lock_is_free()) << r.what;
        const std::string log = read();
        // rfind with position 0 is a starts-with test.
        EXPECT_EQ(log.rfind("0:以下のメモリ確保情報が破損しました\tsize:", 0), 0u) << r.what << ": " << log;
        // that block's line, its data bounded by the size it really has
        EXPECT_NE(log.find("addr:" + address(b) + "  data:<xyz> [78 79 7a]\r\n"), std::string::npos) << r.what;
        // the dump does not follow the damaged block's links
        DumpManagedAllocs();
        *byte = kept;
        // With the byte restored, the check passes again, so damage is detected from the header's
        // current bytes and not remembered.
        EXPECT_EQ(CheckManagedAllocs(), 0) << r.what;
        EXPECT_EQ(ManagedBlockSize(b), 3) << r.what;
    }
    EXPECT_EQ(walk(), (std::vector<void*>{c, b, a}));
    ManagedFree(a);
    ManagedFree(b);
    ManagedFree(c);
}

// Damage in the newest block: the dump logs it without following its links
// (a wild older link would crash it), and logging the dump's long lines,
// which takes blocks of this allocator, does not write the damage into the
// block's copy, so the next check still finds it.
TEST_F(Alloc, DamageInTheNewestBlockIsReportedNotFollowedNorErased)
{
    void* a = ManagedAlloc(3, "a.cpp", 0);
    void* b = ManagedAlloc(3, "b.cpp", 0);
    void* c = ManagedAlloc(3, "c.cpp", 0);
    std::memcpy(c, "new", 3);
    ALLOCHEADER* h = header(c);

    const struct {
        const char* what;
        std::size_t offset;
        std::size_t length;
        unsigned char value;
    } rows[] = {
        {"name", 0, 1, 'C'},
        {"serial", offsetof(ALLOCHEADER, serial), 1, 0x77},
        {"size", offsetof(ALLOCHEADER, size) + 2, 1, 0x7F},
        {"a wild older link", offsetof(ALLOCHEADER, older), sizeof(void*), 0x55},
    };
    // Each row overwrites length bytes of c's header, the whole pointer for the older link, and
    // restores them after the checks.
    for (const auto& r : rows) {
        ASSERT_EQ(OpenLogFile(), 1);
        unsigned char* bytes = reinterpret_cast<unsigned char*>(h) + r.offset;
        unsigned char kept[sizeof(void*)];
        std::memcpy(kept, bytes, r.length);
        std::memset(bytes, r.value, r.length);

        DumpManagedAllocs();
        const std::string dump = read();
        // the damaged block's line, then the totals: b and a are not reached
        const std::size_t at = dump.find("Alloc memory dump\r\n");
        ASSERT_NE(at, std::string::npos) << r.what;
        const std::string after = dump.substr(at);
        EXPECT_NE(after.find("addr:" + address(c) + "  data:<new> [6e 65 77]\r\n"), std::string::npos) << r.what;
        EXPECT_EQ(after.find("addr:" + address(b)), std::string::npos) << r.what;
        // The totals still show 9 bytes in 3 blocks, although the walk stopped at c, so they come
        // from the stored state.
        EXPECT_NE(after.find("\tTotal size:9(0.009kb)  Alloc num:3\r\n"), std::string::npos) << r.what;

        // still damaged, after the dump and after more blocks came and went
        EXPECT_EQ(CheckManagedAllocs(), -1) << r.what;
        // This long log line takes and releases allocator blocks above c, yet the damage must
        // still be found afterwards.
        LogWrite(std::string(500, 'l').c_str());
        EXPECT_EQ(CheckManagedAllocs(), -1) << r.what;
        // Once the log's blocks are freed, c is the newest block again.
        EXPECT_EQ(alloc_state.newest, h) << r.what;
        std::memcpy(bytes, kept, r.length);
        EXPECT_EQ(CheckManagedAllocs(), 0) << r.what;
    }
    EXPECT_EQ(walk(), (std::vector<void*>{c, b, a}));
    ManagedFree(a);
    ManagedFree(b);
    ManagedFree(c);
}

// The trace settings, all on: every operation logs its line, the
// totals and a check, and none of that recurses through the log's own
// buffers (which are never traced), with sound blocks or a damaged one.
TEST_F(Alloc, EveryTraceSettingAtOnceEnds)
{
    // Every setting is on: trace every operation, no size limit, totals after each operation, and
    // a check inside each operation.
    alloc_state.trace_all = 1;
    alloc_state.trace_size = -1;
    alloc_state.print_totals = 1;
    alloc_state.check_each = 1;
    void* a = ManagedAlloc(40, "traced.cpp", 1);
    void* b = ManagedCalloc(20, "traced.cpp", 2);
    a = ManagedRealloc(a, 400, "traced.cpp", 3);
    DumpManagedAllocs();
    // A 900-character line makes the log use its own buffers while every trace setting is on.
    LogPrintf("%s", std::string(900, 'p').c_str());
    EXPECT_EQ(CheckManagedAllocs(), 0);

    // Renaming b's first byte makes every check run inside the later operations fail, and
    // restoring it makes them pass again.
    header(b)->name[0] = 'X';  // damage: every check inside the operations finds it
    void* c = ManagedAlloc(8, "traced.cpp", 4);
    EXPECT_EQ(CheckManagedAllocs(), -1);
    DumpManagedAllocs();
    header(b)->name[0] = 't';
    EXPECT_EQ(CheckManagedAllocs(), 0);
    ManagedFree(c);
    ManagedFree(b);
    ManagedFree(a);
    EXPECT_EQ(alloc_state.count, 0);
    EXPECT_EQ(alloc_state.total_size, 0);

    // One trace line per operation on the caller's blocks, none for the log's.
    const std::string log = read();
    auto count = [&log](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    // The ManagedCalloc call is counted as a mem alloc, giving 3 allocations (a, b and c), 1
    // realloc and 3 frees.
    EXPECT_EQ(count("mem alloc  "), 3u);
    EXPECT_EQ(count("mem realloc  "), 1u);
    EXPECT_EQ(count("mem free  "), 3u);
    // The log's buffers carry line -1, which would print as 65535, so none appearing shows they
    // were not traced.
    EXPECT_EQ(count("line:65535"), 0u);  // the log's buffers carry line -1
}

// Eight threads run 3000 random operations each. The generators are seeded from the thread index,
// so every run repeats the same sequence.
TEST_F(Alloc, ManyThreadsAllocateAndFree)
{
    constexpr int threads = 8;
    constexpr int rounds = 3000;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &failures] {
            std::mt19937 gen(static_cast<unsigned>(t) + 1);
            std::vector<std::pair<unsigned char*, int>> held;
            for (int i = 0; i < rounds; ++i) {
                const int op = static_cast<int>(gen() % 4);
                // Ops 0 and 1 allocate, and any op allocates when nothing is held. Op 2 grows a
                // held block and op 3 frees one.
                if (op < 2 || held.empty()) {
                    const int size = static_cast<int>(gen() % 64);
                    auto* p = static_cast<unsigned char*>(ManagedAlloc(size, "worker.cpp", t));
                    // Each block is filled with its thread's index, so a byte that differs later
                    // shows that another thread wrote into it. Size 0 is allowed and writes
                    // nothing.
                    std::memset(p, t, static_cast<std::size_t>(size));
                    held.emplace_back(p, size);
                } else {
                    const std::size_t k = gen() % held.size();
                    auto [p, size] = held[k];
                    for (int j = 0; j < size; ++j)
                        failures[t] += p[j] != t;
                    if (op == 2) {
                        const int grown = size + static_cast<int>(gen() % 64);
                        auto* q = static_cast<unsigned char*>(ManagedRealloc(p, grown, "worker.cpp", t));
                        // The grown part must arrive zero-filled before it is overwritten with the
                        // index.
                        for (int j = size; j < grown; ++j)
                            failures[t] += q[j] != 0;
                        std::memset(q, t, static_cast<std::size_t>(grown));
                        held[k] = {q, grown};
                    } else {
                        ManagedFree(p);
                        // The freed entry is replaced by the last one, and the list shrinks by
                        // one.
                        held[k] = held.back();
                        held.pop_back();
                    }
                }
            }
            for (auto& [p, size] : held)
                ManagedFree(p);
        });
    }
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
    // Every thread freed what it still held, so the list must be empty with totals of zero.
    EXPECT_TRUE(walk().empty());
}

}  // namespace
