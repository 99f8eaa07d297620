// Movies of many streams, written by the codec libraries: the pictures are
// encoded once (H.264, VP9 or MPEG-2, of one colour) and their packets
// written to every picture stream the file lists; likewise one AAC or Opus
// tone for every sound stream, and one line of text for every subtitle
// stream. The container is named by its muxer (mp4, matroska, webm, mpegts,
// mpeg).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/av_frames.hpp"

namespace support {

struct stream_movie_options {
    std::string container = "mp4";
    AVCodecID video = AV_CODEC_ID_H264;
    int width = 64, height = 48;
    int pictures = 1;
    int rate = 25;                    // pictures a second
    int key_every = 0;                // a key picture every so many; 0: the encoder's default
    std::uint32_t colour = 0x30A0E0;  // 0xRRGGBB
    bool bands = false;               // bands of brightness moving each picture on the left half
    int video_streams = 1;
    int sound_streams = 0;  // AAC, or Opus in WebM
    int subtitle_streams = 0;
    // pictures painted by the caller in place of the colour, in this format
    std::function<void(AVFrame&)> paint;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    // the colour tags of the picture streams, and their display matrix (none
    // when empty)
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    std::vector<std::int32_t> display;
};

namespace detail_streams {

inline bool encode_pictures(const stream_movie_options& o, AVCodecParameters* par, AVRational* time_base,
                            std::vector<AVPacket*>& out, bool global_header)
{
    const AVCodec* codec = avcodec_find_encoder(o.video);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    bool ok = enc && frame;
    if (ok) {
        set_picture_encoding(enc, {o.width, o.height, o.rate, o.key_every, global_header});
        enc->pix_fmt = o.format;
        enc->colorspace = o.matrix;
        enc->color_range = o.range;
        if (o.video == AV_CODEC_ID_H264) {
            av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
            av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
        } else if (o.video == AV_CODEC_ID_HEVC) {
            av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
            av_opt_set(enc->priv_data, "x265-params", "log-level=none", 0);
        } else if (o.video == AV_CODEC_ID_VP9) {
            av_opt_set(enc->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(enc->priv_data, "cpu-used", 8, 0);
        }
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(par, enc) >= 0;
        *time_base = enc->time_base;
    }
    const picture_look look{o.colour, o.bands ? o.width / 2 : 0, false};
    const auto painted = [&](int i) {
        av_frame_unref(frame);
        frame->width = o.width;
        frame->height = o.height;
        frame->format = o.format;
        if (av_frame_get_buffer(frame, 0) < 0)
            return false;
        o.paint(*frame);
        frame->pts = i;
        return true;
    };
    for (int i = 0; ok && i < o.pictures; ++i)
        ok = (o.paint ? painted(i) : new_filled_picture(frame, o.width, o.height, look, i)) &&
             encode_frame(enc, frame, keep_packets(out));
    ok = ok && encode_frame(enc, nullptr, keep_packets(out));
    // a picture lasts one tick: the MP4 muxer's edit list would leave out a
    // last picture of no length
    for (AVPacket* p : out)
        if (p->duration <= 0)
            p->duration = 1;
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return ok;
}

// A 440 Hz tone as long as the pictures, at 48000 Hz, mono.
inline bool encode_sound(const stream_movie_options& o, AVCodecParameters* par, AVRational* time_base,
                         std::vector<AVPacket*>& out, bool global_header)
{
    const bool opus = o.container == "webm";
    const AVCodec* codec = avcodec_find_encoder(opus ? AV_CODEC_ID_OPUS : AV_CODEC_ID_AAC);
    AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    bool ok = enc && frame;
    if (ok) {
        enc->sample_rate = 48000;
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        enc->bit_rate = 64000;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&enc->ch_layout, &mono);
        enc->time_base = AVRational{1, 48000};
        if (global_header)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(par, enc) >= 0;
        *time_base = enc->time_base;
    }
    const int samples = std::max(1, o.pictures * 48000 / o.rate);
    for (int at = 0; ok && at < samples; at += enc->frame_size) {
        ok = new_mono_sound_frame(frame, enc->frame_size, enc->sample_fmt, 48000);
        if (!ok)
            break;
        for (int n = 0; n < enc->frame_size; ++n) {
            const double s = 0.5 * std::sin(2 * 3.14159265358979 * 440 * (at + n) / 48000.0);
            if (enc->sample_fmt == AV_SAMPLE_FMT_S16)
                reinterpret_cast<std::int16_t*>(frame->data[0])[n] = std::int16_t(s * 32767);
            else
                reinterpret_cast<float*>(frame->data[0])[n] = float(s);
        }
        frame->pts = at;
        ok = encode_frame(enc, frame, keep_packets(out));
    }
    ok = ok && encode_frame(enc, nullptr, keep_packets(out));
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    return ok;
}

}  // namespace detail_streams

// Writes the movie; false when a step fails.
inline bool make_stream_movie(const std::string& path, const stream_movie_options& o)
{
    using namespace detail_streams;
    quiet_av_log quiet_log;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, o.container.c_str(), path.c_str()) < 0)
        return false;
    const bool global = (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    // the packets of one stream of each kind, and its parameters
    struct kind {
        AVCodecParameters* par = avcodec_parameters_alloc();
        AVRational time_base{1, 1};
        std::vector<AVPacket*> packets;
        int streams = 0;
        ~kind()
        {
            avcodec_parameters_free(&par);
            for (AVPacket*& p : packets)
                av_packet_free(&p);
        }
    } kinds[3];
    kinds[0].streams = o.video_streams;
    kinds[1].streams = o.sound_streams;
    kinds[2].streams = o.subtitle_streams;
    bool ok = kinds[0].par && kinds[1].par && kinds[2].par;
    ok =
        ok && (o.video_streams == 0 || encode_pictures(o, kinds[0].par, &kinds[0].time_base, kinds[0].packets, global));
    ok = ok && (o.sound_streams == 0 || encode_sound(o, kinds[1].par, &kinds[1].time_base, kinds[1].packets, global));
    if (ok && o.subtitle_streams > 0) {
        // one line shown for the movie's first second
        const bool mp4 = o.container == "mp4";
        kinds[2].par->codec_type = AVMEDIA_TYPE_SUBTITLE;
        kinds[2].par->codec_id = mp4 ? AV_CODEC_ID_MOV_TEXT : AV_CODEC_ID_SUBRIP;
        kinds[2].time_base = AVRational{1, 1000};
        const std::string text = mp4 ? std::string("\0\x05words", 7) : std::string("words");
        AVPacket* p = av_packet_alloc();
        ok = p && av_new_packet(p, int(text.size())) >= 0;
        if (ok) {
            std::memcpy(p->data, text.data(), text.size());
            p->pts = p->dts = 0;
            p->duration = 1000;
            p->flags |= AV_PKT_FLAG_KEY;
            kinds[2].packets.push_back(p);
        } else {
            av_packet_free(&p);
        }
    }
    // the streams, the pictures' first
    std::vector<std::vector<AVStream*>> streams(3);
    for (int k = 0; ok && k < 3; ++k)
        for (int i = 0; ok && i < kinds[k].streams; ++i) {
            AVStream* st = avformat_new_stream(fmt, nullptr);
            ok = st && avcodec_parameters_copy(st->codecpar, kinds[k].par) >= 0;
            if (ok) {
                st->codecpar->codec_tag = 0;
                st->time_base = kinds[k].time_base;
                streams[std::size_t(k)].push_back(st);
            }
            if (ok && k == 0 && !o.display.empty()) {
                std::uint8_t* side = av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t));
                ok = side && o.display.size() == 9;
                if (ok)
                    std::memcpy(side, o.display.data(), 9 * sizeof(std::int32_t));
            }
        }
    if (ok && o.container == "mpegts")
        fmt->max_delay = 700000;  // as the command-line tool's muxing delay
    // MPEG-PS in packs of 512 bytes: several in the first 4 KB that a
    // reader recognises the file by
    if (ok && o.container == "mpeg")
        fmt->packet_size = 512;
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    // each packet of each kind to every stream of the kind, in time order
    std::size_t next[3] = {0, 0, 0};
    while (ok) {
        int pick = -1;
        for (int k = 0; k < 3; ++k) {
            if (kinds[k].streams == 0 || next[k] >= kinds[k].packets.size())
                continue;
            const AVPacket* p = kinds[k].packets[next[k]];
            if (pick < 0 || av_compare_ts(p->dts, kinds[k].time_base, kinds[pick].packets[next[pick]]->dts,
                                          kinds[pick].time_base) < 0)
                pick = k;
        }
        if (pick < 0)
            break;
        const AVPacket* source = kinds[pick].packets[next[pick]++];
        for (AVStream* st : streams[std::size_t(pick)]) {
            AVPacket* copy = av_packet_clone(source);
            ok = copy != nullptr;
            if (!ok)
                break;
            av_packet_rescale_ts(copy, kinds[pick].time_base, st->time_base);
            copy->stream_index = st->index;
            ok = av_interleaved_write_frame(fmt, copy) >= 0;
            av_packet_free(&copy);
        }
    }
    return finish_movie(fmt, ok);
}

}  // namespace support
