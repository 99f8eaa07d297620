// The read queue against a stream of the tests' own: results of queued and
// synchronous reads, refusals before anything is queued, flushing, and the
// worker's start and end.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "fake_stream.hpp"
#include "media/sound/filter/alloc.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace graph_test;
using support::filters::filter_test;

// Gives each queue test the helpers of filter_test plus a short way to collect finished requests.
class ReadQueue : public filter_test {
protected:
    // Clears any allocation failures a test armed, so the next test starts with every allocation
    // succeeding.
    void TearDown() override { fail_allocations(0); }

    // Collects one finished request; its result.
    HRESULT collect(D_CReadQueue& queue, IMediaSample** context, std::uintptr_t* user, std::int32_t* count,
                    std::uint32_t timeout = BOUNDED_MS)
    {
        // Passes straight through to WaitForCompletion. When no timeout is given, BOUNDED_MS keeps
        // a stuck queue from hanging the test.
        return queue.WaitForCompletion(timeout, context, user, count);
    }
};

TEST_F(ReadQueue, ResultsOfQueuedAndSynchronousReads)
{
    // One row is read both ways. queued and now can differ for the same input. For example,
    // "short, ending elsewhere" is E_FAIL when queued and S_FALSE when read at once.
    struct row {
        const char* name;
        std::int64_t position;
        std::int32_t length;
        std::uint32_t max_read;
        bool first;
        HRESULT failure;
        HRESULT queued;  // through WaitForCompletion
        HRESULT now;     // through ReadAlignedNow
        std::int32_t count;
    };
    // The default stream holds 100 bytes. So "short, ending at the end" reads 96 + 8 = 104, which
    // is cut to 4 bytes. Its max_read of 4 makes the stream stop early at 0 + 4 for "short, ending
    // elsewhere". Position 104 lies beyond the end, while 100 is exactly the end and yields 0
    // bytes.
    const row rows[] = {
        {"whole", 0, 16, 0xFFFFFFFF, false, S_OK, S_OK, S_OK, 16},
        {"short, ending at the end", 96, 8, 0xFFFFFFFF, false, S_OK, S_OK, S_FALSE, 4},
        {"short, ending elsewhere", 0, 8, 4, false, S_OK, E_FAIL, S_FALSE, 4},
        {"starting at the end", 100, 4, 0xFFFFFFFF, false, S_OK, S_OK, S_FALSE, 0},
        {"position refused", 104, 4, 0xFFFFFFFF, false, S_OK, E_FAIL, S_FALSE, 0},
        {"negative position", -4, 4, 0xFFFFFFFF, false, S_OK, E_FAIL, S_FALSE, 0},
        {"discontinuity", 0, 8, 0xFFFFFFFF, true, S_OK, S_OK, S_OK, 8},
        {"stream failure", 8, 8, 0xFFFFFFFF, false, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED, 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each run gets a fresh stream and queue, so the queued run's reads never affect the
        // synchronous run.
        for (bool queued : {true, false}) {
            fake_stream stream;
            stream.max_read = r.max_read;
            stream.first = r.first;
            stream.failure = r.failure;
            D_CReadQueue queue(&stream);
            owned_sample sample;
            // Starting at -1 shows whether the call wrote a count at all, since a count of 0 is
            // also a valid result.
            std::int32_t count = -1;
            HRESULT hr;
            if (queued) {
                // The value 77 is the user value, which must come back unchanged with the sample
                // as its context.
                ASSERT_EQ(queue.QueueRead(r.position, r.length, true, sample.data(), sample.get(), 77), S_OK);
                IMediaSample* context = nullptr;
                std::uintptr_t user = 0;
                hr = collect(queue, &context, &user, &count);
                EXPECT_EQ(context, sample.get());
                EXPECT_EQ(user, 77u);
                EXPECT_EQ(hr, r.queued);
            } else {
                hr = queue.ReadAlignedNow(r.position, r.length, sample.data(), &count, sample.get());
                EXPECT_EQ(hr, r.now);
            }
            EXPECT_EQ(count, r.count);
            EXPECT_EQ(sample.discontinuity(), r.first);
            // The bytes are compared only on success, and only the count that was actually read,
            // starting at the row's position.
            if (SUCCEEDED(hr)) {
                EXPECT_TRUE(holds_stream_bytes(sample.data(), r.position, count));
            }
        }
    }
}

// Three 8-byte reads at offsets 0, 8 and 16 must come back in queue order, each with its own
// sample and user value 100 + i.
TEST_F(ReadQueue, QueuedReadsComeBackInOrderWithTheirContexts)
{
    fake_stream stream;
    D_CReadQueue queue(&stream);
    owned_sample a, b, c;
    owned_sample* samples[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue.QueueRead(8 * i, 8, true, samples[i]->data(), samples[i]->get(), 100 + i), S_OK);
    for (int i = 0; i < 3; ++i) {
        IMediaSample* context = nullptr;
        std::uintptr_t user = 0;
        std::int32_t count = 0;
        ASSERT_EQ(collect(queue, &context, &user, &count), S_OK);
        EXPECT_EQ(context, samples[i]->get());
        EXPECT_EQ(user, std::uintptr_t(100 + i));
        EXPECT_EQ(count, 8);
        EXPECT_TRUE(holds_stream_bytes(samples[i]->data(), 8 * i, 8));
    }
    // The context is preset to a non-null value so the test can see a timeout clear it to null.
    IMediaSample* context = a.get();
    std::uintptr_t user = 0;
    std::int32_t count = 0;
    EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_TIMEOUT);
    EXPECT_EQ(context, nullptr);
}

TEST_F(ReadQueue, RefusedReadsQueueAndReadNothing)
{
    struct row {
        const char* name;
        std::int64_t position;
        std::int32_t length;
        int buffer;  // -1: null, else the offset into an aligned buffer
        HRESULT aligned;
        HRESULT unaligned;  // ReadNow
    };
    // The queue's alignment is 4, so positions, lengths and buffer offsets that are not multiples
    // of 4 are refused by the aligned calls. A length of 0x7FFFFFFF is refused as misaligned, yet
    // ReadNow takes it and gets a short read of the 100-byte stream, hence S_FALSE.
    const row rows[] = {
        {"misaligned position", 2, 4, 0, VFW_E_BADALIGN, S_OK},
        {"misaligned length", 0, 6, 0, VFW_E_BADALIGN, S_OK},
        {"misaligned buffer", 0, 4, 1, VFW_E_BADALIGN, S_OK},
        {"null buffer", 0, 4, -1, E_POINTER, E_POINTER},
        {"negative length", 0, -4, 0, E_INVALIDARG, E_INVALIDARG},
        {"length near 2^31, misaligned", 0, 0x7FFFFFFF, 0, VFW_E_BADALIGN, S_FALSE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_stream stream;
        D_CReadQueue queue(&stream);
        // The 128-byte sample leaves room for a 4-byte buffer starting at offset 1.
        owned_sample sample(128);
        BYTE* buffer = r.buffer < 0 ? nullptr : sample.data() + r.buffer;
        EXPECT_EQ(queue.QueueRead(r.position, r.length, true, buffer, sample.get(), 1), r.aligned);
        // Starting at 99 shows the refusal writing 0 into the count.
        std::int32_t count = 99;
        EXPECT_EQ(queue.ReadAlignedNow(r.position, r.length, buffer, &count, sample.get()), r.aligned);
        EXPECT_EQ(count, 0);
        // No stream read happened, so every refusal was decided before the stream was touched.
        EXPECT_EQ(stream.reads, 0);
        IMediaSample* context = nullptr;
        std::uintptr_t user = 0;
        EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_TIMEOUT);

        // ReadNow reads unaligned ones as they are.
        EXPECT_EQ(queue.ReadNow(r.position, r.length, buffer), r.unaligned);
        if (r.unaligned == S_OK) {
            EXPECT_FALSE(stream.last_aligned);
        }
    }
    // Aligned arguments given to ReadNow reach the stream as an aligned read. A read at 104 is
    // past the 100-byte end.
    fake_stream stream;
    D_CReadQueue queue(&stream);
    owned_sample sample;
    EXPECT_EQ(queue.ReadNow(0, 8, sample.data()), S_OK);
    EXPECT_TRUE(stream.last_aligned);                          // aligned arguments read aligned
    EXPECT_EQ(queue.ReadNow(104, 8, sample.data()), S_FALSE);  // beyond the end
}

TEST_F(ReadQueue, NullOutPointers)
{
    fake_stream stream;
    D_CReadQueue queue(&stream);
    IMediaSample* context = nullptr;
    std::uintptr_t user = 0;
    std::int32_t count = 0;
    EXPECT_EQ(queue.WaitForCompletion(0, nullptr, &user, &count), E_POINTER);
    EXPECT_EQ(queue.WaitForCompletion(0, &context, nullptr, &count), E_POINTER);
    EXPECT_EQ(queue.WaitForCompletion(0, &context, &user, nullptr), E_POINTER);
    owned_sample sample;
    // Both the count and the context are null here. The null count alone is enough for the
    // refusal.
    EXPECT_EQ(queue.ReadAlignedNow(0, 4, sample.data(), nullptr, nullptr), E_POINTER);
    EXPECT_EQ(queue.GetLength(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(queue.GetAlignment(nullptr), E_POINTER);
    std::int64_t total = 0;
    LONG alignment = 0;
    // A null second argument to GetLength is accepted, while a null first argument is refused.
    EXPECT_EQ(queue.GetLength(&total, nullptr), S_OK);
    // The default fake stream reports 100 bytes and an alignment of 4. The row tables above rely
    // on these values.
    EXPECT_EQ(total, 100);
    EXPECT_EQ(queue.GetAlignment(&alignment), S_OK);
    EXPECT_EQ(alignment, 4);
}

// A flush hands back what was not performed, waits for what is being
// performed, and refuses requests until it ends; synchronous reads go on.
TEST_F(ReadQueue, FlushProtocol)
{
    fake_stream stream;
    D_CReadQueue queue(&stream);
    owned_sample a, b, c;
    // Closing the gate holds the worker inside the stream read of a, so a is in progress while b
    // and c wait behind it.
    stream.close_gate();
    ASSERT_EQ(queue.QueueRead(0, 8, true, a.data(), a.get(), 1), S_OK);
    ASSERT_TRUE(stream.wait_until_entered());  // the worker is reading a
    ASSERT_EQ(queue.QueueRead(8, 8, true, b.data(), b.get(), 2), S_OK);
    ASSERT_EQ(queue.QueueRead(16, 8, true, c.data(), c.get(), 3), S_OK);

    std::atomic<bool> flushed{false};
    // StartFlush blocks until the read of a ends, so it runs on its own thread while this thread
    // keeps probing.
    std::thread flusher([&] {
        queue.StartFlush();
        flushed = true;
    });
    // A refusal shows the flush has begun and is waiting for a (probes
    // queued before it are flushed with the rest).
    std::vector<std::unique_ptr<owned_sample>> probes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BOUNDED_MS);
    // The loop queues probes until the flush refuses one. Every accepted probe went in before the
    // flush took hold. The deadline bounds the loop if the flush never starts.
    for (;;) {
        probes.push_back(std::make_unique<owned_sample>());
        HRESULT hr = queue.QueueRead(24, 8, true, probes.back()->data(), probes.back()->get(), 1000);
        if (hr == VFW_E_WRONG_STATE)
            break;
        ASSERT_EQ(hr, S_OK);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    probes.pop_back();      // the refused one
    // The flag is still false, which shows StartFlush waiting on the read in progress rather than
    // returning early.
    EXPECT_FALSE(flushed);  // a is still being read
    stream.open_gate();
    flusher.join();

    // b, c and the probes unperformed in order, then a, performed.
    std::vector<IMediaSample*> expected{b.get(), c.get()};
    for (auto& p : probes)
        expected.push_back(p->get());
    // Flushed requests come back first, in queue order, each reporting VFW_E_TIMEOUT as its own
    // result even with a zero wait.
    for (IMediaSample* want : expected) {
        IMediaSample* context = nullptr;
        std::uintptr_t user = 0;
        std::int32_t count = 0;
        EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_TIMEOUT);
        EXPECT_EQ(context, want);
    }
    IMediaSample* context = nullptr;
    std::uintptr_t user = 0;
    std::int32_t count = 0;
    // The request that was being read when the flush began is reported last, performed in full.
    EXPECT_EQ(collect(queue, &context, &user, &count, 0), S_OK);
    EXPECT_EQ(context, a.get());
    EXPECT_EQ(count, 8);
    // Nothing left: the flush says so, at once even to an endless wait.
    EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_WRONG_STATE);
    EXPECT_EQ(collect(queue, &context, &user, &count, INFINITE_WAIT), VFW_E_WRONG_STATE);
    EXPECT_EQ(queue.QueueRead(0, 8, true, a.data(), a.get(), 1), VFW_E_WRONG_STATE);
    std::int32_t read = 0;
    // Synchronous reads still go to the stream during a flush, and ReadAlignedNow accepts a null
    // context.
    EXPECT_EQ(queue.ReadAlignedNow(32, 8, b.data(), &read, nullptr), S_OK);
    EXPECT_EQ(queue.ReadNow(40, 8, c.data()), S_OK);
    EXPECT_TRUE(holds_stream_bytes(c.data(), 40, 8));

    // After StopFlush, the queue is empty and accepts new requests again, which it then performs
    // normally.
    EXPECT_EQ(queue.StopFlush(), S_OK);
    EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_TIMEOUT);
    ASSERT_EQ(queue.QueueRead(48, 8, true, a.data(), a.get(), 5), S_OK);
    EXPECT_EQ(collect(queue, &context, &user, &count), S_OK);
    EXPECT_EQ(user, 5u);
    EXPECT_TRUE(holds_stream_bytes(a.data(), 48, 8));
}

TEST_F(ReadQueue, FlushWakesEveryWaiter)
{
    fake_stream stream;
    D_CReadQueue queue(&stream);
    // Each waiter has its own out variables and waits with INFINITE_WAIT. Only a flush can release
    // it.
    auto wait = [&queue] {
        IMediaSample* context = nullptr;
        std::uintptr_t user = 0;
        std::int32_t count = 0;
        return queue.WaitForCompletion(INFINITE_WAIT, &context, &user, &count);
    };
    auto first = std::async(std::launch::async, wait);
    auto second = std::async(std::launch::async, wait);
    queue.StartFlush();
    // The BOUNDED_MS limit turns a waiter that is never woken into a test failure instead of a
    // hang.
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(BOUNDED_MS)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(BOUNDED_MS)), std::future_status::ready);
    EXPECT_EQ(first.get(), VFW_E_WRONG_STATE);
    EXPECT_EQ(second.get(), VFW_E_WRONG_STATE);
}

// Destroying the queue lets the read in progress finish, joins the worker
// and frees every request unreported (the leak checker sees any that stays).
TEST_F(ReadQueue, DestructionFreesRequestsAndJoinsTheWorker)
{
    fake_stream stream;
    // The queue is held by unique_ptr so that its destruction can run on another thread.
    auto queue = std::make_unique<D_CReadQueue>(&stream);
    owned_sample a, b;
    stream.close_gate();
    ASSERT_EQ(queue->QueueRead(0, 8, true, a.data(), a.get(), 1), S_OK);
    ASSERT_TRUE(stream.wait_until_entered());
    ASSERT_EQ(queue->QueueRead(8, 8, true, b.data(), b.get(), 2), S_OK);
    // The destructor must wait for the read of a held at the gate. The gate is opened only after
    // destruction has started, so that wait is exercised.
    std::thread destroyer([&] { queue.reset(); });
    stream.open_gate();
    destroyer.join();
    EXPECT_GE(stream.reads, 1);  // a was read whole, b maybe
}

TEST_F(ReadQueue, FailedRequestOrWorkerQueuesNothing)
{
    fake_stream stream;
    D_CReadQueue queue(&stream);
    owned_sample a;
    // The first failure hits the request itself. The second lets one allocation through and then
    // fails the next, which creation of the worker thread needs. The same count-then-skip use of
    // fail_allocations appears in the wav writer's Creation test.
    fail_allocations(1);  // the request
    EXPECT_EQ(queue.QueueRead(0, 8, true, a.data(), a.get(), 1), E_OUTOFMEMORY);
    fail_allocations(1, 1);  // the worker thread
    EXPECT_EQ(queue.QueueRead(0, 8, true, a.data(), a.get(), 1), platform::filter::code(0x8007000B));
    IMediaSample* context = nullptr;
    std::uintptr_t user = 0;
    std::int32_t count = 0;
    // Neither failed call left a request behind, and the stream was never read.
    EXPECT_EQ(collect(queue, &context, &user, &count, 0), VFW_E_TIMEOUT);
    EXPECT_EQ(stream.reads, 0);
    // After both failures, a normal request succeeds. User value 3 tells it apart from the refused
    // ones.
    ASSERT_EQ(queue.QueueRead(0, 8, true, a.data(), a.get(), 3), S_OK);
    EXPECT_EQ(collect(queue, &context, &user, &count), S_OK);
    EXPECT_EQ(user, 3u);
}

}  // namespace
