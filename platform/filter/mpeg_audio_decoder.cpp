// The MPEG audio decoder filter: a pull input over IAsyncReader that
// connects only to data holding two consecutive frames, and a source-stream
// output whose thread reads, decodes through the codec layer and delivers
// timed 16-bit PCM.
#include "platform/filter/mpeg_audio_decoder.hpp"

#include "platform/wave/mpeg.hpp"
#include "platform/filter/formats.hpp"
#include "platform/filter/source.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace platform::filter {

namespace {

// kbit/s by bitrate index 1 to 14: MPEG 1 layers I, II, III, then MPEG 2
// and 2.5 layer I, and layers II and III.
constexpr int bitrates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

// Sample rates of MPEG 1 by rate index 0 to 2; parse_mpeg_frame_header halves them for MPEG 2 and
// quarters them for MPEG 2.5, so index 0 gives 22050 and 11025.
constexpr long mpeg1_rates[3] = {44100, 48000, 32000};

// The bytes read from the input per feed of the codec.
constexpr LONG read_chunk = 16384;

}  // namespace

// Reads exactly four bytes at p, so the caller must have four readable; find_mpeg_frames checks
// this before each call.
bool parse_mpeg_frame_header(const BYTE* p, mpeg_frame_header* out)
{
    // The first eleven bits must all be set, the frame sync.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version_bits = (p[1] >> 3) & 3;
    const int layer_bits = (p[1] >> 1) & 3;
    const int bitrate_index = p[2] >> 4;
    const int rate_index = (p[2] >> 2) & 3;
    // Rejects the reserved version, layer, sample-rate and emphasis codes, and the free (0) and
    // bad (15) bitrate indices, so every table lookup below stays in range.
    if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3 ||
        (p[3] & 3) == 2)
        return false;
    mpeg_frame_header h{};
    // Version bits 3, 2 and 0 become 1, 2 and 25 (for 2.5), and layer bits 3, 2 and 1 become
    // layers I, II and III.
    h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    h.layer = 4 - layer_bits;
    h.rate = mpeg1_rates[rate_index] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    // Channel mode 3 is mono; the other three modes all carry two channels.
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    const int row = h.version == 1 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    const long bps = long(bitrates[row][bitrate_index - 1]) * 1000;
    const long padding = (p[2] >> 1) & 1;
    if (h.layer == 1)
        h.frame_bytes = std::size_t((12 * bps / h.rate + padding) * 4);
    else if (h.layer == 3 && h.version != 1)
        h.frame_bytes = std::size_t(72 * bps / h.rate + padding);
    else
        h.frame_bytes = std::size_t(144 * bps / h.rate + padding);
    *out = h;
    return true;
}

// Returns the bytes taken by the run of ID3v2 tags at the start of data, 0 when none; the result
// may pass length when a tag runs beyond the bytes given.
std::size_t id3v2_length(const BYTE* data, std::size_t length)
{
    std::size_t at = 0;
    while (length - at >= 10 && std::memcmp(data + at, "ID3", 3) == 0) {
        const BYTE* s = data + at + 6;
        if ((s[0] | s[1] | s[2] | s[3]) & 0x80)
            break;  // not a sync-safe size: not a tag
        // Seven bits from each size byte: 00 00 02 01 gives 2 * 128 + 1 = 257, plus the 10-byte
        // header makes 267.
        std::size_t size = (std::size_t(s[0]) << 21) | (std::size_t(s[1]) << 14) | (std::size_t(s[2]) << 7) | s[3];
        size += 10;
        if (data[at + 5] & 0x10)
            size += 10;  // footer
        at += size;
        // Stops once past the buffer, so length - at in the loop test never wraps.
        if (at >= length)
            return at;
    }
    return at;
}

// Accepts the first offset where one valid header is followed, exactly one frame later, by another
// of the same version, layer and rate; bitrate and channels may differ between the two.
bool find_mpeg_frames(const BYTE* data, std::size_t length, mpeg_frame_header* out, std::size_t* offset)
{
    for (std::size_t at = 0; at + 4 <= length; ++at) {
        mpeg_frame_header first{}, second{};
        if (!parse_mpeg_frame_header(data + at, &first))
            continue;
        const std::size_t next = at + first.frame_bytes;
        if (next + 4 > length || !parse_mpeg_frame_header(data + next, &second))
            continue;
        if (second.version != first.version || second.layer != first.layer || second.rate != first.rate)
            continue;
        *out = first;
        *offset = at;
        return true;
    }
    return false;
}

namespace {

// Declared ahead because both pins keep a pointer to the filter.
class mpeg_decoder_filter;

// Takes (Stream, MPEG1Audio) from a pin that offers IAsyncReader.
class mpeg_input_pin : public CBasePin {
public:
    mpeg_input_pin(mpeg_decoder_filter* filter, std::recursive_mutex* lock, HRESULT* result);
    ~mpeg_input_pin() override { release_reader(); }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio ? S_OK : S_FALSE;
    }
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receive_pin) override;
    HRESULT BreakConnect() override;
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    IAsyncReader* reader() const { return reader_; }
    const mpeg_frame_header& format() const { return format_; }
    std::int64_t data_start() const { return data_start_; }
    std::int64_t total() const { return total_; }

private:
    void release_reader()
    {
        if (reader_)
            reader_->Release();
        reader_ = nullptr;
    }

    // Holds the reference QueryInterface gave in CheckConnect; release_reader drops it on a new
    // connect attempt, on BreakConnect and in the destructor.
    IAsyncReader* reader_ = nullptr;
    mpeg_frame_header format_{};
    std::int64_t data_start_ = 0;  // past the ID3v2 tags
    std::int64_t total_ = 0;
};

// The PCM output and its streaming thread.
class mpeg_output_pin : public CSourceStream {
public:
    mpeg_output_pin(mpeg_decoder_filter* filter, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Sizes the output samples from the input's format, so the input must be connected first.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    // The WAVEFORMATEX of the input's stream.
    WAVEFORMATEX wave() const;

    mpeg_decoder_filter* owner_;
    // Opened afresh by every OnThreadStartPlay, so each run decodes from the start of the data.
    std::unique_ptr<wave::mpeg_decoder> decoder_;  // touched by the streaming thread only
    std::vector<BYTE> chunk_;
    std::int64_t position_ = 0;   // the next input byte to read
    std::int64_t delivered_ = 0;  // PCM bytes delivered since the start
};

class mpeg_decoder_filter : public CSource {
public:
    // input_ is built in the initialiser list before the output pin, so GetPin(0) is always the
    // input.
    mpeg_decoder_filter(HRESULT* result)
        : CSource("MPEG audio decoder", nullptr, CLSID_MpegAudioDecoder, result), input_(this, &m_cStateLock, result)
    {
        // The pin is not stored here; make_mpeg_audio_decoder discards the filter unless it ends
        // up with two pins.
        new (std::nothrow) mpeg_output_pin(this, result);
    }
    // input_ is destroyed before the CSource base, so no streaming thread may still use its reader
    // by then.
    ~mpeg_decoder_filter() override
    {
        // The output's thread reads through the input: end it first.
        for (CSourceStream* pin : m_paStreams)
            if (pin->ThreadRunning())
                pin->Inactive();
    }

    int GetPinCount() override { return 1 + CSource::GetPinCount(); }
    // Index 0 is the input; indices from 1 map onto the source's own output streams.
    CBasePin* GetPin(int n) override { return n == 0 ? &input_ : CSource::GetPin(n - 1); }

    mpeg_input_pin& input() { return input_; }

private:
    mpeg_input_pin input_;
};

mpeg_input_pin::mpeg_input_pin(mpeg_decoder_filter* filter, std::recursive_mutex* lock, HRESULT* result)
    : CBasePin("MPEG audio input", filter, lock, result, L"In", PINDIR_INPUT)
{
}

HRESULT mpeg_input_pin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // Drops any reader left from an earlier attempt before taking the new pin's.
    release_reader();
    hr = pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader_));
    // A success with a null pointer counts as a missing interface too.
    if (FAILED(hr) || !reader_) {
        reader_ = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

// Accepts the connection only when, past any ID3v2 tags, the probe window holds two consecutive
// frames; format_, data_start_ and total_ change only on that success.
HRESULT mpeg_input_pin::CompleteConnect(IPin* receive_pin)
{
    if (!reader_)
        return E_UNEXPECTED;
    // The total length: a slow stream may report few bytes available yet.
    std::int64_t total = 0, available = 0;
    HRESULT hr = reader_->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    if (total <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The tags may be long: read their header first, then the probe window past them.
    BYTE head[10];
    std::size_t skip = 0;
    // Each pass reads one 10-byte header, so tags of any length are skipped without reading their
    // bodies; a tag found here yields its full size.
    for (;;) {
        const std::int64_t left = total - std::int64_t(skip);
        if (left < 10)
            break;
        hr = reader_->SyncRead(std::int64_t(skip), 10, head);
        if (FAILED(hr))
            return hr;
        const std::size_t tag = id3v2_length(head, 10);
        if (tag == 0)
            break;
        skip += tag;
    }
    // A file made only of tags, or whose last tag runs past the end, has no audio.
    if (std::int64_t(skip) >= total)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const LONG window = LONG(std::min<std::int64_t>(total - std::int64_t(skip), std::int64_t(MPEG_PROBE_BYTES)));
    std::vector<BYTE> bytes;
    try {
        bytes.resize(std::size_t(window));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    hr = reader_->SyncRead(std::int64_t(skip), window, bytes.data());
    if (FAILED(hr))
        return hr;
    mpeg_frame_header found{};
    std::size_t offset = 0;
    if (!find_mpeg_frames(bytes.data(), bytes.size(), &found, &offset))
        return VFW_E_TYPE_NOT_ACCEPTED;
    format_ = found;
    // Decoding starts at the end of the tags, not at the found frame, so any bytes before that
    // frame also reach the codec.
    data_start_ = std::int64_t(skip);
    total_ = total;
    return CBasePin::CompleteConnect(receive_pin);
}

HRESULT mpeg_input_pin::BreakConnect()
{
    release_reader();
    format_ = {};
    data_start_ = total_ = 0;
    return CBasePin::BreakConnect();
}

mpeg_output_pin::mpeg_output_pin(mpeg_decoder_filter* filter, HRESULT* result)
    : CSourceStream("MPEG audio output", result, filter, L"Out"), owner_(filter)
{
}

WAVEFORMATEX mpeg_output_pin::wave() const
{
    const mpeg_frame_header& f = owner_->input().format();
    // 16-bit samples give two bytes per channel: 44100 Hz stereo has a block of 4 and 176400 bytes
    // a second.
    const auto align = std::uint16_t(2 * f.channels);
    return {
        format_tag_pcm, std::uint16_t(f.channels), std::uint32_t(f.rate), std::uint32_t(f.rate * align), align, 16, 0};
}

HRESULT mpeg_output_pin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;
    // The output's single type comes from the input's frame header, so there is none before the
    // input connects.
    if (!owner_->input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    const WAVEFORMATEX format = wave();
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetSampleSize(format.nBlockAlign);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format))
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT mpeg_output_pin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!owner_->input().IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || type->FormatLength() < sizeof(WAVEFORMATEX))
        return S_FALSE;
    WAVEFORMATEX offered;
    std::memcpy(&offered, type->Format(), sizeof offered);
    const WAVEFORMATEX ours = wave();
    // The average byte rate and extra size of the offered format are not compared.
    return offered.wFormatTag == ours.wFormatTag && offered.nChannels == ours.nChannels &&
                   offered.nSamplesPerSec == ours.nSamplesPerSec && offered.wBitsPerSample == ours.wBitsPerSample &&
                   offered.nBlockAlign == ours.nBlockAlign
               ? S_OK
               : S_FALSE;
}

HRESULT mpeg_output_pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    const WAVEFORMATEX format = wave();
    // A quarter of a second, whole sample frames, at least one layer I-III frame of stereo.
    LONG bytes = LONG(format.nAvgBytesPerSec / 4);
    // At 44100 Hz stereo 176400 / 4 = 44100 bytes; mono at 22050 Hz gives 11025, then trimmed to
    // 11024 to stay on a whole block.
    bytes = std::max<LONG>(bytes, 1152 * 4);
    bytes = std::max<LONG>(bytes, request->cbBuffer);
    bytes -= bytes % format.nBlockAlign;
    // At least four buffers, and an alignment of at least 1; the caller's prefix is kept.
    ALLOCATOR_PROPERTIES wanted{std::max<LONG>(request->cBuffers, 4), bytes,
                                request->cbAlign > 0 ? request->cbAlign : 1, request->cbPrefix};
    ALLOCATOR_PROPERTIES granted{};
    HRESULT hr = allocator->SetProperties(&wanted, &granted);
    if (FAILED(hr))
        return hr;
    // The allocator may grant less than asked; any grant holding one block is accepted.
    return granted.cbBuffer >= format.nBlockAlign && granted.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT mpeg_output_pin::OnThreadStartPlay()
{
    const mpeg_frame_header& f = owner_->input().format();
    decoder_ = wave::mpeg_decoder::open(f.rate, f.channels);
    if (!decoder_)
        return E_FAIL;
    try {
        chunk_.resize(std::size_t(read_chunk));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Rewinds to the end of the tags and restarts the timestamps at zero.
    position_ = owner_->input().data_start();
    delivered_ = 0;
    return S_OK;
}

// Decodes into the sample until it is full, the input is used up, or a stop is requested, reading
// the input in chunks of up to read_chunk bytes only when the codec returns nothing.
HRESULT mpeg_output_pin::FillBuffer(IMediaSample* sample)
{
    mpeg_input_pin& input = owner_->input();
    IAsyncReader* reader = input.reader();
    if (!reader || !decoder_)
        return E_UNEXPECTED;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const WAVEFORMATEX format = wave();
    // Whole sample frames only, so that every sample starts on one.
    const std::size_t size = std::size_t(sample->GetSize()) - std::size_t(sample->GetSize()) % format.nBlockAlign;
    std::size_t filled = 0;
    while (filled < size && !StopRequested()) {
        // A positive count is PCM produced; zero means the codec needs more input.
        const long given = decoder_->read(data + filled, size - filled);
        if (given < 0)
            return E_FAIL;  // a decoding error ends the stream
        filled += std::size_t(given);
        if (filled == size)
            break;
        if (given > 0)
            continue;
        // The codec wants more bytes.
        if (position_ >= input.total())
            break;
        // The last chunk is shortened to the bytes left before total, so no read goes past the
        // end.
        const LONG count = LONG(std::min<std::int64_t>(read_chunk, input.total() - position_));
        hr = reader->SyncRead(position_, count, chunk_.data());
        if (FAILED(hr))
            return hr;
        position_ += count;
        if (!decoder_->feed(chunk_.data(), std::size_t(count)))
            return E_FAIL;
    }
    // A partial sample frame left at a cut cannot be played.
    filled -= filled % format.nBlockAlign;
    // Nothing left to deliver, as at the end of the input or on an early stop.
    if (filled == 0)
        return S_FALSE;
    sample->SetActualDataLength(LONG(filled));
    // Times follow the PCM bytes already delivered: at 176400 bytes a second, a first sample of
    // 44100 bytes runs from 0 to 2500000, a quarter second.
    REFERENCE_TIME start = delivered_ * 10'000'000 / format.nAvgBytesPerSec;
    delivered_ += std::int64_t(filled);
    REFERENCE_TIME stop = delivered_ * 10'000'000 / format.nAvgBytesPerSec;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    // Only the first sample after a start is marked as a discontinuity.
    sample->SetDiscontinuity(start == 0);
    return S_OK;
}

}  // namespace

IUnknown* make_mpeg_audio_decoder()
{
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) mpeg_decoder_filter(&hr);
    if (!filter)
        return nullptr;
    // A failure code from either constructor, or a missing output pin, discards the whole filter.
    if (FAILED(hr) || filter->GetPinCount() != 2) {
        delete filter;
        return nullptr;
    }
    return static_cast<IBaseFilter*>(filter);
}

}  // namespace platform::filter
