// The WAV destination filter: audio in, the bytes of a WAV file out to a
// file-writing filter downstream, each sample stamped with the byte offset
// it belongs at and the RIFF header written over the file's start when
// streaming stops.
#pragma once

#include "platform/filter/filter.hpp"

#include <cstdint>

namespace media::snd::graph {

using namespace platform::filter;

// {3C78B8E2-6C4D-11D1-ADE2-0000F8754B99}
inline constexpr CLSID CLSID_WaveWriter{0x3C78B8E2, 0x6C4D, 0x11D1, {0xAD, 0xE2, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

class D_CWaveWriter;

// "Out": offers and takes only a WAVE byte stream.
class D_CWaveWriterPin : public CTransformOutputPin {
public:
    D_CWaveWriterPin(D_CWaveWriter* writer, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
};

class D_CWaveWriter : public CTransformFilter {
public:
    // Null (and `result` set) when it cannot be made whole.
    static D_CWaveWriter* Create(IUnknown* outer, HRESULT* result);

    D_CWaveWriter(IUnknown* outer, HRESULT* result);

    // Any type whose format block is a WAVEFORMATEX.
    HRESULT CheckInputType(const CMediaType* type) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    // One buffer as large as the input connection's.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Stream/WAVE.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    // Writes the header through the downstream pin's IStream.
    HRESULT StopStreaming() override;
    // The sample's bytes, its times the file offsets they go to.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    // A sample not delivered with S_OK does not count.
    HRESULT Receive(IMediaSample* sample) override;

    std::uint32_t DataBytes() const { return data_bytes_; }
    std::uint32_t HeaderBytes() const { return header_bytes_; }
#if ZENTIL_TEST_HOOKS
    void SetDataBytes(std::uint32_t bytes)
    {
        data_bytes_ = bytes;
    }
#endif

protected:
    CTransformInputPin* MakeInputPin(HRESULT* result) override;
    CTransformOutputPin* MakeOutputPin(HRESULT* result) override;

private:
    std::uint32_t data_bytes_ = 0;    // audio bytes passed on since streaming started
    std::uint32_t header_bytes_ = 0;  // 28 + the input format block's size
};

// A sample's bytes, times, media times and type into another sample.
HRESULT CopySample(IMediaSample* source, IMediaSample* destination);

}  // namespace media::snd::graph
