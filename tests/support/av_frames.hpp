// What the tests' movie writers share: a quiet libav log while they encode,
// a colour's limited-range BT.601 levels, fresh picture and sound frames,
// the pictures and tones they fill, the picture encoder's settings, the
// encode-and-drain of a frame into a packet sink, and the muxer's end.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace support {

// No encoder statistics in the output while it lives; the level as it was
// afterwards.
struct quiet_av_log {
    int saved = av_log_get_level();
    quiet_av_log() { av_log_set_level(std::min(saved, AV_LOG_ERROR)); }
    ~quiet_av_log() { av_log_set_level(saved); }
    quiet_av_log(const quiet_av_log&) = delete;
    quiet_av_log& operator=(const quiet_av_log&) = delete;
};

struct yuv_levels {
    std::uint8_t y, u, v;
};

// The 0xRRGGBB colour in limited-range BT.601.
inline yuv_levels bt601_levels(std::uint32_t colour)
{
    const auto level = [](double v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    const double r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    return {level(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            level(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            level(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

// The frame emptied and given a YUV 4:2:0 picture's buffers; false when they
// cannot be had.
inline bool new_picture_frame(AVFrame* frame, int width, int height)
{
    av_frame_unref(frame);
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    return av_frame_get_buffer(frame, 0) >= 0;
}

// What a writer's pictures show: the colour, with a brightness pattern over
// the columns left of pattern_columns (diagonal bands that move each
// picture) and, with chroma_pattern, a moving pattern in the colour planes.
struct picture_look {
    std::uint32_t colour = 0;
    int pattern_columns = 0;
    bool chroma_pattern = false;
};

// The frame emptied and given picture number `number` of that look; false
// when its buffers cannot be had.
inline bool new_filled_picture(AVFrame* frame, int width, int height, const picture_look& look, int number)
{
    if (!new_picture_frame(frame, width, height))
        return false;
    const auto [y, u, v] = bt601_levels(look.colour);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            frame->data[0][row * frame->linesize[0] + col] =
                col < look.pattern_columns ? std::uint8_t(16 + (row + col * 2 + number * 5) % 220) : y;
    for (int row = 0; row < (height + 1) / 2; ++row)
        for (int col = 0; col < (width + 1) / 2; ++col) {
            frame->data[1][row * frame->linesize[1] + col] =
                look.chroma_pattern ? std::uint8_t(64 + (col + number) % 128) : u;
            frame->data[2][row * frame->linesize[2] + col] =
                look.chroma_pattern ? std::uint8_t(64 + (row * 3) % 128) : v;
        }
    frame->pts = number;
    return true;
}

// The frame emptied and given the buffers of that many mono samples.
inline bool new_mono_sound_frame(AVFrame* frame, int samples, int format, int rate)
{
    av_frame_unref(frame);
    frame->nb_samples = samples;
    frame->format = format;
    frame->sample_rate = rate;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    return av_channel_layout_copy(&frame->ch_layout, &mono) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
}

// The frame emptied and given one frame of the encoder's size of a 440 Hz
// tone in its layout, as interleaved 16-bit samples from sample `at` on
// (pts `at`); false when its buffers cannot be had.
inline bool new_tone_frame(AVFrame* frame, const AVCodecContext* encoder, std::int64_t at)
{
    av_frame_unref(frame);
    frame->nb_samples = encoder->frame_size;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = encoder->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
        return false;
    const int channels = encoder->ch_layout.nb_channels;
    auto* samples = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int k = 0; k < encoder->frame_size; ++k)
        for (int c = 0; c < channels; ++c)
            samples[k * channels + c] =
                std::int16_t(16000 * std::sin(2 * 3.14159265358979 * 440 * double(at + k) / encoder->sample_rate));
    frame->pts = at;
    return true;
}

// How a writer's picture encoder is set before it opens.
struct picture_encoding {
    int width = 0, height = 0;
    int rate = 25;               // pictures a second, the encoder's time base
    int key_every = 0;           // a key picture every so many; 0: the encoder's default
    bool global_header = false;  // the muxer wants the codec's headers apart (AVFMT_GLOBALHEADER)
};

// The encoder set for YUV 4:2:0 pictures as `how` says, without B pictures,
// at 800 kbit/s.
inline void set_picture_encoding(AVCodecContext* encoder, const picture_encoding& how)
{
    encoder->width = how.width;
    encoder->height = how.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, how.rate};
    encoder->framerate = AVRational{how.rate, 1};
    if (how.key_every > 0)
        encoder->gop_size = how.key_every;
    encoder->max_b_frames = 0;
    encoder->bit_rate = 800000;
    if (how.global_header)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

// Where encode_frame puts an encoder's packets. With a muxer, each is
// written into `stream`, its times moved from the encoder's time base to the
// stream's; else each is kept in `kept` in the encoder's time base (marked
// for `stream` when one is named), for the caller to write and free.
struct packet_sink {
    AVFormatContext* muxer = nullptr;
    const AVStream* stream = nullptr;
    std::vector<AVPacket*>* kept = nullptr;
};

inline packet_sink write_packets(AVFormatContext* muxer, const AVStream* stream) { return {muxer, stream, nullptr}; }

inline packet_sink keep_packets(std::vector<AVPacket*>& kept, const AVStream* stream = nullptr)
{
    return {nullptr, stream, &kept};
}

// Sends the frame to the encoder (null: the encoder's drain) and puts every
// packet it then gives into the sink; false when the encoder refuses the
// frame or fails, or a packet cannot be had or written.
inline bool encode_frame(AVCodecContext* encoder, const AVFrame* frame, const packet_sink& sink)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return false;
        const int got = avcodec_receive_packet(encoder, packet);
        if (got < 0) {
            av_packet_free(&packet);
            return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
        }
        if (sink.stream)
            packet->stream_index = sink.stream->index;
        if (sink.kept) {
            sink.kept->push_back(packet);
            continue;
        }
        av_packet_rescale_ts(packet, encoder->time_base, sink.stream->time_base);
        const bool written = av_interleaved_write_frame(sink.muxer, packet) >= 0;
        av_packet_free(&packet);
        if (!written)
            return false;
    }
}

// The muxer's end: its trailer written when `ok` (every step before went
// well), its file closed and the muxer freed; whether all of it went well.
inline bool finish_movie(AVFormatContext* muxer, bool ok)
{
    if (!muxer)
        return false;
    ok = ok && av_write_trailer(muxer) >= 0;
    if (muxer->pb)
        avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    return ok;
}

}  // namespace support
