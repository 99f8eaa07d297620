// The read queue: requests performed on the caller's thread or queued for
// one worker thread, the lists they pass through, and flushing.
#include "media/sound/filter/read_queue.hpp"

#include "media/sound/filter/alloc.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace media::snd::graph {

namespace {

// A system error code as a failure result of the Win32 facility.
HRESULT from_system_error(int code)
{
    // A failure whose system code is 0 would otherwise come out as a result with no code bits, so
    // it is reported as a plain failure instead.
    if (code == 0)
        return E_FAIL;  // a failure without a code still fails
    // Only the low 16 bits of the code survive; for example, a code of 11 gives 0x8007000B.
    return platform::filter::code(0x80070000u | (std::uint32_t(code) & 0xFFFF));
}

}  // namespace

HRESULT D_CReadRequest::Perform()
{
    // The stream's lock is held from the seek through the read, so no other request can move the
    // position between the two.
    stream->Lock();
    // Any result other than S_OK ends the request without a read, including S_FALSE for a position
    // past the end.
    HRESULT hr = stream->SetPosition(position);
    if (hr != S_OK) {
        length = 0;  // the stream refused the position: nothing was read
    } else {
        std::uint32_t actual = 0;
        hr = stream->Read(buffer, std::uint32_t(length), aligned, &actual);
        // Without a context, OLE_S_FIRST is still a success code, and the check below turns it
        // into S_OK or S_FALSE; only the sample's discontinuity mark is skipped.
        if (hr == OLE_S_FIRST && context) {
            context->SetDiscontinuity(true);
            hr = S_OK;
        }
        if (SUCCEEDED(hr)) {
            // A request for 4096 bytes that starts 1000 bytes before the end leaves length 1000
            // and S_FALSE; WaitForCompletion later decides whether that counts as whole.
            if (actual < std::uint32_t(length)) {
                length = std::int32_t(actual);
                hr = S_FALSE;
            } else {
                hr = S_OK;
            }
        }
    }
    stream->Unlock();
    // Until this line the result stays VFW_E_TIMEOUT, and that is what flushed, unperformed
    // requests report to their collector.
    result = hr;
    return hr;
}

void D_CReadQueue::request_list::push(D_CReadRequest* request)
{
    // Clearing the link stops a request that came off another list from dragging that list's later
    // requests along.
    request->next = nullptr;
    if (tail)
        tail->next = request;
    else
        head = request;
    tail = request;
}

D_CReadRequest* D_CReadQueue::request_list::pop()
{
    D_CReadRequest* request = head;
    if (request) {
        head = request->next;
        if (!head)
            tail = nullptr;
        request->next = nullptr;
    }
    return request;
}

void D_CReadQueue::request_list::remove_last(D_CReadRequest* request)
{
    D_CReadRequest* before = nullptr;
    for (D_CReadRequest* r = head; r && r != request; r = r->next)
        before = r;
    // Only the tail is removed; any other request leaves the list untouched, and the walk above
    // finds the link to cut.
    if (tail != request)
        return;
    if (before)
        before->next = nullptr;
    else
        head = nullptr;
    tail = before;
}

D_CReadQueue::D_CReadQueue(D_CReadStream* stream) : stream_(stream) {}

// The flush lets a read in progress finish and moves queued requests to the done list; once the
// worker has stopped, nothing can touch the lists while they are freed.
D_CReadQueue::~D_CReadQueue()
{
    StartFlush();
    StopWorker();
    std::lock_guard<std::recursive_mutex> hold(lists_);
    while (D_CReadRequest* request = done_.pop())
        delete request;
    while (D_CReadRequest* request = work_.pop())
        delete request;
}

std::uint32_t D_CReadQueue::Alignment() const
{
    std::uint32_t alignment = stream_->GetAlignment();
    // With 1 the mask in IsAligned is 0, so every position, length and address passes.
    return alignment == 0 ? 1 : alignment;
}

HRESULT D_CReadQueue::CheckRead(std::int64_t position, std::int32_t length, const BYTE* buffer, bool aligned) const
{
    if (!buffer)
        return E_POINTER;
    if (length < 0)
        return E_INVALIDARG;
    // only the low 32 bits of the position count, as for the stream's blocks
    if (aligned && (!IsAligned(std::uint32_t(position)) || !IsAligned(std::uint32_t(length)) ||
                    !IsAligned(reinterpret_cast<std::uintptr_t>(buffer))))
        return VFW_E_BADALIGN;
    return S_OK;
}

HRESULT D_CReadQueue::QueueRead(std::int64_t position, std::int32_t length, bool aligned, BYTE* buffer,
                                IMediaSample* context, std::uintptr_t user)
{
    HRESULT hr = CheckRead(position, length, buffer, aligned);
    if (FAILED(hr))
        return hr;
    D_CReadRequest* request = make_object<D_CReadRequest>();
    if (!request)
        return E_OUTOFMEMORY;
    request->queue = this;
    request->stream = stream_;
    request->position = position;
    request->aligned = aligned;
    request->length = length;
    request->buffer = buffer;
    request->context = context;
    request->user = user;
    // A failed AddWork has already taken the request off the work list, so freeing it leaves no
    // dangling link.
    hr = AddWork(request);
    if (FAILED(hr))
        delete request;
    return hr;
}

HRESULT D_CReadQueue::AddWork(D_CReadRequest* request)
{
    std::lock_guard<std::recursive_mutex> hold(lists_);
    // This is checked under the same lock StartFlush takes, so nothing joins the work list after a
    // flush has drained it.
    if (flushing_)
        return VFW_E_WRONG_STATE;
    work_.push(request);
    // The flag is set before the worker is started, so a new worker sees work at its first wait
    // instead of sleeping.
    work_event_ = true;
    signal_.notify_all();
    HRESULT hr = StartWorker();
    // The lists lock, held since the push, keeps the worker from taking the request, so it is
    // still the tail here.
    if (FAILED(hr)) {
        // No worker took it: it leaves the list before its caller frees it.
        work_.remove_last(request);
        if (!work_.head)
            work_event_ = false;
    }
    return hr;
}

D_CReadRequest* D_CReadQueue::TakeWork()
{
    std::lock_guard<std::recursive_mutex> hold(lists_);
    D_CReadRequest* request = work_.pop();
    // The flag is cleared with the last request, which puts the worker's wait back to sleep.
    if (!work_.head)
        work_event_ = false;
    return request;
}

void D_CReadQueue::AddDone(D_CReadRequest* request)
{
    done_.push(request);
    done_event_ = true;
    signal_.notify_all();
}

D_CReadRequest* D_CReadQueue::TakeDone()
{
    std::lock_guard<std::recursive_mutex> hold(lists_);
    D_CReadRequest* request = done_.pop();
    // During a flush that no longer waits the event stays set, so every
    // collector wakes and sees the flush.
    if (!done_.head && (!flushing_ || waiting_))
        done_event_ = false;
    return request;
}

HRESULT D_CReadQueue::WaitForCompletion(std::uint32_t timeout_ms, IMediaSample** context, std::uintptr_t* user,
                                        std::int32_t* count)
{
    if (!context || !user || !count)
        return E_POINTER;
    *context = nullptr;
    D_CReadRequest* request = nullptr;
    {
        std::unique_lock<std::recursive_mutex> hold(lists_);
        auto done_set = [this] { return done_event_; };
        for (;;) {
            // Each pass of the loop waits the full timeout again.
            if (timeout_ms == INFINITE_WAIT)
                signal_.wait(hold, done_set);
            else if (!signal_.wait_for(hold, std::chrono::milliseconds(timeout_ms), done_set))
                return VFW_E_TIMEOUT;
            request = TakeDone();
            if (request)
                break;
            // While a flush is still waiting for a read in progress, the loop sleeps again; once
            // the flush has stopped waiting, an empty done list means the flush has been reported.
            if (flushing_ && !waiting_)
                return VFW_E_WRONG_STATE;
        }
    }
    HRESULT hr = request->result;
    // With a total length of 10000, position 9000 and 1000 bytes read give S_OK, while position
    // 8000 with 1000 bytes gives E_FAIL; a refused position read 0 bytes and fails unless it
    // equals the total.
    if (hr == S_FALSE) {
        // A short read is whole only when it stopped exactly at the end.
        std::int64_t total = stream_->GetLength(nullptr);
        bool at_end = request->position >= 0 && request->length >= 0 && total >= request->length &&
                      request->position == total - request->length;
        hr = at_end ? S_OK : E_FAIL;
    }
    *count = request->length;
    *context = request->context;
    *user = request->user;
    delete request;
    return hr;
}

HRESULT D_CReadQueue::ReadAlignedNow(std::int64_t position, std::int32_t length, BYTE* buffer, std::int32_t* count,
                                     IMediaSample* context)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    HRESULT hr = CheckRead(position, length, buffer, true);
    if (FAILED(hr))
        return hr;
    // This request lives on the stack and never joins a list, so a flush cannot reach it.
    D_CReadRequest request;
    request.queue = this;
    request.stream = stream_;
    request.position = position;
    request.aligned = true;
    request.length = length;
    request.buffer = buffer;
    request.context = context;
    hr = request.Perform();
    *count = request.length;
    return hr;
}

HRESULT D_CReadQueue::ReadNow(std::int64_t position, std::int32_t length, BYTE* buffer)
{
    HRESULT hr = CheckRead(position, length, buffer, false);
    if (FAILED(hr))
        return hr;
    D_CReadRequest request;
    request.queue = this;
    request.stream = stream_;
    request.position = position;
    // The aligned flag is only a hint to the stream here: it is true when position, length and
    // buffer all happen to meet the alignment.
    request.aligned = CheckRead(position, length, buffer, true) == S_OK;
    request.length = length;
    request.buffer = buffer;
    return request.Perform();
}

HRESULT D_CReadQueue::GetLength(std::int64_t* total, std::int64_t* available)
{
    if (!total)
        return E_POINTER;
    *total = stream_->GetLength(available);
    return S_OK;
}

HRESULT D_CReadQueue::GetAlignment(LONG* alignment)
{
    if (!alignment)
        return E_POINTER;
    *alignment = LONG(Alignment());
    return S_OK;
}

HRESULT D_CReadQueue::StartFlush()
{
    std::unique_lock<std::recursive_mutex> hold(lists_);
    flushing_ = true;
    // Unperformed requests go back as they are: their result says VFW_E_TIMEOUT.
    while (D_CReadRequest* request = TakeWork())
        AddDone(request);
    // Requests counted here are being performed without the lists lock; the wait releases that
    // lock so the worker can add them to the done list and wake this flush.
    if (items_out_ > 0) {
        waiting_ = true;
        signal_.wait(hold, [this] { return items_out_ == 0; });
        waiting_ = false;
    }
    // Every waiting collector wakes, takes the flushed requests, then gets VFW_E_WRONG_STATE while
    // the flag stays set.
    done_event_ = true;
    signal_.notify_all();
    return S_OK;
}

HRESULT D_CReadQueue::StopFlush()
{
    std::lock_guard<std::recursive_mutex> hold(lists_);
    flushing_ = false;
    // From here the event follows the done list again, set only while flushed requests remain
    // uncollected.
    done_event_ = done_.head != nullptr;
    return S_OK;
}

HRESULT D_CReadQueue::StartWorker()
{
    // A joinable worker is reused, and stop_event_ is reset only when a new thread starts.
    if (worker_.joinable())
        return S_OK;
    stop_event_ = false;
#if ZENTIL_TEST_HOOKS
    // The tests' allocation switch fails a thread as the system would.
    if (allocation_fails())
        return from_system_error(EAGAIN);
#endif
    try {
        worker_ = std::thread(&D_CReadQueue::WorkerMain, this);
    } catch (const std::system_error& e) {
        // A thread that cannot be started throws, and its error code becomes the result that
        // AddWork reports.
        return from_system_error(e.code().value());
    }
    return S_OK;
}

void D_CReadQueue::StopWorker()
{
    {
        std::lock_guard<std::recursive_mutex> hold(lists_);
        stop_event_ = true;
        signal_.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
}

void D_CReadQueue::WorkerMain()
{
    std::unique_lock<std::recursive_mutex> hold(lists_);
    for (;;) {
        // The predicate is checked before sleeping, so work queued before this wait is not missed.
        signal_.wait(hold, [this] { return stop_event_ || work_event_; });
        // A stop request wins over pending work; requests still queued are left for the destructor
        // to free.
        if (stop_event_)
            return;
        hold.unlock();
        // The lock is released while serving, so callers can queue and collect requests during
        // reads.
        ServeRequests();
        hold.lock();
    }
}

void D_CReadQueue::ServeRequests()
{
    for (;;) {
        std::unique_lock<std::recursive_mutex> hold(lists_);
        D_CReadRequest* request = TakeWork();
        if (!request)
            return;
        // The request is counted before the lock is released, so a flush that starts during the
        // read waits for it.
        ++items_out_;
        hold.unlock();
        request->Perform();  // the lists lock is never held across a read
        hold.lock();
        AddDone(request);
        // Only the last request in progress wakes a waiting flush.
        if (--items_out_ == 0 && waiting_)
            signal_.notify_all();
    }
}

}  // namespace media::snd::graph
