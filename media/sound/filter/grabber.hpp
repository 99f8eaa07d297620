// The sample grabber: an in-place filter that shows every media sample
// passing through to its user's callback, with the sample's times on the
// stream's time line, and can force on its upstream neighbour one sample in
// a buffer of the user's.
#pragma once

#include "platform/filter/filter.hpp"

#include <atomic>
#include <mutex>

namespace media::snd::graph {

using namespace platform::filter;

// {2FA4F053-6D60-4CB0-9533-653933666633}
inline constexpr CLSID CLSID_SampleGrabber{0x2FA4F053,
                                           0x6D60,
                                           0x4CB0,
                                           {0x95, 0x33, 0x65, 0x39, 0x33, 0x66, 0x66, 0x33}};
// {6B652FFF-11FE-4FCE-9264-323635373766}
inline constexpr IID IID_IGrabberControl{0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0x64, 0x32, 0x36, 0x35, 0x37, 0x37, 0x66}};

// Shown each media sample with copies of its start and stop (100-ns units)
// that it may change without effect; S_OK passes the sample on, any other
// result keeps it back and goes upstream. It runs on the upstream streaming
// thread holding the grabber's lock.
using GrabberSampleCallback = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          bool type_changed, std::uintptr_t user);

struct IGrabberControl : IUnknown {
    // What the input accepts: the type's major type, subtype and format type,
    // each compared up to the first that is GUID_NULL; null accepts all.
    virtual HRESULT AcceptMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The input connection's type (format block included).
    virtual HRESULT GetConnectedType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetSampleCallback(GrabberSampleCallback callback, std::uintptr_t user) = 0;
    // From now on the input offers only an allocator whose one sample lies
    // `props.cbPrefix` bytes into `buffer`, which must hold prefix + size
    // bytes and is never freed. Only while both pins are disconnected.
    virtual HRESULT UseDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* buffer) = 0;
};

class D_CGrabberInputPin;

// Places its samples in the user's delivery buffer and agrees only to the
// properties the user required.
class D_CGrabberAllocator : public CMemAllocator {
public:
    D_CGrabberAllocator(D_CGrabberInputPin* pin, HRESULT* result);
    ~D_CGrabberAllocator() override;

    // The framework's checks, then the required properties: VFW_E_BADALIGN
    // for another alignment, E_FAIL for another prefix or a larger size or
    // count. A refused request leaves the properties agreed before.
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    // The pin is going: later requests are refused and nothing is allocated.
    void Detach();

protected:
    // The samples lie in the pin's delivery buffer, which is the user's: it
    // is never freed here.
    BYTE* TakeBlock(std::int64_t bytes) override;
    void GiveBackBlock(BYTE* block) override;
    CMediaSample* MakeSample(BYTE* at, LONG size) override;

private:
    D_CGrabberInputPin* pin_;
};

class D_CSampleGrabber;

class D_CGrabberInputPin : public CTransInPlaceInputPin {
public:
    D_CGrabberInputPin(D_CSampleGrabber* grabber, HRESULT* result);
    ~D_CGrabberInputPin() override;

    // Marks the next sample shown as coming with a new type.
    HRESULT SetMediaType(const CMediaType* type) override;
    // An empty type of the accepted major type.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // With a delivery buffer: only the own allocator, with its requirements.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, bool read_only) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

    HRESULT InstallDeliveryBuffer(const ALLOCATOR_PROPERTIES& props, BYTE* buffer);

    const ALLOCATOR_PROPERTIES& RequiredProperties() const { return required_; }
    BYTE* DeliveryBuffer() const { return buffer_; }
    // True until a sample after the last type change has been shown.
    std::atomic<bool> type_changed{false};

private:
    D_CSampleGrabber* grabber_;
    D_CGrabberAllocator* own_ = nullptr;  // with one reference
    ALLOCATOR_PROPERTIES required_{0, 0, 0, 0};
    BYTE* buffer_ = nullptr;  // the user's, never freed here
};

// "SampleGrabber": made without a reference; dies with its last one.
class D_CSampleGrabber : public CTransInPlaceFilter, public IGrabberControl {
public:
    // Null (and `result` set) when it cannot be made whole.
    static D_CSampleGrabber* Create(IUnknown* outer, HRESULT* result);

    D_CSampleGrabber(IUnknown* outer, HRESULT* result);
    ~D_CSampleGrabber() override;

    ZENTIL_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IGrabberControl
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetConnectedType(AM_MEDIA_TYPE* type) override;
    HRESULT SetSampleCallback(GrabberSampleCallback callback, std::uintptr_t user) override;
    HRESULT UseDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* buffer) override;

    HRESULT CheckInputType(const CMediaType* type) override;
    // The callback's result reaches upstream: S_FALSE keeps the sample back.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT Transform(IMediaSample* sample) override;
    using CTransInPlaceFilter::Transform;

    // The accepted major type (GUID_NULL for any).
    GUID AcceptedMajorType();

#if ZENTIL_TEST_HOOKS
    // Threads waiting for the grabber's lock now.
    int LockWaiters() const
    {
        return lock_waiters_;
    }
#endif

protected:
    CTransformInputPin* MakeInputPin(HRESULT* result) override;

private:
    // The grabber lock: re-entrant, so a callback may change its own settings.
    void lock();
    void unlock()
    {
        lock_.unlock();
    }
    struct held {
        explicit held(D_CSampleGrabber* g) : g_(g) { g_->lock(); }
        ~held() { g_->unlock(); }
        D_CSampleGrabber* g_;
    };

    CMediaType accepted_;
    GrabberSampleCallback callback_ = nullptr;
    std::recursive_mutex lock_;
    std::uintptr_t user_ = 0;
#if ZENTIL_TEST_HOOKS
    std::atomic<int> lock_waiters_{0};
#endif
};

}  // namespace media::snd::graph
