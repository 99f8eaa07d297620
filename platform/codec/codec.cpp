// The codec table by format tag, the streams over block decoders and the
// MPEG decoder, and the conversion loop.
#include "platform/codec/codec.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/codec/internal.hpp"
#include "platform/system/error.hpp"
#include "platform/wave/mpeg.hpp"

namespace platform::codec {

// One open conversion: a block decoder, or the MPEG decoder.
struct stream {
    // open_stream fills exactly one of blocks and mpeg, and convert and stream_size choose their
    // path by whether mpeg is set.
    std::unique_ptr<block_decoder> blocks;
    std::unique_ptr<wave::mpeg_decoder> mpeg;
    // Clamped to the MPEG byte-rate range at open, so it is never 0 and stream_size can divide by
    // it.
    std::uint32_t source_bytes_per_second = 0;  // MPEG: for the size estimate
    std::uint32_t pcm_bytes_per_second = 0;
};

namespace {

#if ZENTIL_TEST_HOOKS
std::atomic<int> opens_passing{0};
std::atomic<int> opens_failing{0};
std::atomic<int> streams_open{0};

// Fails an open only while failures remain, and only after opens_passing more opens have
// succeeded. For example, fail_stream_opens_after(2, 1) lets two opens pass and fails the third.
bool open_fails()
{
    if (opens_failing.load() <= 0)
        return false;
    if (opens_passing.load() > 0) {
        --opens_passing;
        return false;
    }
    --opens_failing;
    return true;
}
#else
bool open_fails()
{
    return false;
}
#endif

// Byte rates of MPEG audio: 8 kbit/s, the lowest of its tables, to 640
// kbit/s, the most a free-format Layer III stream may have.
constexpr std::uint32_t mpeg_min_byte_rate = 8000 / 8;
constexpr std::uint32_t mpeg_max_byte_rate = 640000 / 8;

bool is_mpeg(std::uint16_t tag)
{
    return tag == format_tag_mpeg || tag == format_tag_mpeg_layer3;
}

// The rates of MPEG-1, MPEG-2 and MPEG 2.5 audio.
bool mpeg_rate(std::uint32_t rate)
{
    static const std::uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

// The head and the extension bytes that exist; false when the block cannot
// hold the head.
bool take_apart(const void* format, int size, source_format* f)
{
    if (format == nullptr || size < static_cast<int>(sizeof(WAVEFORMATEX)))
        return false;
    // The head is copied, so the caller's block need not be aligned for it. extra still points
    // into that block and is valid only as long as the block is.
    std::memcpy(&f->head, format, sizeof f->head);
    f->extra = static_cast<const std::uint8_t*>(format) + sizeof f->head;
    // cbSize is capped by the bytes actually given: with a size of 20 and a cbSize of 32, only 2
    // extension bytes count.
    f->extra_size = std::min<int>(f->head.cbSize, size - static_cast<int>(sizeof f->head));
    return true;
}

// A tag without a block decoder, PCM itself included, yields null with the error set.
std::unique_ptr<block_decoder> make_blocks(const source_format& f)
{
    switch (f.head.wFormatTag) {
    case format_tag_alaw:
    case format_tag_mulaw: return make_g711(f);
    case format_tag_ima_adpcm: return make_ima_adpcm(f);
    case format_tag_ms_adpcm: return make_ms_adpcm(f);
    case format_tag_ieee_float:
    case format_tag_extensible: return make_float_pcm(f);
    default: set_error("no codec decodes the format tag"); return nullptr;
    }
}

// For 2 channels at 44100 this gives a block align of 4 and 176400 bytes per second.
WAVEFORMATEX pcm16(int channels, std::uint32_t rate)
{
    WAVEFORMATEX p{};
    p.wFormatTag = format_tag_pcm;
    p.nChannels = static_cast<std::uint16_t>(channels);
    p.nSamplesPerSec = rate;
    p.wBitsPerSample = 16;
    p.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    p.nAvgBytesPerSec = rate * p.nBlockAlign;
    return p;
}

// One block, whole or the short last one, into pcm_bytes at out, through
// staging when out is not aligned for samples.
bool decode_into(block_decoder& d, const std::uint8_t* block, int bytes, std::uint8_t* out, int pcm_bytes,
                 std::vector<std::int16_t>& staging)
{
    const bool whole = bytes == d.block_align();
    // Decoding straight into out needs out aligned for int16_t. Otherwise the samples are decoded
    // into staging and only pcm_bytes are copied, because a short block gives fewer than
    // block_pcm.
    if (reinterpret_cast<std::uintptr_t>(out) % alignof(std::int16_t) == 0) {
        auto* samples = reinterpret_cast<std::int16_t*>(out);
        return whole ? d.decode(block, samples) : d.decode_part(block, bytes, samples);
    }
    // block_pcm counts bytes, so half of it is the sample count. staging keeps its allocation
    // across the blocks of one convert.
    staging.resize(static_cast<std::size_t>(d.block_pcm()) / 2);
    if (!(whole ? d.decode(block, staging.data()) : d.decode_part(block, bytes, staging.data())))
        return false;
    std::memcpy(out, staging.data(), static_cast<std::size_t>(pcm_bytes));
    return true;
}

int convert_blocks(block_decoder& d, const std::uint8_t* source, int source_size, std::uint8_t* pcm, int pcm_size,
                   bool end, int* source_used, int* pcm_used)
{
    // Decodes only as many whole blocks as both the source and the output room hold: 5 blocks of
    // source with room for 3 blocks' PCM decodes 3.
    const int whole = source_size / d.block_align();
    const int count = std::min(whole, pcm_size / d.block_pcm());
    std::vector<std::int16_t> staging;
    int done = 0;
    // Stops at the first block that fails to decode, leaving that block and every block after it
    // unused.
    while (done < count && decode_into(d, source + static_cast<std::size_t>(done) * d.block_align(), d.block_align(),
                                       pcm + static_cast<std::size_t>(done) * d.block_pcm(), d.block_pcm(), staging))
        ++done;
    int used = done * d.block_align();
    int given = done * d.block_pcm();
    // the short block that ends the data, once every whole one is through
    const int rest = source_size - used;
    // The short tail is tried only at the end and only after every whole block was decoded, so a
    // failed block or a lack of room keeps it back. It is also skipped unless part_pcm says it
    // yields samples and they fit.
    if (end && done == whole && rest > 0) {
        const int part = d.part_pcm(rest);
        if (part > 0 && part <= pcm_size - given && decode_into(d, source + used, rest, pcm + given, part, staging)) {
            used += rest;
            given += part;
        }
    }
    *source_used = used;
    *pcm_used = given;
    return 0;
}

int convert_mpeg(stream& s, const void* source, int source_size, void* pcm, int pcm_size, bool end, int* source_used,
                 int* pcm_used)
{
    auto* out = static_cast<std::uint8_t*>(pcm);
    // what the decoder kept from earlier bytes comes first
    long given = s.mpeg->read(out, static_cast<std::size_t>(pcm_size));
    // A negative read is a decoder failure; the call fails with both counts still at 0.
    if (given < 0)
        return -1;
    int used = 0;
    // New bytes are fed only when the kept output did not fill pcm. All of them count as used,
    // because the decoder keeps what it cannot yet output.
    if (given < pcm_size && source_size > 0) {
        if (!s.mpeg->feed(source, static_cast<std::size_t>(source_size)))
            return -1;
        used = source_size;
        const long more = s.mpeg->read(out + given, static_cast<std::size_t>(pcm_size - given));
        if (more > 0)
            given += more;
    }
    // at the end of the data a decoder that still wants bytes may hold a
    // frame back, waiting to see another header after it
    if (end && given < pcm_size) {
        // Reached only when room remains, so an end call whose output was filled by kept samples
        // leaves the held frame for a later end call.
        s.mpeg->end_of_data();
        const long more = s.mpeg->read(out + given, static_cast<std::size_t>(pcm_size - given));
        if (more > 0)
            given += more;
    }
    *source_used = used;
    *pcm_used = static_cast<int>(given);
    return 0;
}

}  // namespace

int max_format_size()
{
    return 64;
}

int suggest(const void* format, int size, WAVEFORMATEX* pcm)
{
    source_format f;
    if (pcm == nullptr || !take_apart(format, size, &f))
        return set_error("no source format");
    const WAVEFORMATEX& h = f.head;
    // MPEG is checked only for one or two channels and a rate from its tables. Other tags are
    // checked by building their decoder and then discarding it.
    if (is_mpeg(h.wFormatTag)) {
        if ((h.nChannels != 1 && h.nChannels != 2) || !mpeg_rate(h.nSamplesPerSec))
            return set_error("MPEG format values are not usable");
    } else if (!make_blocks(f)) {
        return -1;
    }
    *pcm = pcm16(h.nChannels, h.nSamplesPerSec);
    return 0;
}

stream* open_stream(const void* format, int size, const WAVEFORMATEX& pcm)
{
    WAVEFORMATEX wanted;
    if (suggest(format, size, &wanted) != 0)
        return nullptr;
    // The caller's PCM format must match what suggest produces byte for byte, so any differing
    // field is refused.
    if (std::memcmp(&wanted, &pcm, sizeof pcm) != 0) {
        set_error("the codec does not produce that PCM format");
        return nullptr;
    }
    // Checked after the formats agree, so a mismatched call does not use up a planned failure.
    if (open_fails()) {
        set_error("stream open failed (fault switch)");
        return nullptr;
    }
    source_format f;
    take_apart(format, size, &f);
    std::unique_ptr<stream> s(new (std::nothrow) stream);
    if (!s) {
        set_error("out of memory");
        return nullptr;
    }
    if (is_mpeg(f.head.wFormatTag)) {
        s->mpeg = wave::mpeg_decoder::open(static_cast<long>(pcm.nSamplesPerSec), pcm.nChannels);
        // Each early return frees the partly built stream through the unique_ptr.
        if (!s->mpeg)
            return nullptr;
        // a header's byte rate may say anything: the estimate keeps to the
        // rates MPEG audio has, so no size made from it runs away
        s->source_bytes_per_second =
            std::clamp<std::uint32_t>(f.head.nAvgBytesPerSec, mpeg_min_byte_rate, mpeg_max_byte_rate);
        s->pcm_bytes_per_second = pcm.nAvgBytesPerSec;
    } else {
        s->blocks = make_blocks(f);
        if (!s->blocks)
            return nullptr;
    }
#if ZENTIL_TEST_HOOKS
    ++streams_open;
#endif
    return s.release();
}

void close_stream(stream* s)
{
    if (s == nullptr)
        return;
#if ZENTIL_TEST_HOOKS
    --streams_open;
#endif
    delete s;
}

int convert(stream* s, const void* source, int source_size, void* pcm, int pcm_size, int* source_used, int* pcm_used,
            bool end)
{
    // Argument errors return before the counts are touched; past this point both counts start at
    // 0.
    if (s == nullptr || source_used == nullptr || pcm_used == nullptr || source_size < 0 || pcm_size < 0 ||
        (source_size > 0 && source == nullptr) || (pcm_size > 0 && pcm == nullptr))
        return set_error("bad conversion arguments");
    *source_used = 0;
    *pcm_used = 0;
    if (s->mpeg)
        return convert_mpeg(*s, source, source_size, pcm, pcm_size, end, source_used, pcm_used);
    return convert_blocks(*s->blocks, static_cast<const std::uint8_t*>(source), source_size,
                          static_cast<std::uint8_t*>(pcm), pcm_size, end, source_used, pcm_used);
}

int stream_size(stream* s, int source_bytes, int* pcm_bytes)
{
    if (s == nullptr || pcm_bytes == nullptr || source_bytes < 0)
        return set_error("bad size arguments");
    long long bytes;
    if (s->mpeg) {
        // For example, 16000 source bytes at 16000 B/s, converted to PCM at 176400 B/s, estimate
        // 176400 bytes. long long keeps the product from overflowing.
        bytes = static_cast<long long>(source_bytes) * s->pcm_bytes_per_second / s->source_bytes_per_second;
    } else {
        const block_decoder& d = *s->blocks;
        // Whole blocks give block_pcm each and the remainder gives what part_pcm allows, so an IMA
        // tail too short for its headers adds 0.
        bytes = static_cast<long long>(source_bytes / d.block_align()) * d.block_pcm() +
                d.part_pcm(source_bytes % d.block_align());
    }
    if (bytes > INT_MAX)
        return set_error("PCM size too large");
    *pcm_bytes = static_cast<int>(bytes);
    return 0;
}

int source_block_align(stream* s)
{
    if (s == nullptr)
        return 0;
    return s->mpeg ? 1 : s->blocks->block_align();
}

#if ZENTIL_TEST_HOOKS
void fail_stream_opens_after(int passing, int count)
{
    opens_passing = passing;
    opens_failing = count;
}

int live_streams()
{
    return streams_open.load();
}
#endif

}  // namespace platform::codec
