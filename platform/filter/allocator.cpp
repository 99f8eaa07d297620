// Allocators: property agreement, commit and decommit, handing out samples.
#include "platform/filter/allocator.hpp"

#include <cstdlib>
#include <new>

namespace platform::filter {

CMediaSample* CSampleList::Next(CMediaSample* sample) { return sample->m_pNext; }

// The list is last-in first-out: the sample released most recently is the next one GetBuffer hands
// out.
void CSampleList::Add(CMediaSample* sample)
{
    sample->m_pNext = head_;
    head_ = sample;
    ++count_;
}

// Returns null on an empty list and leaves the count alone; the taken sample's link is cleared so
// it no longer points into the list.
CMediaSample* CSampleList::RemoveHead()
{
    CMediaSample* sample = head_;
    if (sample) {
        head_ = sample->m_pNext;
        sample->m_pNext = nullptr;
        --count_;
    }
    return sample;
}

CBaseAllocator::CBaseAllocator(const char* object_name, IUnknown* outer, HRESULT* result)
    : CUnknown(object_name, outer, result)
{
}

CBaseAllocator::~CBaseAllocator()
{
    // Drops the reference SetNotify took.
    if (m_pNotify)
        m_pNotify->Release();
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The base grants the request exactly as asked and copies it back as `actual`. It refuses while
// committed or while any sample is still out, and marks the properties changed so the next Alloc
// remakes the samples.
HRESULT CBaseAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    *actual = *request;
    m_lCount = request->cBuffers;
    m_lSize = request->cbBuffer;
    m_lAlignment = request->cbAlign;
    m_lPrefix = request->cbPrefix;
    m_bChanged = true;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!props)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    props->cBuffers = m_lCount;
    props->cbBuffer = m_lSize;
    props->cbAlign = m_lAlignment;
    props->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CBaseAllocator::Alloc()
{
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0)
        return VFW_E_SIZENOTSET;
    return m_bChanged ? S_OK : S_FALSE;
}

HRESULT CBaseAllocator::Commit()
{
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (m_bCommitted)
        return S_OK;
    if (m_bDecommitInProgress) {
        // The samples were never freed: take them back into use.
        m_bDecommitInProgress = false;
        m_bCommitted = true;
        return S_OK;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit()
{
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (!m_bCommitted)
        return S_OK;
    // Clearing the flag before the notify makes every waiter in GetBuffer wake into
    // VFW_E_NOT_COMMITTED.
    m_bCommitted = false;
    if (m_lFree.GetCount() < m_lAllocated)
        m_bDecommitInProgress = true;  // freed when the last sample is back
    else
        Free();
    m_freed.notify_all();  // waiters in GetBuffer fail now
    return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                  std::uint32_t flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    CMediaSample* taken = nullptr;
    {
        std::unique_lock<std::recursive_mutex> hold(m_cs);
        // The commit state and the list are checked again after every wake, since a wake may come
        // from Decommit as well as from a returned sample.
        for (;;) {
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            taken = m_lFree.RemoveHead();
            if (taken)
                break;
            if (flags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            m_freed.wait(hold);
        }
        // Each sample out holds the allocator, so it outlives its samples.
        NonDelegatingAddRef();
    }
    // The sample leaves with one reference, the caller's.
    taken->m_cRef = 1;
    // Times are set only when both are given.
    if (start && stop)
        taken->SetTime(start, stop);
    *sample = taken;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // Rejects any sample that is not a CMediaSample, and any that another allocator made.
    auto* own = dynamic_cast<CMediaSample*>(sample);
    if (!own || own->Allocator() != this)
        return VFW_E_FOREIGN_SAMPLE;
    IMemAllocatorNotify* notify = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_cs);
        m_lFree.Add(own);
        // The last sample back after a deferred Decommit frees them all.
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            m_bDecommitInProgress = false;
            Free();
        }
        // NotifyRelease is called after the lock is dropped, on a reference of its own, so a
        // SetNotify on another thread cannot release the callback during the call.
        notify = m_pNotify;
        if (notify)
            notify->AddRef();
        m_freed.notify_all();
    }
    if (notify) {
        notify->NotifyRelease();
        notify->Release();
    }
    NonDelegatingRelease();  // the reference the sample held; may end the allocator
    return S_OK;
}

HRESULT CBaseAllocator::SetNotify(IMemAllocatorNotify* notify)
{
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    // AddRef comes before Release so that setting the same callback again never drops it to zero
    // in between.
    if (notify)
        notify->AddRef();
    if (m_pNotify)
        m_pNotify->Release();
    m_pNotify = notify;
    return S_OK;
}

HRESULT CBaseAllocator::GetFreeCount(LONG* free)
{
    if (!free)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    *free = m_lFree.GetCount();
    return S_OK;
}

CMemAllocator::CMemAllocator(const char* object_name, IUnknown* outer, HRESULT* result)
    : CBaseAllocator(object_name, outer, result)
{
}

CMemAllocator::~CMemAllocator() { ReallyFree(); }

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    // The granularity is 4096: an alignment of 16 passes, while 3 (4096 % 3 == 1) or 0 gives
    // VFW_E_BADALIGN.
    if (request->cbAlign <= 0 || allocation_granularity % request->cbAlign != 0)
        return VFW_E_BADALIGN;
    if (request->cbPrefix < 0 || request->cbBuffer < 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    // Summed in 64 bits so that the LONG fields cannot overflow. For example, buffer 1000, prefix
    // 10 and alignment 16 give whole 1010, rest 2, whole 1024, so the granted cbBuffer is 1014.
    std::int64_t whole = std::int64_t(request->cbBuffer) + request->cbPrefix;
    std::int64_t rest = whole % request->cbAlign;
    if (rest)
        whole += request->cbAlign - rest;
    if (whole > INT32_MAX)
        return E_INVALIDARG;
    ALLOCATOR_PROPERTIES granted = *request;
    granted.cbBuffer = static_cast<LONG>(whole - request->cbPrefix);
    return CBaseAllocator::SetProperties(&granted, actual);
}

HRESULT CMemAllocator::Alloc()
{
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    // S_FALSE means the properties are unchanged, so an existing block and its samples are reused
    // as they are.
    if (hr == S_FALSE && m_pBuffer)
        return S_OK;  // the samples of these properties are still there
    ReallyFree();

    // Each sample takes one unit of prefix plus buffer, rounded up to the alignment, and its data
    // begins m_lPrefix bytes into the unit. With the example above: 1014 + 10 = 1024, a whole unit
    // already.
    std::int64_t unit = std::int64_t(m_lSize) + m_lPrefix;
    if (m_lAlignment > 1 && unit % m_lAlignment)
        unit += m_lAlignment - unit % m_lAlignment;
    // Counts of large units can pass INT32_MAX, and TakeBlock then gives null.
    m_pBuffer = TakeBlock(unit * m_lCount);
    if (!m_pBuffer)
        return E_OUTOFMEMORY;
    BYTE* next = m_pBuffer;
    // m_lAllocated rises one sample at a time, so a failure part way leaves ReallyFree exactly the
    // samples made so far, all of them on the free list.
    for (; m_lAllocated < m_lCount; ++m_lAllocated, next += unit) {
        CMediaSample* sample = MakeSample(next + m_lPrefix, m_lSize);
        if (!sample) {
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        m_lFree.Add(sample);
    }
    m_bChanged = false;
    return S_OK;
}

void CMemAllocator::Free() { ReallyFree(); }

BYTE* CMemAllocator::TakeBlock(std::int64_t bytes)
{
    if (bytes > INT32_MAX)
        return nullptr;
    void* block = nullptr;
    // The alignments SetProperties accepts divide 4096 and so are powers of two; posix_memalign
    // also needs at least the size of a pointer, so smaller ones are raised to it.
    const std::size_t align = m_lAlignment < LONG(sizeof(void*)) ? sizeof(void*) : std::size_t(m_lAlignment);
    if (::posix_memalign(&block, align, std::size_t(bytes)) != 0)
        return nullptr;
    return static_cast<BYTE*>(block);
}

void CMemAllocator::GiveBackBlock(BYTE* block) { std::free(block); }

CMediaSample* CMemAllocator::MakeSample(BYTE* at, LONG size)
{
    HRESULT hr = S_OK;
    return new (std::nothrow) CMediaSample("default memory media sample", this, &hr, at, size);
}

// Deletes only the samples on the free list, then resets the count and gives the block back.
void CMemAllocator::ReallyFree()
{
    while (CMediaSample* sample = m_lFree.RemoveHead())
        delete sample;
    m_lAllocated = 0;
    if (m_pBuffer)
        GiveBackBlock(m_pBuffer);
    m_pBuffer = nullptr;
}

}  // namespace platform::filter
