// A movie copied packet by packet into another container by the codec
// libraries, as a recording tool or a cutter would write it: the muxer's own
// defaults (MPEG-PS in packs of 2,048 bytes, DVD form for "vob"), the
// packets of a stream left out where the caller says so, and a cut that
// keeps what follows a time, key pictures or not.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "support/av_frames.hpp"

namespace support {

// Whether a packet of the stream (its index in the source) is copied.
using packet_filter = std::function<bool(int stream)>;

// Writes `to` in the container the muxer names, with every stream of `from`
// and those of its packets `keep` takes (all when empty) that show at
// `cut` seconds or later, their times moved back by it; false when a step
// fails.
inline bool remux_movie(const std::string& from, const std::string& to, const std::string& muxer,
                        const packet_filter& keep = {}, double cut = 0)
{
    quiet_av_log quiet_log;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext* out = nullptr;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, muxer.c_str(), to.c_str()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(out, nullptr);
        ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) {
            st->codecpar->codec_tag = 0;
            st->time_base = in->streams[i]->time_base;
        }
    }
    ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    ok = ok && packet;
    while (ok && av_read_frame(in, packet) >= 0) {
        const int stream = packet->stream_index;
        const AVRational base = in->streams[stream]->time_base;
        const std::int64_t back = std::llround(cut * base.den / base.num);
        if ((!keep || keep(stream)) && (packet->pts == AV_NOPTS_VALUE || packet->pts >= back)) {
            packet->pts = packet->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet->pts - back;
            packet->dts = packet->dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : packet->dts - back;
            av_packet_rescale_ts(packet, base, out->streams[stream]->time_base);
            ok = av_interleaved_write_frame(out, packet) >= 0;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&in);
    return finish_movie(out, ok);
}

}  // namespace support
