// The asynchronous reader's source filter: one output pin that offers
// IAsyncReader to a downstream filter pulling bytes by position, and turns
// its requests into reads of the filter's read queue.
#pragma once

#include "media/sound/filter/read_queue.hpp"
#include "platform/filter/filter.hpp"

#include <atomic>
#include <mutex>

namespace media::snd::graph {

// {C553F2C0-1529-11D0-B4D1-00805F6CBBEA}
inline constexpr CLSID CLSID_StreamReader{0xC553F2C0, 0x1529, 0x11D0, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// A sample's times are byte positions times this.
inline constexpr std::int64_t UNITS_PER_BYTE = 10'000'000;

class D_CStreamReader;

// "Output": connects only to a peer that asked it for IAsyncReader; its
// references count on the reader.
class D_CStreamReaderPin : public IAsyncReader, public CBasePin {
public:
    D_CStreamReaderPin(HRESULT* result, D_CStreamReader* reader, D_CReadQueue* queue, std::recursive_mutex* lock);

    ZENTIL_DECLARE_IUNKNOWN
    // IID_IAsyncReader marks the peer as one that pulls.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IAsyncReader
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, std::uintptr_t user) override;
    HRESULT WaitForNext(std::uint32_t timeout_ms, IMediaSample** sample, std::uintptr_t* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(std::int64_t position, LONG length, BYTE* buffer) override;
    HRESULT Length(std::int64_t* total, std::int64_t* available) override;
    // Also IPin's: they flush the queue.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IPin: through the reader's ConnectPin.
    HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;

    // The announced major type, and its subtype unless that is GUID_NULL.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receive_pin) override;
    // The announced type alone.
    HRESULT GetMediaType(int position, CMediaType* type) override;

protected:
    // A framework memory allocator, with the caller's one reference.
    virtual HRESULT CreateOwnAllocator(IMemAllocator** allocator);

private:
    // The bytes a sample's times ask for, ended at the stream's end (raised
    // to the alignment), and its buffer; the sample's stop time is rewritten
    // when the end cut it. E_INVALIDARG for a stop before the start or more
    // bytes than the buffer holds.
    HRESULT SampleRange(IMediaSample* sample, std::int64_t* position, std::int32_t* length, BYTE** buffer);

    D_CStreamReader* reader_;
    D_CReadQueue* queue_;
    std::atomic<bool> reader_requested_{false};
};

// The source filter over a stream; a subclass fills the announced type.
class D_CStreamReader : public CBaseFilter {
public:
    D_CStreamReader(const char* object_name, IUnknown* outer, D_CReadStream* stream, HRESULT* result);
    ~D_CStreamReader() override;

    int GetPinCount() override { return 1; }
    // The pin, without an added reference.
    CBasePin* GetPin(int n) override;
    const void* GetSetupData() override { return nullptr; }
    // The framework's connection of the pin.
    virtual HRESULT ConnectPin(IPin* receive_pin, const AM_MEDIA_TYPE* type);

    const CMediaType& AnnouncedType() const { return m_mt; }

protected:
    // Declared in the order they are made; they go in reverse.
    std::recursive_mutex m_csFilter;
    D_CReadQueue m_queue;
    D_CStreamReaderPin m_OutputPin;
    CMediaType m_mt;
};

}  // namespace media::snd::graph
