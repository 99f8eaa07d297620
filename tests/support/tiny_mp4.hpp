// A tiny MP4 written by the codec libraries' encoders: H.264 pictures
// (MPEG-4 part 2 where no H.264 encoder is built in) of one solid colour,
// or of a moving pattern, and optionally an AAC sine tone of 440 Hz at
// 44100 Hz, mono; and the same with its header declaring another size, or
// with its sync samples moved past its last sample.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "support/av_frames.hpp"

namespace support {

struct tiny_mp4_options {
    int width = 32, height = 24;
    int pictures = 10;                // at 25 a second
    std::uint32_t colour = 0x10E010;  // 0xRRGGBB
    bool pattern = false;             // diagonal bands moving each picture, in place of the colour
    bool sound = true;
};

// Writes the movie; false when a step fails.
inline bool make_tiny_mp4(const std::string& path, const tiny_mp4_options& o = {})
{
    quiet_av_log quiet_log;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()) < 0)
        return false;
    const AVCodec* video_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!video_codec)
        video_codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* video = video_codec ? avcodec_alloc_context3(video_codec) : nullptr;
    const AVCodec* sound_codec = o.sound ? avcodec_find_encoder(AV_CODEC_ID_AAC) : nullptr;
    AVCodecContext* sound = sound_codec ? avcodec_alloc_context3(sound_codec) : nullptr;
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    AVStream* as = o.sound ? avformat_new_stream(fmt, nullptr) : nullptr;
    AVFrame* frame = av_frame_alloc();
    bool ok = video && vs && frame && (!o.sound || (sound && as));
    if (ok) {
        set_picture_encoding(video, {o.width, o.height, 25, 5, (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0});
        av_opt_set(video->priv_data, "preset", "ultrafast", 0);
        av_opt_set(video->priv_data, "tune", "zerolatency", 0);
        ok = avcodec_open2(video, video_codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(vs->codecpar, video) >= 0;
        vs->time_base = video->time_base;
    }
    if (ok && o.sound) {
        sound->sample_rate = 44100;
        sound->sample_fmt = AV_SAMPLE_FMT_FLTP;
        sound->bit_rate = 64000;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&sound->ch_layout, &mono);
        sound->time_base = AVRational{1, 44100};
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(sound, sound_codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(as->codecpar, sound) >= 0;
        as->time_base = sound->time_base;
    }
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;
    const picture_look look{o.colour, o.pattern ? o.width : 0, o.pattern};
    for (int i = 0; ok && i < o.pictures; ++i)
        ok =
            new_filled_picture(frame, o.width, o.height, look, i) && encode_frame(video, frame, write_packets(fmt, vs));
    // the tone, as long as the pictures
    const int samples = o.pictures * 44100 / 25;
    for (int at = 0; ok && o.sound && at < samples; at += sound->frame_size) {
        ok = new_mono_sound_frame(frame, sound->frame_size, AV_SAMPLE_FMT_FLTP, 44100);
        if (!ok)
            break;
        auto* out = reinterpret_cast<float*>(frame->data[0]);
        for (int n = 0; n < sound->frame_size; ++n)
            out[n] = 0.5f * float(std::sin(2 * 3.14159265358979 * 440 * (at + n) / 44100.0));
        frame->pts = at;
        ok = encode_frame(sound, frame, write_packets(fmt, as));
    }
    ok = ok && encode_frame(video, nullptr, write_packets(fmt, vs)) &&
         (!o.sound || encode_frame(sound, nullptr, write_packets(fmt, as)));
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    return finish_movie(fmt, ok);
}

// Rewrites the movie's picture sample entry to declare width x height (at
// most 65,535 a side), its pictures left as they were made: a header larger
// than what the file holds. False when the file has no such entry.
inline bool declare_mp4_size(const std::string& path, int width, int height)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // the sample descriptions: version and flags, the count, then the first
    // entry's size and type (the track of pictures is the movie's first)
    const std::size_t descriptions = bytes.find("stsd");
    const std::size_t entry = descriptions == std::string::npos ? descriptions : descriptions + 16;
    // after the entry's type, 6 reserved bytes, the reference index and 16
    // bytes of pre-defined and reserved fields: the 16-bit width and height
    const std::size_t at = entry + 4 + 24;
    if (entry == std::string::npos || at + 4 > bytes.size() ||
        (bytes.compare(entry, 4, "avc1") != 0 && bytes.compare(entry, 4, "mp4v") != 0))
        return false;
    bytes[at] = char(width >> 8);
    bytes[at + 1] = char(width);
    bytes[at + 2] = char(height >> 8);
    bytes[at + 3] = char(height);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out.write(bytes.data(), std::streamsize(bytes.size())));
}

// Rewrites the movie's sync-sample table (that of its only track with one)
// so that each entry names the sample after the track's last: a reader then
// finds no key picture in the track, as in files whose table was written
// wrong. False when the file has no such table.
inline bool move_mp4_sync_samples_past_end(const std::string& path)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto word = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    // each box's type after its size, then version and flags; the sample
    // sizes' table (after the sync samples' in the track's sample table)
    // has the default size, then the count. The header is written after
    // the pictures' data.
    const std::size_t header = bytes.rfind("moov");
    const std::size_t sync = header == std::string::npos ? header : bytes.find("stss", header);
    const std::size_t sizes = sync == std::string::npos ? sync : bytes.find("stsz", sync);
    if (sizes == std::string::npos || sizes + 16 > bytes.size())
        return false;
    const std::uint32_t past = word(sizes + 12) + 1, entries = word(sync + 8);
    if (sync + 12 + std::size_t{entries} * 4 > sizes)
        return false;
    for (std::uint32_t k = 0; k < entries; ++k)
        for (int b = 0; b < 4; ++b)
            bytes[sync + 12 + k * 4 + std::size_t(b)] = char(past >> (24 - 8 * b));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out.write(bytes.data(), std::streamsize(bytes.size())));
}

}  // namespace support
