// Compressed WAV and raw MPEG audio (the ACM kind): the whole compressed
// data is read into memory at set-up and turned into PCM by the codec layer,
// at most one step of source bytes per refill, as the converter is read.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/sound/internal.hpp"
#include "platform/codec/codec.hpp"
#include "platform/wave/mpeg.hpp"

namespace codec = platform::codec;

namespace {

// Source bytes one refill converts at most (raised to one whole block for
// codecs with larger blocks, which would otherwise convert nothing).
constexpr int STEP_BYTES = 2048;

constexpr std::uint16_t MPEGLAYER3_ID_MPEG = 1;

// kbit/s by [MPEG-2][layer][index]; index 0 (free format) and 15 are not rates
constexpr std::uint16_t bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr std::uint32_t frequencies[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

int stream_read(const STREAMREF& s, void* buffer, int bytes)
{
    return s.ops.read(buffer, 1, bytes, s.data);
}

void stream_seek(const STREAMREF& s, std::int64_t position)
{
    s.ops.seek(s.data, static_cast<int>(std::clamp<std::int64_t>(position, 0, INT_MAX)), 0);
}

void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Everything the kind holds released, its state zeroed (total frames kept
// at their "not counted" mark for WAV).
void release(SOUNDCONV_ACM& a)
{
    ManagedFree(a.source_format);
    codec::close_stream(a.stream);
    codec::close_stream(a.spare_stream);
    ManagedFree(a.source_data);
    const std::int32_t frames = a.total_frames;
    a = SOUNDCONV_ACM{};
    a.total_frames = frames;
}

bool is_mpeg(const SOUNDCONV_ACM& a)
{
    const auto* f = static_cast<const WAVEFORMATEX*>(a.source_format);
    return f->wFormatTag == codec::format_tag_mpeg || f->wFormatTag == codec::format_tag_mpeg_layer3;
}

// Whether the source data gives any PCM, decoded by a stream of its own up
// to the first samples: a frame or two of audio, or the whole data when its
// frame syncs decode to nothing.
bool yields_pcm(const SOUNDCONV_ACM& a, const WAVEFORMATEX& pcm)
{
    codec::stream* probe = codec::open_stream(a.source_format, a.source_format_size, pcm);
    if (probe == nullptr)
        return false;
    const auto* data = static_cast<const std::uint8_t*>(a.source_data);
    std::uint8_t room[4608];
    bool yields = false;
    for (int at = 0;;) {
        const int step = std::min(a.source_size - at, STEP_BYTES);
        const bool end = at + step == a.source_size;
        int used = 0;
        int given = 0;
        if (codec::convert(probe, data + at, step, room, static_cast<int>(sizeof room), &used, &given, end) != 0)
            break;
        if (given > 0) {
            yields = true;
            break;
        }
        if (end || used == 0)
            break;
        at += used;
    }
    codec::close_stream(probe);
    return yields;
}

// The steps both set-ups share, with the source format block in place: the
// codec's PCM format, the whole data read into memory (the stream left at
// the data start), both streams opened, the unit sized. 0, or -1 with
// everything released.
int finish_set_up(SOUNDCONV* conv)
{
    SOUNDCONV_ACM& a = conv->acm;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = codec::format_tag_pcm;
    if (codec::suggest(a.source_format, a.source_format_size, &pcm) != 0 || conv->data_size < 0) {
        release(a);
        return -1;
    }
    a.source_data = ManagedAlloc(std::max(conv->data_size, 1), "", 0);
    if (a.source_data == nullptr) {
        release(a);
        return -1;
    }
    stream_seek(conv->source, conv->data_position);
    const int got = conv->data_size > 0 ? stream_read(conv->source, a.source_data, conv->data_size) : 0;
    a.source_size = std::max(got, 0);
    a.source_position = 0;
    stream_seek(conv->source, conv->data_position);
    // MPEG data that decodes to nothing is no sound, rather than an empty one
    if (is_mpeg(a) && !yields_pcm(a, pcm)) {
        release(a);
        return -1;
    }
    // the length is what the decoder gives: not the info frame, nor the
    // encoder's delay and padding it names
    if (is_mpeg(a)) {
        const long frames = platform::wave::mpeg_frames(a.source_data, static_cast<std::size_t>(a.source_size),
                                                        static_cast<long>(pcm.nSamplesPerSec), pcm.nChannels);
        if (frames >= 0 && frames < a.total_frames)
            a.total_frames = static_cast<std::int32_t>(frames);
    }

    a.stream = codec::open_stream(a.source_format, a.source_format_size, pcm);
    if (a.stream != nullptr)
        a.spare_stream = codec::open_stream(a.source_format, a.source_format_size, pcm);
    if (a.stream == nullptr || a.spare_stream == nullptr) {
        release(a);
        return -1;
    }
    conv->format = pcm;
    conv->unit_size = static_cast<std::int32_t>(pcm.nAvgBytesPerSec);
    // a step's PCM always fits the unit, or a block would never convert
    int step_pcm = 0;
    const int step = std::max(STEP_BYTES, codec::source_block_align(a.stream));
    if (codec::stream_size(a.stream, step, &step_pcm) == 0)
        conv->unit_size = std::max(conv->unit_size, step_pcm);
    conv->kind = SOUNDCONV_KIND_ACM;
    return 0;
}

struct frame_scan {
    std::int64_t data_position = -1;
    std::int64_t data_end = -1;
    std::int64_t total_frames = 0;
    MPEGFRAMEINFO first{};
};

// The next frame sync (FF, then a byte whose top four bits are set) at or
// after position, its four header bytes in b: the header's position, or -1
// when the stream ends first.
std::int64_t next_sync(const STREAMREF& s, std::int64_t position, std::uint8_t* b)
{
    stream_seek(s, position);
    for (;;) {
        if (stream_read(s, b, 1) != 1)
            return -1;
        ++position;
        if (b[0] != 0xFF)
            continue;
        if (stream_read(s, b + 1, 1) != 1)
            return -1;
        ++position;
        if ((b[1] & 0xF0) != 0xF0)
            continue;
        if (stream_read(s, b + 2, 2) != 2)
            return -1;
        return position - 2;
    }
}

// Whether the frame at header leads to another: a frame sync where its
// length ends, with a header of its layer and rate, or a damaged one (which
// the walk refuses). A sync inside a tag's text leads to none.
bool leads_to_frame(const STREAMREF& s, std::int64_t header, const MPEGFRAMEINFO& info, std::int64_t usable_end)
{
    const std::int64_t next = header + info.frame_bytes;
    std::uint8_t b[4];
    stream_seek(s, next);
    if (next + 4 > usable_end || stream_read(s, b, 4) != 4)
        return false;
    MPEGFRAMEINFO after;
    const int parsed = ParseMpegAudioHeader(b, &after);
    return parsed == -1 || (parsed == 0 && after.layer == info.layer && after.low_rate == info.low_rate &&
                            after.frequency == info.frequency);
}

// The first frame from start on, as decoders take it: the first frame sync
// with a good header that leads to another frame, looked for up to the
// first sync with a bad header; failing that, the first with a good header
// (a lone frame). Its position, or -1 when a bad header comes before any
// good one (no MPEG data, as other data can hold a header by chance) or
// there is none before usable_end.
std::int64_t find_first_frame(const STREAMREF& s, std::int64_t start, std::int64_t usable_end)
{
    std::int64_t lone = -1;
    std::uint8_t b[4];
    for (std::int64_t header; (header = next_sync(s, start, b)) >= 0 && header < usable_end; start = header + 1) {
        MPEGFRAMEINFO info;
        if (ParseMpegAudioHeader(b, &info) != 0)
            return lone;
        if (leads_to_frame(s, header, info, usable_end))
            return header;
        if (lone < 0)
            lone = header;
    }
    return lone;
}

// Walks the frames from the first (find_first_frame) up to usable_end or
// the first frame of another rate: 0, or -1 for no first frame or a bad
// header after a frame sync.
int scan_frames(const STREAMREF& s, std::int64_t start, std::int64_t usable_end, frame_scan* scan)
{
    std::int64_t position = find_first_frame(s, start, usable_end);
    if (position < 0)
        return -1;
    std::uint8_t b[4];
    for (std::int64_t header; (header = next_sync(s, position, b)) >= 0;) {
        position = header + 4;
        MPEGFRAMEINFO info;
        // the scan does not resynchronise past a bad header
        if (ParseMpegAudioHeader(b, &info) != 0)
            return -1;
        // a header inside the trailing tag is not audio, and a frame of
        // another rate (a joined file) is where the decoder ends
        if (header >= usable_end || (scan->data_position >= 0 && info.frequency != scan->first.frequency))
            break;
        if (scan->data_position < 0) {
            scan->data_position = header;
            scan->first = info;
        }
        scan->total_frames += info.samples;
        const std::int64_t end = header + info.frame_bytes;
        if (end >= usable_end) {
            scan->data_end = usable_end;
            break;
        }
        scan->data_end = end;
        position = end;
    }
    return scan->data_position < 0 ? -1 : 0;
}

}  // namespace

int ParseMpegAudioHeader(const std::uint8_t* h, MPEGFRAMEINFO* info)
{
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
        return -2;
    MPEGFRAMEINFO f{};
    f.low_rate = (h[1] & 0x08) != 0 ? 0 : 1;
    const int layer = 3 - ((h[1] >> 1) & 3);
    f.layer = static_cast<std::uint8_t>(layer);
    f.bitrate_index = static_cast<std::uint8_t>(h[2] >> 4);
    f.rate_index = static_cast<std::uint8_t>((h[2] >> 2) & 3);
    f.padding = static_cast<std::uint8_t>((h[2] >> 1) & 1);
    f.channels = static_cast<std::uint8_t>((h[3] >> 6) == 3 ? 1 : 2);
    // free format (index 0) has no frame length to walk by
    if (layer == 3 || f.bitrate_index == 0 || f.bitrate_index == 15 || f.rate_index == 3) {
        *info = f;
        return -1;
    }
    f.bitrate = bitrates[f.low_rate][layer][f.bitrate_index];
    f.frequency = frequencies[f.low_rate][f.rate_index];
    if (layer == 0) {
        f.frame_bytes = (12000 * f.bitrate / f.frequency + f.padding) * 4;
        f.samples = 384;
    } else if (layer == 2 && f.low_rate != 0) {
        f.frame_bytes = 72000 * f.bitrate / f.frequency + f.padding;
        f.samples = 576;
    } else {
        f.frame_bytes = 144000 * f.bitrate / f.frequency + f.padding;
        f.samples = 1152;
    }
    *info = f;
    return 0;
}

int OpenWaveAcmConverter(SOUNDCONV* conv)
{
    SOUNDCONV_ACM& a = conv->acm;
    a = SOUNDCONV_ACM{};
    a.total_frames = -1;
    WAVEFORMATEX* format;
    int format_size;
    if (media::snd::walk_wave_chunks(conv, &format, &format_size) != 0)
        return -1;
    if (format->wFormatTag == codec::format_tag_pcm && format_size == 16)
        media::snd::complete_short_pcm_format(format);
    a.source_format = format;
    a.source_format_size = std::max<int>(format_size, sizeof(WAVEFORMATEX));
    if (is_mpeg(a)) {
        // the header's byte rate may say anything: the rate and the length
        // come from the frames, as for raw MPEG
        frame_scan scan;
        const std::int64_t data_end = static_cast<std::int64_t>(conv->data_position) + conv->data_size;
        if (scan_frames(conv->source, conv->data_position, data_end, &scan) != 0 || scan.total_frames * 4 > INT_MAX) {
            release(a);
            return -1;
        }
        format->nAvgBytesPerSec = scan.first.bitrate * 1000 / 8;
        a.total_frames = static_cast<std::int32_t>(scan.total_frames);
    }
    return finish_set_up(conv);
}

int OpenMp3AcmConverter(SOUNDCONV* conv)
{
    SOUNDCONV_ACM& a = conv->acm;
    a = SOUNDCONV_ACM{};
    const STREAMREF& s = conv->source;
    s.ops.seek(s.data, 0, 2);
    const std::int64_t file_size = s.ops.tell(s.data);
    s.ops.seek(s.data, 0, 0);
    // a file this small has no room for audio before its trailing tag
    if (file_size <= 128)
        return -1;

    // every ID3v2 tag at the start: a tagger may put a new tag before the
    // old one
    std::int64_t skip = 0;
    std::uint8_t id3[10];
    for (;;) {
        stream_seek(s, skip);
        if (skip >= file_size || stream_read(s, id3, 10) != 10 || std::memcmp(id3, "ID3", 3) != 0)
            break;
        skip += ((static_cast<std::int64_t>(id3[6]) * 128 + id3[7]) * 128 + id3[8]) * 128 + id3[9] + 10;
        if (id3[3] == 4 && (id3[5] & 0x10) != 0)
            skip += 10;  // the footer
    }
    std::int64_t usable_end = file_size;
    std::uint8_t tag[3];
    stream_seek(s, file_size - 128);
    if (stream_read(s, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
        usable_end = file_size - 128;

    frame_scan scan;
    if (scan_frames(s, skip, usable_end, &scan) != 0)
        return -1;
    const std::int64_t data_size = scan.data_end - scan.data_position;
    // no data, or more than the sizes and the PCM count can hold
    if (data_size <= 0 || data_size > INT_MAX || scan.data_position > INT_MAX || scan.total_frames * 4 > INT_MAX)
        return -1;

    const MPEGFRAMEINFO& f = scan.first;
    const int format_size = codec::max_format_size();
    auto* block = static_cast<std::uint8_t*>(ManagedCalloc(format_size, "", 0));
    if (block == nullptr)
        return -1;
    // the MPEG layer-3 wave format: the wave-format record, then its
    // 12 extension bytes
    put16(block + 0, codec::format_tag_mpeg_layer3);
    put16(block + 2, f.channels);
    put32(block + 4, f.frequency);
    put32(block + 8, f.bitrate * 1000 / 8);
    put16(block + 12, 1);
    put16(block + 14, 0);
    put16(block + 16, 12);
    put16(block + 18, MPEGLAYER3_ID_MPEG);
    put32(block + 20, f.padding);
    put16(block + 24, f.frame_bytes);
    put16(block + 26, 1);
    put16(block + 28, 700);
    a.source_format = block;
    a.source_format_size = format_size;
    a.total_frames = static_cast<std::int32_t>(scan.total_frames);
    conv->data_position = static_cast<std::int32_t>(scan.data_position);
    conv->data_size = static_cast<std::int32_t>(data_size);
    if (finish_set_up(conv) != 0)
        return -1;
    // what a step decodes beyond the unit stays in the decoder for the next
    conv->unit_size = static_cast<std::int32_t>(conv->format.nAvgBytesPerSec * 4 / 3);
    return 0;
}

int FillFromAcm(SOUNDCONV* conv)
{
    SOUNDCONV_ACM& a = conv->acm;
    conv->valid = 0;
    // A step may take its bytes and give nothing yet: an info frame, or
    // frames the decoder holds until it sees the header after them. The data
    // ends only once every byte is fed and the decoder gives nothing more,
    // or a step takes nothing (a block that cannot be decoded).
    const int block = std::max(STEP_BYTES, codec::source_block_align(a.stream));
    for (;;) {
        const int left = a.source_size - a.source_position;
        const int step = std::min(left, block);
        const auto* source = static_cast<const std::uint8_t*>(a.source_data) + a.source_position;
        int used = 0;
        int given = 0;
        if (codec::convert(a.stream, step > 0 ? source : nullptr, step, conv->work, conv->unit_size, &used, &given,
                           step == left) != 0) {
            a.source_position = a.source_size;
            return -1;
        }
        a.source_position += used;
        if (given > 0) {
            conv->valid = given;
            return 0;
        }
        if (used == 0) {
            a.source_position = a.source_size;
            return -1;
        }
    }
}

void SeekAcmConverter(SOUNDCONV* conv, int target)
{
    SOUNDCONV_ACM& a = conv->acm;
    if (target < conv->output_position) {
        // the spare stream takes over from the data start; the old one,
        // closed, is made again as the new spare
        codec::close_stream(a.stream);
        a.stream = a.spare_stream;
        if (a.stream == nullptr)
            a.stream = codec::open_stream(a.source_format, a.source_format_size, conv->format);
        a.spare_stream = codec::open_stream(a.source_format, a.source_format_size, conv->format);
        a.source_position = a.stream != nullptr ? 0 : a.source_size;
        conv->output_position = 0;
        conv->valid = 0;
        conv->read_offset = 0;
    }
    while (target > conv->output_position + conv->valid) {
        conv->output_position += conv->valid;
        conv->valid = 0;
        conv->read_offset = 0;
        if (FillFromAcm(conv) != 0) {
            conv->valid = 0;
            conv->at_end = 1;
            return;
        }
    }
    const int skip = target - conv->output_position;
    conv->read_offset += skip;
    conv->valid -= skip;
    conv->output_position = target;
}

int GetAcmPcmSize(SOUNDCONV* conv)
{
    const SOUNDCONV_ACM& a = conv->acm;
    if (a.total_frames >= 0)
        return a.total_frames * conv->format.nBlockAlign;
    int size = 0;
    return codec::stream_size(a.stream, a.source_size, &size) == 0 ? size : 0;
}

void CloseAcmConverter(SOUNDCONV* conv)
{
    release(conv->acm);
}
