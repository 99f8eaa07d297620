// Renderers: holding, rendering and dropping samples, and the end of the stream.
#include "platform/filter/renderer.hpp"

#include <new>

namespace platform::filter {

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const wchar_t* name)
    : CBaseInputPin("renderer input pin", renderer, &renderer->m_InterfaceLock, result, name), m_pRenderer(renderer)
{
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type)
{
    // A null type is turned away here, so the renderer's CheckMediaType only ever sees a real
    // type.
    if (!type)
        return E_POINTER;
    return m_pRenderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type)
{
    // The base pin takes the type first, and the renderer is told only when the base accepted it.
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->SetMediaType(type);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receive_pin)
{
    // The renderer's CompleteConnect runs before the base pin's, so a renderer failure stops the
    // connection before the base completes it.
    HRESULT hr = m_pRenderer->CompleteConnect(receive_pin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CRendererInputPin::BreakConnect()
{
    // The renderer is told first; when it fails, the base pin's BreakConnect is not reached and
    // that failure is returned.
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    {
        // The allocator is made once, under the pin lock, and kept in m_pAllocator for later
        // calls. When CreateInputAllocator returns E_NOTIMPL or a null pointer, m_pAllocator stays
        // empty and the base pin's GetAllocator supplies one.
        std::lock_guard<std::recursive_mutex> hold(*m_pLock);
        if (!m_pAllocator) {
            IMemAllocator* made = nullptr;
            if (SUCCEEDED(m_pRenderer->CreateInputAllocator(&made)) && made)
                m_pAllocator = made;  // its reference is the pin's
        }
    }
    return CBaseInputPin::GetAllocator(allocator);
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample)
{
    // m_ReceiveLock is held across the base check and the renderer's Receive, including a paused
    // wait for Run. Stop and EndFlush take the same lock, so each waits until that Receive has
    // returned.
    std::lock_guard<std::recursive_mutex> hold(m_pRenderer->m_ReceiveLock);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Any result other than S_OK from the base check is passed back and the sample is not
    // rendered.
    if (hr != S_OK)
        return hr;
    return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream()
{
    std::lock_guard<std::recursive_mutex> hold(m_pRenderer->m_ReceiveLock);
    // The end of the stream reaches the renderer only when CheckStreaming gives S_OK, under the
    // same receive lock as samples.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush()
{
    // Under the filter lock the base pin starts the flush, then the renderer drops any held
    // sample, which wakes a paused Receive.
    std::lock_guard<std::recursive_mutex> hold(m_pRenderer->m_InterfaceLock);
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush()
{
    std::lock_guard<std::recursive_mutex> hold(m_pRenderer->m_InterfaceLock);
    // The renderer's EndFlush waits on m_ReceiveLock for the released Receive before the base pin
    // ends the flush; only the renderer's result is returned.
    HRESULT hr = m_pRenderer->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* object_name, IUnknown* outer, HRESULT* result)
    : CBaseFilter(object_name, outer, &m_InterfaceLock, clsid, result)
{
}

CBaseRenderer::~CBaseRenderer()
{
    // Releases the reference Receive took on a sample still held while paused.
    if (m_pMediaSample)
        m_pMediaSample->Release();
    delete m_pInputPin;
}

CBasePin* CBaseRenderer::GetPin(int n)
{
    // The pin is made on the first GetPin call, whatever n is; if the nothrow allocation fails it
    // stays null and the next call tries again. Any n other than 0 gives null.
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
    }
    return n == 0 ? m_pInputPin : nullptr;
}

IMediaSample* CBaseRenderer::TakeQueuedSample()
{
    // The caller must hold m_RendererLock. The caller now owns the held reference; the notify
    // wakes a Receive waiting on the sample, which sees it gone and returns S_OK without
    // rendering.
    IMediaSample* held = m_pMediaSample;
    m_pMediaSample = nullptr;
    m_RendererChanged.notify_all();
    return held;
}

bool CBaseRenderer::HaveQueuedSample()
{
    std::lock_guard<std::mutex> hold(m_RendererLock);
    return m_pMediaSample != nullptr;
}

bool CBaseRenderer::IsEndOfStream()
{
    std::lock_guard<std::mutex> hold(m_RendererLock);
    return m_bEOS;
}

HRESULT CBaseRenderer::Stop()
{
    std::lock_guard<std::recursive_mutex> hold(m_InterfaceLock);
    // Stopping an already stopped renderer does nothing.
    if (m_State == State_Stopped)
        return S_OK;
    HRESULT hr = CBaseFilter::Stop();
    IMediaSample* dropped;
    {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        // With m_bAbort set, any later Receive fails with VFW_E_WRONG_STATE until Pause clears it.
        // The held sample is taken under the lock but released after it.
        m_bAbort = true;
        dropped = TakeQueuedSample();
    }
    if (dropped)
        dropped->Release();
    // A Receive in progress ends before streaming stops.
    std::lock_guard<std::recursive_mutex> receiving(m_ReceiveLock);
    // OnStopStreaming runs only after any Receive has returned, because m_ReceiveLock is held
    // here.
    OnStopStreaming();
    std::lock_guard<std::mutex> renderer(m_RendererLock);
    // Clearing both flags lets the next stream report its end again.
    m_bEOS = false;
    m_bEOSDelivered = false;
    return hr;
}

HRESULT CBaseRenderer::Pause()
{
    std::lock_guard<std::recursive_mutex> hold(m_InterfaceLock);
    // Only a stopped renderer resets its flags and calls OnStartStreaming; a failure there returns
    // before the base pauses. Pausing from Running skips both.
    if (m_State == State_Stopped) {
        {
            std::lock_guard<std::mutex> renderer(m_RendererLock);
            m_bAbort = false;
            m_bEOS = false;
            m_bEOSDelivered = false;
        }
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr))
            return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start)
{
    std::lock_guard<std::recursive_mutex> hold(m_InterfaceLock);
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    bool end_now;
    {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        // The wait in Receive checks for State_Running.
        m_RendererChanged.notify_all();  // a held sample is rendered now
        // An end of stream that came while paused is reported now; with a sample still held it is
        // not.
        end_now = m_bEOS && !m_pMediaSample;
    }
    if (end_now)
        SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::GetState(std::uint32_t timeout_ms, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    // Outside Paused, or without a connected input pin, the state is returned at once.
    if (m_State != State_Paused || !m_pInputPin || !m_pInputPin->IsConnected())
        return S_OK;
    std::unique_lock<std::mutex> renderer(m_RendererLock);
    // wait_for with a predicate returns that predicate's result. With timeout_ms 0 and nothing
    // held, it is false at once, so VFW_S_STATE_INTERMEDIATE comes back; the state is read again
    // because it may have changed during the wait.
    bool ready = m_RendererChanged.wait_for(renderer, std::chrono::milliseconds(timeout_ms),
                                            [this] { return m_pMediaSample || m_bEOS || m_State != State_Paused; });
    *state = m_State;
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample)
{
    std::unique_lock<std::mutex> renderer(m_RendererLock);
    // After the end of the stream every sample is rejected until Stop, Pause from Stopped or
    // EndFlush clears m_bEOS.
    if (m_bEOS)
        return VFW_E_SAMPLE_REJECTED_EOS;
    if (m_bAbort)
        return VFW_E_WRONG_STATE;
    if (m_State != State_Running) {
        // Paused: hold the sample until Run renders it or a flush or Stop drops it.
        sample->AddRef();
        m_pMediaSample = sample;
        // The non-recursive renderer lock is dropped for the callback, so it can call
        // HaveQueuedSample or IsEndOfStream without deadlocking.
        renderer.unlock();
        OnReceiveFirstSample(sample);
        renderer.lock();
        // Wakes GetState, which is waiting for a sample.
        m_RendererChanged.notify_all();
        m_RendererChanged.wait(renderer, [this] { return !m_pMediaSample || m_State == State_Running; });
        // A null pointer means BeginFlush or Stop took the sample and released it.
        if (!m_pMediaSample)
            return S_OK;  // dropped
        // The pointer is cleared before rendering so HaveQueuedSample no longer reports it;
        // rendering happens outside the lock.
        m_pMediaSample = nullptr;
        renderer.unlock();
        HRESULT hr = Render(sample);
        sample->Release();
        return hr;
    }
    renderer.unlock();
    return Render(sample);
}

HRESULT CBaseRenderer::Render(IMediaSample* sample)
{
    OnRenderStart(sample);
    HRESULT hr = DoRenderSample(sample);
    OnRenderEnd(sample);
    REFERENCE_TIME start = 0, stop = 0;
    // The position moves only for samples whose GetTime succeeds; others leave the last one in
    // place.
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        m_bRendered = true;
        m_tRendered = start;
    }
    return hr;
}

bool CBaseRenderer::RenderedPosition(REFERENCE_TIME* start)
{
    std::lock_guard<std::mutex> renderer(m_RendererLock);
    // *start is left untouched when false is returned.
    if (m_bRendered)
        *start = m_tRendered;
    return m_bRendered;
}

void CBaseRenderer::ClearRenderedPosition()
{
    std::lock_guard<std::mutex> renderer(m_RendererLock);
    m_bRendered = false;
}

HRESULT CBaseRenderer::EndOfStream()
{
    bool end_now;
    {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        // A second end of stream is ignored.
        if (m_bEOS)
            return S_OK;
        m_bEOS = true;
        // Wakes GetState, which treats the end of the stream as ready.
        m_RendererChanged.notify_all();
        // While paused the report waits for Run.
        end_now = m_State == State_Running;
    }
    if (end_now)
        SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream()
{
    {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        // The flag, set under the lock, limits EC_COMPLETE to once until Stop or EndFlush clears
        // it; the event is sent after the lock is dropped.
        if (m_bEOSDelivered)
            return S_OK;
        m_bEOSDelivered = true;
    }
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<std::intptr_t>(static_cast<IBaseFilter*>(this)));
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush()
{
    IMediaSample* dropped;
    {
        std::lock_guard<std::mutex> renderer(m_RendererLock);
        // Only the held sample is dropped here; m_bEOS stays set until EndFlush.
        dropped = TakeQueuedSample();
    }
    if (dropped)
        dropped->Release();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush()
{
    // A Receive released by the flush ends before the flush does.
    std::lock_guard<std::recursive_mutex> receiving(m_ReceiveLock);
    std::lock_guard<std::mutex> renderer(m_RendererLock);
    // After the flush, samples are accepted and the end of the stream can be reported again.
    m_bEOS = false;
    m_bEOSDelivered = false;
    return S_OK;
}

}  // namespace platform::filter
