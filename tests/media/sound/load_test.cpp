// Loading sound files: the road each create type and length takes, buffer
// counts, files kept open while a sound plays, the fall-backs to a stream
// sound, failures that leave nothing behind, the movie audio's converter
// and damaged Ogg files.
#include "sound_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/stream.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/load.hpp"
#include "media/sound/stream_sound.hpp"
#include "platform/audio/sound_device.hpp"
#include "support/counted_files.hpp"
#include "support/id3v2_tag.hpp"
#include "support/mpeg_audio.hpp"
#include "support/riff_writer.hpp"
#include "support/tagged_mp3.hpp"
#include "support/temp_folder.hpp"
#include "support/theora_writer.hpp"
#include "support/vorbis_writer.hpp"

namespace {

using media::snd::sound_system;
using support::chunk;
using support::counted_files;
using support::open_files;
using support::counting_bytes;
using support::pcm16_fields;
using support::riff_file;
using support::wave_format;
using support::wave_format_fields;
using Loading = sound_test::sound;

// Counts the core allocator's live blocks; tests read it before a load and again afterwards to
// show that a failed or deleted load keeps no memory.
int live_blocks()
{
    return media::core::alloc_state.count;
}

// Number of entries in the sound table, compared before and after a load to show that a failed one
// adds no handle.
int sound_count()
{
    return media::snd::sounds.count();
}

// ---- fixtures ----

std::string wav(const wave_format_fields& f, const std::string& data)
{
    // Builds a minimal RIFF WAVE image holding only a "fmt " chunk and then a "data" chunk, from
    // the given fields and raw sample bytes.
    return riff_file({chunk("fmt ", wave_format(f)), chunk("data", data)});
}

// Fields for 8-bit mono PCM: one byte per frame, so the byte rate equals the sample rate and a
// block is one byte; at 2000 Hz, 362000 data bytes last 181 seconds.
wave_format_fields mono8(std::uint32_t rate)
{
    wave_format_fields f;
    f.channels = 1;
    f.rate = rate;
    f.bytes_per_second = rate;
    f.block_align = 1;
    f.bits = 8;
    return f;
}

// 16-bit stereo bytes of the fixture's ramp.
std::string ramp_bytes(int frames)
{
    const std::vector<std::int16_t> r = sound_test::ramp(frames);
    // Each stereo 16-bit frame is four bytes, so the string takes the first 4 * frames bytes of
    // the ramp's samples; 8820 frames give 35280 bytes, 200 ms at 44.1 kHz.
    return std::string(reinterpret_cast<const char*>(r.data()), 4 * static_cast<std::size_t>(frames));
}

// The output values 16-bit stereo data gives (the mixer's scale).
std::vector<int> as_output(const std::string& data)
{
    // One value per 16-bit sample, read in host byte order through memcpy so no unaligned read is
    // made; a trailing odd byte is dropped by the halving.
    std::vector<int> v(data.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::int16_t x;
        std::memcpy(&x, data.data() + 2 * i, 2);
        v[i] = x;
    }
    return v;
}

void write_file(const std::string& name, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any load that follows opens it.
    std::ofstream(name, std::ios::binary) << bytes;
}

int load_image(const std::string& file, int buffers = 1)
{
    // Loads from bytes held in memory with the given buffer count; the final -1 is passed
    // unchanged by every load in these tests.
    return LoadSoundFromImage(file.data(), static_cast<int>(file.size()), buffers, -1);
}

bool ends_with(const std::string& s, const std::string& tail)
{
    // The size check comes first so that the offset s.size() - tail.size() cannot wrap below zero.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- roads ----

TEST_F(Loading, CreateTypeZeroKeepsUpTo180SecondsWhole)
{
    struct row {
        int bytes;
        int stream;
        int ms;
    };
    // At 2000 bytes per second, 362000 bytes is 181000 ms and is expected as a stream; one byte
    // less, 361999 bytes, is 180999.5 ms, reported truncated as 180999, and stays whole.
    const row rows[] = {{362000, 1, 181000}, {361999, 0, 180999}};
    for (const row& r : rows) {
        const std::string file = wav(mono8(2000), counting_bytes(r.bytes));
        write_file("long.wav", file);
        for (bool by_name : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.bytes << (by_name ? " by name" : " from the image"));
            // Each length is loaded both from the file written above and from the same bytes in
            // memory, and both roads must give the same result.
            const int h = by_name ? LoadSoundFile("long.wav", 1, -1) : load_image(file);
            ASSERT_NE(h, -1);
            const SOUNDDATA* d = record(h);
            EXPECT_EQ(d->stream, r.stream);
            EXPECT_EQ(GetSoundLengthMs(h), r.ms);
            EXPECT_EQ(GetSoundCreateType(), 0);
            // A sound that fell back to a stream keeps a copy as create type 2 and no PCM of its
            // own, while the global create type stays 0; a whole sound owns exactly the data bytes
            // with one reference.
            if (r.stream == 1) {
                EXPECT_EQ(d->sources[0].create_type, 2);
                EXPECT_EQ(d->pcm, nullptr);
            } else {
                EXPECT_EQ(d->pcm_size, r.bytes);
                EXPECT_EQ(*d->pcm_refs, 1u);
            }
            EXPECT_EQ(DeleteSound(h, 0), 0);
        }
    }
}

TEST_F(Loading, WholeSoundsPlayTheirPcmFromTheirBuffers)
{
    // 8820 frames at 44.1 kHz are exactly the 200 ms played below, so the whole output must equal
    // the data bytes sample for sample.
    const std::string data = ramp_bytes(8820);
    const std::string file = wav(pcm16_fields(2, 44100), data);
    align_clock();
    const int h = load_image(file);
    ASSERT_NE(h, -1);
    EXPECT_EQ(record(h)->stream, 0);
    EXPECT_EQ(record(h)->frequency, 44100);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(200), as_output(data));
    EXPECT_EQ(DeleteSound(h, 0), 0);

    // The Ogg sound is compared with a plain decode of the same file, the reference that every Ogg
    // test here plays against.
    const std::string ogg = support::write_vorbis();
    const std::string plain = support::plain_vorbis_decode(ogg).pcm;
    align_clock();
    const int o = load_image(ogg);
    ASSERT_NE(o, -1);
    const SOUNDDATA* d = record(o);
    EXPECT_EQ(d->stream, 0);
    // A WAVEFORMATEX with tag 1 (PCM), two channels, 44100 Hz, 176400 bytes per second, four-byte
    // blocks, 16 bits and no extra bytes, compared as raw memory.
    const WAVEFORMATEX expected{1, 2, 44100, 176400, 4, 16, 0};
    EXPECT_EQ(std::memcmp(&d->format, &expected, sizeof expected), 0);
    // 44100 frames of four bytes each make one second of decoded PCM, which matches the lengths in
    // samples and in milliseconds checked below.
    EXPECT_EQ(d->pcm_size, 176400);
    EXPECT_EQ(GetSoundLengthSamples(o), 44100);
    EXPECT_EQ(GetSoundLengthMs(o), 1000);
    ASSERT_EQ(PlaySoundHandle(o, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(1000), as_output(plain));
}

TEST_F(Loading, BufferCounts)
{
    const std::string file = wav(pcm16_fields(2, 44100), ramp_bytes(441));
    write_file("tone.wav", file);
    // Asking for 25 buffers by name gives 10, each already filled; the WAV holds only 441 frames
    // (10 ms).
    const int h = LoadSoundFile("tone.wav", 25, -1);
    ASSERT_NE(h, -1);
    EXPECT_EQ(record(h)->buffer_count, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(record(h)->filled[i], 1) << i;
    const int sounds = sound_count();
    // From an image the same request for 25 fails instead, and the sound table must not grow; a
    // request for 10 buffers is accepted.
    EXPECT_EQ(load_image(file, 25), -1);
    EXPECT_EQ(sound_count(), sounds);
    const int ten = load_image(file, 10);
    ASSERT_NE(ten, -1);
    EXPECT_EQ(record(ten)->buffer_count, 10);

    // type 1 is type 0
    ASSERT_EQ(SetSoundCreateType(1), 0);
    // With create type 1 the load stays whole and keeps the two buffers asked for; the type is
    // then set back to 0 so later tests start from the default.
    const int one = LoadSoundFile("tone.wav", 2, -1);
    ASSERT_NE(one, -1);
    EXPECT_EQ(record(one)->stream, 0);
    EXPECT_EQ(record(one)->buffer_count, 2);
    SetSoundCreateType(0);
}

TEST_F(Loading, CreateTypeThreeReadsTheFileWhileItPlays)
{
    // counted_files tracks the files the loader holds open, and open_files below reads that count.
    counted_files files;
    const std::string ogg = support::write_vorbis();
    const std::string plain = support::plain_vorbis_decode(ogg).pcm;
    write_file("tone.ogg", ogg);
    ASSERT_EQ(SetSoundCreateType(3), 0);
    align_clock();
    const int h = LoadSoundFile("tone.ogg", 1, -1);
    ASSERT_NE(h, -1);
    const SOUNDDATA* d = record(h);
    EXPECT_EQ(d->stream, 1);
    EXPECT_EQ(d->sources[0].create_type, 3);
    EXPECT_EQ(d->sources[0].image, nullptr);
    EXPECT_EQ(d->sources[0].conv.kind, SOUNDCONV_KIND_OGG);
    EXPECT_EQ(d->sources[0].conv.old_vorbis, 0);
    EXPECT_EQ(GetSoundLengthSamples(h), 44100);
    // Type 3 keeps no image of its own and holds the file open for as long as the sound lives;
    // deleting the sound must close the file.
    EXPECT_EQ(open_files, 1);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    // 500 ms at 44.1 kHz stereo 16-bit is 22050 frames, the first 88200 bytes of the plain decode.
    EXPECT_EQ(play_for(500), as_output(plain.substr(0, 88200)));
    EXPECT_EQ(DeleteSound(h, 0), 0);
    EXPECT_EQ(open_files, 0);

    // from an image, type 3 copies it (type 2): the caller may free its own
    std::string image = ogg;
    align_clock();
    const int c = load_image(image);
    ASSERT_NE(c, -1);
    EXPECT_EQ(record(c)->sources[0].create_type, 2);
    // The caller's buffer is overwritten, emptied and released before playing, showing that the
    // type 2 sound plays from its own copy and opens no file.
    std::fill(image.begin(), image.end(), '\x55');
    image.clear();
    image.shrink_to_fit();
    ASSERT_EQ(PlaySoundHandle(c, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(500), as_output(plain.substr(0, 88200)));
    EXPECT_EQ(open_files, 0);
    SetSoundCreateType(0);
}

// Chained and multichannel Ogg Vorbis files loaded whole and streamed from
// the file: both report the frames that play, at the first link's rate and
// channel count (a chain ends where a link of another rate or layout begins),
// and the stereo ones play the first link's frames first.
TEST_F(Loading, OggLengthsAreTheFramesThatPlay)
{
    // Writes one Ogg Vorbis link with its own serial number; packets_per_page sets how many audio
    // packets share a page, and 1000 puts all of a short link on one page.
    const auto link = [](int channels, int rate, int frames, int serial, int packets_per_page = 4) {
        support::vorbis_options o;
        o.channels = channels;
        o.rate = rate;
        o.frames = frames;
        o.serial = serial;
        o.packets_per_page = packets_per_page;
        return support::write_vorbis(o);
    };
    const auto pcm = [](const std::string& file) { return support::plain_vorbis_decode(file).pcm; };
    const std::string first = link(2, 44100, 4410, 0x11);
    // all its audio on one page, which vorbisfile's open passes over
    const std::string one_page = link(2, 44100, 2000, 0x66, 1000);
    struct row {
        const char* name;
        std::string file;
        int frames;
        int channels;
        std::uint32_t rate;
        std::string opening;  // the PCM of the first 100 ms played, or none to leave unheard
    };
    // Lengths traced from the rows: 4410 + 2205 = 6615 frames when the layouts match; a second
    // link at 48 kHz or in mono ends the chain at 4410; 2000 + 4410 = 6410 for the one-page first
    // link.
    const row rows[] = {
        {"links of one layout", first + link(2, 44100, 2205, 0x22), 6615, 2, 44100, pcm(first)},
        {"then another rate", first + link(2, 48000, 4800, 0x33), 4410, 2, 44100, pcm(first)},
        {"then another channel count", first + link(1, 44100, 4410, 0x44), 4410, 2, 44100, pcm(first)},
        {"a first link of one audio page", one_page + first, 6410, 2, 44100,
         (pcm(one_page) + pcm(first)).substr(0, 17640)},
        // at 32 kHz: libvorbisenc 1.3.7 leaks its 5.1 set-up at 44.1 and 48 kHz
        {"5.1", link(6, 32000, 3200, 0x55), 3200, 6, 32000, ""},
    };
    for (const row& r : rows) {
        write_file("sound.ogg", r.file);
        // Each row is loaded whole (type 0) and streamed from the file (type 3), and both roads
        // must give the same length, channels and rate.
        for (const int type : {0, 3}) {
            SCOPED_TRACE(testing::Message() << r.name << ", create type " << type);
            ASSERT_EQ(SetSoundCreateType(type), 0);
            align_clock();
            const int h = LoadSoundFile("sound.ogg", 1, -1);
            ASSERT_NE(h, -1);
            EXPECT_EQ(record(h)->stream, type == 3 ? 1 : 0);
            EXPECT_EQ(GetSoundLengthSamples(h), r.frames);
            EXPECT_EQ(record(h)->format.nChannels, r.channels);
            EXPECT_EQ(record(h)->format.nSamplesPerSec, r.rate);
            if (!r.opening.empty()) {
                // 100 ms of 44.1 kHz stereo 16-bit is 4410 frames of four bytes, 17640 bytes, so
                // the opening must be exactly as long as what play_for(100) returns.
                ASSERT_EQ(r.opening.size(), 17640u);
                ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
                EXPECT_EQ(play_for(100), as_output(r.opening));
            }
            EXPECT_EQ(DeleteSound(h, 0), 0);
        }
    }
    SetSoundCreateType(0);
}

// MP3s loaded whole and streamed from the file: each is as long as the
// codec libraries' gapless decode of it and plays it (at 44.1 kHz stereo
// the output is its samples, within a step of rounding; at other rates and
// for mono it is heard at all), a 320 kbit/s file's info frame and first
// frame passing one step of the decoder's source bytes included. A file
// behind two tags, the second with a UTF-16 title (FF FE "H" 00 reads as a
// Layer I header at 32 kHz), plays its frames; one whose info frame names
// more delay and padding than its frames hold plays them with the delay cut
// (the decode of the same frames with no padding named).
TEST_F(Loading, MpegPlaysItsGaplessDecodeWholeAndStreamed)
{
    const support::temp_folder folder;
    // A one-unit tone at the given channel count and rate, used as the input for most encoded
    // rows.
    const auto tone = [](int channels, int rate) { return support::tone(channels, rate, 1); };
    const std::string tags = support::id3v2_tag(3, {{"TALB", "Album"}}) +
                             support::id3v2_tag(4, {{"TIT2", "Hello", true}, {"TPE1", "Singer", true}});
    const std::vector<std::int16_t> short_stereo = support::onset_tone(229, 2, 24000, 0);
    struct row {
        const char* name;
        std::string file;
        int channels;
        int rate;
        std::string heard_as = "";  // the file whose gapless decode it is, when not its own
    };
    // Rows whose encoder gives back no bytes are skipped below with a printed note instead of
    // failing.
    const row rows[] = {
        {"libmp3lame CBR 320", support::encode_mp3(tone(2, 44100), 2, 44100, support::cbr_with_info_frame(320)), 2,
         44100},
        {"the codec libraries' MP3 at 320",
         support::encode_default_av_mp3(tone(2, 44100), 2, 44100, folder.at("a.mp3"), 320), 2, 44100},
        {"libmp3lame CBR 320 mono", support::encode_mp3(tone(1, 44100), 1, 44100, support::cbr_with_info_frame(320)), 1,
         44100},
        {"libmp3lame CBR 256 at 32 kHz",
         support::encode_mp3(tone(2, 32000), 2, 32000, support::cbr_with_info_frame(256)), 2, 32000},
        {"libmp3lame CBR 256", support::encode_mp3(tone(2, 44100), 2, 44100, support::cbr_with_info_frame(256)), 2,
         44100},
        {"three frames of MPEG-2 at 24 kHz with a Xing header",
         support::short_mpeg2_with_xing(support::onset_tone(229, 1, 24000, 0)), 1, 24000},
        {"libmp3lame CBR after ID3v2.3, then ID3v2.4 in UTF-16",
         tags + support::encode_mp3(support::tone(2, 44100, 2), 2, 44100,
                                    support::with_info_frame(support::lame_mode::cbr)),
         2, 44100},
        {"three frames of MPEG-2 stereo, padded past what the delay leaves",
         support::short_mpeg2_with_xing(short_stereo, 2, 1452), 2, 24000,
         support::short_mpeg2_with_xing(short_stereo, 2, 0)},
    };
    for (const row& r : rows) {
        if (r.file.empty()) {
            std::printf("[ SKIPPED ROW ] %s: no MP3 encoder in the codec libraries\n", r.name);
            continue;
        }
        // The reference is the codec libraries' decode of the row's file, or of heard_as when the
        // row names one, made through a file in the temporary folder.
        const std::vector<std::int16_t> reference =
            support::av_mp3_decode(r.heard_as.empty() ? r.file : r.heard_as, folder.at("reference.mp3"));
        ASSERT_FALSE(reference.empty());
        write_file("sound.mp3", r.file);
        for (const int type : {0, 3}) {
            SCOPED_TRACE(testing::Message() << r.name << ", create type " << type);
            ASSERT_EQ(SetSoundCreateType(type), 0);
            align_clock();
            const int h = LoadSoundFile("sound.mp3", 1, -1);
            ASSERT_NE(h, -1);
            EXPECT_EQ(record(h)->stream, type == 3 ? 1 : 0);
            // The length in frames is the reference's sample count divided by its channel count.
            EXPECT_EQ(GetSoundLengthSamples(h), static_cast<int>(reference.size()) / r.channels);
            ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
            const std::vector<int> out = play_for(100);
            if (r.channels == 2 && r.rate == 44100) {
                // 100 ms at 44.1 kHz stereo is 4410 frames, 8820 values, and each may differ from
                // the reference by at most one step.
                ASSERT_EQ(out.size(), 8820u);
                int off = 0;
                for (std::size_t i = 0; i < out.size(); ++i)
                    off = std::max(off, std::abs(out[i] - reference[i]));
                EXPECT_LE(off, 1);
            } else {
                // At other rates or in mono the output is not compared sample by sample; a peak
                // above 4096 only shows that the sound is heard.
                EXPECT_GT(*std::max_element(out.begin(), out.end()), 4096);
            }
            EXPECT_EQ(DeleteSound(h, 0), 0);
        }
    }
    SetSoundCreateType(0);
}

TEST_F(Loading, BuffersThatCannotBeMadeGiveAStreamSound)
{
    const std::string data = ramp_bytes(8820);
    align_clock();
    // both tries of the first buffer
    platform::audio::test::fail_next_buffers(2);
    // With the first buffer failing twice, the 200 ms WAV still loads as a copied stream (type 2),
    // leaves the global create type at 0 and plays the same samples.
    const int h = load_image(wav(pcm16_fields(2, 44100), data));
    ASSERT_NE(h, -1);
    EXPECT_EQ(record(h)->stream, 1);
    EXPECT_EQ(record(h)->sources[0].create_type, 2);
    EXPECT_EQ(GetSoundCreateType(), 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(200), as_output(data));
}

TEST_F(Loading, EveryFailedAllocationLeavesNothingAndTheCreateTypeAsItWas)
{
    // a whole sound, an Ogg one and a long one that falls back to a stream
    const std::string files[] = {wav(pcm16_fields(2, 44100), ramp_bytes(441)), support::write_vorbis(),
                                 wav(mono8(2000), counting_bytes(362000))};
    for (const std::string& file : files) {
        // passing is how many heap requests are let through before one fails; it rises from 0
        // until a load succeeds, with each failure checked to leave the table and allocator as
        // before, and 100 as a bound.
        for (int passing = 0;; ++passing) {
            SCOPED_TRACE(testing::Message() << file.size() << " bytes, " << passing << " passing");
            ASSERT_LT(passing, 100);
            const int sounds = sound_count();
            const int blocks = live_blocks();
            media::core::fail_heap_requests_after(passing, 1);
            const int h = load_image(file);
            // Clears the failure switch at once so that the checks and the delete below allocate
            // normally.
            media::core::fail_next_heap_requests(0);
            EXPECT_EQ(GetSoundCreateType(), 0);
            // The first load that succeeds ends the search for that file; deleting it must bring
            // the live blocks back to the starting count.
            if (h != -1) {
                EXPECT_EQ(DeleteSound(h, 0), 0);
                EXPECT_EQ(live_blocks(), blocks);
                break;
            }
            EXPECT_EQ(sound_count(), sounds);
            EXPECT_EQ(live_blocks(), blocks);
        }
    }
}

// ---- failures ----

TEST_F(Loading, FailuresLeaveNoHandleBlockOrOpenFile)
{
    counted_files files;
    const std::string good = wav(pcm16_fields(2, 44100), ramp_bytes(441));
    write_file("tone.wav", good);
    write_file("junk.wav", "not a sound file");
    // The same bytes as junk.wav, loaded from memory instead of by name.
    const std::string junk = "not a sound file";
    struct row {
        const char* what;
        std::function<int()> load;
        std::vector<std::string> lines;  // each followed by a line break
        std::string tail;                // the log's last bytes
    };
    // Each row makes one load fail in its own way; lines must each appear in the log followed by
    // CR LF, and tail is the text the log must end with.
    const row rows[] = {
        {"missing file",
         [] { return LoadSoundFile("missing.wav", 1, -1); },
         {"右記のファイルのオープンに失敗しました：missing.wav",
          "右記の音声ファイルのロードに失敗しました_1：missing.wav"},
         ""},
        {"no memory for the file image",
         [] {
             media::core::fail_heap_requests_after(2, 1);  // past the file's own records
             return LoadSoundFile("tone.wav", 1, -1);
         },
         {"右記のファイルのロードに必要なメモリの確保に失敗しました：tone.wav",
          "右記の音声ファイルのロードに失敗しました_1：tone.wav"},
         ""},
        {"no kind by name",
         [] { return LoadSoundFile("junk.wav", 1, -1); },
         {"グラフの構築に失敗しました音声ファイルのＰＣＭへの変換に失敗しました",
          "右記の音声ファイルのロードに失敗しました_2：junk.wav"},
         ""},
        // the graph kind's failing step, written without a line break, comes first
        {"no kind",
         [&] { return load_image(junk); },
         {"グラフの構築に失敗しました音声ファイルのＰＣＭへの変換に失敗しました"},
         ""},
        // frames found, but none that decodes: a Layer III frame cut short
        {"MPEG that decodes to nothing",
         [&] { return load_image(std::string("\xFF\xFB\x90\x04", 4) + std::string(296, '\0')); },
         {"グラフの構築に失敗しました音声ファイルのＰＣＭへの変換に失敗しました"},
         ""},
        {"no memory for the PCM",
         [&] {
             // the record, the memory stream, the format chunk, the work buffer
             media::core::fail_heap_requests_after(4, 1);
             return load_image(good);
         },
         {"音声ファイルを格納するメモリ領域の確保に失敗しました"},
         ""},
        {"no memory for the reference count",
         [&] {
             // One request later than the PCM row, so the four requests listed there and the PCM
             // pass and the next request fails.
             media::core::fail_heap_requests_after(5, 1);
             return load_image(good);
         },
         {"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました"},
         ""},
        {"a lock failing during the transfer",
         [&] {
             // Only the tail is checked here: the transfer failure is the log's last text, written
             // with no line break after it.
             platform::audio::test::fail_next_locks(1);
             return load_image(good);
         },
         {},
         "サウンドデータの転送に失敗しました_1"},
    };
    // Before each row the counts are taken and the log is opened; after it the failure switches
    // are cleared so that no later row or test inherits them.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int sounds = sound_count();
        const int blocks = live_blocks();
        OpenLogFile();
        EXPECT_EQ(r.load(), -1);
        media::core::fail_next_heap_requests(0);
        platform::audio::test::clear_test_switches();
        EXPECT_EQ(sound_count(), sounds);
        EXPECT_EQ(live_blocks(), blocks);
        EXPECT_EQ(open_files, 0);
        const std::string log = read();
        for (const std::string& line : r.lines)
            EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\nin\n" << log;
        if (!r.tail.empty()) {
            EXPECT_TRUE(ends_with(log, r.tail)) << log;
        }
    }

    // a full sound table
    std::vector<int> handles;
    // Fills every free slot of the sound table with an empty sound so that no load can get a
    // handle.
    while (sound_count() < MAX_SOUNDS)
        handles.push_back(AddSoundData(-1));
    const int blocks = live_blocks();
    OpenLogFile();
    // With the table full, loads by name, from an image and by name with create type 3 must all
    // fail without keeping a block or an open file, and the log must report the count as exceeded.
    EXPECT_EQ(LoadSoundFile("tone.wav", 1, -1), -1);
    EXPECT_EQ(load_image(good), -1);
    SetSoundCreateType(3);
    EXPECT_EQ(LoadSoundFile("tone.wav", 1, -1), -1);
    SetSoundCreateType(0);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(open_files, 0);
    EXPECT_NE(read().find("サウンドの数が許容量を越えました\r\n"), std::string::npos);
    // Removes the filler sounds so that later tests find an empty table.
    DeleteAllSounds(0);
}

TEST_F(Loading, BeforeTheStartEveryLoadRefuses)
{
    counted_files files;
    const std::string good = wav(pcm16_fields(2, 44100), ramp_bytes(441));
    write_file("tone.wav", good);
    // The log text read right after restart_log is the baseline, and it must still match at the
    // end.
    restart_log();
    const std::string log = read();
    const int blocks = live_blocks();
    // For create types 0 and 3, each of the three load functions must return -1 here, open no
    // file, keep no block and write nothing to the log.
    for (int type : {0, 3}) {
        SetSoundCreateType(type);
        EXPECT_EQ(LoadSoundFile("tone.wav", 1, -1), -1);
        EXPECT_EQ(LoadSoundFileForMovie("tone.wav", 1, -1), -1);
        EXPECT_EQ(load_image(good), -1);
    }
    SetSoundCreateType(0);
    EXPECT_EQ(open_files, 0);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(read(), log);
}

// ---- the movie audio and damaged files ----

TEST_F(Loading, MovieAudioStreamsFromTheFileThroughTheOldBuild)
{
    counted_files files;
    support::theora_movie_options o;
    o.vorbis = true;
    const std::string movie = support::write_theora_movie(o);
    const support::plain_decode plain = support::plain_vorbis_decode(movie);
    ASSERT_TRUE(plain.opened);
    write_file("movie.ogv", movie);
    // as the movie's open does around the load
    const int saved = GetSoundCreateType();
    sound_system.movie_audio = 1;
    SetSoundCreateType(3);
    const int h = LoadSoundFileForMovie("movie.ogv", 1, -1);
    // Both settings are restored before the first assertion, so a failed load cannot leave them
    // set for later tests.
    sound_system.movie_audio = 0;
    SetSoundCreateType(saved);
    ASSERT_NE(h, -1);
    const SOUNDDATA* d = record(h);
    EXPECT_EQ(d->stream, 1);
    EXPECT_EQ(d->sources[0].conv.kind, SOUNDCONV_KIND_OGG);
    // The movie road streams from the file through the old Vorbis build, gives mono audio whose
    // length equals the plain decode's total frames, and keeps the movie open until the sound is
    // deleted.
    EXPECT_EQ(d->sources[0].conv.old_vorbis, 1);
    EXPECT_EQ(d->format.nChannels, 1);
    EXPECT_EQ(GetSoundLengthSamples(h), plain.total_frames);
    EXPECT_EQ(open_files, 1);
    EXPECT_EQ(DeleteSound(h, 0), 0);
    EXPECT_EQ(open_files, 0);
}

TEST_F(Loading, DamagedOggFiles)
{
    const std::string file = support::write_vorbis();
    // The undamaged file's length in frames: decoded bytes divided by four, for two 16-bit
    // channels.
    const int full = static_cast<int>(support::plain_vorbis_decode(file).pcm.size() / 4);
    const std::vector<std::size_t> pages = support::page_starts(file);
    // At least seven page starts are needed, since the damaged rows index as far as pages[5].
    ASSERT_GT(pages.size(), 6u);
    std::string flipped_headers = file;
    // Inverts every eleventh byte of the second page, starting 40 bytes into it, so the headers
    // are damaged while the first page stays intact.
    for (std::size_t i = pages[1] + 40; i < pages[2]; i += 11)
        flipped_headers[i] = static_cast<char>(~flipped_headers[i]);
    std::string flipped_data = file;
    // XORs every thirteenth byte across the fourth and fifth pages with 0x21, damaging audio data
    // after the headers.
    for (std::size_t i = pages[3]; i < pages[5]; i += 13)
        flipped_data[i] = static_cast<char>(flipped_data[i] ^ 0x21);
    std::string garbage = "OggS";
    // The capture pattern "OggS" followed by 20000 bytes of a fixed arithmetic pattern, i * 37 +
    // 11 kept to its low byte.
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(static_cast<char>(i * 37 + 11));
    const std::string rows[] = {
        "",
        "OggS",
        garbage,
        file.substr(0, pages[1]),                   // the first header page alone
        file.substr(0, (pages[1] + pages[2]) / 2),  // cut inside the second
        file.substr(0, pages[2]),                   // the headers without data
        file.substr(0, pages[3] + 10),
        file.substr(0, file.size() - 100),
        flipped_headers,
        flipped_data,
        file.substr(0, pages[2]) + garbage,
        file + garbage,
    };
    // Each damaged image is loaded whole (type 0) and as a copied stream (type 2).
    for (int type : {0, 2}) {
        SetSoundCreateType(type);
        for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", row " << i);
            const int sounds = sound_count();
            const int blocks = live_blocks();
            const int h = load_image(rows[i]);
            // A damaged file may be refused or may load; one that loads must be no longer than the
            // whole file, must survive 300 ms of play and must delete cleanly.
            if (h != -1) {
                EXPECT_LE(GetSoundLengthSamples(h), full);
                PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1);
                platform::headless::advance_clock(300);
                EXPECT_EQ(DeleteSound(h, 0), 0);
            }
            // Whether the load worked or not, nothing may remain in the sound table or the
            // allocator afterwards.
            EXPECT_EQ(sound_count(), sounds);
            EXPECT_EQ(live_blocks(), blocks);
        }
    }
    SetSoundCreateType(0);
}

}  // namespace
