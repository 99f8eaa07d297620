// Allocators: property agreement, commit, handing out and taking back samples.
#include "support/test_filters.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace platform::filter;
using support::filters::filter_test;

class Allocator : public filter_test {
protected:
    Allocator() : allocator(com_ptr<IMemAllocator>::share(new CMemAllocator("allocator", nullptr, nullptr))) {}
    com_ptr<IMemAllocator> allocator;
};

// Each row is a request, the expected result and the granted buffer size. Alignments of 0, 3, -4
// and 8192 are refused, while 1, 16 and 4096 pass. For {2,100,16,0} the 100 bytes round up to 112,
// the next multiple of 16. With a prefix of 4, the prefix plus the buffer must fill whole 16-byte
// units, so 4 + 108 = 112. A negative prefix is refused. So is a size of 0x7FFFFFF0 at alignment
// 4096, because rounding it up would reach 0x80000000, past the LONG range.
TEST_F(Allocator, SetPropertiesRows)
{
    struct row {
        ALLOCATOR_PROPERTIES request;
        HRESULT result;
        LONG granted_size;
    } rows[] = {
        {{1, 100, 0, 0}, VFW_E_BADALIGN, 0},  {{1, 100, 3, 0}, VFW_E_BADALIGN, 0},
        {{1, 100, -4, 0}, VFW_E_BADALIGN, 0}, {{1, 100, 8192, 0}, VFW_E_BADALIGN, 0},
        {{1, 100, 4096, 0}, S_OK, 4096},      {{2, 100, 1, 0}, S_OK, 100},
        {{2, 100, 16, 0}, S_OK, 112},         {{2, 100, 16, 4}, S_OK, 108},  // prefix and buffer fill whole units
        {{1, 100, 1, -1}, E_INVALIDARG, 0},   {{1, 0x7FFFFFF0, 4096, 0}, E_INVALIDARG, 0},
    };
    for (const row& r : rows) {
        ALLOCATOR_PROPERTIES actual{};
        // Streaming cbAlign into the failure message tells which row failed.
        EXPECT_EQ(allocator->SetProperties(&r.request, &actual), r.result) << r.request.cbAlign;
        if (r.result == S_OK) {
            EXPECT_EQ(actual.cbBuffer, r.granted_size);
            EXPECT_EQ(actual.cBuffers, r.request.cBuffers);
            EXPECT_EQ(actual.cbAlign, r.request.cbAlign);
            // GetProperties must report what SetProperties granted, not what was asked.
            ALLOCATOR_PROPERTIES agreed{};
            EXPECT_EQ(allocator->GetProperties(&agreed), S_OK);
            EXPECT_EQ(agreed.cbBuffer, r.granted_size);
        }
    }
    ALLOCATOR_PROPERTIES request{1, 10, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&request, nullptr), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(nullptr, &request), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
}

TEST_F(Allocator, CommittedOrWithSamplesOutRefusesChanges)
{
    ALLOCATOR_PROPERTIES request{2, 32, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    // Once committed, the properties are locked until Decommit.
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    com_ptr<IMediaSample> out;
    ASSERT_EQ(allocator->GetBuffer(out.put(), nullptr, nullptr, 0), S_OK);
    // Decommit succeeds with a sample still out, but the properties stay locked until that sample
    // is returned. Resetting `out` returns it, and then the same request is accepted again.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    out.reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

TEST_F(Allocator, GetBufferNeedsACommittedAllocator)
{
    com_ptr<IMediaSample> sample;
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);  // nothing agreed yet

    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    // The sample's size is exactly the agreed cbBuffer of 8.
    EXPECT_EQ(sample->GetSize(), 8);
    sample.reset();
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // A failed GetBuffer leaves the out pointer null rather than stale.
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_FALSE(sample);
    EXPECT_EQ(allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);

    // Committed again, the samples are made afresh.
    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
}

TEST_F(Allocator, SamplesComeBackClearedAndCounted)
{
    // Two buffers aligned to 16, so both pointers below must be multiples of 16 and distinct.
    ALLOCATOR_PROPERTIES request{2, 16, 16, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Starting at -1 shows that GetFreeCount really wrote the count.
    LONG free = -1;
    EXPECT_EQ(allocator->GetFreeCount(&free), S_OK);
    EXPECT_EQ(free, 2);
    EXPECT_EQ(allocator->GetFreeCount(nullptr), E_POINTER);

    REFERENCE_TIME start = 10, stop = 20;
    com_ptr<IMediaSample> a, b, c;
    // Only `a` gets times, so its later reuse shows whether the times are cleared.
    ASSERT_EQ(allocator->GetBuffer(a.put(), &start, &stop, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(b.put(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME got_start, got_stop;
    EXPECT_EQ(a->GetTime(&got_start, &got_stop), S_OK);
    EXPECT_EQ(got_stop, 20);
    BYTE *pa, *pb;
    a->GetPointer(&pa);
    b->GetPointer(&pb);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pa) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pb) % 16, 0u);
    EXPECT_NE(pa, pb);
    allocator->GetFreeCount(&free);
    EXPECT_EQ(free, 0);
    // With both samples out, AM_GBF_NOWAIT returns VFW_E_TIMEOUT instead of blocking.
    EXPECT_EQ(allocator->GetBuffer(c.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // Flags and a data length are set so the next taker can see they were reset.
    a->SetDiscontinuity(true);
    a->SetActualDataLength(5);
    // The raw pointer is kept only to compare identity and is not used after the reset.
    IMediaSample* raw = a.get();
    a.reset();
    ASSERT_EQ(allocator->GetBuffer(c.put(), nullptr, nullptr, 0), S_OK);
    // With one sample free, the allocator hands back the very object just returned, now with its
    // discontinuity flag, length and times cleared.
    EXPECT_EQ(c.get(), raw);
    EXPECT_EQ(c->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(c->GetActualDataLength(), 0);
    EXPECT_EQ(c->GetTime(&got_start, &got_stop), VFW_E_SAMPLE_TIME_NOT_SET);
}

TEST_F(Allocator, BlockedGetBufferWakesWhenASampleComesBack)
{
    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    com_ptr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);

    // The flag only shows that the thread has started. Whether the taker blocks before or after
    // `held` is released, the single buffer is the one it receives.
    std::atomic<bool> waiting{false};
    HRESULT waited = E_FAIL;
    IMediaSample* got = nullptr;
    std::thread taker([&] {
        waiting = true;
        waited = allocator->GetBuffer(&got, nullptr, nullptr, 0);
    });
    while (!waiting) std::this_thread::yield();
    IMediaSample* expected = held.get();
    held.reset();  // the taker gets this very sample
    taker.join();
    EXPECT_EQ(waited, S_OK);
    EXPECT_EQ(got, expected);
    // GetBuffer filled a raw pointer holding a reference, which must be dropped by hand.
    got->Release();
}

TEST_F(Allocator, DecommitWakesABlockedGetBuffer)
{
    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    com_ptr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);

    std::atomic<bool> waiting{false};
    // Starting at S_OK ensures the expected failure really came from GetBuffer.
    HRESULT waited = S_OK;
    std::thread taker([&] {
        waiting = true;
        IMediaSample* got = nullptr;
        waited = allocator->GetBuffer(&got, nullptr, nullptr, 0);
    });
    while (!waiting) std::this_thread::yield();
    // Either the taker is woken from its wait or it calls after Decommit; both paths must give
    // VFW_E_NOT_COMMITTED. `held` is returned when the fixture ends.
    allocator->Decommit();
    taker.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
}

TEST_F(Allocator, ASampleOutlivesItsAllocatorsOtherHolders)
{
    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    com_ptr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    allocator.reset();  // the sample keeps it alive
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Index 7 is the last byte of the 8-byte buffer, so the whole buffer must still be valid after
    // the allocator's only other holder is gone.
    data[7] = 1;
    sample.reset();  // and its return ends it
}

TEST_F(Allocator, ForeignSamplesAreRefused)
{
    BYTE memory[4];
    // The sample has no allocator and wraps stack memory. The explicit AddRef is balanced by the
    // Release at the end.
    auto* stray = new CMediaSample("stray", nullptr, nullptr, memory, sizeof memory);
    stray->AddRef();
    // ReleaseBuffer takes back only samples that this allocator made.
    EXPECT_EQ(allocator->ReleaseBuffer(stray), VFW_E_FOREIGN_SAMPLE);
    EXPECT_EQ(allocator->ReleaseBuffer(nullptr), E_POINTER);
    stray->Release();
}

// Counts NotifyRelease calls so a test can check how many returns the allocator reported.
class counting_notify : public CUnknown, public IMemAllocatorNotify {
public:
    counting_notify() : CUnknown("notify", nullptr) {}
    ZENTIL_DECLARE_IUNKNOWN
    HRESULT NotifyRelease() override
    {
        ++released;
        return S_OK;
    }
    int released = 0;
};

TEST_F(Allocator, NotifyIsToldOfEachReturn)
{
    auto notify = com_ptr<counting_notify>::share(new counting_notify);
    ASSERT_EQ(allocator->SetNotify(notify.get()), S_OK);
    ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
    allocator->SetProperties(&request, &actual);
    allocator->Commit();
    // Each iteration's sample is returned when it leaves scope. With one buffer, a sample still
    // held would make the next GetBuffer wait.
    for (int i = 0; i < 3; ++i) {
        com_ptr<IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    }
    EXPECT_EQ(notify->released, 3);
    // Clearing the notify with null is accepted.
    EXPECT_EQ(allocator->SetNotify(nullptr), S_OK);
}

// An allocator that looks at the agreed state its Alloc works from.
class probing_allocator : public CMemAllocator {
public:
    probing_allocator() : CMemAllocator("probing allocator", nullptr, nullptr) {}
    // Holds m_cs while it snapshots the agreed properties and the change flag before the base
    // Alloc, then the allocated count, free count and buffer after it.
    HRESULT Alloc() override
    {
        std::lock_guard<std::recursive_mutex> hold(m_cs);
        seen = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
        changed = m_bChanged;
        HRESULT hr = CMemAllocator::Alloc();
        allocated = m_lAllocated;
        free = m_lFree.GetCount();
        buffer = m_pBuffer;
        return hr;
    }
    ALLOCATOR_PROPERTIES seen{};
    bool changed = false;
    LONG allocated = 0, free = 0;
    BYTE* buffer = nullptr;
};

// The request is 3 buffers of 100 bytes, 32-byte alignment and an 8-byte prefix. Alloc must see
// exactly these, with the change flag set, and must leave 3 samples made and all 3 free.
TEST_F(Allocator, AllocOverrideSeesTheAgreedProperties)
{
    auto probe = com_ptr<probing_allocator>::share(new probing_allocator);
    ALLOCATOR_PROPERTIES request{3, 100, 32, 8}, actual{};
    ASSERT_EQ(probe->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(probe->Commit(), S_OK);
    EXPECT_EQ(probe->seen.cBuffers, 3);
    EXPECT_EQ(probe->seen.cbBuffer, actual.cbBuffer);
    EXPECT_EQ(probe->seen.cbAlign, 32);
    EXPECT_EQ(probe->seen.cbPrefix, 8);
    EXPECT_TRUE(probe->changed);
    EXPECT_EQ(probe->allocated, 3);
    EXPECT_EQ(probe->free, 3);
    EXPECT_NE(probe->buffer, nullptr);

    com_ptr<IMediaSample> sample;
    ASSERT_EQ(probe->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The prefix sits ahead of each sample's data, so the data pointer is at least 8 bytes past
    // the start of the block.
    EXPECT_GE(data, probe->buffer + 8);  // the prefix lies before the data
    EXPECT_EQ(sample->GetSize(), actual.cbBuffer);
}

}  // namespace
