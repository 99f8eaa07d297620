// A tiny movie written by the codec libraries' own encoders: 32x24 pictures
// at 25 per second (bright upper half, dark lower half), a key picture every
// 5, and optionally mono 16-bit sound at 8000 Hz (320 frames a picture,
// frame n holding tiny_movie_sound(n)).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>

#include "support/av_frames.hpp"

namespace support {

// The 32x24 size halves evenly, so planes 1 and 2 are filled below as 16x12.
inline constexpr int tiny_movie_width = 32, tiny_movie_height = 24;
// 8000 sound frames a second divided by 25 pictures a second gives 320, so the sound of picture i
// starts at frame 320 * i.
inline constexpr int tiny_movie_sound_per_picture = 320;

// The result runs from -10000 to 9999. For example, n = 1 gives 97 - 10000 = -9903, and n = 104
// gives 10088 - 10000 = 88.
inline std::int16_t tiny_movie_sound(int n) { return std::int16_t((n * 97) % 20000 - 10000); }

// Writes the movie as AVI; false when a step fails.
inline bool make_tiny_movie(const std::string& path, int pictures, bool with_sound)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0)
        return false;
    bool ok = true;
    AVCodecContext* video = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4));
    AVCodecContext* sound = with_sound ? avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE)) : nullptr;
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    AVStream* as = with_sound ? avformat_new_stream(fmt, nullptr) : nullptr;
    AVFrame* frame = av_frame_alloc();
    // Every allocation is checked at once. The sound context and stream are required only when
    // with_sound is set, and are null otherwise.
    ok = video && vs && frame && (!with_sound || (sound && as));
    if (ok) {
        // The last field is true when the AVI output format asks for global headers.
        set_picture_encoding(
            video, {tiny_movie_width, tiny_movie_height, 25, 5, (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0});
        ok = avcodec_open2(video, video->codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(vs->codecpar, video) >= 0;
        vs->time_base = video->time_base;
    }
    if (ok && with_sound) {
        sound->sample_rate = 8000;
        sound->sample_fmt = AV_SAMPLE_FMT_S16;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&sound->ch_layout, &mono);
        // With a time base of 1/8000, a sound pts counts sound frames, not pictures.
        sound->time_base = AVRational{1, 8000};
        ok = avcodec_open2(sound, sound->codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(as->codecpar, sound) >= 0;
        as->time_base = sound->time_base;
    }
    // The file is opened and its header written only when every codec opened and its parameters
    // reached its stream.
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    for (int i = 0; ok && i < pictures; ++i) {
        // One frame serves pictures and sound in turn, so each picture first gets a fresh picture
        // buffer.
        ok = new_picture_frame(frame, tiny_movie_width, tiny_movie_height);
        if (!ok)
            break;
        // Rows are indexed by linesize, since a row may be padded past 32 bytes. Rows 0 to 11 get
        // 200 and rows 12 to 23 get 50.
        for (int y = 0; y < tiny_movie_height; ++y)
            for (int x = 0; x < tiny_movie_width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = y < tiny_movie_height / 2 ? 200 : 50;
        // The chroma planes get 128 everywhere, so the picture has no colour.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < tiny_movie_height / 2; ++y)
                for (int x = 0; x < tiny_movie_width / 2; ++x)
                    frame->data[p][y * frame->linesize[p] + x] = 128;
        // Picture pts counts pictures.
        frame->pts = i;
        ok = encode_frame(video, frame, write_packets(fmt, vs));
        // The sound is encoded right after its picture, so the packets of the two streams
        // alternate in the file.
        if (ok && with_sound) {
            ok = new_mono_sound_frame(frame, tiny_movie_sound_per_picture, AV_SAMPLE_FMT_S16, 8000);
            if (!ok)
                break;
            auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
            for (int n = 0; n < tiny_movie_sound_per_picture; ++n)
                samples[n] = tiny_movie_sound(i * tiny_movie_sound_per_picture + n);
            // For example, picture 3's sound starts at frame 3 * 320 = 960.
            frame->pts = i * tiny_movie_sound_per_picture;
            ok = encode_frame(sound, frame, write_packets(fmt, as));
        }
    }
    // A null frame drains each encoder. The sound encoder is drained only when it exists.
    ok = ok && encode_frame(video, nullptr, write_packets(fmt, vs)) &&
         (!with_sound || encode_frame(sound, nullptr, write_packets(fmt, as)));
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    return finish_movie(fmt, ok);
}

}  // namespace support
