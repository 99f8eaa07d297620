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
    int vbr_quality = 4;      // VBR's quality, 0 (best) to 9
    int max_kbps = 0;         // VBR's highest rate; 0: the encoder's
};

// CBR at kbps with the info frame, as encoders write files.
inline lame_settings cbr_with_info_frame(int kbps)
{
    lame_settings settings;
    settings.kbps = kbps;
    settings.info_frame = true;
    return settings;
}

// The mode's settings with the info frame, as encoders write files.
inline lame_settings with_info_frame(lame_mode mode)
{
    lame_settings settings;
    settings.mode = mode;
    settings.info_frame = true;
    return settings;
}

// Layer III of interleaved 16-bit samples (mono or stereo) as settings say.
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
        lame_set_VBR_quality(gf, static_cast<float>(settings.vbr_quality));
        if (settings.max_kbps > 0)
            lame_set_VBR_max_bitrate_kbps(gf, settings.max_kbps);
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

// Samples at 24 kHz (fewer than 1,153 frames, mono or stereo) as an older
// encoder wrote so short a sound at its lowest VBR quality: MPEG-2 Layer
// III, an info frame written here field by field (at 64 kbit/s, where the
// header fits: a Xing header counting the 3 audio frames, the file's bytes
// and a table of contents, then a "LAME3.97" header naming the delay, 576
// frames as the encoder gives, and the padding, by default what leaves the
// samples' length), then the 3 frames libmp3lame gives for the samples at
// VBR quality 9 up to 56 kbit/s (stereo as joint stereo); empty when the
// encoder gives another count.
inline std::string short_mpeg2_with_xing(const std::vector<std::int16_t>& samples, int channels = 1, int padding = -1,
                                         int delay = 576)
{
    lame_settings settings;
    settings.mode = lame_mode::vbr;
    settings.vbr_quality = 9;
    settings.max_kbps = 56;
    const std::string audio = encode_mp3(samples, channels, 24000, settings);
    // MPEG-2 Layer III frames at 24 kHz hold 72 x the rate bytes
    static const int kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    int frames = 0;
    for (std::size_t at = 0; at + 4 <= audio.size() && frames < 4; ++frames) {
        const auto b = static_cast<unsigned char>(audio[at + 2]);
        at += std::max<std::size_t>(3 * static_cast<std::size_t>(kbps[b >> 4]) + ((b >> 1) & 1), 1);
    }
    if (frames != 3)
        return {};
    constexpr int frame_bytes = 192;
    if (padding < 0)
        padding = 3 * 576 - delay - static_cast<int>(samples.size()) / channels;
    const std::uint32_t file_bytes = frame_bytes + static_cast<std::uint32_t>(audio.size());
    std::string info(frame_bytes, '\0');
    std::size_t at = 0;
    const auto put = [&](std::initializer_list<int> bytes) {
        for (const int b : bytes)
            info[at++] = static_cast<char>(b);
    };
    const auto put32 = [&](std::uint32_t v) {
        put({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
    };
    // MPEG-2 Layer III, no CRC, 64 kbit/s, 24 kHz, mono or joint stereo
    put({0xFF, 0xF3, 0x84, channels == 1 ? 0xC4 : 0x44});
    at += channels == 1 ? 9 : 17;  // the side information
    info.replace(at, 4, "Xing");
    at += 4;
    put32(0x0F);  // frames, bytes, table of contents and quality follow
    put32(3);
    put32(file_bytes);
    for (int i = 0; i < 100; ++i)
        put({i * 256 / 100});
    put32(100);
    info.replace(at, 9, "LAME3.97 ");
    at += 9;
    put({0x04, 0x48});  // revision 0 with VBR method 4, low pass 7.2 kHz
    at += 8;            // peak and replay gains
    put({0x15, 8});     // encoding flags, the lowest rate
    put({delay >> 4, (delay & 0xF) << 4 | padding >> 8, padding & 0xFF});
    at += 4;  // misc, gain, preset
    put32(file_bytes);
    return info + audio;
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
