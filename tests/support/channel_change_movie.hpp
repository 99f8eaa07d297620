// An MPEG-TS of one MP2 sound stream whose frames change their channels
// part way, as a broadcast's sound may: stereo frames of a 440 Hz tone at
// 48000 Hz, then mono ones, each part from its own encoder.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/av_frames.hpp"

namespace support {

// Writes the movie; false when a step fails.
inline bool make_channel_change_movie(const std::string& path, int stereo_frames, int mono_frames)
{
    quiet_av_log quiet_log;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mpegts", path.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    AVStream* stream = avformat_new_stream(fmt, nullptr);
    AVCodecContext* enc[2] = {codec ? avcodec_alloc_context3(codec) : nullptr,
                              codec ? avcodec_alloc_context3(codec) : nullptr};
    AVFrame* frame = av_frame_alloc();
    bool ok = stream && enc[0] && enc[1] && frame;
    for (int i = 0; ok && i < 2; ++i) {
        enc[i]->sample_rate = 48000;
        enc[i]->sample_fmt = AV_SAMPLE_FMT_S16;
        enc[i]->bit_rate = 128000;
        enc[i]->time_base = AVRational{1, 48000};
        av_channel_layout_default(&enc[i]->ch_layout, 2 - i);
        ok = avcodec_open2(enc[i], codec, nullptr) >= 0;
    }
    if (ok) {
        ok = avcodec_parameters_from_context(stream->codecpar, enc[0]) >= 0;
        stream->time_base = enc[0]->time_base;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(fmt, nullptr) >= 0;
    std::int64_t at = 0;
    for (int part = 0; ok && part < 2; ++part) {
        AVCodecContext* e = enc[part];
        for (int n = 0; ok && n < (part == 0 ? stereo_frames : mono_frames); ++n) {
            ok = new_tone_frame(frame, e, at);
            if (!ok)
                break;
            at += e->frame_size;
            ok = encode_frame(e, frame, write_packets(fmt, stream));
        }
        ok = ok && encode_frame(e, nullptr, write_packets(fmt, stream));
    }
    av_frame_free(&frame);
    avcodec_free_context(&enc[0]);
    avcodec_free_context(&enc[1]);
    return finish_movie(fmt, ok);
}

}  // namespace support
