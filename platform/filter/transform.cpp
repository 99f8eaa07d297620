// Transform filters: type negotiation through the filter, and Receive taking
// an output sample, transforming and delivering it.
#include "platform/filter/transform.hpp"

#include <new>

namespace platform::filter {

CTransformInputPin::CTransformInputPin(const char* object_name, CTransformFilter* filter, HRESULT* result,
                                       const wchar_t* name)
    : CBaseInputPin(object_name, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter)
{
}

// The filter's own CheckConnect gets the first say on the peer pin; a failure there returns before
// the base pin's check runs.
HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pin);
}

// The filter hears of the break before the base pin drops the connection, and its result is
// ignored, so a disconnect always proceeds.
HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

// The filter completes first, and the base pin completes only when the filter succeeded, so a
// refused connection never finishes on the pin side.
HRESULT CTransformInputPin::CompleteConnect(IPin* receive_pin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receive_pin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receive_pin);
}

// Any result other than S_OK from CheckInputType rejects the type, success codes such as S_FALSE
// included. While the output is connected, the new input type must also transform to the output's
// current type, so reconnecting the input cannot strand the existing downstream link.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    HRESULT hr = m_pTransformFilter->CheckInputType(type);
    if (hr != S_OK)
        return hr;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(type, &out->MediaType());
    return S_OK;
}

// The base pin records the type first; the filter is told only when that succeeded.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

// m_csReceive is held for the whole sample, which is the lock Stop and EndFlush take to wait for a
// sample in progress. A non-S_OK result from the base check, S_FALSE included, returns without the
// filter seeing the sample.
HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    std::lock_guard<std::recursive_mutex> hold(m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(sample);
}

// Taking m_csReceive keeps end of stream from overtaking a sample still inside Receive.
HRESULT CTransformInputPin::EndOfStream()
{
    std::lock_guard<std::recursive_mutex> hold(m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

// This holds m_csFilter, not m_csReceive, so it does not wait for a sample in Receive. The base
// pin enters its flushing state before the flush is passed downstream.
HRESULT CTransformInputPin::BeginFlush()
{
    std::lock_guard<std::recursive_mutex> hold(m_pTransformFilter->m_csFilter);
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

// The order is the reverse of BeginFlush: the filter, which waits on m_csReceive, ends the
// downstream flush before the base pin leaves its flushing state.
HRESULT CTransformInputPin::EndFlush()
{
    std::lock_guard<std::recursive_mutex> hold(m_pTransformFilter->m_csFilter);
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

// The base pin's result is discarded; the caller sees only what the filter returns.
HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(const char* object_name, CTransformFilter* filter, HRESULT* result,
                                         const wchar_t* name)
    : CBaseOutputPin(object_name, filter, &filter->m_csFilter, result, name), m_pTransformFilter(filter)
{
}

// Same order as the input side: the filter checks first, and the base runs only on success.
HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive_pin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receive_pin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(receive_pin);
}

// The filter decides, so a subclass sets buffer counts and sizes by overriding the filter's
// DecideBufferSize.
HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}

// The output can accept no type until the input is connected, because every candidate is checked
// as a transform from the input's current type.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in || !in->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->CheckTransform(&in->MediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

// With no connected input the list is empty from position 0 on; otherwise the position goes
// unchanged to the filter.
HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in || !in->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(position, type);
}

CTransformFilter::CTransformFilter(const char* object_name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(object_name, outer, &m_csFilter, clsid)
{
}

// The pins are raw pointers created by GetPin and owned by the filter alone.
CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

// With nothrow, an allocation failure yields null, which GetPin passes on as a missing pin instead
// of throwing.
CTransformInputPin* CTransformFilter::MakeInputPin(HRESULT* result)
{
    return new (std::nothrow) CTransformInputPin("transform input pin", this, result, L"XForm In");
}

CTransformOutputPin* CTransformFilter::MakeOutputPin(HRESULT* result)
{
    return new (std::nothrow) CTransformOutputPin("transform output pin", this, result, L"XForm Out");
}

// Both pins are created on the first call whatever n is, input first. If the input cannot be made
// the output is not attempted, and a later call tries again. Index 0 is the input, 1 the output,
// anything else null.
CBasePin* CTransformFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = MakeInputPin(&hr);
        if (!m_pInput)
            return nullptr;
    }
    if (!m_pOutput) {
        m_pOutput = MakeOutputPin(&hr);
        if (!m_pOutput)
            return nullptr;
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(const wchar_t* id, IPin** pin)
{
    GetPin(0);  // the pins exist before they are looked for
    return CBaseFilter::FindPin(id, pin);
}

// A stop while either pin is unconnected only changes state and skips StopStreaming, matching
// Pause, which starts streaming only when both are connected.
HRESULT CTransformFilter::Stop()
{
    std::lock_guard<std::recursive_mutex> hold(m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    if (!m_pInput || !m_pOutput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // Refuse new samples and wake an upstream GetBuffer, then wait for the
    // sample in progress before the output side goes.
    m_State = State_Stopped;
    m_pInput->Inactive();
    std::lock_guard<std::recursive_mutex> receiving(m_csReceive);
    m_pOutput->Inactive();
    // The state is already Stopped here, so a failing StopStreaming still leaves the filter
    // stopped; its result becomes Stop's result.
    HRESULT hr = StopStreaming();
    m_bEOSDelivered = false;
    return hr;
}

// StartStreaming runs only on leaving Stopped with both pins connected; Paused to Paused or
// Running to Paused skips it. A failure returns before the base Pause, leaving the state Stopped.
HRESULT CTransformFilter::Pause()
{
    std::lock_guard<std::recursive_mutex> hold(m_csFilter);
    if (m_State == State_Stopped && m_pInput && m_pOutput && m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        m_bEOSDelivered = false;
        m_bSampleSkipped = false;
        HRESULT hr = StartStreaming();
        if (FAILED(hr))
            return hr;
    }
    return CBaseFilter::Pause();
}

// The default refuses, so a subclass relying on the default Receive must override this two-sample
// form.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// The times come from the input pin's SampleProps, and each pointer is null unless its flag is
// set; the same pointers go to GetDeliveryBuffer and SetTime. The caller owns the reference in
// *out.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out)
{
    AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    REFERENCE_TIME* start = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &props->tStart : nullptr;
    REFERENCE_TIME* stop = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &props->tStop : nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(out, start, stop, 0);
    if (FAILED(hr))
        return hr;
    IMediaSample* made = *out;
    made->SetTime(start, stop);
    made->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    made->SetPreroll(sample->IsPreroll() == S_OK);
    // A dropped sample marks the next delivered one: if sample 3 returned S_FALSE, sample 4 goes
    // out as a discontinuity even when its input was not, and clearing the flag limits that to one
    // sample.
    made->SetDiscontinuity(sample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    m_bSampleSkipped = false;
    std::int64_t media_start, media_stop;
    if (sample->GetMediaTime(&media_start, &media_stop) == S_OK)
        made->SetMediaTime(&media_start, &media_stop);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    // Samples of any stream other than AM_STREAM_MEDIA go downstream untouched, or are dropped
    // with S_OK when the output is unconnected.
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->IsConnected() ? m_pOutput->Deliver(sample) : S_OK;
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    // Nothing was obtained on failure, so there is no output sample to release.
    if (FAILED(hr))
        return hr;
    // Failure codes other than S_FALSE are returned as they are, without delivery.
    hr = Transform(sample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
    } else if (hr == S_FALSE) {
        // The transform dropped the sample: the next one marks the gap.
        m_bSampleSkipped = true;
        hr = S_OK;
    }
    // Every path that obtained an output sample releases it here, whether it was delivered or not.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    // The flag is set even when nothing is connected downstream.
    m_bEOSDelivered = true;
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush() { return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK; }

HRESULT CTransformFilter::EndFlush()
{
    // A sample still in Receive when the flush began ends before the flush does.
    std::lock_guard<std::recursive_mutex> receiving(m_csReceive);
    // After a flush the stream starts over, so end of stream counts as not yet delivered.
    m_bEOSDelivered = false;
    return m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}

}  // namespace platform::filter
