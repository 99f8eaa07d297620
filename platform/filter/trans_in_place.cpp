// In-place transforms: allocator sharing across the filter and the pass-through.
#include "platform/filter/trans_in_place.hpp"

#include <cstring>
#include <new>

namespace platform::filter {

CTransInPlaceInputPin::CTransInPlaceInputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* result,
                                             const wchar_t* name)
    : CTransformInputPin(object_name, filter, result, name), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    // With the output connected, the downstream input pin's allocator is offered upstream, so
    // samples can pass through without a copy; otherwise the base pin answers.
    std::lock_guard<std::recursive_mutex> hold(*m_pLock);
    CBaseOutputPin* out = m_pTIPFilter->OutputPin();
    if (out && out->IsConnected() && out->PeekInputPin())
        return out->PeekInputPin()->GetAllocator(allocator);
    return CTransformInputPin::GetAllocator(allocator);
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* allocator, bool read_only)
{
    if (!allocator)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(*m_pLock);
    auto* out = static_cast<CTransInPlaceOutputPin*>(m_pTIPFilter->OutputPin());
    // ReceiveAllocator's result is not checked; the base pin records the allocator either way.
    if (out && out->IsConnected())
        out->ReceiveAllocator(allocator, read_only);  // refused: the sides copy
    return CTransformInputPin::NotifyAllocator(allocator, read_only);
}

HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    CBasePin* out = m_pTIPFilter->OutputPin();
    // With the output connected, upstream sees the types the downstream pin offers; otherwise the
    // base pin's list.
    if (out && out->IsConnected())
        return out->GetConnected()->EnumMediaTypes(types);
    return CTransformInputPin::EnumMediaTypes(types);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // Only an exact S_OK passes; S_FALSE from CheckInputType is returned as it is.
    HRESULT hr = m_pTIPFilter->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    CBasePin* out = m_pTIPFilter->OutputPin();
    // A connected downstream pin must also accept the type, since samples pass through unchanged.
    if (out && out->IsConnected())
        return out->GetConnected()->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* result,
                                               const wchar_t* name)
    : CTransformOutputPin(object_name, filter, result, name), m_pTIPFilter(filter)
{
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    CBaseInputPin* in = m_pTIPFilter->InputPin();
    // The input's allocator is reused unless the input is read-only and the filter modifies data.
    // Downstream must also accept it through NotifyAllocator; otherwise the base picks its own
    // allocator and Receive copies each sample.
    IMemAllocator* shared = in ? in->PeekAllocator() : nullptr;
    bool read_only = in && in->IsReadOnly();
    if (shared && !(read_only && m_pTIPFilter->ModifiesData()) && SUCCEEDED(pin->NotifyAllocator(shared, read_only))) {
        // Any allocator already in *allocator is released before the shared one, with its added
        // reference, replaces it.
        if (*allocator)
            (*allocator)->Release();
        shared->AddRef();
        *allocator = shared;
        return S_OK;
    }
    return CTransformOutputPin::DecideAllocator(pin, allocator);
}

HRESULT CTransInPlaceOutputPin::ReceiveAllocator(IMemAllocator* allocator, bool read_only)
{
    // A read-only allocator is refused when the filter writes to the data.
    if (read_only && m_pTIPFilter->ModifiesData())
        return E_FAIL;
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    // Downstream must accept the allocator before this pin adopts it.
    HRESULT hr = m_pInputPin->NotifyAllocator(allocator, read_only);
    if (FAILED(hr))
        return hr;
    // The AddRef before the Release keeps an allocator alive when it is the one already held.
    allocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    CBasePin* in = m_pTIPFilter->InputPin();
    // With the input connected, downstream sees the types the upstream pin offers.
    if (in && in->IsConnected())
        return in->GetConnected()->EnumMediaTypes(types);
    return CTransformOutputPin::EnumMediaTypes(types);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // The output type goes through the same input check, since the same samples pass through.
    HRESULT hr = m_pTIPFilter->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    // The samples pass through: the type must be the input's, or one upstream
    // would deliver as well.
    CBasePin* in = m_pTIPFilter->InputPin();
    // For example, a type equal to the input's current type passes without asking upstream; any
    // other needs upstream's QueryAccept.
    if (in && in->IsConnected() && !(*type == in->CurrentMediaType()) && in->GetConnected()->QueryAccept(type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

CTransInPlaceFilter::CTransInPlaceFilter(const char* object_name, IUnknown* outer, REFCLSID clsid, HRESULT*,
                                         bool modifies_data)
    : CTransformFilter(object_name, outer, clsid), m_bModifiesData(modifies_data)
{
}

CTransformInputPin* CTransInPlaceFilter::MakeInputPin(HRESULT* result)
{
    return new (std::nothrow) CTransInPlaceInputPin("in-place input pin", this, result, L"Input");
}

CTransformOutputPin* CTransInPlaceFilter::MakeOutputPin(HRESULT* result)
{
    return new (std::nothrow) CTransInPlaceOutputPin("in-place output pin", this, result, L"Output");
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    // Defaults: one buffer of one byte, alignment 1, no prefix. The input allocator's properties
    // replace them when it reports at least one buffer.
    ALLOCATOR_PROPERTIES wanted{1, 1, 1, 0};
    if (m_pInput && m_pInput->PeekAllocator()) {
        ALLOCATOR_PROPERTIES input{};
        if (SUCCEEDED(m_pInput->PeekAllocator()->GetProperties(&input)) && input.cBuffers > 0)
            wanted = input;
    }
    // The larger alignment wins: input 1 and request 16 give 16; a result of 0 or less becomes 1.
    if (request->cbAlign > wanted.cbAlign)
        wanted.cbAlign = request->cbAlign;
    if (wanted.cbAlign <= 0)
        wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES granted{};
    HRESULT hr = allocator->SetProperties(&wanted, &granted);
    if (FAILED(hr))
        return hr;
    *request = granted;
    return S_OK;
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const
{
    // Both pins must exist; equal pointers mean the samples pass through without a copy.
    return m_pInput->PeekAllocator() != m_pOutput->PeekAllocator();
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source)
{
    AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    // Times are passed on only when the input sample's flags mark them valid; otherwise the buffer
    // is asked for with null times.
    REFERENCE_TIME* start = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr;
    REFERENCE_TIME* stop = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr;
    IMediaSample* dest = nullptr;
    if (FAILED(m_pOutput->GetDeliveryBuffer(&dest, start, stop, 0)) || !dest)
        return nullptr;

    LONG length = source->GetActualDataLength();
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (FAILED(source->GetPointer(&from)) || FAILED(dest->GetPointer(&to)) ||
        FAILED(dest->SetActualDataLength(length))) {
        dest->Release();  // the output buffers are too small for it
        return nullptr;
    }
    // A zero or negative length copies no bytes.
    if (length > 0)
        std::memcpy(to, from, std::size_t(length));

    com_ptr<IMediaSample2> dest2 = com_ptr<IMediaSample>::share(dest).as<IMediaSample2>(IID_IMediaSample2);
    // With IMediaSample2 every property is copied at once, lActual set to the copied length;
    // otherwise the times, flags and media type are set one by one.
    if (dest2) {
        AM_SAMPLE2_PROPERTIES copied = *props;
        copied.lActual = length;
        dest2->SetProperties(&copied);
    } else {
        dest->SetTime(start, stop);
        dest->SetSyncPoint(source->IsSyncPoint() == S_OK);
        dest->SetPreroll(source->IsPreroll() == S_OK);
        dest->SetDiscontinuity(source->IsDiscontinuity() == S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        if (source->GetMediaType(&type) == S_OK) {
            dest->SetMediaType(type);
            DeleteMediaType(type);
        }
    }
    std::int64_t media_start, media_stop;
    // Media times are copied in both cases.
    if (source->GetMediaTime(&media_start, &media_stop) == S_OK)
        dest->SetMediaTime(&media_start, &media_stop);
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample)
{
    // Samples outside the media stream skip the transform; they are delivered when the output is
    // connected and dropped otherwise.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
    com_ptr<IMediaSample> copy;
    // When the pins use different allocators the transform works on a copy; the com_ptr releases
    // it when Receive returns.
    if (UsingDifferentAllocators()) {
        copy = com_ptr<IMediaSample>(Copy(sample));
        if (!copy)
            return E_UNEXPECTED;
        sample = copy.get();
    }
    HRESULT hr = Transform(sample);
    if (FAILED(hr))
        return hr;
    // Only S_OK delivers; another success code, such as S_FALSE, keeps the sample back.
    if (hr == S_OK)
        return m_pOutput->Deliver(sample);
    return S_OK;  // the transform kept the sample back
}

}  // namespace platform::filter
