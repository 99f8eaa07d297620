// Writes Ogg Vorbis files in memory (a tone of given frames, channels and
// rate, a page flushed every few packets so a sound spans several pages),
// and decodes them with a plain ov_read loop, the reference the lossy
// codec's output is compared with.
#pragma once

#include <vorbis/vorbisenc.h>
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace support {

// The defaults give one second of stereo sound at 44100 Hz.
struct vorbis_options {
    int frames = 44100;
    int channels = 2;
    int rate = 44100;
    float quality = 0.1f;
    // This value is the divisor in the packet count below, so it must be above zero.
    int packets_per_page = 4;
    // This is the Ogg stream serial number passed to ogg_stream_init.
    int serial = 0x4f67;
    float noise = 0;  // the peak of a pseudo-random noise added to the tone
};

namespace detail {

inline void append_page(std::string& out, const ogg_page& page)
{
    // A page is its header bytes followed directly by its body bytes.
    out.append(reinterpret_cast<const char*>(page.header), page.header_len);
    out.append(reinterpret_cast<const char*>(page.body), page.body_len);
}

}  // namespace detail

// Channel c carries a sine of 220 (c + 1) Hz at a third of full scale, plus
// the noise asked for (a fixed sequence).
inline std::string write_vorbis(const vorbis_options& o = {})
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, o.channels, o.rate, o.quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, o.serial);
    ogg_packet id, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &codebooks);
    ogg_page page;
    // The identification header is flushed alone, so it sits on the first page by itself. The
    // comment and codebook headers follow on pages of their own.
    ogg_stream_packetin(&stream, &id);
    while (ogg_stream_flush(&stream, &page))
        detail::append_page(out, page);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page))
        detail::append_page(out, page);

    const int chunk = 1024;
    int written = 0, packets = 0;
    // The noise generator is a linear congruential one with a fixed seed, so every call gives the
    // same file.
    std::uint32_t seed = 12345;
    bool ended = false;
    // The loop ends only when the encoder hands out the packet that marks the end of the stream.
    while (!ended) {
        // n drops to 0 once all o.frames are written. That reaches the encoder as a write of 0
        // frames, which ends its input.
        const int n = std::min(chunk, o.frames - written);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int c = 0; c < o.channels; ++c) {
                // step is radians per frame. For channel 0 at 44100 Hz, 2π·220/44100 ≈ 0.0313.
                const double step = 2 * 3.14159265358979 * 220 * (c + 1) / o.rate;
                for (int i = 0; i < n; ++i) {
                    // The seed advances once per sample across all channels, so each channel gets
                    // different noise.
                    seed = seed * 1103515245u + 12345u;
                    // The top 24 bits divided by 2^24 lie in [0, 1), and doubling then subtracting
                    // 1 maps them to [-1, 1).
                    const float random = static_cast<float>(seed >> 8) / 16777216.0f * 2 - 1;
                    buffer[c][i] = static_cast<float>(0.33 * std::sin((written + i) * step)) + o.noise * random;
                }
            }
            written += n;
        }
        vorbis_analysis_wrote(&dsp, std::max(n, 0));
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ended = ended || packet.e_o_s != 0;
                // Forcing a flush every packets_per_page packets spreads the sound over several
                // pages. Without it, libogg would fill larger pages.
                if (++packets % o.packets_per_page == 0) {
                    while (ogg_stream_flush(&stream, &page))
                        detail::append_page(out, page);
                }
            }
        }
    }
    // This writes whatever packets remain after the last forced flush.
    while (ogg_stream_flush(&stream, &page))
        detail::append_page(out, page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// ov_read's data source over a string.
struct memory_vorbis_source {
    const std::string* bytes;
    std::size_t at;

    static std::size_t read(void* buffer, std::size_t size, std::size_t count, void* self)
    {
        auto* s = static_cast<memory_vorbis_source*>(self);
        // Only whole items are counted, as fread does. For example, size 1, count 4096 and 100
        // bytes left gives n = 100, and at the end n is 0.
        const std::size_t n = std::min(size * count, s->bytes->size() - s->at) / size;
        std::memcpy(buffer, s->bytes->data() + s->at, n * size);
        s->at += n * size;
        return n;
    }
    static int seek(void* self, ogg_int64_t offset, int origin)
    {
        auto* s = static_cast<memory_vorbis_source*>(self);
        // Origins 0, 1 and 2 are measured from the start, from the current place and from the end.
        const std::int64_t base = origin == 0   ? 0
                                  : origin == 1 ? static_cast<std::int64_t>(s->at)
                                                : static_cast<std::int64_t>(s->bytes->size());
        const std::int64_t to = base + offset;
        // A target before the start or past the end is refused with -1, and at is left unchanged.
        if (to < 0 || to > static_cast<std::int64_t>(s->bytes->size()))
            return -1;
        s->at = static_cast<std::size_t>(to);
        return 0;
    }
    static long tell(void* self) { return static_cast<long>(static_cast<memory_vorbis_source*>(self)->at); }
};

// total_frames stays -1 unless the file opens.
struct plain_decode {
    bool opened = false;
    std::string pcm;  // 16-bit signed little-endian
    int channels = 0;
    long rate = 0;
    std::int64_t total_frames = -1;
};

// Every ov_read from the start into one string: holes skipped, any other
// error or the end stops it.
inline plain_decode plain_vorbis_decode(const std::string& file)
{
    plain_decode result;
    memory_vorbis_source source{&file, 0};
    // The close callback is null, so ov_clear closes nothing. The string and source only have to
    // outlive the decode.
    const ov_callbacks callbacks{memory_vorbis_source::read, memory_vorbis_source::seek, nullptr,
                                 memory_vorbis_source::tell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0)
        return result;
    result.opened = true;
    // Link -1 asks ov_info for the current logical stream.
    result.channels = ov_info(&vf, -1)->channels;
    result.rate = ov_info(&vf, -1)->rate;
    result.total_frames = ov_pcm_total(&vf, -1);
    char buffer[4096];
    for (;;) {
        int link = 0;
        // The arguments 0, 2 and 1 request little-endian, 16-bit, signed samples, matching pcm.
        // got is a count of bytes.
        const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link);
        if (got == OV_HOLE)
            continue;
        // 0 marks the end of the file, and any negative value other than OV_HOLE is an error.
        if (got <= 0)
            break;
        result.pcm.append(buffer, static_cast<std::size_t>(got));
    }
    ov_clear(&vf);
    return result;
}

}  // namespace support
