// The codec layer: each codec's decoding against sox's (compressed WAVs sox
// makes from a tone), the float and extensible sample rules, the formats it
// refuses, whole-block conversion, MPEG decoding against a plain libmpg123
// decode, and malformed blocks under the sanitizers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/codec.hpp"
#include "platform/platform.hpp"
#include "support/mpeg_audio.hpp"
#include "support/riff_writer.hpp"
#include "support/sox.hpp"

namespace {

namespace codec = platform::codec;
using codec::WAVEFORMATEX;

// A format block: the 18-byte head with cbSize = extension's length, then
// the extension.
std::string format_block(std::uint16_t tag, int channels, std::uint32_t rate, int block_align, int bits,
                         const std::string& extension = "", std::uint32_t bytes_per_second = 0)
{
    // The head's fields come from the arguments and its extra-size field from the extension's
    // length; the head is written as 18 bytes and the extension follows it.
    support::wave_format_fields f;
    f.tag = tag;
    f.channels = static_cast<std::uint16_t>(channels);
    f.rate = rate;
    // A zero bytes_per_second is derived as rate times block align, so 8000 Hz with block align 2
    // gives 16000; the MPEG rows pass their own rate because their block align is 1.
    f.bytes_per_second = bytes_per_second != 0 ? bytes_per_second : rate * block_align;
    f.block_align = static_cast<std::uint16_t>(block_align);
    f.bits = static_cast<std::uint16_t>(bits);
    f.extra = static_cast<std::uint16_t>(extension.size());
    return support::wave_format(f, 18) + extension;
}

// Writes v as the given number of little-endian bytes; le(505, 2) is 0xF9 0x01.
std::string le(std::uint32_t v, int bytes)
{
    std::string s;
    support::put_le(s, v, bytes);
    return s;
}

// The extensible tail: valid bits, channel mask, the sub-format of tag.
std::string extensible_tail(int valid_bits, std::uint16_t sub_tag)
{
    // 2 bytes of valid bits, a zero channel mask of 4 bytes, the 2-byte sub-format tag and 14
    // fixed bytes make 22 bytes, which the cut-short row trims to 21.
    static const char guid_tail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return le(valid_bits, 2) + le(0, 4) + le(sub_tag, 2) + std::string(guid_tail, 14);
}

// The MS ADPCM extension: samples per block, the count and the standard pairs.
std::string ms_adpcm_extension(int samples_per_block, int pairs = 7)
{
    // The count field always says 7, so passing fewer pairs makes a table shorter than it claims;
    // a full extension is 4 + 7 × 4 = 32 bytes.
    static const int table[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::string s = le(samples_per_block, 2) + le(7, 2);
    for (int i = 0; i < pairs; ++i)
        s += le(static_cast<std::uint16_t>(table[i][0]), 2) + le(static_cast<std::uint16_t>(table[i][1]), 2);
    return s;
}

// Closes the stream when the scope ends, including an early return from a failed ASSERT, so the
// live_streams checks find every stream closed.
struct stream_closer {
    codec::stream* s;
    ~stream_closer() { codec::close_stream(s); }
};

// A stream over the format of a WAV file, with the file's data.
struct wav_stream {
    // format and data are declared before pcm and s, so the initializer list fills both before the
    // constructor body calls suggest and opens the stream.
    std::string format;
    std::string data;
    WAVEFORMATEX pcm{};
    codec::stream* s = nullptr;

    explicit wav_stream(const std::string& wav)
        : format(support::riff_chunk_body(wav, "fmt ")), data(support::riff_chunk_body(wav, "data"))
    {
        EXPECT_EQ(codec::suggest(format.data(), static_cast<int>(format.size()), &pcm), 0);
        s = open();
        EXPECT_NE(s, nullptr);
    }
    ~wav_stream() { codec::close_stream(s); }
    // Copying is deleted because the destructor closes s; two copies would close the same stream
    // twice.
    wav_stream(const wav_stream&) = delete;
    wav_stream& operator=(const wav_stream&) = delete;

    // Opens a fresh stream over the same format, owned by the caller, for tests that need a stream
    // with no earlier history.
    codec::stream* open() const { return codec::open_stream(format.data(), static_cast<int>(format.size()), pcm); }
};

// Everything a stream gives for the source, steps of step source bytes into
// room of room bytes, then drained with empty calls.
std::string convert_all(codec::stream* s, const std::string& source, int step, int room)
{
    std::string out;
    std::vector<char> pcm(static_cast<std::size_t>(room) + 1);
    std::size_t at = 0;
    // The guard caps the loop at a million calls, so a stream that keeps giving output cannot hang
    // the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        // n is step bytes or whatever source remains; once everything has been offered it is 0,
        // and the empty calls drain what the stream still holds.
        const int n = static_cast<int>(std::min<std::size_t>(step, source.size() - at));
        int used = -1, given = -1;
        // end is set when this call's bytes reach the end of source, and it stays set for every
        // draining call.
        const bool end = at + n == source.size();
        EXPECT_EQ(codec::convert(s, source.data() + at, n, pcm.data(), room, &used, &given, end), 0);
        // Stop when nothing came out and either no source was offered or none was taken; a call
        // that takes a block but gives nothing yet keeps the loop going.
        if (given <= 0 && (n == 0 || used == 0)) break;
        out.append(pcm.data(), given);
        // Only the bytes taken are skipped; the rest are offered again in the next call.
        at += used;
    }
    return out;
}

// ---- each codec against sox ----

TEST(Codec, DecodesWhatSoxMakesAsSoxDoes)
{
    struct row {
        const char* encoding;
        std::uint16_t tag;
        int channels;
        int rate;
    };
    // Mono and stereo for each codec at 22050 Hz, plus stereo MS ADPCM at 44100 Hz.
    const row rows[] = {
        {"a-law", codec::format_tag_alaw, 1, 22050},          {"a-law", codec::format_tag_alaw, 2, 22050},
        {"u-law", codec::format_tag_mulaw, 1, 22050},         {"u-law", codec::format_tag_mulaw, 2, 22050},
        {"ima-adpcm", codec::format_tag_ima_adpcm, 1, 22050}, {"ima-adpcm", codec::format_tag_ima_adpcm, 2, 22050},
        {"ms-adpcm", codec::format_tag_ms_adpcm, 1, 22050},   {"ms-adpcm", codec::format_tag_ms_adpcm, 2, 22050},
        {"ms-adpcm", codec::format_tag_ms_adpcm, 2, 44100},  // 2048-byte blocks
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.encoding << " " << r.channels << " ch " << r.rate);
        // p.encoded is the WAV sox writes and p.decoded is sox's own decode of it, the reference
        // for the output.
        const support::sox_pair p =
            support::sox_encode(support::tone(r.channels, r.rate, 1), r.channels, r.rate, r.encoding);
        const std::string format = support::riff_chunk_body(p.encoded, "fmt ");
        const std::string data = support::riff_chunk_body(p.encoded, "data");
        ASSERT_GE(format.size(), 18u);
        ASSERT_FALSE(p.decoded.empty());
        // The first two bytes of fmt are the format tag, little-endian.
        EXPECT_EQ(static_cast<unsigned char>(format[0]) | (static_cast<unsigned char>(format[1]) << 8), r.tag);

        WAVEFORMATEX pcm{};
        // suggest asks for 16-bit PCM at the source's channels and rate in every row; for stereo
        // at 22050 Hz that is block align 4 and 88200 bytes a second.
        ASSERT_EQ(codec::suggest(format.data(), static_cast<int>(format.size()), &pcm), 0);
        EXPECT_EQ(pcm.wFormatTag, 1);
        EXPECT_EQ(pcm.nChannels, r.channels);
        EXPECT_EQ(pcm.nSamplesPerSec, static_cast<std::uint32_t>(r.rate));
        EXPECT_EQ(pcm.wBitsPerSample, 16);
        EXPECT_EQ(pcm.nBlockAlign, 2 * r.channels);
        EXPECT_EQ(pcm.nAvgBytesPerSec, static_cast<std::uint32_t>(2 * r.channels * r.rate));

        stream_closer s{codec::open_stream(format.data(), static_cast<int>(format.size()), pcm)};
        ASSERT_NE(s.s, nullptr) << platform::error();
        int size = -1;
        // The size estimate for the whole data must match sox's decoded length exactly.
        ASSERT_EQ(codec::stream_size(s.s, static_cast<int>(data.size()), &size), 0);
        EXPECT_EQ(size, static_cast<int>(p.decoded.size()));
        const std::string out = convert_all(s.s, data, 2048, 44100 * 4);
        EXPECT_EQ(out.size(), p.decoded.size());
        // mismatch finds the first differing byte, reported as an offset into the output.
        EXPECT_TRUE(out == p.decoded)
            << "first difference at byte "
            << std::mismatch(out.begin(), out.end(), p.decoded.begin(), p.decoded.end()).first - out.begin();
    }
}

// ---- float and extensible samples ----

TEST(Codec, FloatAndWidePcmSamples)
{
    // Worked cases of the rule below: 1.0 gives 32768, clamped to 32767; 1.5/32768 and 2.5/32768
    // both give 2 because halves round to even; 32766.5/32768 gives 32766; NaN gives 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // x -> clamp(round-to-nearest-even(x * 32768))
    const std::vector<std::pair<double, int>> floats = {
        {0.0, 0},         {0.5, 16384},
        {-0.5, -16384},   {1.0, 32767},
        {-1.0, -32768},   {1.5, 32767},
        {-2.0, -32768},   {0.5 / 32768, 0},
        {1.5 / 32768, 2}, {-1.5 / 32768, -2},
        {2.5 / 32768, 2}, {0.4 / 32768, 0},
        {0.6 / 32768, 1}, {32766.5 / 32768, 32766},
        {nan, 0},         {inf, 32767},
        {-inf, -32768},
    };
    struct row {
        const char* name;
        std::string format;
        int bytes;  // per sample
        bool is_float;
    };
    // Plain float tags and extensible ones with sub-format 3, all mono, so block align is one
    // sample's bytes.
    const row rows[] = {
        {"float 32", format_block(3, 1, 8000, 4, 32), 4, true},
        {"float 64", format_block(3, 1, 8000, 8, 64), 8, true},
        {"extensible float 32", format_block(0xFFFE, 1, 8000, 4, 32, extensible_tail(32, 3)), 4, true},
        {"extensible float 64", format_block(0xFFFE, 1, 8000, 8, 64, extensible_tail(64, 3)), 8, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string data;
        std::string expected;
        for (const auto& [x, v] : floats) {
            if (r.bytes == 4) {
                // The 32-bit rows narrow each value to float first, so every case is tested at
                // float precision.
                const float f = static_cast<float>(x);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else {
                data.append(reinterpret_cast<const char*>(&x), 8);
            }
            // Expected values are 16-bit little-endian two's complement; -16384 becomes 0xC000.
            expected += le(static_cast<std::uint16_t>(v), 2);
        }
        WAVEFORMATEX pcm{};
        ASSERT_EQ(codec::suggest(r.format.data(), static_cast<int>(r.format.size()), &pcm), 0);
        stream_closer s{codec::open_stream(r.format.data(), static_cast<int>(r.format.size()), pcm)};
        ASSERT_NE(s.s, nullptr);
        const std::string out = convert_all(s.s, data, 2048, 4096);
        // Compared sample by sample, so a failure names its input value.
        for (std::size_t i = 0; i < floats.size(); ++i)
            EXPECT_EQ(std::string(out, 2 * i, 2), std::string(expected, 2 * i, 2)) << "sample " << floats[i].first;
    }

    // wider PCM keeps its top 16 bits; 8-bit is unsigned
    struct pcm_row {
        int bits;
        std::string sample;
        int expected;
    };
    // 8-bit maps b to (b − 128) × 256: 0xFF gives 127 × 256 = 32512 and 0 gives −32768; wider
    // samples keep their top two bytes, so 0x123456 gives 0x1234.
    const pcm_row pcm_rows[] = {
        {8, "\x80", 0},
        {8, "\xFF", 32512},
        {8, std::string(1, '\0'), -32768},
        {16, "\x34\x12", 0x1234},
        {24, "\x56\x34\x12", 0x1234},
        {24, std::string("\xFF\xFF\x7F", 3), 32767},
        {24, std::string("\x00\x00\x80", 3), -32768},
        {32, std::string("\x78\x56\x34\x12", 4), 0x1234},
        {32, std::string("\xFF\xFF\xFF\xFF", 4), -1},
    };
    for (const pcm_row& r : pcm_rows) {
        SCOPED_TRACE(testing::Message() << "extensible PCM " << r.bits << " bits");
        // Stereo with block align 2 × bits / 8, which is 6 for 24 bits; the sample is given for
        // both channels, so two equal 16-bit values come out.
        const std::string format = format_block(0xFFFE, 2, 8000, 2 * r.bits / 8, r.bits, extensible_tail(r.bits, 1));
        WAVEFORMATEX pcm{};
        ASSERT_EQ(codec::suggest(format.data(), static_cast<int>(format.size()), &pcm), 0);
        stream_closer s{codec::open_stream(format.data(), static_cast<int>(format.size()), pcm)};
        ASSERT_NE(s.s, nullptr);
        const std::string out = convert_all(s.s, r.sample + r.sample, 2048, 4096);
        EXPECT_EQ(out, le(static_cast<std::uint16_t>(r.expected), 2) + le(static_cast<std::uint16_t>(r.expected), 2));
    }
}

// ---- formats refused ----

TEST(Codec, RefusesFormatsItCannotDecode)
{
    // ima_ext's 2 bytes set cbSize to 2, but the cut to 18 bytes drops them, so the extension the
    // head promises is missing.
    const std::string ima_ext = le(505, 2);
    struct row {
        const char* name;
        std::string format;
    };
    // A 256-byte mono IMA block holds at most 505 samples, one in its 4-byte header and two per
    // remaining byte, so 506 is refused; a mono MS ADPCM block holds 500, two in its 7-byte header
    // and two per remaining byte, so 501 is refused.
    const row rows[] = {
        {"unknown tag 0x1234", format_block(0x1234, 1, 8000, 1, 8)},
        {"PCM itself", format_block(1, 2, 44100, 4, 16)},
        {"A-law with 0 channels", format_block(6, 0, 8000, 1, 8)},
        {"A-law at rate 0", format_block(6, 1, 0, 1, 8)},
        {"mu-law with block align 0", format_block(7, 1, 8000, 0, 8)},
        {"IMA ADPCM without its extension", format_block(0x11, 1, 8000, 256, 4)},
        {"IMA ADPCM, cbSize beyond the block", format_block(0x11, 1, 8000, 256, 4, ima_ext).substr(0, 18)},
        {"IMA ADPCM, more samples than the block holds", format_block(0x11, 1, 8000, 256, 4, le(506, 2))},
        {"IMA ADPCM, 0 samples per block", format_block(0x11, 1, 8000, 256, 4, le(0, 2))},
        {"IMA ADPCM, block of only headers", format_block(0x11, 2, 8000, 8, 4, le(1, 2))},
        {"IMA ADPCM, 3 channels", format_block(0x11, 3, 8000, 768, 4, le(505, 2))},
        {"MS ADPCM, table cut short", format_block(2, 1, 8000, 256, 4, ms_adpcm_extension(500, 3))},
        {"MS ADPCM, no extension", format_block(2, 1, 8000, 256, 4)},
        {"MS ADPCM, 0 coefficients", format_block(2, 1, 8000, 256, 4, le(500, 2) + le(0, 2))},
        {"MS ADPCM, more samples than the block holds", format_block(2, 1, 8000, 256, 4, ms_adpcm_extension(501))},
        {"MS ADPCM, block shorter than its header", format_block(2, 2, 8000, 13, 4, ms_adpcm_extension(2))},
        {"float of 24 bits", format_block(3, 1, 8000, 3, 24)},
        {"float, block align under a frame", format_block(3, 2, 8000, 4, 32)},
        {"extensible, extension cut short", format_block(0xFFFE, 1, 8000, 2, 16, extensible_tail(16, 1).substr(0, 21))},
        {"extensible, other sub-format", format_block(0xFFFE, 1, 8000, 2, 16, extensible_tail(16, 2))},
        {"extensible PCM of 12 bits", format_block(0xFFFE, 1, 8000, 2, 12, extensible_tail(12, 1))},
        {"MPEG with 3 channels", format_block(0x55, 3, 44100, 1, 0, std::string(12, '\0'), 16000)},
        {"MPEG at 44101 Hz", format_block(0x55, 2, 44101, 1, 0, std::string(12, '\0'), 16000)},
        {"shorter than the head", format_block(6, 1, 8000, 1, 8).substr(0, 17)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        WAVEFORMATEX pcm{};
        EXPECT_EQ(codec::suggest(r.format.data(), static_cast<int>(r.format.size()), &pcm), -1);
        EXPECT_EQ(codec::open_stream(r.format.data(), static_cast<int>(r.format.size()), codec::WAVEFORMATEX{}),
                  nullptr);
    }
    // None of the refused formats left a stream open.
    EXPECT_EQ(codec::live_streams(), 0);

    // a stream opens only to the PCM format the codec suggests
    const std::string alaw = format_block(6, 1, 8000, 1, 8);
    WAVEFORMATEX pcm{};
    ASSERT_EQ(codec::suggest(alaw.data(), static_cast<int>(alaw.size()), &pcm), 0);
    // Changing only the rate of the suggested format makes open_stream refuse it.
    pcm.nSamplesPerSec = 16000;
    EXPECT_EQ(codec::open_stream(alaw.data(), static_cast<int>(alaw.size()), pcm), nullptr);
}

// ---- whole blocks ----

TEST(Codec, ConvertsWholeBlocksThatFit)
{
    const support::sox_pair p = support::sox_encode(support::tone(1, 8000, 1), 1, 8000, "ima-adpcm");
    const wav_stream s(p.encoded);
    const std::string& data = s.data;
    ASSERT_NE(s.s, nullptr);
    ASSERT_EQ(codec::source_block_align(s.s), 256);  // 505 samples, 1010 bytes
    struct row {
        int source;
        int room;
        int used;
        int given;
    };
    // 600 bytes hold two whole 256-byte blocks: with room for both, 512 bytes are taken and 2020
    // given; 1500 bytes of room take one block, and 1009 falls one byte short of a block's 1010
    // and takes none.
    const row rows[] = {
        {255, 5000, 0, 0},       // no whole block
        {600, 5000, 512, 2020},  // the part of the third block stays
        {600, 1500, 256, 1010},  // only what fits
        {600, 1009, 0, 0},      {0, 5000, 0, 0},
    };
    std::vector<char> out(5001);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.source << " into " << r.room);
        // Each row runs again with the output one byte off, so the codec must not depend on output
        // alignment.
        for (int misaligned : {0, 1}) {
            int used = -1, given = -1;
            ASSERT_EQ(codec::convert(s.s, data.data(), r.source, out.data() + misaligned, r.room, &used, &given, false),
                      0);
            EXPECT_EQ(used, r.used);
            EXPECT_EQ(given, r.given);
            EXPECT_EQ(std::string(out.data() + misaligned, given), p.decoded.substr(0, given));
        }
    }
    int used, given;
    // A null stream, a null source or a negative length is refused with -1.
    EXPECT_EQ(codec::convert(nullptr, data.data(), 256, out.data(), 5000, &used, &given, false), -1);
    EXPECT_EQ(codec::convert(s.s, nullptr, 256, out.data(), 5000, &used, &given, false), -1);
    EXPECT_EQ(codec::convert(s.s, data.data(), -1, out.data(), 5000, &used, &given, false), -1);
}

// A last block shorter than the block align gives the samples it holds when
// the source ends the data, as sox decodes it; without the end it waits.
TEST(Codec, ShortLastBlocksDecodeAsSox)
{
    struct row {
        const char* encoding;
        int channels;
        int frames;  // not a multiple of the block's samples
    };
    const row rows[] = {
        {"ima-adpcm", 1, 2400}, {"ima-adpcm", 2, 2400}, {"ima-adpcm", 1, 2021},
        {"ms-adpcm", 1, 2400},  {"ms-adpcm", 2, 2400},  {"ms-adpcm", 2, 2003},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.encoding << " " << r.channels << " ch " << r.frames);
        const support::sox_pair p = support::sox_encode_short_last_block(
            support::tone(r.channels, 8000, r.frames / 8000.0), r.channels, 8000, r.encoding);
        const wav_stream s(p.encoded);
        const std::string& data = s.data;
        ASSERT_NE(s.s, nullptr);
        const int align = codec::source_block_align(s.s);
        ASSERT_NE(data.size() % align, 0u);
        // The extension's first two bytes are the samples per block, as in the extensions built
        // above for IMA and MS ADPCM.
        const auto* extension = reinterpret_cast<const unsigned char*>(s.format.data() + 18);
        const int samples_per_block = extension[0] | (extension[1] << 8);
        // PCM bytes per whole block: a mono IMA block of 505 samples gives 2 × 1 × 505 = 1010.
        const int block_pcm = 2 * r.channels * samples_per_block;
        // sox's decode is longer than the whole blocks alone give, so the short tail does hold
        // samples.
        ASSERT_GT(p.decoded.size(), data.size() / align * block_pcm);

        int size = -1;
        ASSERT_EQ(codec::stream_size(s.s, static_cast<int>(data.size()), &size), 0);
        EXPECT_EQ(size, static_cast<int>(p.decoded.size()));
        // all at once, and a block a call
        for (const int room : {44100 * 4, block_pcm + 3}) {
            SCOPED_TRACE(room);
            // A fresh stream for each room, so the earlier pass leaves no state behind; a room of
            // block_pcm + 3 fits one whole block a call.
            stream_closer t{s.open()};
            const std::string out = convert_all(t.s, data, 2048, room);
            EXPECT_EQ(out.size(), p.decoded.size());
            EXPECT_TRUE(out == p.decoded);
        }

        // the short block waits for the end, and needs room for all it holds
        const std::string tail = data.substr(data.size() / align * align);
        std::vector<char> out(100000);
        for (const bool end : {false, true}) {
            for (const int misaligned : {0, 1}) {
                int used = -1, given = -1;
                ASSERT_EQ(codec::convert(s.s, tail.data(), static_cast<int>(tail.size()), out.data() + misaligned,
                                         90000, &used, &given, end),
                          0);
                // Without end the tail is held back and nothing is given; with end it is taken
                // whole, and its samples are the last ones of sox's decode.
                EXPECT_EQ(used, end ? static_cast<int>(tail.size()) : 0);
                EXPECT_EQ(std::string(out.data() + misaligned, given),
                          end ? p.decoded.substr(p.decoded.size() - given) : "");
            }
        }
        int used = -1, given = -1;
        // tail_pcm is the PCM of the short block; with one byte less of room the block is neither
        // taken nor decoded in part.
        const int tail_pcm = static_cast<int>(p.decoded.size() % block_pcm);
        ASSERT_EQ(codec::convert(s.s, tail.data(), static_cast<int>(tail.size()), out.data(), tail_pcm - 1, &used,
                                 &given, true),
                  0);
        EXPECT_EQ(used, 0);
        EXPECT_EQ(given, 0);
    }

    // a tail too short for the block's header gives nothing
    const support::sox_pair p = support::sox_encode(support::tone(2, 8000, 0.2), 2, 8000, "ima-adpcm");
    const wav_stream s(p.encoded);
    // 512 + 7 is one whole stereo block and 7 bytes, fewer than the two 4-byte channel headers the
    // next block needs, so both size and output stop at the first block's 505 frames of 4 bytes.
    const std::string cut = s.data.substr(0, 512 + 7);
    int size = -1;
    ASSERT_EQ(codec::stream_size(s.s, static_cast<int>(cut.size()), &size), 0);
    EXPECT_EQ(size, 505 * 4);
    EXPECT_TRUE(convert_all(s.s, cut, 2048, 100000) == p.decoded.substr(0, 505 * 4));
}

// ---- MPEG ----

// Frames of an MPEG-1 Layer III stream counted by walking the headers.
int layer3_frames(const std::string& bytes)
{
    static const int rates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    int frames = 0;
    std::size_t at = 0;
    // Headers are walked while 4 bytes remain, so a last frame that is cut short still counts.
    while (at + 4 <= bytes.size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // A header starts with 0xFF and a second byte of 0xFA or 0xFB; anything else gives -1.
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) return -1;
        // The frame length is 144000 × the table entry for the third byte's top nibble / 44100,
        // plus bit 1 of that byte; nibble 9 gives 144000 × 128 / 44100 = 417, or 418 with the bit
        // set.
        at += 144000 * rates[h[2] >> 4] / 44100 + ((h[2] >> 1) & 1);
        ++frames;
    }
    return frames;
}

TEST(Codec, DecodesMpegAsPlainLibmpg123)
{
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 2), 2, 44100, 128);
    const int frames = layer3_frames(mp3);
    ASSERT_GT(frames, 70);
    const std::string plain = support::plain_mpg123_decode(mp3, 44100, 2);
    // The plain decode gives 1152 stereo frames of 4 bytes for each counted frame.
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(frames) * 1152 * 4);

    const std::string format =
        format_block(0x55, 2, 44100, 1, 0, le(1, 2) + le(0, 4) + le(417, 2) + le(1, 2) + le(700, 2), 16000);
    WAVEFORMATEX pcm{};
    ASSERT_EQ(codec::suggest(format.data(), static_cast<int>(format.size()), &pcm), 0);
    // 16-bit stereo at 44100 Hz is 44100 × 4 = 176400 bytes a second.
    EXPECT_EQ(pcm.nAvgBytesPerSec, 176400u);
    // small rooms leave decoded samples in the decoder between calls
    for (const auto& [step, room] :
         std::vector<std::pair<int, int>>{{2048, 235200}, {2048, 5000}, {100, 4608}, {4096, 777}, {1, 10000}}) {
        // A step of 1 feeds one byte a call, and rooms such as 777 are not a multiple of 4, yet
        // the output must match the plain decode byte for byte.
        SCOPED_TRACE(testing::Message() << "steps of " << step << " into " << room);
        stream_closer s{codec::open_stream(format.data(), static_cast<int>(format.size()), pcm)};
        ASSERT_NE(s.s, nullptr);
        // Block align 1 means the stream takes any number of source bytes.
        EXPECT_EQ(codec::source_block_align(s.s), 1);
        const std::string out = convert_all(s.s, mp3, step, room);
        EXPECT_EQ(out.size(), plain.size());
        EXPECT_TRUE(out == plain);
    }

    // the size estimate from the byte rates, a header's rate taken within
    // MPEG's 8 to 640 kbit/s
    for (const auto& [rate, estimate] :
         std::vector<std::pair<std::uint32_t, int>>{{16000, 176400}, {1, 176400 * 16}, {0xFFFFFFFF, 176400 / 5}}) {
        // The estimate is 16000 source bytes over the byte rate, times 176400: 16000 B/s gives one
        // second; rate 1 is raised to 8 kbit/s, or 1000 B/s, giving 16 seconds; 0xFFFFFFFF is cut
        // to 640 kbit/s, or 80000 B/s, giving a fifth.
        SCOPED_TRACE(rate);
        const std::string f = format_block(0x55, 2, 44100, 1, 0, std::string(12, '\0'), rate);
        stream_closer s{codec::open_stream(f.data(), static_cast<int>(f.size()), pcm)};
        ASSERT_NE(s.s, nullptr);
        int size = 0;
        ASSERT_EQ(codec::stream_size(s.s, 16000, &size), 0);
        EXPECT_EQ(size, estimate);
    }
}

// ---- malformed blocks ----

TEST(Codec, MalformedBlocks)
{
    // an MS ADPCM block whose predictor index is outside its table stops the
    // conversion before it
    const support::sox_pair p = support::sox_encode(support::tone(1, 8000, 1), 1, 8000, "ms-adpcm");
    const std::string format = support::riff_chunk_body(p.encoded, "fmt ");
    std::string data = support::riff_chunk_body(p.encoded, "data");
    data[2 * 256] = 7;  // the third block's index; the table holds 0 to 6
    WAVEFORMATEX pcm{};
    ASSERT_EQ(codec::suggest(format.data(), static_cast<int>(format.size()), &pcm), 0);
    {
        stream_closer s{codec::open_stream(format.data(), static_cast<int>(format.size()), pcm)};
        const std::string out = convert_all(s.s, data, 2048, 100000);
        // sox's blocks here hold 500 samples, 1000 bytes of PCM, so only the first two blocks'
        // 2000 bytes come out.
        EXPECT_EQ(out, p.decoded.substr(0, 2 * 1000));
    }

    // random blocks through every codec: whatever comes out, nothing is read
    // or written outside the blocks (the sanitizers watch), and extreme MS
    // ADPCM steps do not overflow
    const std::string formats[] = {
        format_block(6, 2, 8000, 2, 8),
        format_block(7, 1, 8000, 1, 8),
        format_block(0x11, 2, 8000, 40, 4, le(33, 2)),
        format_block(0x11, 1, 8000, 256, 4, le(500, 2)),
        format_block(2, 2, 8000, 64, 4, ms_adpcm_extension(52)),
        format_block(2, 1, 8000, 9, 4, ms_adpcm_extension(6)),
        format_block(3, 2, 8000, 16, 64),
        format_block(0xFFFE, 3, 8000, 9, 24, extensible_tail(24, 1)),
    };
    // A fixed seed keeps the noise the same on every run.
    std::mt19937 random(108);
    for (const std::string& f : formats) {
        SCOPED_TRACE(testing::Message() << "tag " << static_cast<int>(static_cast<unsigned char>(f[0])));
        WAVEFORMATEX out_format{};
        ASSERT_EQ(codec::suggest(f.data(), static_cast<int>(f.size()), &out_format), 0);
        stream_closer s{codec::open_stream(f.data(), static_cast<int>(f.size()), out_format)};
        ASSERT_NE(s.s, nullptr);
        std::string noise(5000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        // MS ADPCM steps at their largest
        if (f[0] == 2)
            for (std::size_t i = 0; i + 64 <= noise.size(); i += 64) noise[i + 2] = noise[i + 3] = '\x7F';
        const std::string out = convert_all(s.s, noise, 2048, 100000);
        int size = 0;
        ASSERT_EQ(codec::stream_size(s.s, 5000, &size), 0);
        // Whatever the noise decodes to, the output does not exceed stream_size's estimate for the
        // same 5000 bytes.
        EXPECT_LE(out.size(), static_cast<std::size_t>(size));
    }

    // MPEG bytes that are not MPEG, and a stream cut mid-frame
    const std::string mpeg_format = format_block(0x55, 2, 44100, 1, 0, std::string(12, '\0'), 16000);
    WAVEFORMATEX mpeg_pcm{};
    ASSERT_EQ(codec::suggest(mpeg_format.data(), static_cast<int>(mpeg_format.size()), &mpeg_pcm), 0);
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 0.5), 2, 44100, 128);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // The inputs are random bytes, half a real stream plus 100 bytes so it ends mid-frame, and a
    // lone 4-byte header with no frame after it.
    for (const std::string& bytes : {noise, mp3.substr(0, mp3.size() / 2 + 100), std::string("\xFF\xFB\x90\x04", 4)}) {
        stream_closer s{codec::open_stream(mpeg_format.data(), static_cast<int>(mpeg_format.size()), mpeg_pcm)};
        const std::string out = convert_all(s.s, bytes, 2048, 235200);
        // Output comes only in whole 16-bit stereo frames of 4 bytes.
        EXPECT_EQ(out.size() % 4, 0u);
        EXPECT_LE(out.size(), mp3.size() * 12);
    }
    // Every stream_closer has closed its stream by this point.
    EXPECT_EQ(codec::live_streams(), 0);
}

}  // namespace
