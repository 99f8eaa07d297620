// Ogg Vorbis (the Ogg kind): vorbisfile decodes the file, reading it
// through the converter's own STREAMREF; set-up, refill, seek, size, close.
// One vorbisfile library serves both builds the converter's old_vorbis flag
// names: the calls and their results are the same in both.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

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
    const vorbis_info* info = ov_info(&o.file, -1);
    const ogg_int64_t frames = ov_pcm_total(&o.file, -1);
    const int word = word_size();
    // the PCM size is a 32-bit byte count: a longer stream would be
    // allocated at a wrapped size
    if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT_MAX ||
        frames < 0 || frames > INT_MAX / (info->channels * word)) {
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
        // a chained stream whose next part has another channel count would
        // hand out frames of another size: the data ends there
        const vorbis_info* info = ov_info(&o.file, link);
        if (info == nullptr || info->channels != conv->format.nChannels)
            return -1;
        conv->valid = static_cast<int>(std::min<long>(got, conv->unit_size));
        return 0;
    }
}

int SeekOggConverter(SOUNDCONV* conv, int sample)
{
    SOUNDCONV_OGG& o = conv->ogg;
    if (o.opened == 0)
        return 0;
    // within the stream, so that the decoder and the output position agree
    // (vorbisfile refuses a frame past the end and stays where it was)
    const ogg_int64_t target = std::clamp<ogg_int64_t>(sample, 0, std::max<ogg_int64_t>(ov_pcm_total(&o.file, -1), 0));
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
    return static_cast<int>(ov_pcm_total(&o.file, -1) * conv->format.nBlockAlign);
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
