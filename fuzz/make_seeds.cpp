// Writes valid sample files of every format into <folder>/<target>/, the
// seeds of the fuzz corpora (built with the tests' own builders).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/core/archive_writer.hpp"
#include "media/graphics/dxt_files.hpp"
#include "media/graphics/image_files.hpp"
#include "media/graphics/library_files.hpp"
#include "support/channel_change_movie.hpp"
#include "support/id3v2_tag.hpp"
#include "support/layout_change_movie.hpp"
#include "support/mpeg_audio.hpp"
#include "support/remux_movie.hpp"
#include "support/riff_writer.hpp"
#include "support/stream_movie.hpp"
#include "support/theora_writer.hpp"
#include "support/tiny_movie.hpp"
#include "support/tiny_mp4.hpp"
#include "support/vorbis_writer.hpp"

using namespace graphics_test;

namespace {

void write(const std::filesystem::path& folder, const std::string& target, const std::string& name, const bytes& b)
{
    std::filesystem::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    std::filesystem::create_directories(folder / "chain");
    // the chain target reads two split bytes and a mirror byte first
    bytes chained = {static_cast<unsigned char>(b.size()), static_cast<unsigned char>(b.size() >> 8), 1};
    append(chained, b);
    append(chained, b);
    std::ofstream(folder / "chain" / (target + "-" + name), std::ios::binary)
        .write(reinterpret_cast<const char*>(chained.data()), static_cast<std::streamsize>(chained.size()));
}

void write_text(const std::filesystem::path& folder, const std::string& target, const std::string& name,
                const std::string& b)
{
    std::filesystem::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// Archives by the tests' writer (every version, stored and packed entries,
// nested folders, a double-byte name) and packed blocks of its packer.
void write_archive_seeds(const std::filesystem::path& out)
{
    using namespace archive_test;
    const std::string text = text_like(3000, 1), picture = image_like(4096, 2, 16);
    const node tree =
        folder("", {file("a.txt", "alpha"), file("text.txt", text, true), file("pic.bgra", picture, true),
                    folder("sub", {file("b.bin", std::string(300, 'b'), true), folder("deep", {file("c.txt", "C")})}),
                    file("\x83\x61.txt", "double-byte")});
    for (int version = 0; version <= 3; ++version)
        write_text(out, "archive", "v" + std::to_string(version) + ".dxa", keyed(plain_archive(tree, version)));
    unsigned char second[ARCHIVE_KEY_SIZE];
    std::memset(second, 0x5B, sizeof second);  // the second default key
    write_text(out, "archive", "second-key.dxa", keyed(plain_archive(tree), second));
    write_text(out, "archive", "empty.dxa", keyed(plain_archive(folder("", {}))));
    write_text(out, "unpack", "text.bin", pack(text));
    write_text(out, "unpack", "picture.bin", pack(picture));
    write_text(out, "unpack", "runs.bin", pack(std::string(500, 'x') + std::string(40, '\xFE') + "tail"));
    write_text(out, "unpack", "far.bin", pack(text_like(70000, 3) + image_like(2000, 4) + text_like(70000, 3)));
}

// count MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz stereo) of frame_bytes
// each, the bodies zero: silence.
std::string silent_mp3(int frame_bytes, int count)
{
    std::string frame = "\xFF\xFB\x90\x00";
    frame.resize(static_cast<std::size_t>(frame_bytes), '\0');
    std::string all;
    for (int i = 0; i < count; ++i)
        all += frame;
    return all;
}

// Sound files by the converter tests' writers: PCM, float and compressed
// WAVs, raw and wrapped MPEG audio, Ogg Vorbis, Theora movies; the codec
// target's inputs (format block, piece and room sizes, then the data); each
// with the control bytes its target reads after the file.
void write_sound_seeds(const std::filesystem::path& out)
{
    using namespace support;
    const auto le = [](std::uint32_t v, int n) {
        std::string s;
        put_le(s, v, n);
        return s;
    };
    const auto format = [](std::uint16_t tag, int channels, std::uint32_t rate, int align, int bits,
                           const std::string& extension) {
        wave_format_fields f;
        f.tag = tag, f.channels = static_cast<std::uint16_t>(channels), f.rate = rate;
        f.block_align = static_cast<std::uint16_t>(align), f.bits = static_cast<std::uint16_t>(bits);
        f.bytes_per_second = rate * static_cast<std::uint32_t>(align);
        f.extra = static_cast<std::uint16_t>(extension.size());
        return wave_format(f, 18) + extension;
    };
    const std::string ima = le(505, 2);
    std::string ms = le(500, 2) + le(7, 2);
    for (const auto& c :
         {std::pair<int, int>{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}})
        ms += le(static_cast<std::uint16_t>(c.first), 2) + le(static_cast<std::uint16_t>(c.second), 2);
    const std::string guid = std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417-byte frames
    const std::string mpeg = silent_mp3(417, 12);
    std::string mpeg_format = format(0x55, 2, 44100, 1, 0, le(1, 2) + le(2, 4) + le(417, 2) + le(1, 2) + le(1393, 2));
    mpeg_format.replace(8, 4, le(16000, 4));
    // MPEG-2 Layer III at 24 kHz stereo, 64 kbit/s: 229 frames of 440 and
    // 660 Hz
    std::vector<std::int16_t> short_samples(2 * 229);
    for (std::size_t i = 0; i < short_samples.size(); ++i)
        short_samples[i] =
            static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * (i % 2 == 0 ? 440 : 660) * (i / 2) / 24000));
    const std::string short_mpeg = short_mpeg2_with_xing(short_samples, 2, 1452);
    std::string short_mpeg_format =
        format(0x55, 2, 24000, 1, 0, le(1, 2) + le(2, 4) + le(192, 2) + le(1, 2) + le(1393, 2));
    short_mpeg_format.replace(8, 4, le(8000, 4));
    struct coded {
        const char* name;
        std::string format, data;
    };
    const std::string counting = counting_bytes(2048, 1);
    const coded codecs[] = {
        {"alaw", format(6, 1, 8000, 1, 8, ""), counting},
        {"mulaw", format(7, 2, 8000, 2, 8, ""), counting},
        {"ima-adpcm", format(0x11, 1, 22050, 256, 4, ima), counting},
        {"ms-adpcm", format(2, 1, 22050, 256, 4, ms), std::string(2048, '\0')},
        {"float", format(3, 2, 44100, 8, 32, ""), std::string(2048, '\0')},
        {"extensible-float", format(0xFFFE, 2, 44100, 8, 32, le(32, 2) + le(3, 4) + le(3, 2) + guid),
         std::string(1024, '\0')},
        {"extensible-pcm24", format(0xFFFE, 1, 44100, 3, 24, le(24, 2) + le(4, 4) + le(1, 2) + guid), counting},
        {"mpeg", mpeg_format, mpeg},
        // an info frame whose delay and padding pass its three frames
        {"mpeg-info", short_mpeg_format, short_mpeg},
    };
    const std::string sound_controls = "\x01\x05\x02\x80\x10\x00\x07\x45\x03\x00\x00\x00\x00\x00\x00\x00";
    for (const coded& c : codecs) {
        write_text(out, "codec", std::string(c.name) + ".bin",
                   std::string(1, static_cast<char>(c.format.size() - 18)) + c.format + le(333, 2) + le(1001, 2) +
                       "\x03" + c.data);
        write_text(out, "sound", std::string(c.name) + ".wav",
                   riff_file({chunk("fmt ", c.format), chunk("data", c.data)}) + sound_controls);
    }
    write_text(
        out, "sound", "pcm16.wav",
        riff_file({chunk("fmt ", wave_format(pcm16_fields(2, 44100), 16)), chunk("data", counting)}) + sound_controls);
    write_text(out, "sound", "raw.mp3", mpeg + sound_controls);
    write_text(out, "sound", "info-frame.mp3", short_mpeg + sound_controls);
    // a tagger that put a new tag before the old one, its text in UTF-16
    write_text(out, "sound", "two-tags.mp3",
               id3v2_tag(3, {{"TALB", "Album"}}) + id3v2_tag(4, {{"TIT2", "Hello", true}}) + mpeg + sound_controls);
    vorbis_options short_tone;
    short_tone.frames = 6000;
    vorbis_options mono = short_tone;
    mono.channels = 1, mono.rate = 22050, mono.packets_per_page = 1;
    const std::string ogg_controls = "\x01\x31\x10\x07\xFF\x02\x00\x00";
    write_text(out, "sound", "stereo.ogg", write_vorbis(short_tone) + sound_controls);
    write_text(out, "vorbis", "stereo.ogg", write_vorbis(short_tone) + ogg_controls);
    write_text(out, "vorbis", "mono.ogg", write_vorbis(mono) + ogg_controls);
    // a chain of three whose middle link is cut to its headers (the first
    // two pages), which vorbisfile refuses, leaking what it unpacked
    vorbis_options link = short_tone;
    std::string chain;
    for (const int serial : {0x101, 0x102, 0x103}) {
        link.serial = serial;
        const std::string file = write_vorbis(link);
        chain += serial == 0x102 ? file.substr(0, page_starts(file).at(2)) : file;
    }
    write_text(out, "vorbis", "cut-chain.ogg", chain + ogg_controls);
    theora_movie_options movie;
    movie.frames = 6, movie.keyframe_every = 3, movie.frame_width = 32, movie.frame_height = 32;
    movie.picture_width = 30, movie.picture_height = 26;
    const std::string theora_controls = "\x04\x00\x05\x0A\x83\x01\x00\x00";
    write_text(out, "theora", "420.ogv", write_theora_movie(movie) + theora_controls);
    movie.format = TH_PF_444;
    write_text(out, "theora", "444.ogv", write_theora_movie(movie) + theora_controls);
    theora_movie_options gathered;
    gathered.page_per_frame = false;
    write_text(out, "theora", "gathered.ogv", write_theora_movie(gathered) + theora_controls);
    movie.format = TH_PF_422, movie.vorbis = true;
    write_text(out, "theora", "422-vorbis.ogv", write_theora_movie(movie) + theora_controls);
}

// The tag database as the store saves it, and its escapes.
void write_tag_seeds(const std::filesystem::path& out)
{
    write_text(out, "tags", "saved.txt",
               "<root>\r\n\t<tag>\r\n\t\t<value>photos</value>\r\n\t\t<path>\r\n\t\t\t<value>/tmp/a</value>\r\n"
               "\t\t\t<value>/tmp/b</value>\r\n\t\t</path>\r\n\t</tag>\r\n\t<tag>\r\n\t\t<value>\x83\x65\x83\x58"
               "</value>\r\n\t\t<path/>\r\n\t</tag>\r\n</root>\r\n");
    write_text(out, "tags", "escapes.txt",
               "<?xml version=\"1.0\"?><root><tag><value>a\\u{5C}b &amp; &lt;c&gt;</value><path><value>C:\\x\\u{1F600}"
               "</value><value><![CDATA[/d]]></value></path></tag><!-- note --><tag><value>x</value></tag></root>");
}

// Scripts of the network target's steps (a step byte, a peer byte, then
// the step's own): a peer connects and sends a whole message the program
// takes out, answers and closes; one whose length word is cut and who then
// half-closes; two peers, one announcing a long message and resetting.
void write_network_seeds(const std::filesystem::path& out)
{
    const std::string connect("\x00\x00", 2), sweep("\x08\x00\x01", 3);
    write_text(out, "network", "message.bin",
               connect + sweep + std::string("\x02\x00\x00\x05\x00\x09\x00\x00", 8) + sweep +
                   std::string("\x09\x00\x00\x0b\x00\x00\x05\x00\x00\x0a\x00\x00\x04\x00"
                               "\x07\x00\xff\x00\x0c\x00\x00",
                               21) +
                   sweep);
    write_text(out, "network", "cut-length.bin",
               connect + sweep + std::string("\x02\x00\x00\x64\x00\x02\x00\x00", 8) + sweep +
                   std::string("\x04\x00", 2) + sweep + sweep);
    write_text(out, "network", "reset.bin",
               connect + connect + sweep + std::string("\x02\x01\xc0\x00\x10\x00\x00\x40\x00", 9) + sweep +
                   std::string("\x0d\x00\x88\x13\x05\x01", 6) + sweep + sweep);
}

// Short movies by the codec libraries' encoders, in the containers and
// codecs the movie tests play: MPEG-4 pictures with PCM in AVI, H.264 with
// AAC in MP4, VP9 with Opus in WebM, MPEG-2 in MPEG-TS and MPEG-PS, an MP4
// of two picture and two sound streams, MP2 sound in MPEG-TS changing from
// stereo to mono and in one of stereo, mono and stereo parts with pictures,
// the latter remuxed into DVD-form MPEG-PS, and an MPEG-TS whose first
// picture stream carries nothing.
void write_movie_seeds(const std::filesystem::path& out)
{
    const std::filesystem::path folder = out / "movie";
    std::filesystem::create_directories(folder);
    bool made = support::make_tiny_movie((folder / "tiny.avi").string(), 3, true);
    support::tiny_mp4_options mp4;
    mp4.pictures = 3;
    made = support::make_tiny_mp4((folder / "tiny.mp4").string(), mp4) && made;
    support::stream_movie_options o;
    o.width = 32, o.height = 16, o.pictures = 2;
    const struct {
        const char* name;
        const char* container;
        AVCodecID video;
        int sound_streams, video_streams;
    } movies[] = {{"vp9.webm", "webm", AV_CODEC_ID_VP9, 1, 1},
                  {"mpeg2.ts", "mpegts", AV_CODEC_ID_MPEG2VIDEO, 1, 1},
                  {"mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, 0, 1},
                  {"streams.mp4", "mp4", AV_CODEC_ID_H264, 2, 2}};
    for (const auto& m : movies) {
        o.container = m.container, o.video = m.video;
        o.sound_streams = m.sound_streams, o.video_streams = m.video_streams;
        made = support::make_stream_movie((folder / m.name).string(), o) && made;
    }
    made = support::make_channel_change_movie((folder / "channels.ts").string(), 4, 4) && made;
    support::layout_change_options parts;
    parts.part_frames = 3;
    made = support::make_layout_change_movie((folder / "parts.ts").string(), parts) && made;
    made = support::remux_movie((folder / "parts.ts").string(), (folder / "dvd.vob").string(), "vob") && made;
    o.container = "mpegts", o.video = AV_CODEC_ID_H264, o.video_streams = 2, o.sound_streams = 1;
    made = support::make_stream_movie((folder / "two.tmp").string(), o) && made;
    made = support::remux_movie((folder / "two.tmp").string(), (folder / "empty-first.ts").string(), "mpegts",
                                [](int stream) { return stream != 0; }) &&
           made;
    std::filesystem::remove(folder / "two.tmp");
    if (!made)
        std::fprintf(stderr, "make_seeds: a movie seed could not be written\n");
}

bytes ramp(int n)
{
    bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<unsigned char>(i * 29));
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds folder\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const struct {
        int bits;
        std::uint32_t compression;
        int height;
        bytes data;
    } bmps[] = {{8, 0, 3, ramp(12)},
                {24, 0, -2, ramp(24)},
                {4, 0, 2, ramp(8)},
                {1, 0, 2, ramp(8)},
                {16, 0, 2, ramp(16)},
                {32, 0, -2, ramp(32)},
                {16, 3, 2, ramp(16)},
                {8, 1, 3, {2, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 1, 7, 0, 1}},
                {4, 2, 2, {2, 0x12, 0, 3, 0x34, 0x50, 0, 0, 1, 0x66, 0, 1}}};
    int index = 0;
    for (const auto& b : bmps) {
        bmp_spec s;
        s.width = 4, s.height = b.height, s.bits = b.bits, s.compression = b.compression, s.data = b.data;
        if (b.bits <= 8)
            s.palette.assign(static_cast<std::size_t>(1) << b.bits, 0x336699);
        if (b.compression == 3)
            s.masks = {0xF800, 0x7E0, 0x1F};
        if (index == 2)
            s.header_size = 124;
        write(out, "bmp", "seed" + std::to_string(index++) + ".bmp", bmp_file(s));
    }
    write(out, "bgra", "8.bgra", bgra_file(0x08080808, 3, 2, ramp(24)));
    write(out, "bgra", "16.bgra", bgra_file(0x10101010, 2, 2, ramp(32)));
    index = 0;
    for (int type : {1, 2, 9, 10})
        for (int bits : {16, 24, 32}) {
            tga_spec s;
            s.type = type, s.width = 3, s.height = 2, s.descriptor = index % 2 ? 0x20 : 0x10;
            s.footer = index % 3 == 0;
            const bool mapped = type == 1 || type == 9;
            s.bits = mapped ? 8 : bits;
            if (mapped)
                s.map_type = 1, s.map_length = 4, s.map_bits = bits, s.map = ramp(4 * bits / 8);
            const int in_bytes = mapped ? 1 : bits / 8;
            s.data = type < 9 ? ramp(6 * in_bytes) : bytes{0x81};
            if (type >= 9) {
                append(s.data, ramp(in_bytes));
                s.data.push_back(0x03);
                append(s.data, ramp(4 * in_bytes));
            }
            write(out, "tga", "seed" + std::to_string(index++) + ".tga", tga_file(s));
        }
    index = 0;
    for (const char* code : {"DXT1", "DXT3", "DXT5"}) {
        dds_spec s;
        s.width = 8, s.height = 8, s.pf_flags = 4, s.fourcc = fourcc(code);
        s.flags |= 0x20000, s.caps = 0x401008, s.mipmaps = 4;
        s.data = ramp(code[3] == '1' ? 56 : 112);
        write(out, "dds", "seed" + std::to_string(index++) + ".dds", dds_file(s));
    }
    // sides that are no multiples of 4: partial edge blocks at every level
    for (int kind : {1, 3, 5})
        write(out, "dds", "odd" + std::to_string(kind) + ".dds", dxt_dds_file(kind, dxt_chain(kind, 13, 7, 1)));
    // plain pixels with their mipmaps, the levels after the first packed tight
    write(out, "dds", "mips32.dds", plain_dds_file(plain_dds_spec(32), plain_chain(4, 13, 7, 1)));
    write(out, "dds", "mips24.dds", plain_dds_file(plain_dds_spec(24), plain_chain(3, 6, 5, 2), 20));
    dds_spec plain;
    plain.width = 4, plain.height = 2, plain.flags |= 8, plain.pitch = 16, plain.data = ramp(32);
    write(out, "dds", "argb.dds", dds_file(plain));
    dds_spec coded;
    coded.width = 2, coded.height = 2, coded.pf_flags = 4, coded.fourcc = 23, coded.data = ramp(8);
    write(out, "dds", "r5g6b5.dds", dds_file(coded));
    jpeg_options colour, grey, progressive;
    colour.width = 24, colour.height = 16;
    grey.components = 1;
    progressive.progressive = true;
    write(out, "jpeg", "colour.jpg", jpeg_file(colour));
    write(out, "jpeg", "grey.jpg", jpeg_file(grey));
    write(out, "jpeg", "progressive.jpg", jpeg_file(progressive));
    struct {
        int type, depth;
        bool interlaced;
    } pngs[] = {{PNG_COLOR_TYPE_RGB, 8, false},
                {PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
                {PNG_COLOR_TYPE_GRAY, 2, false},
                {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true},
                {PNG_COLOR_TYPE_PALETTE, 4, false}};
    index = 0;
    for (const auto& p : pngs) {
        png_options o;
        o.width = 5, o.height = 3, o.color_type = p.type, o.bit_depth = p.depth, o.interlaced = p.interlaced;
        const int channels = p.type == PNG_COLOR_TYPE_RGB          ? 3
                             : p.type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                             : p.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
        o.rows = ramp(3 * ((5 * channels * p.depth + 7) / 8));
        if (p.type == PNG_COLOR_TYPE_PALETTE) {
            o.palette = {png_color{1, 2, 3}, png_color{200, 100, 50}, png_color{9, 9, 9}};
            o.trns = {0, 0x80};
            o.rows.assign(9, 0x12);
        }
        write(out, "png", "seed" + std::to_string(index++) + ".png", png_file(o));
    }
    write_archive_seeds(out);
    write_sound_seeds(out);
    write_tag_seeds(out);
    write_movie_seeds(out);
    write_network_seeds(out);
    return 0;
}
