// Sound converters over memory streams: the WAV chunk walk (against sox for
// the chunks recorders write) and the PCM kind's refusals, reading and
// seeking, sizes and whole decoding, WAV images, whole stream images,
// allocation failures and malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "memory_source.hpp"
#include "support/riff_writer.hpp"
#include "support/sox.hpp"

namespace {

using support::chunk;
using support::chunk_claiming;
using support::counting_bytes;
using support::pcm16_fields;
using support::riff_file;
using support::wave_format;
using support::wave_format_fields;
using sound_test::source;

// Counts the live blocks the media allocator reports, so each test can compare the count before a
// converter is opened with the count after it is closed or refused, and so catch a leaked or
// double-freed block.
int live_blocks()
{
    return media::core::alloc_state.count;
}

// A PCM WAV: "fmt " then "data".
std::string pcm_wav(const wave_format_fields& f, const std::string& data, std::size_t format_length = 16)
{
    // Builds a RIFF WAVE whose "fmt " body is the given fields written out to format_length bytes,
    // followed by a padded "data" chunk; the tests vary format_length to reach the 16-, 17- and
    // 18-byte format paths.
    return riff_file({chunk("fmt ", wave_format(f, format_length)), chunk("data", data)});
}

// The test bodies reach conv and read_all through this fixture's base class, so every test shares
// one converter object and clears or reopens it as needed.
class SoundConverter : public sound_test::converter {};

// ---- the chunk walk and the PCM kind ----

TEST_F(SoundConverter, ChunkWalkTable)
{
    const std::string data = counting_bytes(400);
    wave_format_fields bits8 = pcm16_fields(2, 44100);
    bits8.bits = 8;  // block align 4 says 16
    const wave_format_fields stereo = pcm16_fields(2, 44100);
    // Same stereo fields with only the format tag changed to 2, so the "format tag 2" row is
    // refused by the PCM kind's set-up and fails to open.
    wave_format_fields adpcm = stereo;
    adpcm.tag = 2;
    struct row {
        const char* name;
        std::string file;
        int result;
        int bits;
        int pcm_size;
    };
    // Each row gives the open result, the bit depth the converter keeps and the PCM byte count it
    // reports. The data holds 400 bytes, which is 100 stereo 16-bit frames. A 14-byte fmt, a fmt
    // over 65536 bytes, more than 8 channels, and rates of 50 Hz or 200001 Hz are refused. Odd
    // chunks, with or without their pad byte, are walked past.
    const row rows[] = {
        {"16-byte fmt: bits from block align", pcm_wav(bits8, data, 16), 0, 16, 400},
        {"18-byte fmt keeps its bits", pcm_wav(bits8, data, 18), 0, 8, 400},
        {"17-byte fmt, next header right after",
         riff_file({chunk("fmt ", wave_format(stereo, 17), false), chunk("data", data)}), 0, 16, 400},
        {"17-byte fmt with its pad", riff_file({chunk("fmt ", wave_format(stereo, 17)), chunk("data", data)}), 0, 16,
         400},
        {"odd bext without pad before fmt",
         riff_file({chunk("bext", "abc", false), chunk("fmt ", wave_format(stereo)), chunk("data", data)}), 0, 16, 400},
        {"odd bext with its pad before fmt",
         riff_file({chunk("bext", "abc"), chunk("fmt ", wave_format(stereo)), chunk("data", data)}), 0, 16, 400},
        {"LIST before fmt", riff_file({chunk("LIST", "abcd"), chunk("fmt ", wave_format(stereo)), chunk("data", data)}),
         0, 16, 400},
        {"odd JUNK, bext and LIST before fmt",
         riff_file({chunk("JUNK", std::string(27, '\0')), chunk("bext", "ab"), chunk("LIST", "abcde"),
                    chunk("fmt ", wave_format(stereo)), chunk("data", data)}),
         0, 16, 400},
        {"a data chunk before fmt is skipped",
         riff_file({chunk("data", "xyz"), chunk("fmt ", wave_format(stereo)), chunk("data", data)}), 0, 16, 400},
        {"data only before fmt", riff_file({chunk("data", data), chunk("fmt ", wave_format(stereo))}), -1, 0, 0},
        {"the first fmt counts",
         riff_file({chunk("fmt ", wave_format(stereo)), chunk("fmt ", wave_format(bits8, 18)), chunk("data", data)}), 0,
         16, 400},
        {"no fmt", riff_file({chunk("LIST", "abcd"), chunk("data", data)}), -1, 0, 0},
        {"odd chunks between fmt and data, with pads",
         riff_file({chunk("fmt ", wave_format(stereo)), chunk("LIST", "abc"), chunk("junk", "x"), chunk("data", data)}),
         0, 16, 400},
        {"no data chunk", riff_file({chunk("fmt ", wave_format(stereo)), chunk("LIST", "abcd")}), -1, 0, 0},
        {"format tag 2", pcm_wav(adpcm, data), -1, 0, 0},
        {"fmt of 14 bytes", riff_file({chunk("fmt ", wave_format(stereo, 14)), chunk("data", data)}), -1, 0, 0},
        {"fmt of 64 KiB", riff_file({chunk("fmt ", wave_format(stereo, 65536)), chunk("data", data)}), 0, 16, 400},
        {"fmt of 64 KiB + 2", riff_file({chunk("fmt ", wave_format(stereo, 65538)), chunk("data", data)}), -1, 0, 0},
        {"9 channels", pcm_wav(pcm16_fields(9, 44100), counting_bytes(180)), -1, 0, 0},
        {"8 channels", pcm_wav(pcm16_fields(8, 44100), counting_bytes(160)), 0, 16, 160},
        {"50 Hz", pcm_wav(pcm16_fields(2, 50), data), -1, 0, 0},
        {"100 Hz", pcm_wav(pcm16_fields(2, 100), data), 0, 16, 400},
        {"200001 Hz", pcm_wav(pcm16_fields(1, 200001), data), -1, 0, 0},
        // a truncated file plays the whole frames it has
        {"data claims 1000, 601 present",
         riff_file({chunk("fmt ", wave_format(stereo)), chunk_claiming("data", 1000, counting_bytes(601))}), 0, 16,
         600},
        {"odd data size", pcm_wav(stereo, counting_bytes(403)), 0, 16, 400},
    };
    // For each accepted row: after the open the stream sits at the data, a read to the end returns
    // exactly the counting bytes of pcm_size, the end flag is set, and closing frees every block
    // the open took.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        // The fixture's converter is reused across rows, so it is cleared before each open; a
        // refused row can then show that initialised stays 0 and that a close on it returns -1
        // instead of freeing anything.
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), r.result);
        if (r.result != 0) {
            EXPECT_EQ(conv.initialised, 0);
            EXPECT_EQ(CloseSoundConverter(&conv), -1);
            EXPECT_EQ(live_blocks(), blocks);
            continue;
        }
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_WAVE);
        EXPECT_EQ(conv.format.wBitsPerSample, r.bits);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), r.pcm_size);
        EXPECT_EQ(s.position(), conv.data_position);
        const std::string pcm = read_all(64);
        // For "data claims 1000, 601 present" this is 600 bytes: 601 bytes hold 150 whole 4-byte
        // frames and one extra byte that is not delivered; 403 bytes likewise give 400.
        EXPECT_EQ(pcm, counting_bytes(r.pcm_size));
        EXPECT_EQ(conv.at_end, 1);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
        EXPECT_EQ(live_blocks(), blocks);
    }
}

// Recorders write chunks before "fmt " (JUNK, of any size, padded) and
// between it and "data" (LIST): such files decode as sox decodes them.
TEST_F(SoundConverter, ChunksAroundTheFormatDecodeAsSox)
{
    struct row {
        const char* name;
        std::string wav;  // "fmt " then "data"
        int kind;
    };
    const row rows[] = {
        {"16-bit PCM mono", support::pcm16_wav(support::tone(1, 8000, 0.3), 1, 8000), SOUNDCONV_KIND_WAVE},
        {"16-bit PCM stereo", support::pcm16_wav(support::tone(2, 44100, 0.3), 2, 44100), SOUNDCONV_KIND_WAVE},
        {"IMA ADPCM mono", support::sox_encode(support::tone(1, 8000, 0.3), 1, 8000, "ima-adpcm").encoded,
         SOUNDCONV_KIND_ACM},
        {"IMA ADPCM stereo", support::sox_encode(support::tone(2, 22050, 0.3), 2, 22050, "ima-adpcm").encoded,
         SOUNDCONV_KIND_ACM},
    };
    // An INFO list whose one subchunk body is 5 bytes ("zen" and two zero bytes), 17 bytes in all,
    // so the LIST chunk is odd and carries a pad byte before "data".
    const std::string list = "INFOISFT" + std::string("\5\0\0\0", 4) + "zen" + std::string(2, '\0');
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Rebuilds the sox or helper output with a 27-byte JUNK chunk before "fmt " and the LIST
        // chunk between "fmt " and "data", copying the two chunk bodies across unchanged.
        const std::string file =
            riff_file({chunk("JUNK", std::string(27, '\0')), chunk("fmt ", support::riff_chunk_body(r.wav, "fmt ")),
                       chunk("LIST", list), chunk("data", support::riff_chunk_body(r.wav, "data"))});
        // Checks the layout the test depends on: JUNK comes right after the 12-byte RIFF header,
        // and its odd 27-byte body is followed by a zero pad byte.
        ASSERT_EQ(file.compare(12, 4, "JUNK"), 0);
        ASSERT_EQ(file[12 + 8 + 27], '\0');  // the pad
        // The reference: sox decodes the same rebuilt file to signed 16-bit PCM, and its data
        // chunk body is what both the whole decode and the streamed read must match byte for byte.
        const std::string decoded = support::riff_chunk_body(support::run_sox(file, "-b 16 -e signed-integer"), "data");
        ASSERT_FALSE(decoded.empty());
        source s(file);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_EQ(conv.kind, r.kind);
        void* pcm = nullptr;
        int size = -1;
        ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), 0);
        EXPECT_TRUE(std::string(static_cast<char*>(pcm), size) == decoded);
        ManagedFree(pcm);
        // A second path through the same sound: rewinding to sample 0 and streaming it out must
        // give the same bytes as the whole decode did.
        ASSERT_EQ(SeekSoundConverter(&conv, 0), 0);
        EXPECT_TRUE(read_all(500) == decoded);
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

// Header values the PCM kind cannot compute with are refused; unusual but
// consistent ones are kept.
TEST_F(SoundConverter, PcmFormatValues)
{
    const std::string data = counting_bytes(240);
    struct row {
        const char* name;
        void (*change)(wave_format_fields&);
        std::size_t length;
        int result;
    };
    // Each row changes the two-channel 16-bit, 44100 Hz fields in one way. The result is -1 when
    // channels, rate, block align, bits or bytes per second leave nothing the PCM kind can compute
    // with, and 0 for unusual but consistent values, such as bytes per second from 1 up to 2^24,
    // or a block align wider than the samples.
    const row rows[] = {
        {"0 channels", [](wave_format_fields& f) { f.channels = 0; }, 18, -1},
        {"0 channels, 16-byte fmt", [](wave_format_fields& f) { f.channels = 0; }, 16, -1},
        {"rate 0", [](wave_format_fields& f) { f.rate = 0; }, 18, -1},
        {"block align 0", [](wave_format_fields& f) { f.block_align = 0; }, 18, -1},
        {"block align 0, 16-byte fmt", [](wave_format_fields& f) { f.block_align = 0; }, 16, -1},
        {"block align under channels x bits / 8", [](wave_format_fields& f) { f.block_align = 3; }, 18, -1},
        {"bits 12", [](wave_format_fields& f) { f.bits = 12; }, 18, -1},
        {"bits 0", [](wave_format_fields& f) { f.bits = 0; }, 18, -1},
        {"bits 64",
         [](wave_format_fields& f) {
             f.bits = 64;
             f.block_align = 16;
         },
         18, -1},
        {"bytes per second 0", [](wave_format_fields& f) { f.bytes_per_second = 0; }, 18, -1},
        {"bytes per second 2^24 + 1", [](wave_format_fields& f) { f.bytes_per_second = (1u << 24) + 1; }, 18, -1},
        {"bytes per second 2^24", [](wave_format_fields& f) { f.bytes_per_second = 1u << 24; }, 18, 0},
        {"bytes per second 1", [](wave_format_fields& f) { f.bytes_per_second = 1; }, 18, 0},
        {"padded frames", [](wave_format_fields& f) { f.block_align = 6; }, 18, 0},
        {"24 bits",
         [](wave_format_fields& f) {
             f.bits = 24;
             f.block_align = 6;
         },
         18, 0},
        {"32 bits",
         [](wave_format_fields& f) {
             f.bits = 32;
             f.block_align = 8;
         },
         18, 0},
        {"8 bits mono",
         [](wave_format_fields& f) {
             f.bits = 8;
             f.channels = 1;
             f.block_align = 1;
         },
         18, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        wave_format_fields f = pcm16_fields(2, 44100);
        r.change(f);
        const std::string file = pcm_wav(f, data, r.length);
        source s(file);
        const int blocks = live_blocks();
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), r.result);
        if (r.result == 0) {
            // kept as they are
            EXPECT_EQ(std::memcmp(&conv.format, file.data() + 20, 18), 0);
            // The unit size is taken from the header's bytes per second, so a value of 1 or 2^24
            // becomes the unit size as it stands.
            EXPECT_EQ(conv.unit_size, static_cast<int>(f.bytes_per_second));
            EXPECT_EQ(read_all(), data);
            EXPECT_EQ(CloseSoundConverter(&conv), 0);
        }
        // Checked on both outcomes: a refused format frees whatever the open had allocated, and an
        // accepted one has been closed by this point.
        EXPECT_EQ(live_blocks(), blocks);
    }
}

TEST_F(SoundConverter, SetUpLeavesTheStreamAtTheDataAndTheFileFormat)
{
    // Runs every combination of the movie audio switch and a 16- or 18-byte fmt, with a LIST chunk
    // placed between "fmt " and "data".
    for (int movie_audio : {0, 1}) {
        for (std::size_t length : {16u, 18u}) {
            SCOPED_TRACE(testing::Message() << "movie audio " << movie_audio << ", fmt " << length);
            const wave_format_fields f = pcm16_fields(2, 22050);
            const std::string file = riff_file(
                {chunk("fmt ", wave_format(f, length)), chunk("LIST", "xyz"), chunk("data", counting_bytes(80))});
            source s(file);
            // The global sound system flag is read during the open and copied into the converter's
            // old_vorbis field.
            media::snd::sound_system.movie_audio = movie_audio;
            std::memset(&conv, 0, sizeof conv);
            ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
            EXPECT_EQ(conv.old_vorbis, movie_audio);
            // The 80-byte data chunk comes last and is even, so it has no pad byte and its body
            // starts 80 bytes before the end of the file.
            EXPECT_EQ(conv.data_position, static_cast<int>(file.size()) - 80);
            EXPECT_EQ(s.position(), conv.data_position);
            // 22050 frames per second times 4 bytes per stereo 16-bit frame gives 88200 bytes.
            EXPECT_EQ(conv.unit_size, 88200);
            EXPECT_EQ(conv.output_position, 0);
            WAVEFORMATEX got;
            EXPECT_EQ(GetSoundConverterFormat(&conv, &got), 0);
            // the chunk's bytes, zero-filled past a 16-byte one
            EXPECT_EQ(std::memcmp(&got, wave_format(f, 18).data(), 18), 0);
            EXPECT_EQ(CloseSoundConverter(&conv), 0);
        }
    }
}

// ---- reading and seeking ----

TEST_F(SoundConverter, ReadsInPiecesOfTheCountAndRefillsAUnitAtATime)
{
    const std::string data = counting_bytes(10000);
    source s(pcm_wav(pcm16_fields(2, 1000), data));  // a unit of 4000 bytes
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    // The reads made while opening are cleared, so the check after the loop only sees the stream
    // reads that refill the converter.
    s.reads.clear();

    std::vector<char> buffer(3000);
    SOUNDCONV before;
    std::memcpy(&before, &conv, sizeof conv);
    // A read of zero bytes returns 0, leaves every byte of the converter unchanged and makes no
    // stream read.
    EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 0), 0);
    EXPECT_EQ(std::memcmp(&before, &conv, sizeof conv), 0);
    EXPECT_TRUE(s.reads.empty());

    std::string out;
    // 10000 bytes taken 3000 at a time arrive as 3000, 3000, 3000 and then the 1000 that remain;
    // the end flag only becomes 1 after the following read returns 0.
    for (int expected : {3000, 3000, 3000, 1000}) {
        EXPECT_EQ(conv.at_end, 0);
        const int n = ReadSoundConverter(&conv, buffer.data(), 3000);
        EXPECT_EQ(n, expected);
        out.append(buffer.data(), n > 0 ? n : 0);
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 3000), 0);
    EXPECT_EQ(conv.at_end, 1);
    EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 3000), 0);
    EXPECT_EQ(conv.output_position, 10000);
    // Each refill reads at most one unit of 4000 bytes from the stream, whatever size the caller
    // asked for.
    for (int r : s.reads)
        EXPECT_LE(r, conv.unit_size);

    // a seek ends the end
    EXPECT_EQ(SeekSoundConverter(&conv, 0), 0);
    EXPECT_EQ(conv.at_end, 0);
    EXPECT_EQ(read_all(3000), data);
}

TEST_F(SoundConverter, ASeekUnder16BytesAwayChangesNothing)
{
    // 8-bit mono: a sample is a byte, so every distance can be asked for
    wave_format_fields f;
    f.channels = 1;
    f.rate = 1000;
    f.bytes_per_second = 1000;
    f.block_align = 1;
    f.bits = 8;
    const std::string data = counting_bytes(3000);
    source s(pcm_wav(f, data));
    struct row {
        int read_first;  // bytes read before the seek (3000: to the end)
        int distance;
        bool moves;
    };
    // The seek target is read_first plus distance, so with one byte per sample it is also the byte
    // offset. Distances of 15 or less in either direction leave everything unchanged, end flag
    // included; 16 or more moves the stream and delivers data from the target.
    const row rows[] = {
        {1500, 8, false},   {1500, -8, false}, {1500, 15, false},
        {1500, -15, false}, {3000, -8, false}, {3000, -15, false},  // the end flag stays too
        {1500, 16, true},   {1500, -16, true}, {3000, -16, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.read_first << " read, distance " << r.distance);
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        std::vector<char> buffer(3001);
        ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), r.read_first), r.read_first);
        // After reading all 3000 bytes, one more read returns 0 and sets the end flag, so the rows
        // starting at 3000 show whether a short seek keeps that flag.
        if (r.read_first == 3000) {
            ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 1), 0);
        }
        SOUNDCONV before;
        std::memcpy(&before, &conv, sizeof conv);
        const int stream_before = s.position();
        EXPECT_EQ(SeekSoundConverter(&conv, r.read_first + r.distance), 0);
        if (!r.moves) {
            // The whole converter compares equal byte for byte and the stream has not moved, so a
            // short seek is a complete no-op.
            EXPECT_EQ(std::memcmp(&before, &conv, sizeof conv), 0);
            EXPECT_EQ(s.position(), stream_before);
        } else {
            EXPECT_EQ(conv.at_end, 0);
            EXPECT_EQ(conv.output_position, r.read_first + r.distance);
            EXPECT_EQ(read_all(), data.substr(r.read_first + r.distance));
        }
        EXPECT_EQ(CloseSoundConverter(&conv), 0);
    }
}

TEST_F(SoundConverter, SeeksBySampleFrames)
{
    const std::string data = counting_bytes(8000);
    source s(pcm_wav(pcm16_fields(2, 1000), data));
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    std::vector<char> buffer(3000);
    ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 3000), 3000);

    // sample 0 after reading: the data start again
    EXPECT_EQ(SeekSoundConverter(&conv, 0), 0);
    EXPECT_EQ(s.position(), conv.data_position);
    EXPECT_EQ(conv.output_position, 0);
    ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 100), 100);
    EXPECT_EQ(std::string(buffer.data(), 100), data.substr(0, 100));

    struct row {
        int sample;
        int from;  // the byte delivered next (each row starts at the end)
    };
    // Seeks count 4-byte stereo frames: sample 1000 resumes at byte 4000, 17 at 68 and 1990 at
    // 7960. Targets of 2000 or beyond, such as 5000, land at the 8000-byte end, and -3 clamps to
    // 0.
    const row rows[] = {{1000, 4000}, {17, 68}, {1990, 7960}, {2000, 8000}, {5000, 8000}, {-3, 0}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.sample);
        EXPECT_EQ(SeekSoundConverter(&conv, r.sample), 0);
        EXPECT_EQ(conv.output_position, r.from);
        EXPECT_EQ(read_all(), data.substr(r.from));
    }
}

// ---- sizes, whole decoding, closing ----

TEST_F(SoundConverter, DecodesTheWholeSoundFromItsStart)
{
    const std::string data = counting_bytes(6000, 7);
    source s(pcm_wav(pcm16_fields(2, 1000), data));
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), 6000);
    // a few bytes in, where a seek to sample 0 would be ignored
    std::vector<char> buffer(8);
    // Eight bytes is two frames, well under the 16-byte distance a seek ignores, so the whole
    // decode cannot rely on a seek to sample 0 to rewind and still has to return every byte from
    // the data start.
    ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 8), 8);
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    int size = -1;
    ASSERT_EQ(DecodeWholeSound(&conv, &format, &pcm, &size), 0);
    EXPECT_EQ(size, 6000);
    EXPECT_EQ(std::string(static_cast<char*>(pcm), size), data);
    // When a format pointer is given, the whole decode copies the converter's kept format into it.
    EXPECT_EQ(std::memcmp(&format, &conv.format, sizeof format), 0);
    EXPECT_EQ(format.nChannels, 2);
    ManagedFree(pcm);
    // what follows a whole decode is the end
    EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 8), 0);

    // After the whole decode the converter still holds its work buffer, and the first close
    // releases exactly that one block.
    const int blocks = live_blocks();
    EXPECT_EQ(CloseSoundConverter(&conv), 0);
    EXPECT_EQ(live_blocks(), blocks - 1);  // the work buffer
    // A second close finds the converter already shut and returns -1 without freeing anything
    // again; a read on a closed converter also returns -1.
    EXPECT_EQ(CloseSoundConverter(&conv), -1);
    EXPECT_EQ(live_blocks(), blocks - 1);
    EXPECT_EQ(ReadSoundConverter(&conv, buffer.data(), 8), -1);
}

TEST_F(SoundConverter, DecodingATruncatedFileGivesItsWholeFrames)
{
    source s(riff_file(
        {chunk("fmt ", wave_format(pcm16_fields(2, 44100))), chunk_claiming("data", 1000, counting_bytes(601))}));
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    void* pcm = nullptr;
    int size = -1;
    ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), 0);
    // The data chunk claims 1000 bytes but only 601 follow, so the decode keeps the 150 whole
    // frames, which is 600 bytes.
    EXPECT_EQ(size, 600);
    EXPECT_EQ(std::string(static_cast<char*>(pcm), size), counting_bytes(600));
    ManagedFree(pcm);
}

// ---- images ----

TEST_F(SoundConverter, WaveImages)
{
    struct row {
        std::string format;
        std::string pcm;
        int size;
    };
    // Each expected size is 12 bytes of RIFF header, an 8-byte header with the format body, and an
    // 8-byte header with the PCM: 12+8+18+8+10 = 56, 12+8+16+8+3 = 47 and 12+8+18+8+0 = 46.
    const row rows[] = {
        {wave_format(pcm16_fields(1, 8000), 18), counting_bytes(10), 56},
        {wave_format(pcm16_fields(1, 8000), 16), counting_bytes(3), 47},  // no pad after odd data
        {wave_format(pcm16_fields(2, 8000), 18), "", 46},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.size);
        void* image = nullptr;
        int size = 0;
        ASSERT_EQ(BuildWaveImage(&image, &size, r.format.data(), static_cast<int>(r.format.size()), r.pcm.data(),
                                 static_cast<int>(r.pcm.size())),
                  0);
        // The image is compared with a file built with no pad after "data", so odd PCM is written
        // without the trailing pad byte.
        const std::string expected = riff_file({chunk("fmt ", r.format), chunk("data", r.pcm, false)});
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(std::string(static_cast<char*>(image), size), expected);
        ManagedFree(image);
    }
    void* image = nullptr;
    int size = 0;
    // A negative format length is refused.
    EXPECT_EQ(BuildWaveImage(&image, &size, "x", -1, "y", 1), -1);
    // A PCM length whose image, once the headers are added, would go past the int maximum is
    // refused as well.
    EXPECT_EQ(BuildWaveImage(&image, &size, "x", 1, "y", 0x7FFFFFF0), -1);
}

TEST_F(SoundConverter, LoadsAWholeStream)
{
    const std::string bytes = counting_bytes(5000, 3);
    source s(bytes);
    std::vector<char> skip(100);
    // Moves the stream 100 bytes forward by calling its read operation directly, to show the image
    // is still taken from byte 0 and not from the current position.
    s.ref()->ops.read(skip.data(), 1, 100, s.ref()->data);  // the image starts at 0 anyway
    void* image = nullptr;
    int size = 0;
    ASSERT_EQ(LoadStreamImage(s.ref(), &image, &size), 0);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(std::string(static_cast<char*>(image), size), bytes);
    ManagedFree(image);

    OpenLogFile();
    const int blocks = live_blocks();
    // Makes the next heap request fail, so the load returns -1, writes its memory failure message
    // to the log file opened above, and leaves no block behind.
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(LoadStreamImage(s.ref(), &image, &size), -1);
    EXPECT_NE(read().find("ストリームの読み込みに必要なメモリの確保に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(live_blocks(), blocks);
}

// ---- allocation failures ----

TEST_F(SoundConverter, EveryFailedAllocationOfTheSetUpLeavesNothing)
{
    source s(pcm_wav(pcm16_fields(2, 1000), counting_bytes(400)));
    const int blocks = live_blocks();
    int passing = 0;
    // Lets passing = 0, 1, 2 and so on allocations succeed before one is refused, until the open
    // no longer needs a refused one. Every failed attempt must leave initialised at 0 and the
    // block count unchanged; the bound of 20 keeps a broken open from looping for ever.
    for (;; ++passing) {
        SCOPED_TRACE(passing);
        ASSERT_LT(passing, 20);
        std::memset(&conv, 0, sizeof conv);
        media::core::fail_heap_requests_after(passing, 1);
        if (OpenSoundConverter(&conv, s.ref()) == 0)
            break;
        EXPECT_EQ(conv.initialised, 0);
        EXPECT_EQ(live_blocks(), blocks);
    }
    // Clears the injected failure so that reading from the converter the loop opened uses the heap
    // normally.
    media::core::fail_next_heap_requests(0);
    // The loop count equals the number of allocations the open makes before it can succeed.
    EXPECT_GE(passing, 2);  // the format block and the work buffer at least
    EXPECT_EQ(read_all(), counting_bytes(400));
}

TEST_F(SoundConverter, DecodingWithoutMemoryLeavesTheConverterAsItWas)
{
    const std::string data = counting_bytes(4000);
    source s(pcm_wav(pcm16_fields(2, 1000), data));
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    std::vector<char> buffer(1000);
    ASSERT_EQ(ReadSoundConverter(&conv, buffer.data(), 1000), 1000);
    SOUNDCONV before;
    std::memcpy(&before, &conv, sizeof conv);
    const int position = s.position();
    void* pcm = nullptr;
    int size = 0;
    // The whole decode's allocation fails, so it returns -1 with the converter's bytes, the stream
    // position and the next byte to read all as they were, 1000 bytes in.
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), -1);
    EXPECT_EQ(std::memcmp(&before, &conv, sizeof conv), 0);
    EXPECT_EQ(s.position(), position);
    EXPECT_EQ(read_all(), data.substr(1000));
}

// ---- malformed files ----

TEST_F(SoundConverter, MalformedFiles)
{
    const std::string format = wave_format(pcm16_fields(2, 44100));
    const std::string data = counting_bytes(40);
    struct row {
        const char* name;
        std::string file;
        int result;
        int pcm_size;
    };
    // Broken headers, a missing "WAVE" form, cut-off chunk bodies and huge sizes on chunks other
    // than "data" are refused. A "data" chunk that claims more than the file holds, even
    // 0xFFFFFFFF or 0x80000000 bytes, still opens and plays the 40 bytes present. A data header
    // that is the last 8 bytes opens with nothing to play.
    const row rows[] = {
        {"empty", "", -1, 0},
        {"RIFF only", "RIFF", -1, 0},
        {"RIFF header only", std::string("RIFF\4\0\0\0", 8), -1, 0},
        {"WAVE missing", riff_file({chunk("fmt ", format), chunk("data", data)}, "AVI "), -1, 0},
        {"WAVE and nothing", riff_file({}), -1, 0},
        {"header cut short", riff_file({chunk("fmt ", format)}) + "data\x28", -1, 0},
        {"fmt body cut short", riff_file({chunk_claiming("fmt ", 18, format.substr(0, 10))}), -1, 0},
        {"fmt running past the end", riff_file({chunk_claiming("fmt ", 100, format)}), -1, 0},
        {"bext running past the end", riff_file({chunk_claiming("bext", 500, "x"), chunk("fmt ", format)}), -1, 0},
        {"JUNK running past the end",
         riff_file({chunk("JUNK", "ab"), chunk_claiming("JUNK", 501, "x"), chunk("fmt ", format)}), -1, 0},
        {"JUNK of 0xFFFFFFFF before fmt",
         riff_file({chunk_claiming("JUNK", 0xFFFFFFFF, ""), chunk("fmt ", format), chunk("data", data)}), -1, 0},
        {"chunk running past the end", riff_file({chunk("fmt ", format), chunk_claiming("LIST", 30, "abc")}), -1, 0},
        {"data running past the end", riff_file({chunk("fmt ", format), chunk_claiming("data", 400, data)}), 0, 40},
        {"data header as the last 8 bytes", riff_file({chunk("fmt ", format), chunk_claiming("data", 16, "")}), 0, 0},
        {"bext of 0xFFFFFFFF",
         riff_file({chunk_claiming("bext", 0xFFFFFFFF, ""), chunk("fmt ", format), chunk("data", data)}), -1, 0},
        {"bext of 0xFFFFFFF4",
         riff_file({chunk_claiming("bext", 0xFFFFFFF4, ""), chunk("fmt ", format), chunk("data", data)}), -1, 0},
        {"fmt of 0xFFFFFFFF", riff_file({chunk_claiming("fmt ", 0xFFFFFFFF, format), chunk("data", data)}), -1, 0},
        {"chunk of 0xFFFFFFFF",
         riff_file({chunk("fmt ", format), chunk_claiming("LIST", 0xFFFFFFFF, ""), chunk("data", data)}), -1, 0},
        {"chunk of 0xFFFFFFF0",
         riff_file({chunk("fmt ", format), chunk_claiming("LIST", 0xFFFFFFF0, ""), chunk("data", data)}), -1, 0},
        {"data of 0xFFFFFFFF", riff_file({chunk("fmt ", format), chunk_claiming("data", 0xFFFFFFFF, data)}), 0, 40},
        {"data of 0x80000000", riff_file({chunk("fmt ", format), chunk_claiming("data", 0x80000000, data)}), 0, 40},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        const int blocks = live_blocks();
        std::memset(&conv, 0, sizeof conv);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), r.result);
        // For files that open, streaming and the whole decode both deliver exactly the bytes
        // present, cut to pcm_size.
        if (r.result == 0) {
            EXPECT_EQ(GetSoundConverterPcmSize(&conv), r.pcm_size);
            EXPECT_EQ(read_all(), data.substr(0, r.pcm_size));
            void* pcm = nullptr;
            int size = -1;
            ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), 0);
            EXPECT_EQ(std::string(static_cast<char*>(pcm), size), data.substr(0, r.pcm_size));
            ManagedFree(pcm);
            EXPECT_EQ(CloseSoundConverter(&conv), 0);
        }
        // Checked for every row, so neither a refused open nor an accepted one followed by a close
        // leaves a block allocated.
        EXPECT_EQ(live_blocks(), blocks);
    }
}

}  // namespace
