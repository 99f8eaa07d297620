// MP3 files that open with an info frame (the Xing or LAME header naming the
// encoder's delay and padding) as the codec libraries' MP3 muxer writes them
// over their MP3 encoder at its default settings (where that encoder is
// built in); libmp3lame's own are support::encode_mp3's. And the tone they
// carry, silent at first, so that a late start shows.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/av_frames.hpp"
#include "support/sox.hpp"

namespace support {

// Interleaved 16-bit frames of the tests' tone, silent up to onset.
inline std::vector<std::int16_t> onset_tone(int frames, int channels, int rate, int onset)
{
    std::vector<std::int16_t> s = tone(channels, rate, static_cast<double>(frames) / rate);
    std::fill_n(s.begin(), std::min(s.size(), static_cast<std::size_t>(onset) * channels), std::int16_t{0});
    return s;
}

// The samples written by the codec libraries' MP3 muxer over their MP3
// encoder at its defaults, through a file at path (the muxer writes its
// info frame last, in place); empty when no MP3 encoder is built in or a
// step fails.
inline std::string encode_default_av_mp3(const std::vector<std::int16_t>& samples, int channels, int rate,
                                         const std::string& path)
{
    quiet_av_log quiet_log;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (codec == nullptr || codec->sample_fmts == nullptr)
        return {};
    const AVSampleFormat format = codec->sample_fmts[0];
    if (format != AV_SAMPLE_FMT_S16P && format != AV_SAMPLE_FMT_S32P && format != AV_SAMPLE_FMT_FLTP)
        return {};
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp3", path.c_str()) < 0)
        return {};
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    AVStream* stream = avformat_new_stream(fmt, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = enc != nullptr && stream != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        enc->sample_rate = rate;
        enc->sample_fmt = format;
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->time_base = AVRational{1, rate};
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
        stream->time_base = enc->time_base;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    const auto drain = [&](AVFrame* f) {
        if (avcodec_send_frame(enc, f) < 0)
            return false;
        while (avcodec_receive_packet(enc, packet) == 0) {
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(fmt, packet) < 0)
                return false;
        }
        return true;
    };
    const int frames = static_cast<int>(samples.size()) / channels;
    for (int done = 0; ok && done < frames;) {
        const int n = std::min(enc->frame_size, frames - done);
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = format;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int c = 0; ok && c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                const std::int16_t v = samples[static_cast<std::size_t>(done + i) * channels + c];
                if (format == AV_SAMPLE_FMT_S16P)
                    reinterpret_cast<std::int16_t*>(frame->data[c])[i] = v;
                else if (format == AV_SAMPLE_FMT_S32P)
                    reinterpret_cast<std::int32_t*>(frame->data[c])[i] = std::int32_t{v} * 65536;
                else
                    reinterpret_cast<float*>(frame->data[c])[i] = v / 32768.0f;
            }
        }
        frame->pts = done;
        ok = ok && drain(frame);
        done += n;
    }
    ok = ok && drain(nullptr) && av_write_trailer(fmt) >= 0;
    if (fmt->pb != nullptr)
        avio_closep(&fmt->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avformat_free_context(fmt);
    if (!ok)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

}  // namespace support
