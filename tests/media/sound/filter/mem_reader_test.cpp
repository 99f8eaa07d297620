// The memory stream on the virtual clock (positions, reads, the simulated
// arrival rate) and the memory reader end to end: a pulling filter reads a
// whole block through requests and synchronous reads, the reader goes with
// requests still queued, and two threads request while the test flushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "fake_stream.hpp"
#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/mem_reader.hpp"
#include "platform/headless/headless.hpp"
#include "pull_filter.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace graph_test;
using support::filters::filter_test;
using support::filters::make_type;

// Sample times are byte positions times U: a request timed 2000*U..3000*U reads bytes 2000 through
// 2999.
constexpr REFERENCE_TIME U = UNITS_PER_BYTE;

class MemStream : public filter_test {
protected:
    void SetUp() override
    {
        // The headless backend supplies the virtual clock, which is set to 5000 ms after the
        // reset.
        ASSERT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
        platform::headless::set_clock(5000);
        // Filled with the byte_at pattern, so holds_stream_bytes can check any slice of the
        // stream.
        for (std::size_t i = 0; i < block_.size(); ++i)
            block_[i] = byte_at(std::int64_t(i));
    }
    void TearDown() override { fail_allocations(0); }

    std::vector<BYTE> block_ = std::vector<BYTE>(1000);
};

TEST_F(MemStream, PositionsAndReads)
{
    // UNLIMITED_RATE, so reads never wait for the clock.
    D_CMemStream stream(block_.data(), 1000, UNLIMITED_RATE);
    BYTE buffer[200];
    std::uint32_t read = 99;
    EXPECT_EQ(stream.GetAlignment(), 1u);

    // The position may equal the length; a read there gives 0 bytes with S_OK.
    EXPECT_EQ(stream.SetPosition(1000), S_OK);
    EXPECT_EQ(stream.Read(buffer, 10, false, &read), S_OK);
    EXPECT_EQ(read, 0u);

    ASSERT_EQ(stream.SetPosition(500), S_OK);
    // Positions past the end or below zero are refused with S_FALSE and leave the position where
    // it was.
    EXPECT_EQ(stream.SetPosition(1001), S_FALSE);
    EXPECT_EQ(stream.SetPosition(-1), S_FALSE);
    EXPECT_EQ(stream.SetPosition(INT64_MAX), S_FALSE);
    ASSERT_EQ(stream.Read(buffer, 1, false, &read), S_OK);
    EXPECT_EQ(buffer[0], byte_at(500));  // the refusals kept the position

    ASSERT_EQ(stream.SetPosition(950), S_OK);
    // Asking for 100 bytes from 950 reads only the remaining 50.
    ASSERT_EQ(stream.Read(buffer, 100, true, &read), S_OK);
    EXPECT_EQ(read, 50u);
    EXPECT_TRUE(holds_stream_bytes(buffer, 950, 50));
    EXPECT_EQ(stream.Read(buffer, 0xFFFFFFFF, false, &read), S_OK);  // at the end: nothing
    EXPECT_EQ(read, 0u);

    EXPECT_EQ(stream.Read(buffer, 1, false, nullptr), E_POINTER);
    EXPECT_EQ(stream.Read(nullptr, 1, false, &read), E_POINTER);
    // Without a block the length is 0 whatever size is passed, so position 1 already lies past the
    // end.
    D_CMemStream empty(nullptr, 50, UNLIMITED_RATE);  // no block: nothing to read
    EXPECT_EQ(empty.GetLength(nullptr), 0);
    EXPECT_EQ(empty.SetPosition(1), S_FALSE);
}

// Reads made on the test's thread move the virtual clock by their wait.
TEST_F(MemStream, ArrivalRate)
{
    // The rows require a read to return (end of the bytes read)/rate ms after construction, using
    // integer division, or immediately if that time has already passed: 1000/10 = 100, 900 plus
    // the 100 bytes left gives 1000/10 = 100, and 1/10 = 0.
    struct row {
        const char* name;
        std::uint32_t start_clock;
        std::uint32_t rate;
        std::uint32_t read_after;  // ms after construction
        std::uint32_t position, count;
        std::uint32_t returns_after;  // ms after construction
    };
    const row rows[] = {
        {"whole block at once", 5000, 10, 0, 0, 1000, 100},
        {"whole block after it arrived", 5000, 10, 200, 0, 1000, 200},
        {"the rest of the block", 5000, 10, 0, 900, 500, 100},
        {"one byte", 5000, 10, 0, 0, 1, 0},
        {"the clock wrapping meanwhile", 0xFFFFFFF0, 10, 0, 0, 1000, 100},
        {"unlimited", 5000, UNLIMITED_RATE, 0, 0, 1000, 0},
        {"rate 0 counts as 1", 5000, 0, 0, 0, 10, 10},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set before construction, since the stream measures arrival from the moment it was made.
        platform::headless::set_clock(r.start_clock);
        D_CMemStream stream(block_.data(), 1000, r.rate);
        platform::headless::advance_clock(r.read_after);
        BYTE buffer[1000];
        std::uint32_t read = 0;
        ASSERT_EQ(stream.SetPosition(r.position), S_OK);
        ASSERT_EQ(stream.Read(buffer, r.count, false, &read), S_OK);
        // The uint32 difference keeps the wrapping row at 100 ms.
        EXPECT_EQ(std::uint32_t(platform::milliseconds() - r.start_clock), r.returns_after);
        EXPECT_TRUE(holds_stream_bytes(buffer, r.position, read));
    }
}

TEST_F(MemStream, BytesAvailable)
{
    struct row {
        std::uint32_t rate;
        std::uint32_t after;
        std::int64_t available;
    };
    // Available bytes are the elapsed ms times the rate, capped at the length: 50*10 = 500, 99*10
    // = 990, and 500*10 = 5000 gives 1000.
    const row rows[] = {
        {10, 0, 0},
        {10, 50, 500},
        {10, 99, 990},
        {10, 500, 1000},  // never more than the length
        {UNLIMITED_RATE, 0, 0},
        {UNLIMITED_RATE, 1, 1000},
        {UNLIMITED_RATE, 0x80000001, 1000},  // the product passes 2^63
    };
    for (const row& r : rows) {
        platform::headless::set_clock(5000);
        D_CMemStream stream(block_.data(), 1000, r.rate);
        platform::headless::advance_clock(r.after);
        std::int64_t available = -1;
        // The return value is always the full length, however much has arrived.
        EXPECT_EQ(stream.GetLength(&available), 1000);
        EXPECT_EQ(available, r.available) << "rate " << r.rate << " after " << r.after;
        EXPECT_EQ(stream.GetLength(nullptr), 1000);
    }
}

class MemReader : public MemStream {
protected:
    // A new reader over the stream announcing MPEG audio, with one reference.
    D_CMemReader* make_reader(D_CMemStream* stream)
    {
        CMediaType type = make_type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
        HRESULT hr = S_OK;  // only failures are written
        D_CMemReader* reader = D_CMemReader::Create(stream, &type, &hr);
        EXPECT_EQ(hr, S_OK);
        // Create gives the reader no reference (CreationRefusals checks this), so the caller takes
        // the one it later releases.
        if (reader)
            reader->AddRef();
        return reader;
    }
};

TEST_F(MemReader, PullingFilterReadsTheWholeBlock)
{
    std::vector<BYTE> block(10000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = BYTE((i * 131) >> 3);
    D_CMemStream stream(block.data(), std::int64_t(block.size()), UNLIMITED_RATE);
    D_CMemReader* reader = make_reader(&stream);
    ASSERT_NE(reader, nullptr);
    auto* puller = new pull_filter;
    puller->AddRef();
    // The reader's output connects to the pulling filter, whose reader() then exposes the
    // IAsyncReader from that connection.
    ASSERT_EQ(reader->GetPin(0)->Connect(puller->pin(), nullptr), S_OK);
    IAsyncReader* source = puller->reader();
    ASSERT_NE(source, nullptr);

    HRESULT hr = S_OK;
    auto* preferred = new CMemAllocator("puller's allocator", nullptr, &hr);
    preferred->AddRef();
    ALLOCATOR_PROPERTIES props{4, 1000, 0, 0};
    IMemAllocator* allocator = nullptr;
    // The test goes on with whichever allocator comes back, not necessarily the preferred one.
    ASSERT_EQ(source->RequestAllocator(preferred, &props, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);

    // Through requests, four at a time.
    std::vector<BYTE> queued(block.size());
    // Ten 1000-byte blocks with at most four requests outstanding, one per buffer; the user value
    // is the block index, so completions arriving in any order land at user*1000.
    for (int next = 0; next < 10;) {
        int asked = 0;
        for (; asked < 4 && next < 10; ++asked, ++next) {
            IMediaSample* sample = nullptr;
            REFERENCE_TIME start = next * 1000 * U, stop = (next + 1) * 1000 * U;
            ASSERT_EQ(allocator->GetBuffer(&sample, &start, &stop, 0), S_OK);
            ASSERT_EQ(source->Request(sample, std::uintptr_t(next)), S_OK);
        }
        for (; asked > 0; --asked) {
            IMediaSample* sample = nullptr;
            std::uintptr_t user = 0;
            ASSERT_EQ(source->WaitForNext(BOUNDED_MS, &sample, &user), S_OK);
            ASSERT_EQ(sample->GetActualDataLength(), 1000);
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::copy(data, data + 1000, queued.begin() + std::ptrdiff_t(user * 1000));
            // Releasing returns the buffer, so the next round's GetBuffer can get it.
            sample->Release();
        }
    }
    EXPECT_EQ(queued, block);

    // Synchronously: aligned samples and plain reads of odd sizes.
    std::vector<BYTE> aligned(block.size()), plain(block.size());
    for (int i = 0; i < 10; ++i) {
        IMediaSample* sample = nullptr;
        // Times are set after GetBuffer; SyncReadAligned takes the position from them.
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME start = i * 1000 * U, stop = (i + 1) * 1000 * U;
        sample->SetTime(&start, &stop);
        ASSERT_EQ(source->SyncReadAligned(sample), S_OK);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::copy(data, data + sample->GetActualDataLength(), aligned.begin() + i * 1000);
        sample->Release();
    }
    // Reads start at 0, 999, …, 9990; the last one asks for 999 bytes with only 10 left, so
    // 9990+999 > 10000 and it reports S_FALSE.
    for (std::int64_t at = 0; at < 10000; at += 999) {
        HRESULT result = source->SyncRead(at, 999, plain.data() + at);
        EXPECT_EQ(result, at + 999 <= 10000 ? S_OK : S_FALSE);
    }
    EXPECT_EQ(aligned, block);
    EXPECT_EQ(plain, block);

    com_ptr<IAMovieSetup> setup = com_ptr<IBaseFilter>::share(reader).as<IAMovieSetup>(IID_IAMovieSetup);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->Register(), S_OK);
    EXPECT_EQ(setup->Unregister(), S_OK);

    // Teardown goes allocator first, then the connection, then both filters.
    allocator->Decommit();
    allocator->Release();
    preferred->Release();
    support::filters::disconnect(reader->GetPin(0));
    puller->Release();
    reader->Release();
}

TEST_F(MemReader, CreationRefusals)
{
    D_CMemStream stream(block_.data(), 1000, UNLIMITED_RATE);
    CMediaType type = make_type(MEDIATYPE_Stream, GUID_NULL);
    HRESULT hr = S_OK;
    // One injected failure makes the first Create fail with E_OUTOFMEMORY; a null stream gives
    // E_POINTER, and a null type also gives no reader.
    fail_allocations(1);
    EXPECT_EQ(D_CMemReader::Create(&stream, &type, &hr), nullptr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(D_CMemReader::Create(nullptr, &type, &hr), nullptr);
    EXPECT_EQ(hr, E_POINTER);
    EXPECT_EQ(D_CMemReader::Create(&stream, nullptr, &hr), nullptr);
    // A null hr is accepted.
    D_CMemReader* reader = D_CMemReader::Create(&stream, &type, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->AddRef(), 1u);  // made with no reference
    EXPECT_EQ(reader->Release(), 0u);
}

// Requests still queued or uncollected when the reader goes are freed
// unreported; every sample goes back to its allocator.
TEST_F(MemReader, DestroyedWithRequestsQueued)
{
    D_CMemStream stream(block_.data(), 1000, UNLIMITED_RATE);
    D_CMemReader* reader = make_reader(&stream);
    // The cast lets the test call Request on the pin directly, with no connection.
    auto* pin = static_cast<D_CStreamReaderPin*>(reader->GetPin(0));
    HRESULT hr = S_OK;
    auto* allocator = new CMemAllocator("samples", nullptr, &hr);
    allocator->AddRef();
    // Four buffers with three requested, so once the reader and the test let go of them, all four
    // are free.
    ALLOCATOR_PROPERTIES props{4, 100, 1, 0}, granted{};
    ASSERT_EQ(allocator->SetProperties(&props, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<IMediaSample*> samples;
    for (int i = 0; i < 3; ++i) {
        IMediaSample* sample = nullptr;
        REFERENCE_TIME start = i * 100 * U, stop = (i + 1) * 100 * U;
        ASSERT_EQ(allocator->GetBuffer(&sample, &start, &stop, 0), S_OK);
        ASSERT_EQ(pin->Request(sample, 0), S_OK);
        samples.push_back(sample);
    }
    // The reader goes while all three requests are still queued.
    reader->Release();
    for (IMediaSample* sample : samples)
        sample->Release();
    LONG free = 0;
    allocator->GetFreeCount(&free);
    EXPECT_EQ(free, 4);
    allocator->Decommit();
    allocator->Release();
}

// Two threads request and collect while the test flushes again and again;
// every request comes back exactly once, read whole or flushed. Run by hand
// under the thread sanitizer too.
TEST_F(MemReader, TwoRequestingThreadsAndFlushes)
{
    // 6400 bytes make 100 slots of 64.
    std::vector<BYTE> block(64 * 100);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = BYTE(i * 13);
    D_CMemStream stream(block.data(), std::int64_t(block.size()), UNLIMITED_RATE);
    D_CMemReader* reader = make_reader(&stream);
    auto* pin = static_cast<D_CStreamReaderPin*>(reader->GetPin(0));

    // Slots run (id*200+i)%100, so each thread covers slots 0 to 99 twice; the user value is the
    // slot, which is what the content check uses.
    constexpr int per_thread = 200;
    std::atomic<int> requested{0}, collected{0}, whole{0}, flushed{0}, wrong{0};
    auto requester = [&](int id) {
        // Keeps this thread's samples alive while requests on them may still be outstanding.
        std::vector<std::unique_ptr<owned_sample>> mine;
        for (int i = 0; i < per_thread; ++i) {
            mine.push_back(std::make_unique<owned_sample>(64));
            int slot = (id * per_thread + i) % 100;
            mine.back()->set_times(slot * 64 * U, (slot + 1) * 64 * U);
            // A request refused during a flush is skipped and not counted.
            if (pin->Request(mine.back()->get(), std::uintptr_t(slot)) != S_OK)
                continue;  // refused during a flush
            ++requested;
            // Collect one: maybe the other thread's. A flush with nothing
            // left says so until it ends.
            for (;;) {
                IMediaSample* back = nullptr;
                std::uintptr_t user = 0;
                // May return a request made by the other thread.
                HRESULT hr = pin->WaitForNext(BOUNDED_MS, &back, &user);
                if (hr == VFW_E_WRONG_STATE) {
                    std::this_thread::yield();
                    continue;
                }
                ++collected;
                // A sample that came back with S_OK must hold exactly the 64 bytes of its slot.
                if (hr == S_OK) {
                    BYTE* data = nullptr;
                    back->GetPointer(&data);
                    bool same = back->GetActualDataLength() == 64 &&
                                std::equal(data, data + 64, block.begin() + std::ptrdiff_t(user * 64));
                    ++(same ? whole : wrong);
                } else {
                    // A flushed request comes back as VFW_E_TIMEOUT with its sample; any other
                    // outcome counts as wrong.
                    ++(hr == VFW_E_TIMEOUT && back ? flushed : wrong);
                }
                break;
            }
        }
        // Samples of this thread may still be read into until every request is back.
        while (collected < requested)
            std::this_thread::yield();
        // The samples are returned so they outlive the thread until the test ends.
        return mine;
    };
    auto first = std::async(std::launch::async, requester, 0);
    auto second = std::async(std::launch::async, requester, 1);
    // Flushes all along, until both are done.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUNDED_MS);
    while ((first.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
            second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < deadline) {
        pin->BeginFlush();
        pin->EndFlush();
        std::this_thread::yield();
    }
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(BOUNDED_MS)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(BOUNDED_MS)), std::future_status::ready);
    auto kept_first = first.get();
    auto kept_second = second.get();
    // Every request came back exactly once, either read whole or flushed, and none came back
    // wrong.
    EXPECT_EQ(collected.load(), requested.load());
    EXPECT_EQ(whole + flushed, requested.load());
    EXPECT_EQ(wrong.load(), 0);

    // The reader goes with requests still queued.
    owned_sample late(64);
    late.set_times(0, 64 * U);
    // One request left queued when the reader is released; `late` stays alive until the end of the
    // scope.
    ASSERT_EQ(pin->Request(late.get(), 0), S_OK);
    reader->Release();
}

}  // namespace
