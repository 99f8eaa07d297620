// The sample grabber: the accepted-type check, the callback path, and the
// delivery-buffer allocator its input pin may force upstream.
#include "media/sound/filter/grabber.hpp"

#include "media/sound/filter/alloc.hpp"

#include <cstdint>

namespace media::snd::graph {

namespace {

// Overflow needs both operands to have the same sign, so b's sign gives the direction. For
// example, a = INT64_MAX - 5 and b = 10 give INT64_MAX.
REFERENCE_TIME add_saturating(REFERENCE_TIME a, REFERENCE_TIME b)
{
    REFERENCE_TIME sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace

// ---- the delivery-buffer allocator ----

D_CGrabberAllocator::D_CGrabberAllocator(D_CGrabberInputPin* pin, HRESULT* result)
    : CMemAllocator("SampleGrabberAllocator", nullptr, result), pin_(pin)
{
}

// Free is called here because, once the base destructor runs, virtual calls resolve to the base
// class's versions and no longer to TakeBlock and GiveBackBlock here.
D_CGrabberAllocator::~D_CGrabberAllocator()
{
    // The framework's destructor would free the buffer: it is the user's.
    Free();
}

// Taken under m_cs, the same lock SetProperties holds while it reads pin_.
void D_CGrabberAllocator::Detach()
{
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    pin_ = nullptr;
}

HRESULT D_CGrabberAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    if (!request || !actual)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_cs);
    if (!pin_)
        return E_UNEXPECTED;
    // Saved because the base SetProperties may already have stored the request when the
    // required-properties check below refuses it.
    const ALLOCATOR_PROPERTIES before{m_lCount, m_lSize, m_lAlignment, m_lPrefix};
    const bool changed_before = m_bChanged;
    HRESULT hr = CMemAllocator::SetProperties(request, actual);
    if (FAILED(hr))
        return hr;
    const ALLOCATOR_PROPERTIES& required = pin_->RequiredProperties();
    // For example, with required {1 buffer, 4096 bytes, align 1, prefix 0}, a request for 2048
    // bytes passes but agrees on 4096. A request with align 16 gets VFW_E_BADALIGN.
    if (request->cbAlign != required.cbAlign)
        hr = VFW_E_BADALIGN;
    else if (request->cbPrefix != required.cbPrefix || request->cbBuffer > required.cbBuffer ||
             request->cBuffers > required.cBuffers)
        hr = E_FAIL;
    if (FAILED(hr)) {
        // Left agreed, the request would size samples past the user's buffer.
        m_lCount = before.cBuffers;
        m_lSize = before.cbBuffer;
        m_lAlignment = before.cbAlign;
        m_lPrefix = before.cbPrefix;
        m_bChanged = changed_before;
        return hr;
    }
    *actual = required;
    // On success the agreed properties are the required ones, never the smaller request;
    // m_bChanged stays as the base left it.
    m_lCount = required.cBuffers;
    m_lSize = required.cbBuffer;
    m_lAlignment = required.cbAlign;
    m_lPrefix = required.cbPrefix;
    return S_OK;
}

// The size is ignored: every block is the whole delivery buffer, or null once Detach has run.
BYTE* D_CGrabberAllocator::TakeBlock(std::int64_t)
{
    return pin_ ? pin_->DeliveryBuffer() : nullptr;
}

// Nothing is returned anywhere, since the block is the user's buffer.
void D_CGrabberAllocator::GiveBackBlock(BYTE*) {}

// Null when make_object fails, including failures forced by the test hook.
CMediaSample* D_CGrabberAllocator::MakeSample(BYTE* at, LONG size)
{
    HRESULT hr = S_OK;
    return make_object<CMediaSample>("grabber delivery sample", this, &hr, at, size);
}

// ---- the input pin ----

D_CGrabberInputPin::D_CGrabberInputPin(D_CSampleGrabber* grabber, HRESULT* result)
    : CTransInPlaceInputPin("SampleGrabberInputPin", grabber, result, L"Input"), grabber_(grabber)
{
}

// Detach runs before Release, so an allocator still referenced elsewhere stops reaching required_
// and buffer_ through this pin.
D_CGrabberInputPin::~D_CGrabberInputPin()
{
    if (own_) {
        own_->Detach();  // a holder elsewhere may outlive this pin
        own_->Release();
    }
}

HRESULT D_CGrabberInputPin::SetMediaType(const CMediaType* type)
{
    // Set before the base call, so it stays set even when the base refuses the type.
    type_changed = true;
    return CTransInPlaceInputPin::SetMediaType(type);
}

HRESULT D_CGrabberInputPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // Only majortype is filled in; the subtype and format stay as InitMediaType left them.
    type->InitMediaType();
    type->majortype = grabber_->AcceptedMajorType();
    return S_OK;
}

HRESULT D_CGrabberInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!own_)
        return CTransInPlaceInputPin::GetAllocator(allocator);
    if (!allocator)
        return E_POINTER;
    // The caller gets its own reference; the pin keeps the one it already holds.
    own_->AddRef();
    *allocator = own_;
    return S_OK;
}

HRESULT D_CGrabberInputPin::NotifyAllocator(IMemAllocator* allocator, bool read_only)
{
    if (!allocator)
        return E_POINTER;
    if (own_) {
        // With a delivery buffer, any other allocator is refused, and so is read-only use when
        // grabber_->ModifiesData() is true.
        if (allocator != static_cast<IMemAllocator*>(own_))
            return E_FAIL;
        if (read_only && grabber_->ModifiesData())
            return E_FAIL;
    }
    return CTransInPlaceInputPin::NotifyAllocator(allocator, read_only);
}

HRESULT D_CGrabberInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props)
{
    if (!props)
        return E_POINTER;
    if (!own_)
        return CTransInPlaceInputPin::GetAllocatorRequirements(props);
    *props = required_;
    return S_OK;
}

HRESULT D_CGrabberInputPin::InstallDeliveryBuffer(const ALLOCATOR_PROPERTIES& props, BYTE* buffer)
{
    // The arguments are checked before anything is stored, so a refused call leaves the previous
    // buffer and allocator in place.
    if (props.cBuffers != 1)
        return E_INVALIDARG;
    if (!buffer)
        return E_POINTER;
    required_ = props;
    buffer_ = buffer;
    // A previous allocator is detached and dropped before the new one is made. If make_object
    // fails, own_ stays null and the allocator calls fall back to the base class.
    if (own_) {
        own_->Detach();
        own_->Release();
        own_ = nullptr;
    }
    HRESULT hr = S_OK;
    own_ = make_object<D_CGrabberAllocator>(this, &hr);
    if (!own_)
        return E_OUTOFMEMORY;
    own_->AddRef();
    return hr;
}

// ---- the filter ----

D_CSampleGrabber* D_CSampleGrabber::Create(IUnknown* outer, HRESULT* result)
{
    HRESULT hr = S_OK;
    D_CSampleGrabber* grabber = make_object<D_CSampleGrabber>(outer, &hr);
    if (!grabber)
        hr = E_OUTOFMEMORY;
    else if (FAILED(hr)) {
        delete grabber;  // no half-made grabber is handed out
        grabber = nullptr;
    }
    if (result)
        *result = hr;
    return grabber;
}

D_CSampleGrabber::D_CSampleGrabber(IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter("SampleGrabber", outer, CLSID_SampleGrabber, result, false)
{
    // Inside this constructor the object's dynamic type is already D_CSampleGrabber, so this
    // class's MakeInputPin override runs.
    m_pInput = MakeInputPin(result);
    if (!m_pInput) {
        if (result)
            *result = E_OUTOFMEMORY;
        return;
    }
    if (!GetPin(1) && result)
        *result = E_OUTOFMEMORY;
}

D_CSampleGrabber::~D_CSampleGrabber() = default;

CTransformInputPin* D_CSampleGrabber::MakeInputPin(HRESULT* result)
{
    return make_object<D_CGrabberInputPin>(this, result);
}

HRESULT D_CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IGrabberControl)
        return GetInterface(static_cast<IGrabberControl*>(this), out);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
}

void D_CSampleGrabber::lock()
{
#if ZENTIL_TEST_HOOKS
    // The count rises before blocking, so a test can see that a thread is waiting on lock_.
    ++lock_waiters_;
    lock_.lock();
    --lock_waiters_;
#else
    lock_.lock();
#endif
}

GUID D_CSampleGrabber::AcceptedMajorType()
{
    held hold(this);
    return accepted_.majortype;
}

HRESULT D_CSampleGrabber::AcceptMediaType(const AM_MEDIA_TYPE* type)
{
    held hold(this);
    if (!type) {
        // A null type clears the accepted type, so CheckInputType accepts any type.
        accepted_.InitMediaType();
        return S_OK;
    }
    return accepted_.Set(*type);
}

HRESULT D_CSampleGrabber::GetConnectedType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_pInput->ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetSampleCallback(GrabberSampleCallback callback, std::uintptr_t user)
{
    held hold(this);
    // Both are set under one lock, so Transform never pairs a new callback with an old user value.
    callback_ = callback;
    user_ = user;
    return S_OK;
}

HRESULT D_CSampleGrabber::UseDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* buffer)
{
    if (!m_pInput || !m_pOutput)
        return E_POINTER;
    // The input pin is always a D_CGrabberInputPin, because MakeInputPin makes it.
    if (m_pInput->IsConnected() || m_pOutput->IsConnected())
        return E_INVALIDARG;
    return static_cast<D_CGrabberInputPin*>(m_pInput)->InstallDeliveryBuffer(props, buffer);
}

HRESULT D_CSampleGrabber::CheckInputType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    held hold(this);
    // Each accepted field is compared up to the first left open.
    GUID AM_MEDIA_TYPE::*const fields[] = {&AM_MEDIA_TYPE::majortype, &AM_MEDIA_TYPE::subtype,
                                           &AM_MEDIA_TYPE::formattype};
    // For example, with accepted {audio, GUID_NULL, some format}, the major type is compared, the
    // null subtype then accepts, and the format type is never compared.
    for (GUID AM_MEDIA_TYPE::*field : fields) {
        if (accepted_.*field == GUID_NULL)
            return S_OK;
        if (type->*field != accepted_.*field)
            return VFW_E_INVALID_MEDIA_TYPE;
    }
    return S_OK;
}

HRESULT D_CSampleGrabber::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // Samples of other streams than the media itself pass unseen.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
    com_ptr<IMediaSample> copy;
    // When upstream and downstream use different allocators, the sample is copied into one for
    // delivery, so the callback sees and changes exactly what goes downstream; com_ptr releases
    // the copy on return.
    if (UsingDifferentAllocators()) {
        copy = com_ptr<IMediaSample>(Copy(sample));
        if (!copy)
            return E_UNEXPECTED;
        sample = copy.get();
    }
    HRESULT hr = Transform(sample);
    // Only S_OK delivers. S_FALSE or a failure goes back upstream and the sample is dropped.
    if (hr == S_OK)
        hr = m_pOutput->Deliver(sample);
    return hr;
}

HRESULT D_CSampleGrabber::Transform(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    // The lock is held through the callback; it is recursive, so the callback can call
    // SetSampleCallback or AcceptMediaType without deadlocking.
    held hold(this);
    if (!callback_)
        return S_OK;
    // Without times both ends are the segment's start.
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)))
        start = stop = 0;
    // For example, a sample stamped 2,000,000 in a segment starting at 10,000,000 reaches the
    // callback at 12,000,000.
    const REFERENCE_TIME segment = m_pInput->CurrentStartTime();
    start = add_saturating(start, segment);
    stop = add_saturating(stop, segment);
    auto* pin = static_cast<D_CGrabberInputPin*>(m_pInput);
    // start and stop are locals, so the callback's changes never reach the sample.
    HRESULT hr = callback_(sample, &start, &stop, pin->type_changed, user_);
    // Cleared whatever the callback returned.
    pin->type_changed = false;
    return hr;
}

}  // namespace media::snd::graph
