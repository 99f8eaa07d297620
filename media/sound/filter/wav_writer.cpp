// The WAV destination filter: type rules, byte-offset bookkeeping, the RIFF
// header written at the end.
#include "media/sound/filter/wav_writer.hpp"

#include "media/sound/convert.hpp"
#include "media/sound/filter/alloc.hpp"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace media::snd::graph {

namespace {

// The header's fixed part: "RIFF", its size, "WAVE", "fmt ", the block's
// size, then after the block "data" and its size.
constexpr std::uint32_t FIXED_HEADER_BYTES = 28;

}  // namespace

// Writes a WAV file through a downstream file writer. The input accepts any type with a
// WAVEFORMATEX block. Each sample is copied to the output with its times set to the byte offsets
// in the file where it belongs. StartStreaming reserves room for a header of 28 bytes plus the
// format block and zeroes the data count. Transform advances that count, and Receive takes it back
// when delivery does not return S_OK. StopStreaming then seeks the downstream pin's IStream to 0
// and writes the RIFF header, built from the format and the final data count.
D_CWaveWriterPin::D_CWaveWriterPin(D_CWaveWriter* writer, HRESULT* result)
    : CTransformOutputPin(nullptr, writer, result, L"Out")
{
}

HRESULT D_CWaveWriterPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // Both the major type and the subtype must match; anything else is refused with S_FALSE.
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

D_CWaveWriter* D_CWaveWriter::Create(IUnknown* outer, HRESULT* result)
{
    HRESULT hr = S_OK;
    D_CWaveWriter* writer = make_object<D_CWaveWriter>(outer, &hr);
    if (!writer) {
        hr = E_OUTOFMEMORY;
    } else if (FAILED(hr)) {
        delete writer;  // no half-made filter is handed out
        writer = nullptr;
    }
    if (result)
        *result = hr;
    return writer;
}

D_CWaveWriter::D_CWaveWriter(IUnknown* outer, HRESULT* result) : CTransformFilter(nullptr, outer, CLSID_WaveWriter)
{
    HRESULT local = S_OK;
    // Pin creation reports through this reference, so the checks below still work on a local value
    // when the caller passed no result.
    HRESULT& hr = result ? *result : local;
    // The output first; a pin made while the result says failure goes again.
    if (SUCCEEDED(hr)) {
        m_pOutput = MakeOutputPin(&hr);
        if (!m_pOutput) {
            hr = E_OUTOFMEMORY;
        } else if (FAILED(hr)) {
            delete m_pOutput;
            m_pOutput = nullptr;
        }
    }
    // The input pin is made only once the output pin exists and every step so far has succeeded.
    if (SUCCEEDED(hr)) {
        m_pInput = MakeInputPin(&hr);
        if (!m_pInput) {
            hr = E_OUTOFMEMORY;
        } else if (FAILED(hr)) {
            delete m_pInput;
            m_pInput = nullptr;
        }
    }
}

CTransformInputPin* D_CWaveWriter::MakeInputPin(HRESULT* result)
{
    return make_object<CTransformInputPin>(nullptr, this, result, L"In");
}

CTransformOutputPin* D_CWaveWriter::MakeOutputPin(HRESULT* result)
{
    return make_object<D_CWaveWriterPin>(this, result);
}

HRESULT D_CWaveWriter::CheckInputType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->formattype == FORMAT_WaveFormatEx ? S_OK : S_FALSE;
}

HRESULT D_CWaveWriter::CheckTransform(const CMediaType* in, const CMediaType*)
{
    HRESULT hr = CheckInputType(in);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT D_CWaveWriter::GetMediaType(int position, CMediaType* type)
{
    // Any other position, negative ones included, ends the list.
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    type->InitMediaType();
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_WAVE;
    return S_OK;
}

HRESULT D_CWaveWriter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!allocator || !properties)
        return E_POINTER;
    com_ptr<IMemAllocator> input;
    HRESULT hr = m_pInput->GetAllocator(input.put());
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES incoming{};
    hr = input->GetProperties(&incoming);
    if (FAILED(hr))
        return hr;
    // One buffer the size of the input allocator's, with alignment 1 and no prefix.
    const ALLOCATOR_PROPERTIES wanted{1, incoming.cbBuffer, 1, 0};
    ALLOCATOR_PROPERTIES granted{};
    hr = allocator->SetProperties(&wanted, &granted);
    if (FAILED(hr))
        return hr;
    // An allocator granting fewer or smaller buffers than asked is refused, since a copied input
    // sample might not fit.
    if (granted.cBuffers < wanted.cBuffers || granted.cbBuffer < wanted.cbBuffer)
        return E_FAIL;
    return S_OK;
}

HRESULT D_CWaveWriter::StartStreaming()
{
    // Example: an 18-byte format block gives a 46-byte header, so the first audio byte lands at
    // file offset 46.
    const std::uint64_t header = FIXED_HEADER_BYTES + std::uint64_t(m_pInput->CurrentMediaType().cbFormat);
    if (header > INT_MAX)
        return E_FAIL;  // no header of that size can be written
    data_bytes_ = 0;
    header_bytes_ = std::uint32_t(header);
    return S_OK;
}

HRESULT CopySample(IMediaSample* source, IMediaSample* destination)
{
    if (!source || !destination)
        return E_POINTER;
    const LONG n = source->GetActualDataLength();
    // A negative length, or one larger than the destination buffer, is refused before anything is
    // copied.
    if (n < 0 || n > destination->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    HRESULT hr = source->GetPointer(&from);
    if (SUCCEEDED(hr))
        hr = destination->GetPointer(&to);
    if (FAILED(hr))
        return hr;
    if (n > 0)
        std::memcpy(to, from, std::size_t(n));
    REFERENCE_TIME start = 0, stop = 0;
    // Times are copied only when the source reports them with exactly S_OK.
    if (source->GetTime(&start, &stop) == S_OK)
        destination->SetTime(&start, &stop);
    std::int64_t media_start = 0, media_stop = 0;
    if (source->GetMediaTime(&media_start, &media_stop) == S_OK)
        destination->SetMediaTime(&media_start, &media_stop);
    AM_MEDIA_TYPE* type = nullptr;
    // Whatever type the source carries, or null, is put on the destination, and the returned copy
    // is then deleted.
    source->GetMediaType(&type);
    destination->SetMediaType(type);
    if (type)
        DeleteMediaType(type);
    return destination->SetActualDataLength(n);
}

HRESULT D_CWaveWriter::Transform(IMediaSample* in, IMediaSample* out)
{
    HRESULT hr = CopySample(in, out);
    if (FAILED(hr))
        return hr;
    const std::uint32_t n = std::uint32_t(out->GetActualDataLength());
    // Offsets in 64 bits: a file of 4 GiB or more cannot be described.
    const std::uint64_t start = std::uint64_t(header_bytes_) + data_bytes_;
    // The sample is refused before the count moves.
    if (start + n > UINT32_MAX)
        return E_FAIL;
    // Example: a 46-byte header, 1000 bytes already sent and a 512-byte sample give times 1046 to
    // 1558, which are byte offsets rather than time units.
    const auto first = REFERENCE_TIME(start);
    const REFERENCE_TIME end = first + n;
    out->SetTime(&first, &end);
    data_bytes_ += n;
    return S_OK;
}

HRESULT D_CWaveWriter::Receive(IMediaSample* sample)
{
    const std::uint32_t kept = data_bytes_;
    HRESULT hr = CTransformFilter::Receive(sample);
    // Transform has already added the sample's bytes, so a failed or S_FALSE delivery restores the
    // count from before it.
    if (hr != S_OK)
        data_bytes_ = kept;
    return hr;
}

HRESULT D_CWaveWriter::StopStreaming()
{
    // The header can only be written through a connected downstream pin.
    IPin* peer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
    if (!peer)
        return E_FAIL;
    com_ptr<IStream> stream;
    HRESULT hr = peer->QueryInterface(IID_IStream, stream.put_void());
    if (FAILED(hr))
        return hr;
    if (!stream)
        return E_NOINTERFACE;
    const CMediaType& type = m_pInput->CurrentMediaType();
    // The header is built from the type streaming started with; any other
    // size would write past it.
    if (header_bytes_ != FIXED_HEADER_BYTES + std::uint64_t(type.cbFormat))
        return E_UNEXPECTED;
    std::vector<BYTE> header;
    try {
        // The buffer is rounded up to a multiple of 4 (46 becomes 48), while only header_bytes_
        // are written.
        header.resize((std::size_t(header_bytes_) + 3) & ~std::size_t(3));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    WriteWaveHeader(header.data(), type.pbFormat, int(type.cbFormat), data_bytes_);
    // Seeking to 0 puts the header over the space that Transform's offsets left free at the file's
    // start.
    hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = stream->Write(header.data(), header_bytes_, nullptr);
    return hr;
}

}  // namespace media::snd::graph
