// The asynchronous reader's pin and filter: samples' times turned into
// byte ranges of the read queue, the allocator offered to the puller, and
// the connection rules.
#include "media/sound/filter/stream_reader.hpp"

#include "media/sound/filter/alloc.hpp"

#include <cstdint>

namespace media::snd::graph {

// Serves a downstream filter that pulls bytes by position. The pin answers IAsyncReader calls by
// turning each sample's start and stop times (byte positions times UNITS_PER_BYTE) into a byte
// range of the shared D_CReadQueue. That range is either queued (Request, then WaitForNext) or
// read at once (SyncReadAligned, SyncRead). RequestAllocator imposes the queue's alignment on
// whichever allocator is used, and makes one of its own when the preferred one does not comply.
// Connecting goes through the filter's ConnectPin and completes only if the peer queried
// IAsyncReader between CheckConnect and CompleteConnect.
D_CStreamReaderPin::D_CStreamReaderPin(HRESULT* result, D_CStreamReader* reader, D_CReadQueue* queue,
                                       std::recursive_mutex* lock)
    : CBasePin("stream reader pin", reader, lock, result, L"Output", PINDIR_OUTPUT), reader_(reader), queue_(queue)
{
}

// Setting reader_requested_ here is how CompleteConnect learns that the peer will pull; every
// other interface goes to the base pin.
HRESULT D_CStreamReaderPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IAsyncReader) {
        reader_requested_ = true;
        return GetInterface(static_cast<IAsyncReader*>(this), out);
    }
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT D_CStreamReaderPin::CreateOwnAllocator(IMemAllocator** allocator)
{
    HRESULT hr = S_OK;
    CMemAllocator* made = make_object<CMemAllocator>("stream reader's allocator", nullptr, &hr);
    if (!made)
        return E_OUTOFMEMORY;
    // The extra reference keeps the object alive through the failure check, so one Release
    // destroys it when construction reported failure.
    made->AddRef();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    IMemAllocator* own = nullptr;
    hr = made->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&own));
    // Drops the creation reference; the one QueryInterface added is what the caller receives.
    made->Release();
    if (FAILED(hr) || !own)
        return E_NOINTERFACE;
    *allocator = own;
    return S_OK;
}

HRESULT D_CStreamReaderPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                             IMemAllocator** actual)
{
    if (!preferred || !props || !actual)
        return E_POINTER;
    *actual = nullptr;
    const std::int64_t alignment = queue_->Alignment();
    auto aligned = [alignment](LONG value) { return value % alignment == 0; };
    // A zero or misaligned request is replaced by the queue's alignment: with alignment 512 and
    // cbAlign 4, 4 % 512 is 4, so cbAlign becomes 512.
    if (props->cbAlign == 0 || !aligned(props->cbAlign))
        props->cbAlign = LONG(alignment);

    ALLOCATOR_PROPERTIES granted{};
    HRESULT hr = preferred->SetProperties(props, &granted);
    // The preferred allocator is kept only if it accepted the request and granted an alignment the
    // queue can use; the caller gets a new reference to it.
    if (SUCCEEDED(hr) && aligned(granted.cbAlign)) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    IMemAllocator* own = nullptr;
    hr = CreateOwnAllocator(&own);
    if (FAILED(hr))
        return hr;
    hr = own->SetProperties(props, &granted);
    if (SUCCEEDED(hr) && aligned(granted.cbAlign)) {
        *actual = own;
        return S_OK;
    }
    own->Release();
    // An allocator that accepted the request but granted a misaligned cbAlign is reported as
    // VFW_E_BADALIGN.
    return FAILED(hr) ? hr : VFW_E_BADALIGN;
}

HRESULT D_CStreamReaderPin::SampleRange(IMediaSample* sample, std::int64_t* position, std::int32_t* length,
                                        BYTE** buffer)
{
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    if (stop < start)
        return E_INVALIDARG;
    // Both are below 2^41 in size, so their sums cannot overflow.
    std::int64_t first = start / UNITS_PER_BYTE;
    // Example: start 1,000,000,000 and stop 3,000,000,000 give first byte 100 and a count of 200.
    auto count = std::int64_t((std::uint64_t(stop) - std::uint64_t(start)) / UNITS_PER_BYTE);

    std::int64_t total = 0, available = 0;
    queue_->GetLength(&total, &available);
    bool cut = false;
    // With alignment 512, a 600-byte stream counts as 1024 bytes long, so a sample asking for
    // bytes 1000 to 1200 is cut to 24 bytes.
    if (first + count > total) {
        // The end raised to the alignment: an aligned read may run up to it.
        const std::int64_t alignment = queue_->Alignment();
        // Rounding is skipped when it would overflow, which leaves total as the queue reported it.
        if (total <= INT64_MAX - (alignment - 1))
            total = (total + alignment - 1) & ~(alignment - 1);
        if (first + count > total) {
            // A sample starting beyond the end reads nothing.
            count = total > first ? total - first : 0;
            cut = true;
        }
    }
    hr = sample->GetPointer(buffer);
    if (FAILED(hr))
        return hr;
    // Checked after the cut, so the buffer only has to hold the bytes that remain.
    if (count > sample->GetSize())
        return E_INVALIDARG;
    if (cut) {
        // The new stop time is the rounded end in time units, held at INT64_MAX when the product
        // would overflow.
        REFERENCE_TIME end = total > INT64_MAX / UNITS_PER_BYTE ? INT64_MAX : total * UNITS_PER_BYTE;
        sample->SetTime(&start, &end);
    }
    *position = first;
    *length = std::int32_t(count);
    return S_OK;
}

HRESULT D_CStreamReaderPin::Request(IMediaSample* sample, std::uintptr_t user)
{
    if (!sample)
        return E_POINTER;
    std::int64_t position = 0;
    std::int32_t length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (FAILED(hr))
        return hr;
    // The sample and the caller's user value travel with the queued read; WaitForNext returns them
    // when it completes.
    return queue_->QueueRead(position, length, true, buffer, sample, user);
}

HRESULT D_CStreamReaderPin::WaitForNext(std::uint32_t timeout_ms, IMediaSample** sample, std::uintptr_t* user)
{
    if (!sample || !user)
        return E_POINTER;
    *user = 0;
    IMediaSample* context = nullptr;
    std::int32_t count = 0;
    HRESULT hr = queue_->WaitForCompletion(timeout_ms, &context, user, &count);
    *sample = context;
    // A sample that comes back failed (flushed, refused, cut short) holds nothing.
    if (context)
        context->SetActualDataLength(SUCCEEDED(hr) ? count : 0);
    return hr;
}

HRESULT D_CStreamReaderPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    std::int64_t position = 0;
    std::int32_t length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (FAILED(hr))
        return hr;
    std::int32_t count = 0;
    hr = queue_->ReadAlignedNow(position, length, buffer, &count, sample);
    // The length is set even when the read fails, to whatever count the queue reported.
    sample->SetActualDataLength(count);
    return hr;
}

HRESULT D_CStreamReaderPin::SyncRead(std::int64_t position, LONG length, BYTE* buffer)
{
    return queue_->ReadNow(position, length, buffer);
}

HRESULT D_CStreamReaderPin::Length(std::int64_t* total, std::int64_t* available)
{
    if (!total || !available)
        return E_POINTER;
    return queue_->GetLength(total, available);
}

HRESULT D_CStreamReaderPin::BeginFlush()
{
    return queue_->StartFlush();
}
HRESULT D_CStreamReaderPin::EndFlush()
{
    return queue_->StopFlush();
}

HRESULT D_CStreamReaderPin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type)
{
    if (!reader_)
        return E_UNEXPECTED;
    return reader_->ConnectPin(receive_pin, type);
}

HRESULT D_CStreamReaderPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!reader_)
        return E_UNEXPECTED;
    // The announced type is read under the filter's lock.
    std::lock_guard<std::recursive_mutex> hold(*m_pLock);
    const CMediaType& announced = reader_->AnnouncedType();
    if (type->majortype != announced.majortype)
        return S_FALSE;
    // Example: an announced subtype of GUID_NULL accepts any subtype of the same major type; any
    // other announced subtype must match exactly.
    return announced.subtype == GUID_NULL || type->subtype == announced.subtype ? S_OK : S_FALSE;
}

HRESULT D_CStreamReaderPin::CheckConnect(IPin* pin)
{
    // Cleared before each connection attempt, so only a query made during this attempt counts.
    reader_requested_ = false;
    return CBasePin::CheckConnect(pin);
}

HRESULT D_CStreamReaderPin::BreakConnect()
{
    // Cleared so a later connection cannot inherit an earlier peer's query.
    reader_requested_ = false;
    return CBasePin::BreakConnect();
}

HRESULT D_CStreamReaderPin::CompleteConnect(IPin* receive_pin)
{
    // A peer that never asked for IAsyncReader would wait for pushed samples.
    if (!reader_requested_)
        return E_FAIL;
    return CBasePin::CompleteConnect(receive_pin);
}

HRESULT D_CStreamReaderPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // Position 0 is the only type offered.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    if (!reader_)
        return E_UNEXPECTED;
    return type->Set(reader_->AnnouncedType());
}

D_CStreamReader::D_CStreamReader(const char* object_name, IUnknown* outer, D_CReadStream* stream, HRESULT* result)
    : CBaseFilter(object_name, outer, &m_csFilter, CLSID_StreamReader, result),
      m_queue(stream),
      m_OutputPin(result, this, &m_queue, &m_csFilter)
{
}

D_CStreamReader::~D_CStreamReader() = default;

CBasePin* D_CStreamReader::GetPin(int n)
{
    // Only index 0 yields the pin; any other index, negative ones included, gives null.
    return GetPinCount() > 0 && n == 0 ? &m_OutputPin : nullptr;
}

HRESULT D_CStreamReader::ConnectPin(IPin* receive_pin, const AM_MEDIA_TYPE* type)
{
    // Calls the base class's Connect by name, because the pin's own Connect override would route
    // straight back here.
    return m_OutputPin.CBasePin::Connect(receive_pin, type);
}

}  // namespace media::snd::graph
