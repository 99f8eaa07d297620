// The movie file source over libavformat and libavcodec: a video pin of
// bottom-up 24-bit RGB frames and, when the file has sound, an audio pin of
// 16-bit PCM. Each pin reads the file through its own demuxer, so that the
// two streaming threads share nothing. Damaged data is skipped: a pin shows
// what decodes and ends its stream where reading stops.
#include "platform/filter/formats.hpp"
#include "platform/filter/source.hpp"
#include "platform/filter/stock.hpp"

#include "platform/filter/av_library.hpp"
#include "platform/filter/frame_budget.hpp"
#include "platform/filter/picture_colour.hpp"
#include "platform/filter/picture_turn.hpp"
#include "platform/memory/start_heap.hpp"
#include "platform/text/codepage.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace platform::filter {

namespace {

constexpr REFERENCE_TIME units_per_second = 10'000'000;
// What the stream probe reads at most, in bytes and in stream time
// (AV_TIME_BASE units): enough for the first pictures of a real movie, less
// than the libraries' defaults (5,000,000 bytes, 5 s), for which a damaged
// stream can keep the probe's decoders at work.
constexpr std::int64_t probe_bytes = std::int64_t{2} << 20;
constexpr std::int64_t probe_duration = 2 * AV_TIME_BASE;
// How many of a picture stream's first packets the size scan parses, and how
// many packets of the file it reads at most: the headers that size a
// stream's pictures come with its first packets.
constexpr int scan_packets = 8;
constexpr int scan_reads = 256;
// How many packets of the file a picture stream is read ahead for its first
// key picture (and, when its probe found no size, for its first picture):
// past the next key picture of a recording that began between two, 10 s
// apart as encoders place them.
constexpr int ahead_reads = 4096;
// The most streams a file may list: a movie with a picture, sound tracks in
// several languages and their subtitles has fewer. The libraries set up
// tables, a parser and a decoder for each stream they probe, so a file
// listing hundreds costs its reader hundreds of decoders; one listing more
// is refused as an unreadable movie is.
constexpr unsigned stream_budget = 32;
// A picture is converted a strip of rows at a time into a buffer the strip's
// size, then placed (turned as its header asks, bottom-up) into its sample.
// The scaler may give out a strip's rows a few rows late (its filters read
// ahead of a row), never more rows than it was given: the buffer holds a
// strip and as many rows again. A multiple of every format's chroma rows (at
// most 4 rows to one).
constexpr int strip_rows = 32;
constexpr int strip_buffer_rows = 2 * strip_rows;

// The bytes from one converted row to the next in a strip: the width
// rounded up to 16 pixels, 64-byte aligned. The scaler's vector loops for
// 4:2:0 and 4:2:2 to 24-bit RGB convert a row's width rounded up to 8 pixels,
// 8 fewer when that would pass the next row (the row's last columns then
// never written), and store 16 pixels at a time (past the row's end, up to
// 45 bytes for a 1-pixel row). With this much room every column is
// converted and every store stays within its row, for any width.
std::size_t converted_stride(int width)
{
    const std::size_t padded = (std::size_t(width) + 15) & ~std::size_t{15};
    return (padded * 3 + 63) & ~std::size_t{63};
}

// The codec libraries' table; reached only once codec_library() has given
// one (a source is made and a file recognised only then).
const av_library& av() { return *codec_library(); }

void quiet_library()
{
    static std::once_flag once;
    std::call_once(once, [] { av().av_log_set_level(AV_LOG_QUIET); });
}

// The file's demuxer, its header read, with the probe's limits set; null
// when the libraries cannot read it.
AVFormatContext* open_demuxer(const std::string& path)
{
    AVFormatContext* format = av().avformat_alloc_context();
    if (!format)
        return nullptr;
    format->probesize = probe_bytes;
    format->max_analyze_duration = probe_duration;
    if (av().avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;  // the context is freed on failure
    return format;
}

// False when the file lists more streams than the stream budget, or when a
// picture stream of it is above the frame budget, as the file's header
// declares it or as the headers inside the stream's first packets give it.
// Those are read by the codec library's parsers, which keep no pictures: a
// decoder may size its tables from them before it checks any limit. A cover
// picture is left to the probe's own limit.
bool within_budget(const std::string& path)
{
    AVFormatContext* format = open_demuxer(path);
    if (!format)
        return true;  // the pins find it unreadable themselves
    if (format->nb_streams > stream_budget) {
        av().avformat_close_input(&format);
        return false;
    }
    struct scan {
        AVCodecParserContext* parser = nullptr;
        AVCodecContext* codec = nullptr;
        int left = 0;  // packets still to parse
    };
    std::vector<scan> streams(format->nb_streams);
    const auto fits = [](const scan& s) {
        return frame_within_budget(s.codec->width, s.codec->height) &&
               frame_within_budget(s.parser->width, s.parser->height) &&
               frame_within_budget(s.parser->coded_width, s.parser->coded_height);
    };
    bool within = true;
    int scanning = 0;
    // a picture stream's declared size, and its parser when it has one;
    // streams a file lists only as their packets come are set up then
    const auto start = [&](unsigned i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return;
        within = within && frame_within_budget(st->codecpar->width, st->codecpar->height);
        scan& s = streams[i];
        s.parser = av().av_parser_init(st->codecpar->codec_id);
        s.codec = s.parser ? av().avcodec_alloc_context3(nullptr) : nullptr;
        if (s.codec && av().avcodec_parameters_to_context(s.codec, st->codecpar) >= 0) {
            // the size is the packets' alone
            s.codec->width = s.codec->height = s.codec->coded_width = s.codec->coded_height = 0;
            s.left = scan_packets;
            ++scanning;
        }
    };
    for (unsigned i = 0; i < format->nb_streams && within; ++i)
        start(i);
    const bool listed = (format->ctx_flags & AVFMTCTX_NOHEADER) == 0;
    AVPacket* packet = (scanning > 0 || !listed) ? av().av_packet_alloc() : nullptr;
    std::uint8_t* out = nullptr;
    int out_size = 0;
    for (int read = 0; within && (scanning > 0 || !listed) && packet && read < scan_reads; ++read) {
        if (av().av_read_frame(format, packet) < 0)
            break;
        within = format->nb_streams <= stream_budget;
        while (streams.size() < format->nb_streams && within) {
            streams.emplace_back();
            start(unsigned(streams.size() - 1));
        }
        const int index = packet->stream_index;
        if (index >= 0 && unsigned(index) < streams.size() && streams[index].left > 0) {
            scan& s = streams[index];
            // a parser may stop at a picture's boundary: the rest of the
            // packet is given to it again
            const std::uint8_t* data = packet->data;
            int size = packet->size;
            while (within && size > 0) {
                const int used = av().av_parser_parse2(s.parser, s.codec, &out, &out_size, data, size, packet->pts,
                                                       packet->dts, packet->pos);
                if (used <= 0)
                    break;
                data += used;
                size -= used;
                within = fits(s);
            }
            if (--s.left == 0)
                --scanning;
        }
        av().av_packet_unref(packet);
    }
    av().av_packet_free(&packet);
    for (scan& s : streams) {
        // what a parser still holds
        if (within && s.left > 0 && s.left < scan_packets) {
            av().av_parser_parse2(s.parser, s.codec, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            within = fits(s);
        }
        if (s.parser)
            av().av_parser_close(s.parser);
        av().avcodec_free_context(&s.codec);
    }
    av().avformat_close_input(&format);
    return within;
}


// One demuxer and one decoder for one stream of the file.
struct stream_reader {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
    bool drained = false;  // the decoder was told the input ended
    // The stream's first packet to decode, read at the open: the demuxer
    // stands just after it, so the first play from the start needs no seek.
    AVPacket* held = nullptr;
    bool between_keys = false;  // the stream begins with packets before its first key packet
    bool to_key = false;        // the stream's packets before its next key packet are passed over
    // No key packet came within the read ahead, nor does the demuxer's index
    // list one (packets that carry no key flag, or a file whose table of
    // them is wrong): the stream plays from its first packet, and a seek
    // takes the packet at or before its target, whatever it is.
    bool keyless = false;

    ~stream_reader() { close(); }

    void close()
    {
        av().av_frame_free(&frame);
        av().av_packet_free(&held);
        av().av_packet_free(&packet);
        av().avcodec_free_context(&codec);
        av().avformat_close_input(&format);
        index = -1;
    }

    // Opens a stream of the type that decodes: the one the header ranks
    // best first, then the file's others of the type in their order, each
    // probed and read alone on a demuxer of its own (a stream listed with
    // nothing in it, or of a codec nobody decodes, gives way to the next);
    // false when none does.
    bool open(const std::string& path, AVMediaType type)
    {
        close();
        format = open_demuxer(path);
        if (!format || format->nb_streams > stream_budget)
            return false;
        std::vector<int> order;
        const int best = av().av_find_best_stream(format, type, -1, -1, nullptr, 0);
        if (best >= 0)
            order.push_back(best);
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* par = format->streams[i]->codecpar;
            // one of a codec the header names and nobody decodes is passed
            // over; one of a codec it does not name may be found by the probe
            const bool decodable = par->codec_id == AV_CODEC_ID_NONE || av().avcodec_find_decoder(par->codec_id);
            if (par->codec_type == type && int(i) != best && decodable)
                order.push_back(int(i));
        }
        // a file whose header lists its streams and none of the type has
        // nothing for this pin; one that lists them as their packets come
        // may show one during the probe
        if (order.empty())
            return (format->ctx_flags & AVFMTCTX_NOHEADER) != 0 && open_stream(-1, type);
        for (std::size_t n = 0; n < order.size(); ++n) {
            if (n > 0) {
                close();
                format = open_demuxer(path);
                if (!format)
                    return false;
            }
            if (open_stream(order[n], type))
                return true;
        }
        return false;
    }

    // Probes the stream `wanted` (every stream of the type when negative)
    // and opens its decoder; false when it has no decoder, or its probe ends
    // without the parameters a pin needs and no picture decodes ahead.
    bool open_stream(int wanted, AVMediaType type)
    {
        index = wanted;
        // The probe's decoders refuse larger pictures than the budget, for
        // streams whose header gave no size. The probe opens a decoder for
        // every stream whose parameters are incomplete and reads on until
        // each is complete (or its limits): a stream this pin does not read
        // is shown to it as a data stream of no codec, for which it opens
        // none. Such a stream is not discarded yet: the MPEG-TS demuxer then
        // gives the probe none of a sound stream's packets.
        std::vector<AVDictionary*> options(format->nb_streams, nullptr);
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVCodecParameters* par = format->streams[i]->codecpar;
            if (index >= 0 ? int(i) == index : par->codec_type == type) {
                av().av_dict_set(&options[i], "max_pixels", std::to_string(frame_budget_pixels).c_str(), 0);
            } else {
                par->codec_type = AVMEDIA_TYPE_DATA;
                par->codec_id = AV_CODEC_ID_NONE;
            }
        }
        const int probed = av().avformat_find_stream_info(format, options.data());
        for (AVDictionary*& o : options)
            av().av_dict_free(&o);
        if (probed < 0 || format->nb_streams > stream_budget)
            return false;
        const AVCodec* decoder = nullptr;
        index = av().av_find_best_stream(format, type, index, -1, &decoder, 0);
        if (index < 0 || !decoder)
            return false;
        codec = av().avcodec_alloc_context3(decoder);
        packet = av().av_packet_alloc();
        frame = av().av_frame_alloc();
        if (!codec || !packet || !frame)
            return false;
        if (av().avcodec_parameters_to_context(codec, format->streams[index]->codecpar) < 0)
            return false;
        codec->thread_count = 1;
        codec->max_pixels = frame_budget_pixels;
        if (av().avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        drained = false;
        // the read ahead counts every stream's packets: with the others
        // discarded, the demuxer would pass over them unseen, to the file's
        // end where this stream has none
        const bool usable =
            type == AVMEDIA_TYPE_VIDEO ? picture_ahead() : codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        return usable;
    }

    // A picture stream's first key packet held, and its size: true when the
    // probe found the size, or a picture decodes ahead (from that key packet,
    // or from the start when none comes within reach).
    bool picture_ahead()
    {
        const bool key = hold_first_key();
        if (codec->width > 0)
            return true;
        if (!key)
            seek(0);
        return decodes_ahead();
    }

    // Reads on to the stream's first key packet (at most ahead_reads packets
    // of the file) and holds it as the first to decode; false when none comes
    // within reach, or at once when the stream's index lists packets and none
    // of them key. A recording that begins between key pictures then shows
    // from its first key picture at once: the pictures before it decode to
    // nothing, or, where the file's header carries the parameter sets (MP4,
    // Matroska), to damaged pictures the decoder drops, one by one.
    bool hold_first_key()
    {
        if (index_entries() > 0 && !index_lists_key()) {
            keyless = true;
            return false;
        }
        bool before_key = false;
        for (int read = 0; read < ahead_reads; ++read) {
            if (av().av_read_frame(format, packet) < 0)
                break;
            if (packet->stream_index == index && (packet->flags & AV_PKT_FLAG_KEY)) {
                AVPacket* next = av().av_packet_alloc();
                if (!next)
                    break;
                held = packet;
                packet = next;
                between_keys = before_key;
                return true;
            }
            before_key = before_key || packet->stream_index == index;
            av().av_packet_unref(packet);
        }
        av().av_packet_unref(packet);
        // where the demuxer indexes the key packets it passes (MPEG-TS) or
        // lists them all at the open (MP4, Matroska's cues), one comes
        // further on only when the index lists it
        keyless = !index_lists_key();
        return false;
    }

    // The packets the demuxer's index of the stream lists, and whether one
    // of them is a key packet. An MP4's index lists every packet at the open:
    // one whose sync-sample table names only samples past its last lists no
    // key packet, and the read ahead for one would pass over the whole file.
    int index_entries() const { return av().avformat_index_get_entries_count(format->streams[index]); }
    bool index_lists_key() const
    {
        AVStream* st = format->streams[index];
        const int entries = av().avformat_index_get_entries_count(st);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = av().avformat_index_get_entry(st, i);
            if (entry && (entry->flags & AVINDEX_KEYFRAME))
                return true;
        }
        return false;
    }

    // A picture stream whose probe ended before its first parameter sets
    // (a recording started between key pictures, whose sets come with the
    // next): true when a picture decodes within the next stretch of the
    // file, which then gives the decoder its size. The caller seeks back.
    bool decodes_ahead()
    {
        if (held) {
            av().avcodec_send_packet(codec, held);
            av().av_packet_free(&held);
        }
        for (int read = 0; read < ahead_reads;) {
            if (av().avcodec_receive_frame(codec, frame) == 0) {
                av().av_frame_unref(frame);
                return codec->width > 0 && codec->height > 0;
            }
            if (drained)
                return false;
            if (av().av_read_frame(format, packet) < 0) {
                av().avcodec_send_packet(codec, nullptr);  // what the decoder holds
                drained = true;
                continue;
            }
            ++read;
            if (packet->stream_index == index)
                av().avcodec_send_packet(codec, packet);
            av().av_packet_unref(packet);
        }
        return false;
    }

    AVRational time_base() const { return format->streams[index]->time_base; }

    // The next decoded frame in `frame`; false at the end of what decodes.
    bool next()
    {
        for (;;) {
            int got = av().avcodec_receive_frame(codec, frame);
            if (got == 0)
                return true;
            if (got == AVERROR_EOF || (got != AVERROR(EAGAIN) && drained))
                return false;
            if (drained)
                return false;
            if (held) {
                av().avcodec_send_packet(codec, held);
                av().av_packet_free(&held);
                continue;
            }
            int read = av().av_read_frame(format, packet);
            if (read < 0) {
                av().avcodec_send_packet(codec, nullptr);  // flush what the decoder holds
                drained = true;
                continue;
            }
            if (packet->stream_index == index && passes_to_key(*packet))
                av().avcodec_send_packet(codec, packet);  // a damaged packet is skipped
            av().av_packet_unref(packet);
        }
    }

    // False for a packet of the stream passed over on the way to its next
    // key packet.
    bool passes_to_key(const AVPacket& p)
    {
        if (to_key && !(p.flags & AV_PKT_FLAG_KEY))
            return false;
        to_key = false;
        return true;
    }

    // Moves to `position` (100-ns units from the file's start).
    void seek(REFERENCE_TIME position)
    {
        // at the start still, with the first packet to decode held
        if (position <= 0 && held)
            return;
        av().av_packet_free(&held);
        // a stream that begins between key pictures shows from a key picture
        // on, wherever the demuxer lands
        to_key = between_keys;
        const AVInputFormat* kind = format->iformat;
        if (position <= 0 && !kind->read_seek && !kind->read_seek2 && !(kind->flags & AVFMT_NO_BYTE_SEEK)) {
            // The start, in a file without an index of its own (MPEG-TS,
            // MPEG-PS): a timestamp seek there compares the target with the
            // packets' decode times, and where pictures are decoded ahead of
            // their showing, the stream's start (its first showing time) is
            // the decode time of a later packet: the seek would land past
            // the first key picture, a short movie's only one. The start of
            // the data is the first packet.
            av().av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
        } else {
            std::int64_t target = av().av_rescale_q(position, AVRational{1, int(units_per_second)}, time_base());
            if (format->streams[index]->start_time != AV_NOPTS_VALUE)
                target += format->streams[index]->start_time;
            // no key picture at or before it (a position before the first key
            // picture of a recording that begins between two): the first
            // after it. A stream without key packets takes the packet at or
            // before it at once: a seek for a key packet fails only after the
            // libraries' own search has read a thousand packets on.
            const int any = keyless ? AVSEEK_FLAG_ANY : 0;
            if (av().av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD | any) < 0 &&
                (keyless || av().av_seek_frame(format, index, target, 0) < 0))
                av().av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        av().avcodec_flush_buffers(codec);
        drained = false;
    }

    // A frame's time in 100-ns units from the stream's start.
    REFERENCE_TIME time_of(std::int64_t pts) const
    {
        if (pts == AV_NOPTS_VALUE)
            return -1;
        std::int64_t start = format->streams[index]->start_time;
        if (start != AV_NOPTS_VALUE)
            pts -= start;
        return av().av_rescale_q(pts, time_base(), AVRational{1, int(units_per_second)});
    }
};

class CAvSource;

class CAvStream : public CSourceStream {
public:
    CAvStream(CSource* filter, CAvSource* source, HRESULT* hr, const wchar_t* name)
        : CSourceStream("movie stream", hr, filter, name), owner_(source)
    {
    }

    HRESULT CheckMediaType(const CMediaType* type) override { return *type == type_ ? S_OK : S_FALSE; }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        return type->Set(type_);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        const LONG bytes = LONG(sample_bytes_);
        ALLOCATOR_PROPERTIES wanted{2, bytes, request->cbAlign > 0 ? request->cbAlign : 1, 0};
        ALLOCATOR_PROPERTIES granted{};
        HRESULT hr = allocator->SetProperties(&wanted, &granted);
        if (FAILED(hr))
            return hr;
        return granted.cbBuffer < bytes ? E_FAIL : S_OK;
    }
    HRESULT OnThreadStartPlay() override;

    CMediaType type_;
    std::uint32_t sample_bytes_ = 0;
    stream_reader reader_;

protected:
    CAvSource* owner_;
};

class CAvVideo : public CAvStream {
public:
    using CAvStream::CAvStream;
    ~CAvVideo() override { av().sws_freeContext(scaler_); }

    std::int64_t pixels() const { return std::int64_t{width_} * height_; }

    bool open(const std::string& path)
    {
        if (!reader_.open(path, AVMEDIA_TYPE_VIDEO))
            return false;
        frame_width_ = reader_.codec->width;
        frame_height_ = reader_.codec->height;
        if (frame_width_ <= 0 || frame_height_ <= 0 || !frame_within_budget(frame_width_, frame_height_))
            return false;
        // the size shown: turned as the header asks
        std::size_t matrix_bytes = 0;
        const std::uint8_t* matrix = av().av_stream_get_side_data(reader_.format->streams[reader_.index],
                                                                  AV_PKT_DATA_DISPLAYMATRIX, &matrix_bytes);
        if (matrix && matrix_bytes >= 9 * sizeof(std::int32_t)) {
            std::int32_t words[9];
            std::memcpy(words, matrix, sizeof words);
            turn_ = turn_of_matrix(words);
        }
        width_ = turn_.transpose ? frame_height_ : frame_width_;
        height_ = turn_.transpose ? frame_width_ : frame_height_;
        stride_ = (std::uint32_t(width_) * 3 + 3) & ~3u;
        sample_bytes_ = stride_ * std::uint32_t(height_);
        AVRational rate = av().av_guess_frame_rate(reader_.format, reader_.format->streams[reader_.index], nullptr);
        frame_time_ = rate.num > 0 && rate.den > 0 ? av().av_rescale(units_per_second, rate.den, rate.num) : 400000;
        VIDEOINFOHEADER info{};
        info.rcSource = {0, 0, width_, height_};
        info.rcTarget = info.rcSource;
        info.AvgTimePerFrame = frame_time_;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = height_;  // positive: bottom-up rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biSizeImage = sample_bytes_;
        type_.SetType(&MEDIATYPE_Video);
        type_.SetSubtype(&MEDIASUBTYPE_RGB24);
        type_.SetFormatType(&FORMAT_VideoInfo);
        type_.SetSampleSize(sample_bytes_);
        return type_.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    }

    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    bool convert(const AVFrame* f, std::uint8_t* sample);

    SwsContext* scaler_ = nullptr;
    int frame_width_ = 0, frame_height_ = 0;  // the decoder's pictures
    int width_ = 0, height_ = 0;              // the shown ones
    picture_turn turn_;
    std::vector<std::uint8_t> strip_;  // a picture's rows before their placing
    std::uint32_t stride_ = 0;
    REFERENCE_TIME frame_time_ = 0;
};

class CAvAudio : public CAvStream {
public:
    using CAvStream::CAvStream;
    ~CAvAudio() override { av().swr_free(&resampler_); }

    bool open(const std::string& path)
    {
        if (!reader_.open(path, AVMEDIA_TYPE_AUDIO))
            return false;
        AVCodecContext* c = reader_.codec;
        if (c->sample_rate < 1000 || c->sample_rate > 192000 || c->ch_layout.nb_channels < 1)
            return false;
        rate_ = c->sample_rate;
        in_channels_ = c->ch_layout.nb_channels;
        in_format_ = c->sample_fmt;
        channels_ = std::min(in_channels_, 2);
        AVChannelLayout out_layout{};
        av().av_channel_layout_default(&out_layout, channels_);
        int made = av().swr_alloc_set_opts2(&resampler_, &out_layout, AV_SAMPLE_FMT_S16, rate_, &c->ch_layout,
                                            c->sample_fmt, rate_, 0, nullptr);
        av().av_channel_layout_uninit(&out_layout);
        if (made < 0 || av().swr_init(resampler_) < 0)
            return false;
        frames_per_sample_ = std::uint32_t(rate_ / 10);  // 100 ms a sample
        sample_bytes_ = frames_per_sample_ * std::uint32_t(channels_) * 2;
        WAVEFORMATEX wave{format_tag_pcm,
                          std::uint16_t(channels_),
                          std::uint32_t(rate_),
                          std::uint32_t(rate_ * channels_ * 2),
                          std::uint16_t(channels_ * 2),
                          16,
                          0};
        type_.SetType(&MEDIATYPE_Audio);
        type_.SetSubtype(&MEDIASUBTYPE_PCM);
        type_.SetFormatType(&FORMAT_WaveFormatEx);
        type_.SetSampleSize(std::uint32_t(channels_ * 2));
        return type_.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
    }

    HRESULT FillBuffer(IMediaSample* sample) override;

    void restart(REFERENCE_TIME position)
    {
        av().swr_close(resampler_);
        av().swr_init(resampler_);
        next_time_ = -1;
        skip_until_ = position;
        av().av_frame_unref(reader_.frame);
        held_ = skipped_ = false;
    }

private:
    SwrContext* resampler_ = nullptr;
    // what the resampler takes: the decoder's sound as it opened
    int in_channels_ = 0;
    AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
    int rate_ = 0, channels_ = 0;
    std::uint32_t frames_per_sample_ = 0;
    REFERENCE_TIME next_time_ = -1;  // the time of the next output frame
    REFERENCE_TIME skip_until_ = 0;
    bool skipped_ = false;  // frames were skipped since the last one played
    bool held_ = false;     // the reader's frame is the next to play
};

class CAvSource : public CSource, public IFileSourceFilter, public IMediaSeeking {
public:
    CAvSource() : CSource("movie source", nullptr, GUID_NULL) {}

    ZENTIL_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), out);
        if (iid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CSource::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT Load(const wchar_t* file, const AM_MEDIA_TYPE*) override
    {
        if (!file)
            return E_POINTER;
        std::lock_guard<std::recursive_mutex> hold(m_cStateLock);
        if (!m_paStreams.empty())
            return E_UNEXPECTED;  // loaded once
        quiet_library();
        std::string path = "file:" + text::to_utf8(file);  // never read as another protocol
        // refused before either pin's probe sets up a stream's decoder
        if (!within_budget(path))
            return VFW_E_UNKNOWN_FILE_TYPE;
        HRESULT hr = S_OK;
        auto* video = new (std::nothrow) CAvVideo(this, this, &hr, L"Video");
        if (video && !video->open(path)) {
            m_paStreams.pop_back();
            delete video;
            video = nullptr;
        }
        auto* audio = new (std::nothrow) CAvAudio(this, this, &hr, L"Audio");
        if (audio && !audio->open(path)) {
            m_paStreams.pop_back();
            delete audio;
        }
        // The pins' probes have freed what they decoded (the picture probe's
        // pictures alone 40 to 75 MB at 4,096 x 4,096), but the program's
        // heap keeps what it frees (platform/memory/start_heap.cpp) and the
        // picture pin decodes on its streaming thread, from a heap of its
        // own: for large pictures those pages go back to the system rather
        // than stay beside its decoder's. Smaller ones are left to the heap.
        if (video && video->pixels() > frame_budget_pixels / 4)
            platform::release_freed_heap();
        if (m_paStreams.empty())
            return VFW_E_UNKNOWN_FILE_TYPE;
        // The duration: the container's, else the longest stream's.
        AVFormatContext* f = static_cast<CAvStream*>(m_paStreams.front())->reader_.format;
        if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
            duration_ = av().av_rescale(f->duration, units_per_second, AV_TIME_BASE);
        stop_ = duration_;
        IncrementPinVersion();
        return S_OK;
    }

    HRESULT GetDuration(LONGLONG* duration) override
    {
        if (!duration)
            return E_POINTER;
        *duration = duration_;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override
    {
        if (!stop)
            return E_POINTER;
        *stop = stop_;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override
    {
        if (!current)
            return E_POINTER;
        *current = start_;
        return S_OK;
    }
    // Taken while stopped; the graph stops the streams around a seek.
    HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_cStateLock);
        if (!IsStopped())
            return VFW_E_NOT_STOPPED;
        if (current_flags != AM_SEEKING_NoPositioning) {
            if (!current)
                return E_POINTER;
            start_ = std::clamp<LONGLONG>(*current, 0, std::max<LONGLONG>(duration_, 0));
        }
        if (stop_flags != AM_SEEKING_NoPositioning) {
            if (!stop)
                return E_POINTER;
            stop_ = std::clamp<LONGLONG>(*stop, 0, std::max<LONGLONG>(duration_, 0));
        }
        return S_OK;
    }

    REFERENCE_TIME start() const { return start_; }
    REFERENCE_TIME stop() const { return stop_; }

private:
    REFERENCE_TIME duration_ = 0;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
};

HRESULT CAvStream::OnThreadStartPlay()
{
    reader_.seek(owner_->start());
    if (auto* audio = dynamic_cast<CAvAudio*>(this))
        audio->restart(owner_->start());
    return S_OK;
}

HRESULT CAvVideo::FillBuffer(IMediaSample* sample)
{
    for (;;) {
        if (!reader_.next())
            return S_FALSE;
        AVFrame* f = reader_.frame;
        REFERENCE_TIME start = reader_.time_of(f->best_effort_timestamp);
        if (start >= 0 && start + frame_time_ <= owner_->start())
            continue;  // before the position sought
        if (start >= 0 && owner_->stop() > 0 && start >= owner_->stop())
            return S_FALSE;
        if (f->width != frame_width_ || f->height != frame_height_ || f->format < 0)
            continue;  // a frame of another size: not shown
        scaler_ = av().sws_getCachedContext(scaler_, frame_width_, frame_height_,
                                            scaled_format(AVPixelFormat(f->format)), frame_width_, frame_height_,
                                            AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_)
            return E_FAIL;
        // the frame's colour matrix and range (RGB's own range: full)
        const colour_tags tags = frame_colour_tags(f->colorspace, f->color_range);
        const picture_colour colour = colour_of(tags.space, tags.range, AVPixelFormat(f->format), f->width, f->height);
        av().sws_setColorspaceDetails(scaler_, av().sws_getCoefficients(colour.matrix), colour.full_range,
                                      av().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (sample->GetSize() < LONG(sample_bytes_) || !convert(f, data))
            return E_FAIL;
        sample->SetActualDataLength(LONG(sample_bytes_));
        if (start < 0)
            start = 0;
        REFERENCE_TIME stop = start + frame_time_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(true);
        av().av_frame_unref(f);
        return S_OK;
    }
}

// Converts the frame a strip at a time and places each strip's rows, turned
// as the header asks, into the sample; false when the scaler refuses a strip.
bool CAvVideo::convert(const AVFrame* f, std::uint8_t* sample)
{
    const AVPixFmtDescriptor* format = av().av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!format)
        return false;
    // where a strip starts in each plane: a plane of colour alone has one
    // row for every 2^log2_chroma_h of the picture's; a palette has no rows
    int shift[4] = {0, 0, 0, 0};
    bool has_rows[4] = {true, true, true, true};
    const bool subsampled = !(format->flags & AV_PIX_FMT_FLAG_RGB) && format->nb_components >= 3;
    for (int c = 1; subsampled && c < 3; ++c)
        shift[format->comp[c].plane] = format->log2_chroma_h;
    if (format->flags & AV_PIX_FMT_FLAG_PAL)
        has_rows[1] = false;
    const std::size_t strip_stride = converted_stride(frame_width_);
    if (strip_.empty())
        strip_.resize(strip_stride * strip_buffer_rows + 64);  // and room to align it
    std::uint8_t* strip = strip_.data() + (64 - reinterpret_cast<std::uintptr_t>(strip_.data()) % 64) % 64;
    int placed = 0;  // the rows the scaler gave out: it gives them in order
    for (int top = 0; top < frame_height_; top += strip_rows) {
        const std::uint8_t* in[4] = {};
        for (int p = 0; p < 4; ++p)
            in[p] =
                f->data[p] && has_rows[p] ? f->data[p] + std::ptrdiff_t(top >> shift[p]) * f->linesize[p] : f->data[p];
        // the scaler writes row n of the picture n rows below the pointer
        // it is given: the first row it gives out now lands on the strip's
        std::uint8_t* out[4] = {reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(strip) -
                                                                std::uintptr_t(placed) * strip_stride),
                                nullptr, nullptr, nullptr};
        const int strides[4] = {int(strip_stride), 0, 0, 0};
        const int made =
            av().sws_scale(scaler_, in, f->linesize, top, std::min(strip_rows, frame_height_ - top), out, strides);
        if (made < 0 || made > strip_buffer_rows || placed + made > frame_height_)
            return false;
        place_turned_rows(turn_, strip, strip_stride, placed, made, frame_width_, frame_height_, sample, stride_);
        placed += made;
    }
    // the rows' padding, never left unwritten
    const std::size_t row_bytes = std::size_t(width_) * 3;
    for (int row = 0; row < height_ && row_bytes < stride_; ++row)
        std::memset(sample + std::size_t(row) * stride_ + row_bytes, 0, stride_ - row_bytes);
    return placed == frame_height_;
}

HRESULT CAvAudio::FillBuffer(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (sample->GetSize() < LONG(sample_bytes_))
        return E_FAIL;
    std::uint8_t* out[1] = {data};
    int got = 0;
    const int frame_bytes = channels_ * 2;
    while (got < int(frames_per_sample_)) {
        // What the resampler holds first, then a newly decoded frame.
        out[0] = data + got * frame_bytes;
        int drained = av().swr_convert(resampler_, out, int(frames_per_sample_) - got, nullptr, 0);
        if (drained > 0) {
            got += drained;
            continue;
        }
        if (!held_ && !reader_.next())
            break;
        held_ = false;
        AVFrame* f = reader_.frame;
        if (f->ch_layout.nb_channels != in_channels_ || f->format != in_format_ || f->sample_rate != rate_) {
            // Sound of another layout than the stream began with (a damaged
            // or changing stream): the resampler would read planes the frame
            // lacks. Not played.
            av().av_frame_unref(f);
            skipped_ = true;
            continue;
        }
        REFERENCE_TIME at = reader_.time_of(f->best_effort_timestamp);
        REFERENCE_TIME length = av().av_rescale(f->nb_samples, units_per_second, rate_);
        if (at >= 0 && at + length <= skip_until_) {
            av().av_frame_unref(f);
            continue;  // before the position sought
        }
        if (skipped_ && at >= 0) {
            // The first frame after skipped ones starts a sample at its own
            // time, so that what follows the gap plays with its pictures.
            // The sample filled so far ends before it; the frame is kept.
            if (got > 0) {
                held_ = true;
                break;
            }
            next_time_ = at;
        }
        skipped_ = false;
        if (next_time_ < 0)
            next_time_ = at >= 0 ? at : 0;
        int converted = av().swr_convert(resampler_, out, int(frames_per_sample_) - got,
                                         const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        av().av_frame_unref(f);
        if (converted > 0)
            got += converted;
    }
    if (got == 0)
        return S_FALSE;
    if (next_time_ < 0)
        next_time_ = 0;
    if (owner_->stop() > 0 && next_time_ >= owner_->stop())
        return S_FALSE;
    sample->SetActualDataLength(got * frame_bytes);
    REFERENCE_TIME start = next_time_;
    REFERENCE_TIME stop = start + av().av_rescale(got, units_per_second, rate_);
    sample->SetTime(&start, &stop);
    next_time_ = stop;
    return S_OK;
}

// The length of the MPEG-PS pack header at `p` (of MPEG-1 or MPEG-2, its
// stuffing bytes included), 0 when its marker bits are not set; `left`
// bytes from `p` on are at hand, at least 5. One cut short by them is taken
// unchecked.
std::size_t pack_header_length(const BYTE* p, std::size_t left)
{
    if ((p[4] & 0xC4) == 0x44) {  // MPEG-2: '01', then the clock with markers
        if (left < 14)
            return 14;
        if (!(p[6] & 0x04) || !(p[8] & 0x04) || !(p[9] & 0x01) || (p[12] & 0x03) != 0x03)
            return 0;
        return 14 + (p[13] & 0x07);
    }
    if ((p[4] & 0xF1) == 0x21) {  // MPEG-1: '0010', then the clock with markers
        if (left < 12)
            return 12;
        if (!(p[6] & 0x01) || !(p[8] & 0x01) || !(p[9] & 0x80) || !(p[11] & 0x01))
            return 0;
        return 12;
    }
    return 0;
}

bool start_code_at(const BYTE* head, std::size_t length, std::size_t at, BYTE lowest)
{
    return at + 4 <= length && head[at] == 0 && head[at + 1] == 0 && head[at + 2] == 1 && head[at + 3] >= lowest;
}

// True when the head opens with an MPEG-PS pack header followed by a system
// header or a stream's packet. A file of 2,048-byte packs, as DVDs and the
// usual writers make them, has two packs in the 4 KB a graph reads: the
// libraries' content probe scores that below a match on the name, though
// the demuxer reads the file.
bool opens_with_pack(const BYTE* head, std::size_t length)
{
    if (length < 16 || !start_code_at(head, length, 0, 0xBA) || head[3] != 0xBA)
        return false;
    const std::size_t next = pack_header_length(head, length);
    return next > 0 && start_code_at(head, length, next, 0xBB);
}

// The length of the MPEG-PS unit at `at` (the end code, a pack header, or a
// system header, a stream map, a padding or a stream's packet, which give
// their lengths), 0 when none starts there.
std::size_t ps_unit_length(const BYTE* head, std::size_t length, std::size_t at)
{
    if (!start_code_at(head, length, at, 0xB9))
        return 0;
    const BYTE* p = head + at;
    const std::size_t left = length - at;
    if (p[3] == 0xB9)
        return 4;
    if (p[3] == 0xBA)
        return left < 5 ? left + 1 : pack_header_length(p, left);
    return left < 6 ? left + 1 : 6 + (std::size_t{p[4]} << 8 | p[5]);
}

// True when MPEG-PS units lie back to back from `at` to the head's end, at
// least one of them whole, and what is left after the last whole one is the
// start of the next.
bool ps_units_from(const BYTE* head, std::size_t length, std::size_t at)
{
    bool whole = false;
    while (at + 4 <= length) {
        const std::size_t unit = ps_unit_length(head, length, at);
        if (unit == 0)
            return false;
        at += unit;
        whole = whole || at <= length;
    }
    static constexpr BYTE start[3] = {0, 0, 1};
    for (std::size_t k = at; k < length; ++k)
        if (head[k] != start[k - at])
            return false;
    return whole;
}

// True when the head is MPEG-PS that begins inside a pack or a packet (a
// file cut anywhere, as a player resynchronises on the next): its first
// unit starts within the 2,048 bytes packs and packets take as writers make
// them, and units follow it back to back to the head's end. The streams'
// own start codes (MPEG video's below 0xB9, H.264's and H.265's below 0x80)
// are not those of units.
bool resumes_in_units(const BYTE* head, std::size_t length)
{
    constexpr std::size_t window = 2048;
    for (std::size_t at = 0; at < std::min(length, window); ++at)
        if (start_code_at(head, length, at, 0xB9) && ps_units_from(head, length, at))
            return true;
    return false;
}

bool recognised_by_library(const BYTE* head, std::size_t length, const std::wstring& path)
{
    if (length == 0 || !codec_library())
        return false;
    quiet_library();
    std::vector<std::uint8_t> padded(length + AVPROBE_PADDING_SIZE, 0);
    std::memcpy(padded.data(), head, length);
    std::string name = text::to_utf8(path);
    AVProbeData probe{};
    probe.filename = name.c_str();
    probe.buf = padded.data();
    probe.buf_size = int(length);
    int score = 0;
    // Only a match on the content counts, not one on the name alone.
    return (av().av_probe_input_format3(&probe, 1, &score) && score > AVPROBE_SCORE_EXTENSION) ||
           opens_with_pack(head, length) || resumes_in_units(head, length);
}

}  // namespace

IUnknown* make_movie_source()
{
    if (!codec_library())
        return nullptr;
    return static_cast<IBaseFilter*>(new (std::nothrow) CAvSource);
}

bool movie_source_recognises(const BYTE* head, std::size_t length, const std::wstring& path)
{
    return recognised_by_library(head, length, path);
}

}  // namespace platform::filter
