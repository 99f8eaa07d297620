// MP3 files that open with an info frame (the Xing or LAME header naming the
// encoder's delay and padding) as the codec libraries' MP3 muxer writes them
// over their MP3 encoder (where that encoder is built in); libmp3lame's own
// are support::encode_mp3's. The tone they carry, silent at first, so that a
// late start shows. And the codec libraries' own decode of an MP3, which
// cuts the delay and padding the info frame names: the gapless reference.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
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
// encoder at kbps (0: its default), through a file at path (the muxer
// writes its info frame last, in place); empty when no MP3 encoder is built
// in or a step fails.
inline std::string encode_default_av_mp3(const std::vector<std::int16_t>& samples, int channels, int rate,
                                         const std::string& path, int kbps = 0)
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
    bool ok = enc != nullptr && stream != nullptr && frame != nullptr;
    if (ok) {
        enc->sample_rate = rate;
        enc->sample_fmt = format;
        if (kbps > 0)
            enc->bit_rate = kbps * 1000;
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->time_base = AVRational{1, rate};
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, enc) >= 0;
        stream->time_base = enc->time_base;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    const packet_sink sink = write_packets(fmt, stream);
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
        ok = ok && encode_frame(enc, frame, sink);
        done += n;
    }
    ok = finish_movie(fmt, ok && encode_frame(enc, nullptr, sink));
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (!ok)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// Interleaved 16-bit samples as the codec libraries decode the MP3 bytes
// (written to a file at path), the delay and padding its info frame names
// cut; empty when a step fails.
inline std::vector<std::int16_t> av_mp3_decode(const std::string& bytes, const std::string& path)
{
    quiet_av_log quiet_log;
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::int16_t> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return {};
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* dec = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = dec != nullptr && packet != nullptr && frame != nullptr &&
              avcodec_parameters_to_context(dec, fmt->streams[index]->codecpar) >= 0 &&
              avcodec_open2(dec, codec, nullptr) >= 0;
    const auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) != 0;
                    const int at = planar ? i : i * channels + c;
                    const std::uint8_t* plane = frame->extended_data[planar ? c : 0];
                    double v = 0;
                    if (frame->format == AV_SAMPLE_FMT_FLTP || frame->format == AV_SAMPLE_FMT_FLT)
                        v = reinterpret_cast<const float*>(plane)[at] * 32768.0;
                    else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16)
                        v = reinterpret_cast<const std::int16_t*>(plane)[at];
                    out.push_back(static_cast<std::int16_t>(std::clamp(std::lrint(v), -32768L, 32767L)));
                }
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index)
            ok = avcodec_send_packet(dec, packet) >= 0;
        av_packet_unref(packet);
        if (ok)
            take();
    }
    if (ok && avcodec_send_packet(dec, nullptr) >= 0)
        take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    std::remove(path.c_str());
    return ok ? out : std::vector<std::int16_t>{};
}

}  // namespace support
