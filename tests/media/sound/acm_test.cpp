// Compressed WAV and raw MPEG audio through the converter: the MPEG header
// table, the frame scan, MPEG decoding against a plain libmpg123 decode,
// compressed WAVs against sox, blocks above the step size, seeking, the
// refusals that hand over to the next kind, and malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "memory_source.hpp"
#include "platform/codec/codec.hpp"
#include "support/id3v2_tag.hpp"
#include "support/log_masks.hpp"
#include "support/mpeg_audio.hpp"
#include "support/riff_writer.hpp"
#include "support/sox.hpp"
#include "support/tagged_mp3.hpp"
#include "support/temp_folder.hpp"

namespace {

using sound_test::source;
using support::chunk;
using support::riff_file;

int live_blocks()
{
    return media::core::alloc_state.count;
}

std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s.push_back(static_cast<char>(v));
    return s;
}

// An ID3v2 tag of the declared size: its header, the body, and the footer
// when flagged.
std::string id3v2(int major, bool footer, int size)
{
    std::string s = "ID3" + bytes({major, 0, footer ? 0x10 : 0, (size >> 21) & 0x7F, (size >> 14) & 0x7F,
                                   (size >> 7) & 0x7F, size & 0x7F});
    s += std::string(static_cast<std::size_t>(size), 'i');
    if (footer)
        s += "3DI" + s.substr(3, 7);
    return s;
}

std::string id3v1()
{
    std::string s = "TAG";
    s.resize(128, 't');
    return s;
}

const std::string layer3_128k = bytes({0xFF, 0xFB, 0x90, 0x04});

// The IMA ADPCM encoding of interleaved samples in blocks of block_align
// bytes (the last block padded with its last sample), and what a decoder
// gives back for it, from the encoder's own reconstruction.
struct ima_file {
    std::string data;
    std::string decoded;
    int samples_per_block;
};

ima_file ima_encode(const std::vector<std::int16_t>& s, int channels, int block_align)
{
    static const int steps[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    ima_file f;
    f.samples_per_block = (block_align - 4 * channels) / (4 * channels) * 8 + 1;
    const int frames = static_cast<int>(s.size()) / channels;
    int predictor[2] = {0, 0}, index[2] = {0, 0};
    std::vector<std::int16_t> out;
    for (int start = 0; start < frames; start += f.samples_per_block) {
        auto at = [&](int k, int c) { return s[std::min(k, frames - 1) * channels + c]; };
        std::string block;
        std::vector<std::int16_t> decoded(static_cast<std::size_t>(f.samples_per_block) * channels);
        for (int c = 0; c < channels; ++c) {
            predictor[c] = at(start, c);
            support::put_le(block, static_cast<std::uint16_t>(predictor[c]), 2);
            block += bytes({index[c], 0});
            decoded[c] = static_cast<std::int16_t>(predictor[c]);
        }
        for (int n = 1; n < f.samples_per_block; n += 8) {
            for (int c = 0; c < channels; ++c) {
                std::uint32_t word = 0;
                for (int k = 0; k < 8; ++k) {
                    int step = steps[index[c]];
                    int diff = at(start + n + k, c) - predictor[c];
                    int code = diff < 0 ? 8 : 0;
                    diff = std::abs(diff);
                    int change = step >> 3;
                    for (int bit = 4; bit >= 1; bit >>= 1, step >>= 1)
                        if (diff >= step) {
                            code |= bit;
                            diff -= step;
                            change += step;
                        }
                    predictor[c] = std::clamp(predictor[c] + ((code & 8) != 0 ? -change : change), -32768, 32767);
                    index[c] = std::clamp(index[c] + moves[code & 7], 0, 88);
                    word |= static_cast<std::uint32_t>(code) << (4 * k);
                    decoded[static_cast<std::size_t>(n + k) * channels + c] = static_cast<std::int16_t>(predictor[c]);
                }
                support::put_le(block, word, 4);
            }
        }
        f.data += block;
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    f.decoded = support::sample_bytes(out);
    return f;
}

std::string ima_wav(const ima_file& f, int channels, int rate, int block_align)
{
    support::wave_format_fields w;
    w.tag = 0x11;
    w.channels = static_cast<std::uint16_t>(channels);
    w.rate = static_cast<std::uint32_t>(rate);
    w.block_align = static_cast<std::uint16_t>(block_align);
    w.bytes_per_second = static_cast<std::uint32_t>(rate) * block_align / f.samples_per_block;
    w.bits = 4;
    w.extra = 2;
    std::string format = support::wave_format(w, 18);
    support::put_le(format, static_cast<std::uint32_t>(f.samples_per_block), 2);
    return riff_file({chunk("fmt ", format), chunk("data", f.data)});
}

class AcmConverter : public sound_test::converter {
protected:
    void SetUp() override
    {
        converter::SetUp();
        OpenLogFile();
    }

    void TearDown() override
    {
        converter::TearDown();
        EXPECT_EQ(platform::codec::live_streams(), 0);
    }

    std::string read_all(int count = 100000) { return converter::read_all(count); }

    std::string decode_whole()
    {
        void* pcm = nullptr;
        int size = -1;
        EXPECT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), 0);
        std::string out(static_cast<char*>(pcm), std::max(size, 0));
        ManagedFree(pcm);
        return out;
    }
};

// ---- the MPEG audio header ----

TEST(MpegAudioHeader, Table)
{
    struct row {
        std::string header;
        int result;
        int layer = 0;  // 0 to 2
        int low_rate = 0;
        int bitrate = 0;
        int frequency = 0;
        int channels = 0;
        int frame_bytes = 0;
        int samples = 0;
    };
    const row rows[] = {
        {bytes({0xFF, 0xFB, 0x90, 0x04}), 0, 2, 0, 128, 44100, 2, 417, 1152},
        {bytes({0xFF, 0xFB, 0x92, 0x64}), 0, 2, 0, 128, 44100, 2, 418, 1152},
        {bytes({0xFF, 0xF3, 0x88, 0xC4}), 0, 2, 1, 64, 16000, 1, 288, 576},
        {bytes({0xFF, 0xF3, 0xA0, 0xC4}), 0, 2, 1, 96, 22050, 1, 313, 576},
        {bytes({0xFF, 0xFD, 0x84, 0xC0}), 0, 1, 0, 128, 48000, 1, 384, 1152},
        {bytes({0xFF, 0xFF, 0x90, 0x00}), 0, 0, 0, 288, 44100, 2, 312, 384},
        {bytes({0xFF, 0xF5, 0x84, 0xC0}), 0, 1, 1, 64, 24000, 1, 384, 1152},  // MPEG-2 Layer II
        {bytes({0xFF, 0xF7, 0x84, 0xC0}), 0, 0, 1, 128, 24000, 1, 256, 384},  // MPEG-2 Layer I
        {bytes({0xFF, 0xF9, 0x90, 0x04}), -1},                                // reserved layer
        {bytes({0xFF, 0xFB, 0xF0, 0x04}), -1},                                // bit-rate index 15
        {bytes({0xFF, 0xFB, 0x9C, 0x04}), -1},                                // frequency index 3
        {bytes({0xFF, 0xFB, 0x00, 0x00}), -1},                                // free format: no frame length
        {bytes({0xFF, 0xE3, 0x90, 0x04}), -2},                                // MPEG 2.5
        {bytes({0xFE, 0xFB, 0x90, 0x04}), -2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::vector<unsigned char>(r.header.begin(), r.header.end())));
        MPEGFRAMEINFO info{};
        ASSERT_EQ(ParseMpegAudioHeader(reinterpret_cast<const std::uint8_t*>(r.header.data()), &info), r.result);
        if (r.result != 0)
            continue;
        EXPECT_EQ(info.layer, r.layer);
        EXPECT_EQ(info.low_rate, r.low_rate);
        EXPECT_EQ(info.bitrate, static_cast<std::uint32_t>(r.bitrate));
        EXPECT_EQ(info.frequency, static_cast<std::uint32_t>(r.frequency));
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.frame_bytes, static_cast<std::uint32_t>(r.frame_bytes));
        EXPECT_EQ(info.samples, static_cast<std::uint32_t>(r.samples));
    }
}

// ---- the frame scan ----

TEST_F(AcmConverter, FrameScan)
{
    const std::string frames8 = support::silent_frames(layer3_128k, 417, 8);
    struct row {
        const char* name;
        std::string file;
        int result;
        int data_position = 0;
        int data_size = 0;
        int total_frames = 0;
    };
    std::string bad_second = frames8;
    bad_second[417 + 1] = static_cast<char>(0xF9);  // reserved layer
    std::string junk_then_tag(300, 'j');
    junk_then_tag += id3v1();
    junk_then_tag.replace(300 + 50, 4, layer3_128k);
    // FF FE "H" 00 reads as a Layer I header at 32 kHz
    const std::string old_tag = support::id3v2_tag(3, {{"TALB", "Album"}});
    const std::string new_tag = support::id3v2_tag(4, {{"TIT2", "Hello", true}, {"TPE1", "Singer", true}});
    const std::string utf16_text = bytes({0xFF, 0xFE, 'H', 0, 'i', 0});
    const row rows[] = {
        {"ID3v2.4 with footer, eight frames, ID3v1", id3v2(4, true, 100) + frames8 + id3v1(), 0, 120, 3336, 9216},
        {"ID3v2.4 without footer", id3v2(4, false, 100) + frames8 + id3v1(), 0, 110, 3336, 9216},
        // only version 4 has a footer: the footer flag of 2.3 adds nothing
        {"ID3v2.3 with the footer flag", id3v2(3, false, 90) + std::string(10, 'x') + frames8, 0, 110, 3336, 9216},
        {"junk before the first frame", std::string("\xFF\x12xyz", 5) + frames8, 0, 5, 3336, 9216},
        // the cut frame gives nothing, and the length says so
        {"the last frame cut by the tag", frames8.substr(0, 3000) + id3v1(), 0, 0, 3000, 8064},
        {"stream ends after a whole frame, then junk", frames8 + "abc", 0, 0, 3336, 9216},
        // a joined file: the decoder ends where the rate changes
        {"then frames of another rate", frames8 + support::silent_frames(bytes({0xFF, 0xFB, 0x94, 0x04}), 384, 2), 0, 0,
         3336, 9216},
        {"Layer I frames of FF FF", support::silent_frames(bytes({0xFF, 0xFF, 0x90, 0x00}), 312, 3), 0, 0, 936, 1152},
        {"a bad header after the first frame", bad_second, -1},
        {"no frame", std::string(1000, 'a'), -1},
        {"a frame only inside the trailing tag", junk_then_tag, -1},
        {"free-format frames", support::silent_frames(bytes({0xFF, 0xFB, 0x00, 0x00}), 417, 4), -1},
        {"128 bytes", support::silent_frames(layer3_128k, 128, 1), -1},
        // one frame cut short: frames found, but nothing decodes
        {"129 bytes", support::silent_frames(layer3_128k, 129, 1), -1},
        // a tagger that puts a new tag before the old one
        {"ID3v2.3, then ID3v2.4 in UTF-16", old_tag + new_tag + frames8 + id3v1(), 0,
         static_cast<int>(old_tag.size() + new_tag.size()), 3336, 9216},
        // a header whose length leads to no other is no first frame
        {"UTF-16 text before the first frame", utf16_text + frames8, 0, 6, 3336, 9216},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        std::memset(&conv, 0, sizeof conv);
        conv.source = *s.ref();
        ASSERT_EQ(OpenMp3AcmConverter(&conv), r.result);
        if (r.result == 0) {
            EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
            EXPECT_EQ(conv.data_position, r.data_position);
            EXPECT_EQ(conv.data_size, r.data_size);
            EXPECT_EQ(conv.acm.total_frames, r.total_frames);
            EXPECT_EQ(s.position(), r.data_position);
            CloseAcmConverter(&conv);
        }
        EXPECT_EQ(live_blocks(), blocks);
        EXPECT_EQ(platform::codec::live_streams(), 0);
    }

    // the first row through the whole set-up and a whole decode
    source s(rows[0].file);
    std::memset(&conv, 0, sizeof conv);
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), 36864);
    const std::string pcm = decode_whole();
    EXPECT_EQ(pcm, std::string(36864, '\0'));
    EXPECT_EQ(SamplesToMilliseconds(static_cast<int>(pcm.size()) / conv.format.nBlockAlign,
                                    static_cast<int>(conv.format.nSamplesPerSec)),
              208);

    EXPECT_EQ(CloseSoundConverter(&conv), 0);

    // a refused MPEG attempt hands the file to the graph kind, which decodes
    // the frames it finds; with no frame at all every kind refuses
    source bad(rows[8].file);
    ASSERT_EQ(OpenSoundConverter(&conv, bad.ref()), 0);
    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_PCMBLOCK);
    EXPECT_EQ(CloseSoundConverter(&conv), 0);
    source none(rows[9].file);
    EXPECT_EQ(OpenSoundConverter(&conv, none.ref()), -1);
}

// ---- MPEG decoding ----

TEST_F(AcmConverter, DecodesMpegAsPlainLibmpg123InAnySteps)
{
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 2), 2, 44100, 128);
    const std::string file = id3v2(3, false, 50) + mp3 + id3v1();
    const std::string plain = support::plain_mpg123_decode(mp3, 44100, 2);
    source s(file);
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    ASSERT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
    EXPECT_EQ(conv.data_position, 60);
    EXPECT_EQ(conv.data_size, static_cast<int>(mp3.size()));
    EXPECT_EQ(conv.unit_size, 176400 * 4 / 3);
    const int frames = conv.acm.total_frames / 1152;
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), frames * 1152 * 4);
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(frames) * 1152 * 4);

    for (int step : {1, 1000, 4608, 100001, 400000}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(step) == plain);
    }
    // steps of changing sizes
    ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
    std::mt19937 random(7);
    std::string out;
    std::vector<char> buffer(70000);
    int n;
    while ((n = ReadSoundConverter(&conv, buffer.data(), 1 + static_cast<int>(random() % 70000))) > 0)
        out.append(buffer.data(), n);
    EXPECT_TRUE(out == plain);
    EXPECT_TRUE(decode_whole() == plain);

    // each refill feeds at most 2048 source bytes
    ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
    int refills = 0;
    for (int before = conv.acm.source_position; FillFromAcm(&conv) == 0; before = conv.acm.source_position) {
        EXPECT_LE(conv.acm.source_position - before, 2048);
        EXPECT_LE(conv.valid, conv.unit_size);
        ++refills;
    }
    EXPECT_GE(refills, static_cast<int>(mp3.size() / 2048));
}

// Sound with less data than one step produces: the decoder keeps what did
// not fit the unit, and it is delivered after the source is used up.
TEST_F(AcmConverter, LowBitRateMpegKeepsWhatExceedsTheUnit)
{
    const std::string mp3 = support::encode_mp3(support::tone(1, 16000, 3), 1, 16000, 8);
    const std::string plain = support::plain_mpg123_decode(mp3, 16000, 1);
    source s(mp3);
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    EXPECT_EQ(conv.unit_size, 32000 * 4 / 3);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(plain.size()));
    EXPECT_TRUE(read_all(3000) == plain);
}

// A file of one Layer III frame, tagged or not: the decoder holds a lone
// frame back until it sees another header, and the end of the data lets it
// go.
TEST_F(AcmConverter, OneFrameMpegGivesItsSamples)
{
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 0.2), 2, 44100, 128);
    MPEGFRAMEINFO info{};
    ASSERT_EQ(ParseMpegAudioHeader(reinterpret_cast<const std::uint8_t*>(mp3.data()), &info), 0);
    const std::string frame = mp3.substr(0, info.frame_bytes);
    // a frame's samples do not depend on the frames after it
    const std::string expected = support::plain_mpg123_decode(mp3, 44100, 2).substr(0, 1152 * 4);
    ASSERT_EQ(support::plain_mpg123_decode(frame, 44100, 2), "");

    std::string ape_item = "Title";
    ape_item += std::string(1, '\0') + "one frame";
    std::string ape;
    support::put_le(ape, 9, 4);  // the value's length
    support::put_le(ape, 0, 4);
    ape += ape_item;
    std::string ape_footer = "APETAGEX";
    support::put_le(ape_footer, 2000, 4);
    support::put_le(ape_footer, static_cast<std::uint32_t>(ape.size() + 32), 4);
    support::put_le(ape_footer, 1, 4);
    support::put_le(ape_footer, 0, 4);
    ape_footer += std::string(8, '\0');
    ape += ape_footer;
    struct row {
        const char* name;
        std::string file;
    };
    const row rows[] = {
        {"the frame alone", frame},
        {"with ID3v1", frame + id3v1()},
        {"with an APE tag", frame + ape},
        {"with an APE tag and ID3v1", frame + ape + id3v1()},
        {"after ID3v2", id3v2(3, false, 40) + frame},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), 1152 * 4);
        EXPECT_TRUE(decode_whole() == expected);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(1000) == expected);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// ---- MPEG with an info frame ----

// MP3s as players meet them, most opening with an info frame: it gives no
// samples, and the encoder's delay and padding it names are cut, so the
// samples are the codec libraries' gapless decode (within a step of
// rounding), the length is what plays, and a tone starts where it was put
// (about 26 ms late otherwise, and a loop would have a gap). At 320 kbit/s
// the info frame, the first frame and the header after it pass one step of
// source bytes, which gives nothing yet and is no end; a sound of three
// frames is shorter than the decoder's delay and padding together. Where
// the delay and padding an info frame names leave nothing of its frames,
// what fits is cut, the delay first: the sound plays as the same frames
// whose info frame names only what fits. Tags before the frames, however
// many, are passed over.
TEST_F(AcmConverter, InfoFramedMpegDecodesAsTheGaplessReference)
{
    constexpr int onset_ms = 100;
    const auto tone = [](int channels, int rate) { return support::onset_tone(3 * rate, channels, rate, rate / 10); };
    const std::vector<std::int16_t> stereo = tone(2, 44100);
    const std::vector<std::int16_t> short_mono = support::onset_tone(229, 1, 24000, 0);
    const std::vector<std::int16_t> short_stereo = support::onset_tone(229, 2, 24000, 0);
    // a tagger that put a new tag before the old one, its title "Hello" in
    // UTF-16 (FF FE "H" 00 reads as a Layer I header at 32 kHz)
    const std::string tags = support::id3v2_tag(3, {{"TALB", "Album"}}) +
                             support::id3v2_tag(4, {{"TIT2", "Hello", true}, {"TPE1", "Singer", true}});
    const support::temp_folder folder;
    struct row {
        const char* name;
        std::string file;
        int channels;
        int rate;
        int frames;  // what was encoded, when the info frame names it; else -1
        bool onset = true;
        std::string heard_as = "";  // the file whose gapless decode it is, when not its own
    };
    const row rows[] = {
        {"libmp3lame CBR", support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::cbr)), 2,
         44100, 132300},
        {"libmp3lame VBR", support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::vbr)), 2,
         44100, 132300},
        {"libmp3lame ABR", support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::abr)), 2,
         44100, 132300},
        {"the codec libraries' MP3 at their defaults (with ID3v2)",
         support::encode_default_av_mp3(stereo, 2, 44100, folder.at("default.mp3")), 2, 44100, 132300},
        {"libmp3lame CBR 320", support::encode_mp3(stereo, 2, 44100, support::cbr_with_info_frame(320)), 2, 44100,
         132300},
        {"libmp3lame CBR 320 mono", support::encode_mp3(tone(1, 44100), 1, 44100, support::cbr_with_info_frame(320)), 1,
         44100, 132300},
        {"libmp3lame CBR 320 after ID3v2",
         id3v2(3, false, 1000) + support::encode_mp3(stereo, 2, 44100, support::cbr_with_info_frame(320)), 2, 44100,
         132300},
        {"the codec libraries' MP3 at 320 (with ID3v2)",
         support::encode_default_av_mp3(stereo, 2, 44100, folder.at("320.mp3"), 320), 2, 44100, 132300},
        {"libmp3lame CBR 256 at 32 kHz",
         support::encode_mp3(tone(2, 32000), 2, 32000, support::cbr_with_info_frame(256)), 2, 32000, 96000},
        {"libmp3lame CBR 256", support::encode_mp3(stereo, 2, 44100, support::cbr_with_info_frame(256)), 2, 44100,
         132300},
        {"libmp3lame CBR 320 at 48 kHz",
         support::encode_mp3(tone(2, 48000), 2, 48000, support::cbr_with_info_frame(320)), 2, 48000, 144000},
        {"libmp3lame CBR 320 without the info frame", support::encode_mp3(stereo, 2, 44100, 320), 2, 44100, -1, false},
        {"three frames of MPEG-2 at 24 kHz with a Xing header", support::short_mpeg2_with_xing(short_mono), 1, 24000,
         229, false},
        {"libmp3lame CBR after ID3v2.3, then ID3v2.4 in UTF-16",
         tags + support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::cbr)), 2, 44100,
         132300},
        // 3 x 576 samples: the delay (576, and the decoder's 529) is cut,
        // the padding after it would leave nothing
        {"three frames of MPEG-2 stereo, padded past what the delay leaves",
         support::short_mpeg2_with_xing(short_stereo, 2, 1452), 2, 24000, 623, false,
         support::short_mpeg2_with_xing(short_stereo, 2, 0)},
        // the delay alone would leave nothing: the padding is cut from all
        // (less the decoder's 529)
        {"three frames of MPEG-2, a delay past their end", support::short_mpeg2_with_xing(short_mono, 1, 800, 1500), 1,
         24000, 928, false, support::short_mpeg2_with_xing(short_mono, 1, 800, 0)},
        {"three frames of MPEG-2, delay and padding each past their end",
         support::short_mpeg2_with_xing(short_mono, 1, 4000, 4000), 1, 24000, 1199, false,
         support::short_mpeg2_with_xing(short_mono, 1, 0, 0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.file.empty()) {
            std::printf("[ SKIPPED ROW ] %s: no MP3 encoder in the codec libraries\n", r.name);
            continue;
        }
        const std::vector<std::int16_t> reference =
            support::av_mp3_decode(r.heard_as.empty() ? r.file : r.heard_as, folder.at("reference.mp3"));
        if (r.frames >= 0) {
            ASSERT_EQ(reference.size(), static_cast<std::size_t>(r.frames) * r.channels);
        }
        source s(r.file);
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        EXPECT_EQ(conv.format.nChannels, r.channels);
        EXPECT_EQ(conv.format.nSamplesPerSec, static_cast<std::uint32_t>(r.rate));
        const std::string whole = decode_whole();
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(reference.size() * 2));
        EXPECT_EQ(whole.size(), reference.size() * 2);
        if (whole.size() != reference.size() * 2) {
            EXPECT_EQ(CloseSoundConverter(&conv), 0);
            continue;
        }
        std::vector<std::int16_t> samples(reference.size());
        std::memcpy(samples.data(), whole.data(), whole.size());
        int off = 0;
        for (std::size_t k = 0; k < samples.size(); ++k)
            off = std::max(off, std::abs(samples[k] - reference[k]));
        EXPECT_LE(off, 1);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(9999) == whole);
        if (r.onset) {
            // the first frame of the tone, within the codec's smearing of it
            int first = -1;
            for (std::size_t k = 0; k < samples.size() / r.channels && first < 0; ++k)
                if (std::abs(samples[k * r.channels]) > 4096)
                    first = static_cast<int>(k);
            EXPECT_NEAR(first, r.rate * onset_ms / 1000, 32);
        }
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// A 44.1 kHz MP3 joined to a 22.05 kHz one plays the first: the length is
// the first's, and the decoder meets no frame of the second, which libmpg123
// would report on standard error.
TEST_F(AcmConverter, JoinedMpegPlaysItsFirstRateQuietly)
{
    const std::string first = support::encode_mp3(support::tone(2, 44100, 0.5), 2, 44100, 128);
    const std::string plain = support::plain_mpg123_decode(first, 44100, 2);
    source s(first + support::encode_mp3(support::tone(2, 22050, 0.5), 2, 22050, 64));
    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(plain.size()));
    EXPECT_TRUE(decode_whole() == plain);
    ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
    EXPECT_TRUE(read_all(5000) == plain);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- compressed WAV ----

TEST_F(AcmConverter, CompressedWavDecodesAsSox)
{
    struct row {
        const char* encoding;
        int channels;
        int rate;
    };
    const row rows[] = {
        {"a-law", 1, 22050},     {"a-law", 2, 22050},     {"u-law", 1, 22050},    {"u-law", 2, 22050},
        {"ima-adpcm", 1, 22050}, {"ima-adpcm", 2, 44100}, {"ms-adpcm", 1, 22050}, {"ms-adpcm", 2, 44100},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.encoding << " " << r.channels << " ch " << r.rate);
        const support::sox_pair p =
            support::sox_encode(support::tone(r.channels, r.rate, 1), r.channels, r.rate, r.encoding);
        ASSERT_FALSE(p.decoded.empty());
        source s(p.encoded);
        const int blocks = live_blocks();
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        EXPECT_EQ(conv.acm.total_frames, -1);
        EXPECT_EQ(s.position(), conv.data_position);
        EXPECT_EQ(conv.format.wBitsPerSample, 16);
        EXPECT_EQ(conv.unit_size, 2 * r.channels * r.rate);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(p.decoded.size()));
        EXPECT_TRUE(decode_whole() == p.decoded);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(777) == p.decoded);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
        EXPECT_EQ(live_blocks(), blocks);
    }
}

// Recorders end ADPCM data with a block shorter than the others: it gives
// the samples it holds, as sox decodes them.
TEST_F(AcmConverter, ShortLastAdpcmBlockDecodesAsSox)
{
    struct row {
        const char* encoding;
        int channels;
        int rate;
        int frames;
    };
    const row rows[] = {
        {"ima-adpcm", 1, 8000, 8000}, {"ima-adpcm", 2, 22050, 22050}, {"ima-adpcm", 1, 8000, 1017},
        {"ms-adpcm", 1, 8000, 8000},  {"ms-adpcm", 2, 22050, 22050},  {"ms-adpcm", 2, 44100, 9000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.encoding << " " << r.channels << " ch " << r.frames);
        const support::sox_pair p = support::sox_encode_short_last_block(
            support::tone(r.channels, r.rate, static_cast<double>(r.frames) / r.rate), r.channels, r.rate, r.encoding);
        ASSERT_FALSE(p.decoded.empty());
        source s(p.encoded);
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(p.decoded.size()));
        const std::string pcm = decode_whole();
        EXPECT_EQ(pcm.size(), p.decoded.size());
        EXPECT_TRUE(pcm == p.decoded);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(777) == p.decoded);
        // back into the short block
        const int frame = conv.format.nBlockAlign;
        const int last = static_cast<int>(p.decoded.size()) / frame - 30;
        ASSERT_EQ(SeekSoundConverter(&conv, last), 0);
        EXPECT_TRUE(read_all(5) == p.decoded.substr(static_cast<std::size_t>(last) * frame));
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// An MPEG WAV's byte rate comes from its frames: a header saying 1 byte or
// 0xFFFFFFFF bytes a second sizes no huge unit and cuts no decode short.
TEST_F(AcmConverter, MpegWavRateComesFromItsFrames)
{
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 1), 2, 44100, 128);
    const std::string plain = support::plain_mpg123_decode(mp3, 44100, 2);
    auto mpeg_wav = [&](std::uint32_t bytes_per_second, const std::string& data) {
        support::wave_format_fields f{0x55, 2, 44100, bytes_per_second, 1, 0, 12};
        std::string format = support::wave_format(f, 18);
        support::put_le(format, 1, 2);  // MPEG
        support::put_le(format, 0, 4);
        support::put_le(format, 417, 2);
        support::put_le(format, 1, 2);
        support::put_le(format, 0, 2);
        return riff_file({chunk("fmt ", format), chunk("data", data)});
    };
    for (const std::uint32_t rate : {16000u, 1u, 0xFFFFFFFFu, 0u, 100000u}) {
        SCOPED_TRACE(rate);
        source s(mpeg_wav(rate, mp3));
        const std::int64_t held = media::core::alloc_state.total_size;
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        // the data, the format and one second of PCM
        EXPECT_EQ(conv.unit_size, 176400);
        EXPECT_LT(media::core::alloc_state.total_size - held, static_cast<std::int64_t>(mp3.size()) + 200000);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(plain.size()));
        EXPECT_TRUE(decode_whole() == plain);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(333) == plain);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }

    // data with no frame is no MPEG WAV
    source s(mpeg_wav(16000, std::string(5000, 'a')));
    std::memset(&conv, 0, sizeof conv);
    conv.source = *s.ref();
    EXPECT_EQ(OpenWaveAcmConverter(&conv), -1);
}

TEST_F(AcmConverter, FloatAndExtensibleWav)
{
    struct row {
        const char* name;
        support::wave_format_fields fields;
        std::string extension;
        std::string data;
        std::string pcm;
    };
    support::wave_format_fields float32{3, 2, 8000, 64000, 8, 32, 0};
    support::wave_format_fields ext24{0xFFFE, 1, 8000, 24000, 3, 24, 22};
    const std::string ext24_tail =
        bytes({24, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    const float values[4] = {0.5f, -0.25f, 2.0f, 1.0f / 65536};
    const row rows[] = {
        {"float 32 stereo", float32, "", std::string(reinterpret_cast<const char*>(values), 16),
         bytes({0x00, 0x40, 0x00, 0xE0, 0xFF, 0x7F, 0x00, 0x00})},
        {"extensible PCM 24", ext24, ext24_tail, bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x86}),
         bytes({0x22, 0x33, 0x55, 0x86})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(riff_file({chunk("fmt ", support::wave_format(r.fields, 18) + r.extension), chunk("data", r.data)}));
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_ACM);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(r.pcm.size()));
        EXPECT_EQ(decode_whole(), r.pcm);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// Blocks larger than the 2048-byte step are converted a block a step.
TEST_F(AcmConverter, BlocksAboveTheStepDecodeWhole)
{
    const ima_file f = ima_encode(support::tone(2, 44100, 1), 2, 4096);
    ASSERT_EQ(f.samples_per_block, 4089);
    source s(ima_wav(f, 2, 44100, 4096));
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    const int blocks = static_cast<int>(f.data.size() / 4096);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), blocks * 4089 * 4);
    const std::string pcm = decode_whole();
    EXPECT_EQ(pcm.size(), f.decoded.size());
    EXPECT_TRUE(pcm == f.decoded);

    // and one whole block fits the unit even at a very low rate
    const ima_file slow = ima_encode(support::tone(1, 100, 100), 1, 4096);
    source s2(ima_wav(slow, 1, 100, 4096));
    EXPECT_EQ(CloseSoundConverter(&conv), 0);
    ASSERT_EQ(OpenSoundConverter(&conv, s2.ref()), 0);
    EXPECT_TRUE(decode_whole() == slow.decoded);
}

// ---- seeking ----

TEST_F(AcmConverter, Seeks)
{
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 2), 2, 44100, 128);
    const support::sox_pair ima = support::sox_encode(support::tone(2, 22050, 1), 2, 22050, "ima-adpcm");
    struct file {
        const char* name;
        std::string bytes;
    };
    for (const file& f : {file{"MPEG", mp3}, file{"IMA ADPCM", ima.encoded}}) {
        SCOPED_TRACE(f.name);
        source s(f.bytes);
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        const std::string whole = decode_whole();
        const int frame = conv.format.nBlockAlign;
        const int frames = static_cast<int>(whole.size()) / frame;
        ASSERT_GT(frames, 20000);
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        std::vector<char> buffer(1000);
        ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 1000), 1000);

        // forward inside the buffered bytes: no conversion
        ASSERT_GT(conv.valid, 2000);
        int source_position = conv.acm.source_position;
        ASSERT_EQ(SeekSoundConverter(&conv, 500), 0);
        EXPECT_EQ(conv.acm.source_position, source_position);
        EXPECT_EQ(conv.output_position, 500 * frame);
        ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 1000), 1000);
        EXPECT_EQ(std::string(buffer.data(), 1000), whole.substr(500 * frame, 1000));

        // forward beyond: converts on
        const int far = frames * 3 / 4;
        ASSERT_EQ(SeekSoundConverter(&conv, far), 0);
        EXPECT_GT(conv.acm.source_position, source_position);
        EXPECT_TRUE(read_all(3333) == whole.substr(static_cast<std::size_t>(far) * frame));

        // backward: the spare stream takes over and restarts from the start
        for (int k : {frames / 2, 17, 0}) {
            SCOPED_TRACE(k);
            platform::codec::stream* spare = conv.acm.spare_stream;
            ASSERT_EQ(SeekSoundConverter(&conv, k), 0);
            EXPECT_EQ(conv.acm.stream, spare);
            EXPECT_NE(conv.acm.spare_stream, nullptr);
            EXPECT_EQ(conv.at_end, 0);
            EXPECT_TRUE(read_all(4096) == whole.substr(static_cast<std::size_t>(k) * frame));
        }

        // past the end: the end, and the next read gives 0
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 100), 100);
        ASSERT_EQ(SeekSoundConverter(&conv, frames + 1000), 0);
        EXPECT_EQ(conv.output_position, static_cast<int>(whole.size()));
        EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 100), 0);
        EXPECT_EQ(conv.at_end, 1);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// ---- refusals ----

TEST_F(AcmConverter, RefusalsHandOverToTheNextKind)
{
    const std::string tone = support::sample_bytes(support::tone(1, 8000, 0.1));
    auto wav = [&](std::uint16_t tag, int channels, std::uint32_t rate, int align, std::size_t length = 18) {
        support::wave_format_fields f;
        f.tag = tag;
        f.channels = static_cast<std::uint16_t>(channels);
        f.rate = rate;
        f.bytes_per_second = rate * align;
        f.block_align = static_cast<std::uint16_t>(align);
        f.bits = 8;
        return riff_file({chunk("fmt ", support::wave_format(f, length)), chunk("data", tone)});
    };
    struct row {
        const char* name;
        std::string file;
    };
    const row rows[] = {
        {"unknown tag 0x1234", wav(0x1234, 1, 8000, 1)},
        {"PCM the PCM kind refused (0 channels)", wav(1, 0, 8000, 2, 16)},
        {"A-law with 0 channels", wav(6, 0, 8000, 1)},
        {"A-law at rate 0", wav(6, 1, 0, 1)},
        {"A-law with block align 0", wav(6, 1, 8000, 0)},
        {"IMA ADPCM without its extension", wav(0x11, 1, 8000, 256)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        const std::string log = read();
        std::memset(&conv, 0, sizeof conv);
        conv.source = *s.ref();
        EXPECT_EQ(OpenWaveAcmConverter(&conv), -1);
        std::memset(&conv, 0, sizeof conv);
        EXPECT_EQ(OpenSoundConverter(&conv, s.ref()), -1);
        // silently, but for the graph kind's line: no frames to build a graph on
        const std::string added = read().substr(log.size());
        EXPECT_EQ(support::masked_stamps(added, ""), "グラフの構築に失敗しました");
        EXPECT_EQ(live_blocks(), blocks);
    }

    // a failed stream open, in use or spare: both closed, both blocks freed
    const support::sox_pair p = support::sox_encode(support::tone(1, 8000, 0.2), 1, 8000, "a-law");
    source s(p.encoded);
    for (int passing : {0, 1}) {
        SCOPED_TRACE(passing);
        const int blocks = live_blocks();
        platform::codec::fail_stream_opens_after(passing, 1);
        std::memset(&conv, 0, sizeof conv);
        EXPECT_EQ(OpenSoundConverter(&conv, s.ref()), -1);
        EXPECT_EQ(platform::codec::live_streams(), 0);
        EXPECT_EQ(live_blocks(), blocks);
    }
    platform::codec::fail_stream_opens_after(0, 0);
}

TEST_F(AcmConverter, EveryFailedAllocationOfTheSetUpLeavesNothing)
{
    // (the whole set-up would hand the ADPCM file on to the MPEG scan, which
    // may find frame syncs in its data, so its attempt is run alone)
    const support::sox_pair p = support::sox_encode(support::tone(1, 8000, 0.2), 1, 8000, "ms-adpcm");
    const std::string mpeg = support::silent_frames(layer3_128k, 417, 4);
    struct row {
        const char* name;
        std::string file;
        bool whole;  // through OpenSoundConverter, else the WAV attempt alone
        int allocations;
    };
    const row rows[] = {{"MS ADPCM", p.encoded, false, 2}, {"MPEG", mpeg, true, 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        int passing = 0;
        for (;; ++passing) {
            SCOPED_TRACE(passing);
            ASSERT_LT(passing, 20);
            std::memset(&conv, 0, sizeof conv);
            conv.source = *s.ref();
            conv.source.ops.seek(conv.source.data, 0, 0);
            media::core::fail_heap_requests_after(passing, 1);
            if ((r.whole ? OpenSoundConverter(&conv, s.ref()) : OpenWaveAcmConverter(&conv)) == 0) {
                if (!r.whole || conv.kind == SOUNDCONV_KIND_ACM)
                    break;
                // the ACM kind failed; the graph kind decoded the frames instead
                EXPECT_EQ(conv.kind, SOUNDCONV_KIND_PCMBLOCK);
                EXPECT_EQ(CloseSoundConverter(&conv), 0);
            }
            EXPECT_EQ(live_blocks(), blocks);
            EXPECT_EQ(platform::codec::live_streams(), 0);
        }
        media::core::fail_next_heap_requests(0);
        EXPECT_EQ(passing, r.allocations);
        if (r.whole)
            EXPECT_EQ(CloseSoundConverter(&conv), 0);
        else
            CloseAcmConverter(&conv);
        EXPECT_EQ(live_blocks(), blocks);
    }
}

// ---- malformed files ----

TEST_F(AcmConverter, MalformedFiles)
{
    const support::sox_pair ms = support::sox_encode(support::tone(1, 8000, 1), 1, 8000, "ms-adpcm");
    const support::sox_pair ima = support::sox_encode(support::tone(2, 8000, 1), 2, 8000, "ima-adpcm");
    const std::string mp3 = support::encode_mp3(support::tone(2, 44100, 1), 2, 44100, 128);
    const std::string mp3_plain = support::plain_mpg123_decode(mp3, 44100, 2);

    auto replace_data = [](const std::string& file, const std::string& data) {
        const std::string format = support::riff_chunk_body(file, "fmt ");
        return riff_file({chunk("fmt ", format), chunk("data", data)});
    };
    auto with_format = [](const std::string& file, const std::string& format) {
        return riff_file({chunk("fmt ", format), chunk("data", support::riff_chunk_body(file, "data"))});
    };
    const std::string ms_data = support::riff_chunk_body(ms.encoded, "data");
    std::string bad_index = ms_data;
    bad_index[3 * 256] = 9;  // the fourth block's predictor: the table has 7
    const std::string ms_format = support::riff_chunk_body(ms.encoded, "fmt ");
    std::string ms_format_count_lies = ms_format;
    ms_format_count_lies[20] = 8;  // a table of 8 pairs in the room of 7
    const std::string ima_data = support::riff_chunk_body(ima.encoded, "data");
    std::string noisy_mp3 = mp3;
    std::mt19937 random(108);
    for (int i = 0; i < 40; ++i)
        noisy_mp3[random() % noisy_mp3.size()] = static_cast<char>(random());

    struct row {
        const char* name;
        std::string file;
        int result;
        std::string pcm = "";  // expected, when known
        bool exact = false;    // the PCM is exactly pcm (else at most its length)
    };
    const row rows[] = {
        // a cut block gives the whole words it holds: 1 + 36 x 8 samples, 1 + 11 x 8
        {"IMA ADPCM cut mid-block", replace_data(ima.encoded, ima_data.substr(0, 512 * 5 + 300)), 0,
         ima.decoded.substr(0, (505 * 5 + 289) * 4), true},
        {"IMA ADPCM cut inside the first block", replace_data(ima.encoded, ima_data.substr(0, 100)), 0,
         ima.decoded.substr(0, 89 * 4), true},
        {"IMA ADPCM cut inside a block's header", replace_data(ima.encoded, ima_data.substr(0, 512 + 7)), 0,
         ima.decoded.substr(0, 505 * 4), true},
        {"MS ADPCM with a predictor index out of its table", replace_data(ms.encoded, bad_index), 0,
         ms.decoded.substr(0, 500 * 2 * 3), true},
        {"MS ADPCM table cut short", with_format(ms.encoded, ms_format.substr(0, 30)), -1},
        {"MS ADPCM with more pairs than its extension holds", with_format(ms.encoded, ms_format_count_lies), -1},
        {"MPEG cut mid-frame", mp3.substr(0, mp3.size() / 2 + 200), 0, mp3_plain, false},
        {"MPEG with bytes changed", noisy_mp3, 0, std::string(mp3_plain.size() + 4608 * 4, 'x'), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        std::memset(&conv, 0, sizeof conv);
        const int result = OpenSoundConverter(&conv, s.ref());
        if (r.result != 0) {
            EXPECT_NE(result, 0);
            if (result == 0)
                CloseSoundConverter(&conv);
            EXPECT_EQ(live_blocks(), blocks);
            continue;
        }
        ASSERT_EQ(result, 0);
        const std::string pcm = decode_whole();
        if (r.exact)
            EXPECT_TRUE(pcm == r.pcm) << pcm.size() << " bytes against " << r.pcm.size();
        else
            EXPECT_LE(pcm.size(), r.pcm.size());
        EXPECT_LE(static_cast<int>(pcm.size()), GetSoundConverterPcmSize(&conv));
        // the end stands until a seek
        std::vector<char> buffer(10);
        EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 10), 0);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
        EXPECT_EQ(live_blocks(), blocks);
        EXPECT_EQ(platform::codec::live_streams(), 0);
    }
}

}  // namespace
