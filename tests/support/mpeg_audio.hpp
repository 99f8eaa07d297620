// MPEG audio fixtures: streams encoded by libmp3lame (CBR, VBR or ABR, with
// or without an info frame), frames written header by header with silent
// bodies, and the plain libmpg123 decode the codec's output is held against
// for streams without an info frame, where gapless decoding trims nothing
// (feed mode, signed 16-bit at the stream's rate and channels).
#pragma once

#include <lame.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

enum class lame_mode { cbr, vbr, abr };

struct lame_settings {
    lame_mode mode = lame_mode::cbr;
    int kbps = 128;           // CBR's rate and ABR's mean
    bool info_frame = false;  // the encoder's tag frame (Xing or LAME header) first
};

// The mode's settings with the info frame, as encoders write files.
inline lame_settings with_info_frame(lame_mode mode)
{
    lame_settings settings;
    settings.mode = mode;
    settings.info_frame = true;
    return settings;
}

// Layer III of interleaved 16-bit samples (mono or stereo) as settings say;
// VBR at quality 4.
inline std::string encode_mp3(const std::vector<std::int16_t>& samples, int channels, int rate,
                              const lame_settings& settings)
{
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    if (settings.mode == lame_mode::cbr) {
        lame_set_brate(gf, settings.kbps);
    } else if (settings.mode == lame_mode::vbr) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_quality(gf, 4);
    } else {
        lame_set_VBR(gf, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(gf, settings.kbps);
    }
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(gf, settings.info_frame ? 1 : 0);
    lame_set_quality(gf, 7);
    lame_init_params(gf);
    const int frames = static_cast<int>(samples.size()) / channels;
    std::vector<unsigned char> out(static_cast<std::size_t>(frames) * 5 / 4 + 7200 + 16384);
    std::vector<std::int16_t> copy(samples);
    int n = channels == 1
                ? lame_encode_buffer(gf, copy.data(), copy.data(), frames, out.data(), static_cast<int>(out.size()))
                : lame_encode_buffer_interleaved(gf, copy.data(), frames, out.data(), static_cast<int>(out.size()));
    std::string bytes(reinterpret_cast<const char*>(out.data()), n > 0 ? n : 0);
    n = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    bytes.append(reinterpret_cast<const char*>(out.data()), n > 0 ? n : 0);
    if (settings.info_frame) {
        // the encoder leaves room for its tag frame at the start; the frame's
        // bytes are known only once every frame is counted
        std::vector<unsigned char> tag(8192);
        const std::size_t tag_size = lame_get_lametag_frame(gf, tag.data(), tag.size());
        if (tag_size > 0 && tag_size <= bytes.size())
            std::copy_n(tag.data(), tag_size, bytes.begin());
    }
    lame_close(gf);
    return bytes;
}

// Layer III at kbps, no info frame.
inline std::string encode_mp3(const std::vector<std::int16_t>& samples, int channels, int rate, int kbps)
{
    lame_settings settings;
    settings.kbps = kbps;
    return encode_mp3(samples, channels, rate, settings);
}

// count frames of header h0 h1 h2 h3 and frame_bytes bytes each, the body
// zero (a Layer III body of zeros decodes to silence).
inline std::string silent_frames(const std::string& header, int frame_bytes, int count)
{
    std::string frame = header;
    frame.resize(static_cast<std::size_t>(frame_bytes), '\0');
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

// All the PCM libmpg123 gives for the bytes, fed at once.
inline std::string plain_mpg123_decode(const std::string& bytes, long rate, int channels)
{
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_format_none(h);
    mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        std::size_t n = 0;
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &n);
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(h);
    return out;
}

}  // namespace support
