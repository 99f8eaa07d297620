// The read queue of the asynchronous reader: the byte stream it reads, one
// read request, and the queue whose worker thread performs requests one at
// a time in the order they came, with flushing.
#pragma once

#include "platform/filter/interfaces.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace media::snd::graph {

using namespace platform::filter;

// Waits without a time limit.
inline constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFF;

// A byte stream the reader reads; its creator owns it, never the reader.
class D_CReadStream {
public:
    virtual ~D_CReadStream() = default;
    // S_OK and the position moved when 0 <= position <= length; S_FALSE and
    // nothing changed otherwise.
    virtual HRESULT SetPosition(std::int64_t position) = 0;
    // Up to count bytes from the position on (fewer only at the end), the
    // position advanced; OLE_S_FIRST marks the start of a discontinuity.
    virtual HRESULT Read(BYTE* buffer, std::uint32_t count, bool aligned, std::uint32_t* read) = 0;
    // The total length; the bytes available now go to `available` when given.
    virtual std::int64_t GetLength(std::int64_t* available) = 0;
    // A power of two: aligned reads need positions, lengths and buffer
    // addresses that are multiples of it.
    virtual std::uint32_t GetAlignment() = 0;
    // The stream's re-entrant lock: a request holds it around its position
    // and its read, so synchronous and queued reads never interleave.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class D_CReadQueue;

// One read; queued ones live on the heap until collected, synchronous ones
// on their caller's stack.
struct D_CReadRequest {
    D_CReadQueue* queue = nullptr;
    D_CReadStream* stream = nullptr;
    std::int64_t position = 0;
    bool aligned = false;
    std::int32_t length = 0;  // asked for; after the read, obtained
    BYTE* buffer = nullptr;
    IMediaSample* context = nullptr;  // the sample it fills; not referenced
    std::uintptr_t user = 0;          // handed back unchanged
    HRESULT result = VFW_E_TIMEOUT;   // until performed
    D_CReadRequest* next = nullptr;   // link in the queue's lists

    // Positions and reads under the stream's lock. S_OK, S_FALSE for a short
    // read or a position the stream refuses (which reads nothing: length 0),
    // or the stream's failure.
    HRESULT Perform();
};

class D_CReadQueue {
public:
    explicit D_CReadQueue(D_CReadStream* stream);
    D_CReadQueue(const D_CReadQueue&) = delete;
    D_CReadQueue& operator=(const D_CReadQueue&) = delete;
    // Flushes, stops the worker and frees what is left unreported.
    ~D_CReadQueue();

    // Queues a read for the worker. VFW_E_BADALIGN for a misaligned aligned
    // read, VFW_E_WRONG_STATE while flushing; nothing is queued on failure.
    HRESULT QueueRead(std::int64_t position, std::int32_t length, bool aligned, BYTE* buffer, IMediaSample* context,
                      std::uintptr_t user);
    // The next finished request: its context, user value and count. A short
    // read is S_OK when it ended at the stream's end, E_FAIL elsewhere;
    // VFW_E_TIMEOUT when none finished in time (context null); while flushing
    // the flushed requests come back with VFW_E_TIMEOUT, then
    // VFW_E_WRONG_STATE.
    HRESULT WaitForCompletion(std::uint32_t timeout_ms, IMediaSample** context, std::uintptr_t* user,
                              std::int32_t* count);
    // Reads on the caller's thread, whatever the state; S_FALSE for a short
    // read. The count is 0 when the read is refused.
    HRESULT ReadAlignedNow(std::int64_t position, std::int32_t length, BYTE* buffer, std::int32_t* count,
                           IMediaSample* context);
    HRESULT ReadNow(std::int64_t position, std::int32_t length, BYTE* buffer);
    HRESULT GetLength(std::int64_t* total, std::int64_t* available);
    HRESULT GetAlignment(LONG* alignment);
    // Every request not yet performed goes to the done list unperformed; a
    // request being performed finishes before this returns.
    HRESULT StartFlush();
    HRESULT StopFlush();

    // The stream's alignment (one that is 0 counts as 1).
    std::uint32_t Alignment() const;

private:
    bool IsAligned(std::uint64_t value) const { return (value & (Alignment() - 1)) == 0; }
    // E_POINTER, E_INVALIDARG or VFW_E_BADALIGN for a read that cannot be made.
    HRESULT CheckRead(std::int64_t position, std::int32_t length, const BYTE* buffer, bool aligned) const;
    HRESULT AddWork(D_CReadRequest* request);
    D_CReadRequest* TakeWork();
    void AddDone(D_CReadRequest* request);  // the caller holds the lists lock
    D_CReadRequest* TakeDone();
    HRESULT StartWorker();
    void StopWorker();
    void WorkerMain();
    void ServeRequests();

    // A FIFO linked through the requests, so adding never allocates.
    struct request_list {
        D_CReadRequest* head = nullptr;
        D_CReadRequest* tail = nullptr;
        void push(D_CReadRequest* request);
        D_CReadRequest* pop();
        void remove_last(D_CReadRequest* request);
    };

    D_CReadStream* stream_;
    // Guards the lists, the flags and counts below and the events; the
    // events are flags under it, and every set wakes the waiters of `signal_`.
    std::recursive_mutex lists_;
    std::condition_variable_any signal_;
    bool flushing_ = false;
    request_list work_;
    request_list done_;
    bool work_event_ = false;  // set while the work list is not empty
    bool done_event_ = false;  // set while the done list is not empty, and through a flush
    bool stop_event_ = false;  // tells the worker to end
    int items_out_ = 0;        // taken off the work list, not yet on the done list
    bool waiting_ = false;     // a flush waits for items_out_ to reach 0
    std::thread worker_;
};

}  // namespace media::snd::graph
