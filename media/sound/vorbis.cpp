// Ogg Vorbis (the Ogg kind): vorbisfile decodes the file, reading it
// through the converter's own STREAMREF; set-up, refill, seek, size, close.
// A chained file plays its leading links of the first link's rate and
// channel count, and its samples come out in WAV channel order.
// One vorbisfile library serves both builds the converter's old_vorbis flag
// names: the calls and their results are the same in both.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/sound/internal.hpp"
#include "media/sound/vorbis_setup.hpp"
#include "platform/wave/format.hpp"

using media::snd::sound_system;

namespace {

// One refill's bytes (the work buffer).
constexpr int OGG_UNIT = 4096;

const STREAMREF* ref_of(void* source)
{
    return static_cast<const STREAMREF*>(source);
}

std::size_t OggReadCallback(void* buffer, std::size_t size, std::size_t count, void* source)
{
    if (source == nullptr || size == 0)
        return 0;
    const STREAMREF* s = ref_of(source);
    const int n = s->ops.read(buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)),
                              static_cast<int>(std::min<std::size_t>(count, INT_MAX / size)), s->data);
    // the streams report no error but the end; an errno left by their own
    // calls would make vorbisfile take the end of the file for a failed read
    errno = 0;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

int OggSeekCallback(void* source, ogg_int64_t offset, int origin)
{
    if (source == nullptr)
        return -1;
    const STREAMREF* s = ref_of(source);
    // no stream of 2 GiB or more is ever opened: the low 32 bits are the offset
    return s->ops.seek(s->data, static_cast<int>(static_cast<std::uint32_t>(offset)), origin);
}

// The stream is the converter's owner's and stays open.
int OggCloseCallback(void* source)
{
    return source == nullptr ? -1 : 0;
}

long OggTellCallback(void* source)
{
    if (source == nullptr)
        return -1;
    const STREAMREF* s = ref_of(source);
    return s->ops.tell(s->data);
}

const ov_callbacks ogg_callbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};

// ov_read knows words of one and two bytes; the sound system sets 2.
int word_size()
{
    return sound_system.ogg_word_size == 1 ? 1 : 2;
}

// The Vorbis channel each WAV channel takes its samples from, by channel
// count: Vorbis puts the centre second and the low-frequency channel last
// (3: L C R; 5: FL C FR RL RR; 6: 5 and LFE; 7: FL C FR SL SR RC LFE; 8: FL
// C FR SL SR RL RR LFE), WAV the fronts first, then the centre and the LFE.
// Null where the orders agree (mono, stereo, quadraphonic).
const int* wave_order(int channels)
{
    static const int three[] = {0, 2, 1};
    static const int five[] = {0, 2, 1, 3, 4};
    static const int six[] = {0, 2, 1, 5, 3, 4};
    static const int seven[] = {0, 2, 1, 6, 5, 3, 4};
    static const int eight[] = {0, 2, 1, 7, 5, 6, 3, 4};
    switch (channels) {
    case 3: return three;
    case 5: return five;
    case 6: return six;
    case 7: return seven;
    case 8: return eight;
    default: return nullptr;
    }
}

// Whole frames of bytes at pcm put in WAV channel order, in place.
void to_wave_order(std::uint8_t* pcm, long bytes, int channels, int word)
{
    const int* order = wave_order(channels);
    if (order == nullptr)
        return;
    const long frame = static_cast<long>(channels) * word;
    std::uint8_t in[8 * 2];
    for (long at = 0; at + frame <= bytes; at += frame) {
        std::memcpy(in, pcm + at, static_cast<std::size_t>(frame));
        for (int c = 0; c < channels; ++c)
            std::memcpy(pcm + at + c * word, in + order[c] * word, static_cast<std::size_t>(word));
    }
}

// Counts the leading links that share the first link's rate and channel
// count, and their frames: a later link of another rate or layout is not
// played, so the sound ends where it begins. false when a length cannot be
// read or the frames pass what 32-bit byte counts of frame_bytes hold.
bool count_played_links(SOUNDCONV_OGG& o, const vorbis_info& first, int frame_bytes)
{
    ogg_int64_t frames = 0;
    int links = 0;
    for (; links < ov_streams(&o.file); ++links) {
        const vorbis_info* info = ov_info(&o.file, links);
        if (info == nullptr || info->channels != first.channels || info->rate != first.rate)
            break;
        const ogg_int64_t link_frames = ov_pcm_total(&o.file, links);
        if (link_frames < 0)
            return false;
        frames += link_frames;
        // the PCM size is a 32-bit byte count: a longer stream would be
        // allocated at a wrapped size
        if (frames > INT_MAX / frame_bytes)
            return false;
    }
    o.links = links;
    o.frames = static_cast<std::int32_t>(frames);
    return links > 0;
}

}  // namespace

int OpenOggConverter(SOUNDCONV* conv)
{
    SOUNDCONV_OGG& o = conv->ogg;
    o.opened = 0;
    if (ov_open_callbacks(&conv->source, &o.file, nullptr, 0, ogg_callbacks) != 0)
        return -1;  // not Ogg Vorbis; vorbisfile has released what it made
    o.opened = 1;
    // headers the decoder would fault on are refused before it decodes
    if (media::snd::CheckVorbisLinks(&conv->source, &o.file) != 0) {
        CloseOggConverter(conv);
        return -1;
    }
    const vorbis_info* info = ov_info(&o.file, 0);
    const int word = word_size();
    if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT_MAX ||
        !count_played_links(o, *info, info->channels * word)) {
        CloseOggConverter(conv);
        return -1;
    }
    WAVEFORMATEX& f = conv->format;
    f = WAVEFORMATEX{};
    f.wFormatTag = platform::wave::format_tag_pcm;
    f.nChannels = static_cast<std::uint16_t>(info->channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(info->rate);
    f.nBlockAlign = static_cast<std::uint16_t>(info->channels * word);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.wBitsPerSample = static_cast<std::uint16_t>(word * 8);
    f.cbSize = 0;
    o.bytes_per_sample = word;
    // vorbisfile's open leaves the decoder past a first link of one audio
    // page, at the second link's start: back to the first frame, as the whole
    // decode's seek to the start has it (a failed seek is ignored there too)
    ov_pcm_seek(&o.file, 0);
    conv->unit_size = OGG_UNIT;
    conv->kind = SOUNDCONV_KIND_OGG;
    return 0;
}

int FillFromOgg(SOUNDCONV* conv)
{
    SOUNDCONV_OGG& o = conv->ogg;
    if (o.opened == 0)
        return -1;
    const int word = o.bytes_per_sample;
    for (;;) {
        int link = 0;
        const long got =
            ov_read(&o.file, static_cast<char*>(conv->work), conv->unit_size, 0, word, word == 1 ? 0 : 1, &link);
        // a hole (pages lost or damaged) is skipped; decoding goes on after it
        if (got == OV_HOLE)
            continue;
        // 0 is the end; any other error ends the data too, never counted as bytes
        if (got <= 0)
            return -1;
        // a link of another rate or channel count is not played: the data
        // ends where it begins
        if (link < 0 || link >= o.links)
            return -1;
        // nothing past the length reported, whatever the pages' positions say
        const int left = o.frames * conv->format.nBlockAlign - conv->output_position;
        if (left <= 0)
            return -1;
        conv->valid = static_cast<int>(std::min<long>({got, conv->unit_size, left}));
        to_wave_order(static_cast<std::uint8_t*>(conv->work), conv->valid, conv->format.nChannels, word);
        return 0;
    }
}

int SeekOggConverter(SOUNDCONV* conv, int sample)
{
    SOUNDCONV_OGG& o = conv->ogg;
    if (o.opened == 0)
        return 0;
    // within the links played, so that the decoder and the output position
    // agree (vorbisfile refuses a frame past the end and stays where it was)
    const ogg_int64_t target = std::clamp<ogg_int64_t>(sample, 0, o.frames);
    ov_pcm_seek(&o.file, target);
    conv->valid = 0;
    conv->read_offset = 0;
    conv->output_position = static_cast<std::int32_t>(target) * conv->format.nBlockAlign;
    return 0;
}

int GetOggPcmSize(SOUNDCONV* conv)
{
    SOUNDCONV_OGG& o = conv->ogg;
    if (o.opened == 0)
        return 0;
    // checked at set-up to fit in 32 bits
    return o.frames * conv->format.nBlockAlign;
}

int CloseOggConverter(SOUNDCONV* conv)
{
    SOUNDCONV_OGG& o = conv->ogg;
    if (o.opened == 1) {
        ov_clear(&o.file);
        o.opened = 0;
    }
    return 0;
}
