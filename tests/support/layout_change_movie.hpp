// An MPEG-TS of an MPEG-2 picture stream and one MP2 sound stream whose
// frames change their channels part way, perhaps more than once, as a
// broadcast's sound may (a mono programme between stereo ones): each part a
// 440 Hz tone at 48000 Hz from its own encoder, the parts back to back, the
// pictures of one colour as long as the sound.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/av_frames.hpp"

namespace support {

struct layout_change_options {
    std::vector<int> channels = {2, 1, 2};  // each part's
    int part_frames = 84;                   // MP2 frames of 1,152 samples a part: 2.016 s
    int rate = 25;                          // pictures a second
    std::uint32_t colour = 0x30A0E0;
};

// Writes the movie; false when a step fails.
inline bool make_layout_change_movie(const std::string& path, const layout_change_options& o)
{
    quiet_av_log quiet_log;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mpegts", path.c_str()) < 0)
        return false;
    const AVCodec* mpeg2 = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    const AVCodec* mp2 = avcodec_find_encoder(AV_CODEC_ID_MP2);
    AVStream* video = avformat_new_stream(fmt, nullptr);
    AVStream* sound = avformat_new_stream(fmt, nullptr);
    AVCodecContext* pictures = mpeg2 ? avcodec_alloc_context3(mpeg2) : nullptr;
    AVFrame* frame = av_frame_alloc();
    std::vector<AVPacket*> packets[2];
    bool ok = mp2 && video && sound && pictures && frame;
    const std::int64_t samples = std::int64_t(o.channels.size()) * o.part_frames * 1152;
    const int count = int(samples * o.rate / 48000);
    if (ok) {
        set_picture_encoding(pictures, {64, 48, o.rate, o.rate, false});
        ok = avcodec_open2(pictures, mpeg2, nullptr) >= 0 &&
             avcodec_parameters_from_context(video->codecpar, pictures) >= 0;
    }
    const auto [y, u, v] = bt601_levels(o.colour);
    for (int i = 0; ok && i < count; ++i) {
        ok = new_picture_frame(frame, 64, 48);
        for (int row = 0; ok && row < 48; ++row) {
            std::fill_n(frame->data[0] + row * frame->linesize[0], 64, y);
            if (row < 24) {
                std::fill_n(frame->data[1] + row * frame->linesize[1], 32, u);
                std::fill_n(frame->data[2] + row * frame->linesize[2], 32, v);
            }
        }
        frame->pts = i;
        ok = ok && encode_frame(pictures, frame, keep_packets(packets[0], video));
    }
    ok = ok && encode_frame(pictures, nullptr, keep_packets(packets[0], video));
    std::int64_t at = 0;
    for (std::size_t part = 0; ok && part < o.channels.size(); ++part) {
        AVCodecContext* e = avcodec_alloc_context3(mp2);
        ok = e != nullptr;
        if (ok) {
            e->sample_rate = 48000;
            e->sample_fmt = AV_SAMPLE_FMT_S16;
            e->bit_rate = 128000;
            e->time_base = AVRational{1, 48000};
            av_channel_layout_default(&e->ch_layout, o.channels[part]);
            ok = avcodec_open2(e, mp2, nullptr) >= 0;
        }
        if (ok && part == 0)
            ok = avcodec_parameters_from_context(sound->codecpar, e) >= 0;
        for (int n = 0; ok && n < o.part_frames; ++n) {
            ok = new_tone_frame(frame, e, at);
            if (!ok)
                break;
            at += e->frame_size;
            ok = encode_frame(e, frame, keep_packets(packets[1], sound));
        }
        ok = ok && encode_frame(e, nullptr, keep_packets(packets[1], sound));
        avcodec_free_context(&e);
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    // both streams' packets in time order
    const AVRational bases[2] = {AVRational{1, o.rate}, AVRational{1, 48000}};
    AVStream* const streams[2] = {video, sound};
    std::size_t next[2] = {0, 0};
    while (ok && (next[0] < packets[0].size() || next[1] < packets[1].size())) {
        int pick = next[0] < packets[0].size() ? 0 : 1;
        if (pick == 0 && next[1] < packets[1].size() &&
            av_compare_ts(packets[1][next[1]]->dts, bases[1], packets[0][next[0]]->dts, bases[0]) < 0)
            pick = 1;
        AVPacket* p = packets[pick][next[pick]++];
        av_packet_rescale_ts(p, bases[pick], streams[pick]->time_base);
        ok = av_interleaved_write_frame(fmt, p) >= 0;
    }
    for (std::vector<AVPacket*>& kind : packets)
        for (AVPacket*& p : kind)
            av_packet_free(&p);
    av_frame_free(&frame);
    avcodec_free_context(&pictures);
    return finish_movie(fmt, ok);
}

}  // namespace support
