// The reader's pin over a 1000-byte memory stream and a stream of the tests'
// own: samples' times as byte ranges, the clamp at the end, refusals, the
// flush, the allocator offered, and the connection and type rules.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <tuple>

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

// Converts byte offsets to the times samples carry. A sample timed 10 * U to 20 * U asks for bytes
// 10 to 20.
constexpr REFERENCE_TIME U = UNITS_PER_BYTE;

class StreamReaderPin : public filter_test {
protected:
    void SetUp() override
    {
        // The headless backend is reset first so its clock starts fresh for the memory stream made
        // below.
        ASSERT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
        // The block is filled with byte_at values so that holds_stream_bytes can check any range
        // that is read.
        for (int i = 0; i < 1000; ++i)
            block_[i] = byte_at(i);
        // made on the reset clock: it counts arrivals from construction
        stream_ = std::make_unique<D_CMemStream>(block_, 1000, UNLIMITED_RATE);
        // By default the reader announces the Stream major type with a GUID_NULL subtype. Some
        // tests reopen it with a different type.
        open(make_type(MEDIATYPE_Stream, GUID_NULL));
    }
    void TearDown() override
    {
        fail_allocations(0);
        // Releases the one reference taken in open.
        if (reader_)
            reader_->Release();
    }

    // Any previous reader is released first, so a test can call open again. pin_ is borrowed from
    // the reader and is valid only while that reader lives.
    void open(const CMediaType& announced)
    {
        if (reader_)
            reader_->Release();
        HRESULT hr = S_OK;
        reader_ = D_CMemReader::Create(stream_.get(), &announced, &hr);
        ASSERT_NE(reader_, nullptr);
        ASSERT_EQ(hr, S_OK);
        reader_->AddRef();
        pin_ = static_cast<D_CStreamReaderPin*>(reader_->GetPin(0));
    }

    BYTE block_[1000];
    std::unique_ptr<D_CMemStream> stream_;
    D_CMemReader* reader_ = nullptr;
    D_CStreamReaderPin* pin_ = nullptr;
};

TEST_F(StreamReaderPin, SampleTimesAsByteRanges)
{
    struct row {
        const char* name;
        REFERENCE_TIME start, stop;
        LONG buffer;
        HRESULT queued;  // Request (a refusal) or WaitForNext
        HRESULT now;     // SyncReadAligned
        LONG actual;
        REFERENCE_TIME stop_after;
    };
    // Traces through the rows. A request from 0 to 2000 * U on 1000 bytes reads 1000 bytes and
    // cuts the stop time to 1000 * U. A start beyond the end reads nothing and still moves the
    // stop time to 1000 * U. A start before 0 reads nothing and leaves the stop time at -90 * U.
    // The last three rows are refused up front: their stop time is unchanged and Request itself
    // returns the refusal.
    const row rows[] = {
        {"inside", 10 * U, 20 * U, 64, S_OK, S_OK, 10, 20 * U},
        {"past the end: cut to it", 0, 2000 * U, 2000, S_OK, S_OK, 1000, 1000 * U},
        {"starting at the end", 1000 * U, 1010 * U, 64, S_OK, S_OK, 0, 1000 * U},
        {"starting beyond the end", 1010 * U, 1020 * U, 64, E_FAIL, S_FALSE, 0, 1000 * U},
        {"every time there is", 0, INT64_MAX, 2000, S_OK, S_OK, 1000, 1000 * U},
        {"starting near the time limit", INT64_MAX - 1, INT64_MAX, 64, E_FAIL, S_FALSE, 0, 1000 * U},
        {"before the start", -100 * U, -90 * U, 64, E_FAIL, S_FALSE, 0, -90 * U},
        // refused before anything is queued or read, times untouched
        {"stop before start", 20 * U, 10 * U, 64, E_INVALIDARG, E_INVALIDARG, 0, 10 * U},
        {"more than the buffer", 0, 500 * U, 100, E_INVALIDARG, E_INVALIDARG, 0, 500 * U},
        {"from the earliest to the latest time", -INT64_MAX, INT64_MAX, 2000, E_INVALIDARG, E_INVALIDARG, 0, INT64_MAX},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Refused rows are recognized by E_INVALIDARG. For them Request must fail, and nothing may
        // reach WaitForNext.
        const bool refused = r.queued == E_INVALIDARG;
        {
            owned_sample sample(r.buffer);
            sample.set_times(r.start, r.stop);
            HRESULT hr = pin_->Request(sample.get(), 9);
            IMediaSample* back = nullptr;
            std::uintptr_t user = 0;
            if (refused) {
                EXPECT_EQ(hr, r.queued);
                // A zero-time wait that times out shows the refused request was never queued.
                EXPECT_EQ(pin_->WaitForNext(0, &back, &user), VFW_E_TIMEOUT);
            } else {
                ASSERT_EQ(hr, S_OK);
                EXPECT_EQ(pin_->WaitForNext(BOUNDED_MS, &back, &user), r.queued);
                EXPECT_EQ(back, sample.get());
                EXPECT_EQ(user, 9u);
            }
            EXPECT_EQ(sample.get()->GetActualDataLength(), r.actual);
            EXPECT_EQ(sample.times().second, r.stop_after);
            EXPECT_TRUE(holds_stream_bytes(sample.data(), r.start / U, r.actual));
        }
        {
            owned_sample sample(r.buffer);
            sample.set_times(r.start, r.stop);
            EXPECT_EQ(pin_->SyncReadAligned(sample.get()), r.now);
            EXPECT_EQ(sample.get()->GetActualDataLength(), r.actual);
            EXPECT_EQ(sample.times().second, r.stop_after);
            EXPECT_TRUE(holds_stream_bytes(sample.data(), r.start / U, r.actual));
        }
    }
}

// Traces through the reads. 990 + 10 ends exactly at 1000, so the read is whole. 995 + 10 runs 5
// bytes past the end and comes back short as S_FALSE. Starts at 1001 or at INT64_MAX read nothing.
TEST_F(StreamReaderPin, SynchronousReadsAndLength)
{
    BYTE buffer[64];
    EXPECT_EQ(pin_->SyncRead(990, 10, buffer), S_OK);
    EXPECT_TRUE(holds_stream_bytes(buffer, 990, 10));
    EXPECT_EQ(pin_->SyncRead(995, 10, buffer), S_FALSE);   // short
    EXPECT_EQ(pin_->SyncRead(1001, 10, buffer), S_FALSE);  // beyond the end
    EXPECT_EQ(pin_->SyncRead(INT64_MAX, 10, buffer), S_FALSE);
    EXPECT_EQ(pin_->SyncRead(0, -1, buffer), E_INVALIDARG);
    // A null buffer is refused as E_POINTER even when paired with a huge length.
    EXPECT_EQ(pin_->SyncRead(0, 0x7FFFFFFF, nullptr), E_POINTER);

    std::int64_t total = 0, available = -1;
    ASSERT_EQ(pin_->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);
    // The available count follows the headless clock from when the stream was made. After
    // advance_clock(1), UNLIMITED_RATE makes all 1000 bytes available.
    EXPECT_EQ(available, 0);  // nothing has arrived within the first millisecond
    platform::headless::advance_clock(1);
    ASSERT_EQ(pin_->Length(&total, &available), S_OK);
    EXPECT_EQ(available, 1000);

    // The fixture's own address is used only as a non-null marker. The timeout must replace it
    // with null.
    IMediaSample* back = reinterpret_cast<IMediaSample*>(this);
    std::uintptr_t user = 5;
    EXPECT_EQ(pin_->WaitForNext(0, &back, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(back, nullptr);
}

TEST_F(StreamReaderPin, NullArguments)
{
    owned_sample sample;
    IMediaSample* back = nullptr;
    std::uintptr_t user = 0;
    std::int64_t total = 0;
    // The properties are valid, so in each call below the single null argument is the only thing
    // wrong.
    ALLOCATOR_PROPERTIES props{1, 10, 1, 0};
    IMemAllocator* allocator = nullptr;
    HRESULT hr = S_OK;
    auto* preferred = new CMemAllocator("preferred", nullptr, &hr);
    preferred->AddRef();
    const HRESULT results[] = {
        pin_->Request(nullptr, 0),
        pin_->WaitForNext(0, nullptr, &user),
        pin_->WaitForNext(0, &back, nullptr),
        pin_->SyncReadAligned(nullptr),
        pin_->SyncRead(0, 4, nullptr),
        pin_->Length(nullptr, &total),
        pin_->Length(&total, nullptr),
        pin_->RequestAllocator(nullptr, &props, &allocator),
        pin_->RequestAllocator(preferred, nullptr, &allocator),
        pin_->RequestAllocator(preferred, &props, nullptr),
        pin_->NonDelegatingQueryInterface(IID_IAsyncReader, nullptr),
        pin_->GetMediaType(0, nullptr),
        pin_->CheckMediaType(nullptr),
    };
    for (HRESULT result : results)
        EXPECT_EQ(result, E_POINTER);
    preferred->Release();
}

// A flushed request comes back unperformed with its own sample, one being
// read finishes, and requests are refused until the flush ends.
TEST_F(StreamReaderPin, FlushThroughThePin)
{
    // A separate reader over the gated fake stream, because the fixture's memory stream cannot be
    // held mid-read.
    fake_stream stream;
    HRESULT hr = S_OK;
    auto* reader = new D_CStreamReader("test reader", nullptr, &stream, &hr);
    reader->AddRef();
    auto* pin = static_cast<D_CStreamReaderPin*>(reader->GetPin(0));
    owned_sample a, b, c;
    a.set_times(0, 8 * U);
    b.set_times(8 * U, 16 * U);
    c.set_times(16 * U, 24 * U);
    // With the gate closed, the worker stays inside the read of a while b is queued behind it.
    stream.close_gate();
    ASSERT_EQ(pin->Request(a.get(), 1), S_OK);
    ASSERT_TRUE(stream.wait_until_entered());
    ASSERT_EQ(pin->Request(b.get(), 2), S_OK);
    // BeginFlush waits for a's read to finish, so it runs asynchronously.
    auto flusher = std::async(std::launch::async, [pin] { return pin->BeginFlush(); });

    IMediaSample* back = nullptr;
    std::uintptr_t user = 0;
    // b comes back unperformed, with VFW_E_TIMEOUT and 0 bytes, while a is still held at the gate.
    EXPECT_EQ(pin->WaitForNext(BOUNDED_MS, &back, &user), VFW_E_TIMEOUT);
    EXPECT_EQ(back, b.get());
    EXPECT_EQ(b.get()->GetActualDataLength(), 0);
    // Opening the gate lets a finish with all 8 bytes, and only then does BeginFlush return.
    stream.open_gate();
    EXPECT_EQ(pin->WaitForNext(BOUNDED_MS, &back, &user), S_OK);
    EXPECT_EQ(back, a.get());
    EXPECT_EQ(a.get()->GetActualDataLength(), 8);
    ASSERT_EQ(flusher.wait_for(std::chrono::milliseconds(BOUNDED_MS)), std::future_status::ready);
    EXPECT_EQ(flusher.get(), S_OK);

    // While the flush lasts, an empty queue answers VFW_E_WRONG_STATE and refuses new requests
    // until EndFlush.
    EXPECT_EQ(pin->WaitForNext(0, &back, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(pin->Request(c.get(), 3), VFW_E_WRONG_STATE);
    EXPECT_EQ(pin->EndFlush(), S_OK);
    ASSERT_EQ(pin->Request(c.get(), 3), S_OK);
    EXPECT_EQ(pin->WaitForNext(BOUNDED_MS, &back, &user), S_OK);
    EXPECT_EQ(back, c.get());
    EXPECT_TRUE(holds_stream_bytes(c.data(), 16, 8));
    reader->Release();
}

// Over a stream aligned to 4: a misaligned synchronous read reads nothing
// and leaves the sample empty.
TEST_F(StreamReaderPin, MisalignedSynchronousReadLeavesTheSampleEmpty)
{
    // The stream has 100 bytes aligned to 4. The times 2 * U to 10 * U start at byte 2, which is
    // not a multiple of 4.
    fake_stream stream(100, 4);
    HRESULT hr = S_OK;
    auto* reader = new D_CStreamReader("test reader", nullptr, &stream, &hr);
    reader->AddRef();
    auto* pin = static_cast<D_CStreamReaderPin*>(reader->GetPin(0));
    owned_sample sample;
    // A length of 5 is set beforehand so the test can see the refusal reset it to 0.
    sample.get()->SetActualDataLength(5);
    sample.set_times(2 * U, 10 * U);
    EXPECT_EQ(pin->SyncReadAligned(sample.get()), VFW_E_BADALIGN);
    EXPECT_EQ(sample.get()->GetActualDataLength(), 0);
    EXPECT_EQ(pin->Request(sample.get(), 0), VFW_E_BADALIGN);
    // Both the synchronous and the queued refusal happen before any stream read.
    EXPECT_EQ(stream.reads, 0);
    // A read past the end may run up to the end raised to the alignment.
    owned_sample tail;
    // The stop time of 120 * U lies past the 100-byte end. It is cut to 100 * U, already a
    // multiple of 4, so 4 bytes are read from byte 96.
    tail.set_times(96 * U, 120 * U);
    EXPECT_EQ(pin->SyncReadAligned(tail.get()), S_OK);
    EXPECT_EQ(tail.times().second, 100 * U);
    EXPECT_EQ(tail.get()->GetActualDataLength(), 4);
    reader->Release();
}

TEST_F(StreamReaderPin, RequestAllocator)
{
    HRESULT hr = S_OK;
    auto* preferred = new CMemAllocator("preferred", nullptr, &hr);
    preferred->AddRef();
    // cbAlign 0 is raised to 1, the memory stream's alignment. The preferred allocator is returned
    // with a reference the caller releases.
    ALLOCATOR_PROPERTIES props{2, 1000, 0, 0};
    IMemAllocator* actual = nullptr;
    ASSERT_EQ(pin_->RequestAllocator(preferred, &props, &actual), S_OK);
    EXPECT_EQ(props.cbAlign, 1);  // the stream's alignment
    EXPECT_EQ(actual, static_cast<IMemAllocator*>(preferred));
    actual->Release();

    // A preferred allocator that refuses: the pin's own takes its place.
    ASSERT_EQ(preferred->Commit(), S_OK);
    ASSERT_EQ(pin_->RequestAllocator(preferred, &props, &actual), S_OK);
    ASSERT_NE(actual, nullptr);
    EXPECT_NE(actual, static_cast<IMemAllocator*>(preferred));
    ALLOCATOR_PROPERTIES granted{};
    actual->GetProperties(&granted);
    EXPECT_EQ(granted.cbBuffer, 1000);
    actual->Release();
    // Making that fallback allocator fails, so the call returns E_OUTOFMEMORY and leaves actual
    // null.
    fail_allocations(1);
    EXPECT_EQ(pin_->RequestAllocator(preferred, &props, &actual), E_OUTOFMEMORY);
    EXPECT_EQ(actual, nullptr);
    preferred->Decommit();

    // Alignments: raised to the stream's, refused where no allocator grants it.
    for (auto [alignment, asked, result, granted_alignment] :
         {std::tuple{4u, 2, S_OK, 4}, std::tuple{4u, 8, S_OK, 8}, std::tuple{8192u, 0, VFW_E_BADALIGN, 0}}) {
        fake_stream stream(100, alignment);
        auto* reader = new D_CStreamReader("test reader", nullptr, &stream, &hr);
        reader->AddRef();
        auto* pin = static_cast<D_CStreamReaderPin*>(reader->GetPin(0));
        ALLOCATOR_PROPERTIES wanted{1, 64, asked, 0};
        EXPECT_EQ(pin->RequestAllocator(preferred, &wanted, &actual), result);
        if (actual) {
            actual->GetProperties(&granted);
            EXPECT_EQ(granted.cbAlign, granted_alignment);
            actual->Release();
            actual = nullptr;
        }
        reader->Release();
    }
    preferred->Release();
}

TEST_F(StreamReaderPin, OnlyAPullingPeerConnects)
{
    // A peer that never asks for IAsyncReader is refused with E_FAIL, and neither side is left
    // connected.
    for (bool asks : {false, true}) {
        auto* puller = new pull_filter(asks);
        puller->AddRef();
        EXPECT_EQ(pin_->Connect(puller->pin(), nullptr), asks ? S_OK : E_FAIL);
        EXPECT_EQ(pin_->IsConnected(), asks);
        EXPECT_EQ(puller->pin()->IsConnected(), asks);
        if (asks) {
            // The connected pair is taken apart again before the puller is released.
            support::filters::disconnect(pin_);
            EXPECT_FALSE(pin_->IsConnected());
        }
        puller->Release();
    }
}

TEST_F(StreamReaderPin, AnnouncedTypeAndItsWildcard)
{
    struct row {
        GUID announced_subtype;
        GUID major, subtype;
        HRESULT result;
    };
    // An announced GUID_NULL subtype accepts any Stream subtype but no other major type. A named
    // subtype must match exactly, and an offered GUID_NULL is no wildcard.
    const row rows[] = {
        {GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, S_OK},
        {GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, S_OK},
        {GUID_NULL, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, S_FALSE},
        {MEDIASUBTYPE_MPEG1Audio, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, S_OK},
        {MEDIASUBTYPE_MPEG1Audio, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, S_FALSE},
        {MEDIASUBTYPE_MPEG1Audio, MEDIATYPE_Stream, GUID_NULL, S_FALSE},
    };
    for (const row& r : rows) {
        open(make_type(MEDIATYPE_Stream, r.announced_subtype));
        // The offered format bytes differ from the announced type, yet these rows are decided by
        // the major type and subtype alone.
        CMediaType offered = make_type(r.major, r.subtype, FORMAT_WaveFormatEx, {1, 2, 3});
        EXPECT_EQ(pin_->CheckMediaType(&offered), r.result);
    }

    const CMediaType announced = make_type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, FORMAT_WaveFormatEx, {9, 8});
    open(announced);
    CMediaType type;
    // Index 0 gives back the announced type including its format bytes. Index 1 reports no more
    // items, and -1 is invalid.
    ASSERT_EQ(pin_->GetMediaType(0, &type), S_OK);
    EXPECT_TRUE(type == announced);
    EXPECT_EQ(pin_->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin_->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(reader_->GetPinCount(), 1);
    EXPECT_EQ(reader_->GetPin(1), nullptr);
    EXPECT_EQ(pin_->Name(), L"Output");
    EXPECT_EQ(pin_->Direction(), PINDIR_OUTPUT);
    CLSID clsid{};
    ASSERT_EQ(reader_->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_StreamReader);
    EXPECT_STREQ(reader_->ObjectName(), "Mem Reader");
}

}  // namespace
