// Stream sounds: the ring quantities, the first fill and the refill amounts
// (thread held), playback on the virtual clock, the refusals of adding and
// the release of every source at delete.
#include "sound_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/stream_sound.hpp"
#include "media/core/pump.hpp"
#include "support/counted_files.hpp"
#include "support/riff_writer.hpp"
#include "support/temp_folder.hpp"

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
using StreamSounds = sound_test::sound;

// Reports the allocator's count of live blocks; the tests read it before a sound is made and again
// after it is deleted, so equal counts show that the record and each of its sources were freed.
int live_blocks()
{
    return media::core::alloc_state.count;
}

std::string wav(const wave_format_fields& f, const std::string& data)
{
    // Builds a RIFF WAVE image with the fmt chunk first and the data chunk second; the CreateTypes
    // test shows that a decoded source is kept in exactly this layout.
    return riff_file({chunk("fmt ", wave_format(f)), chunk("data", data)});
}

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

// A new stream sound of one source kept as a file image, primed.
int make_stream(const std::string& file, int repeat = 0)
{
    // AddSoundData(-1) yields a fresh record; the source is added as create type 2 (the file image
    // kept) with no buffer owner (-1). A failure at either step returns -1, which is why callers
    // assert on it. The record from a failed add is not deleted here.
    const int h = AddSoundData(-1);
    if (h == -1 || AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), repeat, h, 2, -1) != 0)
        return -1;
    // Priming writes the first fill into the ring before play; the refill test shows
    // write_position equal to the first fill right after this call.
    PrimeStreamSound(h);
    return h;
}

// Bytes of a sound's ring.
std::string ring_bytes(SOUNDDATA* d, std::uint32_t offset, std::uint32_t n)
{
    void *a, *b;
    std::uint32_t an, bn;
    // The lock may split the range at the ring's end into two pieces. A failed lock returns a
    // marker string that cannot equal real data, so the comparison fails visibly.
    if (LockSoundBufferRecord(&d->buffers[0], offset, n, &a, &an, &b, &bn) != 0)
        return "<lock failed>";
    std::string out(static_cast<char*>(a), an);
    // The second piece is the part wrapped to the ring's start. For example, offset 150000 with n
    // 66148 in a 176400-byte ring gives 26400 bytes from the end and then 39748 from the start,
    // returned in play order.
    if (b != nullptr)
        out.append(static_cast<char*>(b), bn);
    UnlockSoundBufferRecord(&d->buffers[0], a, an, b, bn);
    return out;
}

// 16-bit stereo data of the fixture's ramp: frame k is k + 1 left and
// -(k + 1) right (wrapping at 16 bits), starting at frame first.
std::string ramp_bytes(int frames, int first = 0)
{
    // The ramp is built long enough to cover first + frames. The first frames are then skipped at
    // 4 bytes a frame, which is two 16-bit channels. For example, first 20000 with frames 13230
    // keeps bytes 80000 to 132920.
    const std::vector<std::int16_t> r = sound_test::ramp(first + frames);
    return std::string(reinterpret_cast<const char*>(r.data()) + 4 * first, 4 * static_cast<std::size_t>(frames));
}

// The output values 16-bit stereo data gives (the mixer's scale).
std::vector<int> as_output(const std::string& data)
{
    // Each 16-bit sample is copied into an int16 in native byte order and then widened. The result
    // has one int per channel sample, interleaved left and right, which is the shape play_for
    // returns.
    std::vector<int> v(data.size() / 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::int16_t x;
        std::memcpy(&x, data.data() + 2 * i, 2);
        v[i] = x;
    }
    return v;
}

std::vector<int> slice(const std::vector<int>& v, std::size_t frame, std::size_t frames)
{
    // Frames are counted in pairs of ints; slice(v, 13230, 4410) returns ints 26460 up to 35280.
    return std::vector<int>(v.begin() + 2 * frame, v.begin() + 2 * (frame + frames));
}

TEST(StreamQuantities, FromTheBytesPerSecondAndTheBlock)
{
    // a is the bytes per second and k the block align. The four quantities are byte counts
    // expected from stream_quantities.
    struct row {
        std::uint32_t a;
        std::uint16_t k;
        std::uint32_t ring, eighth, first_fill, window;
    };
    // The rows agree with these rules: ring = a (one second); eighth = a/8 rounded down to a
    // multiple of k (22050/8 = 2756.25 gives 2756, 176400/8 = 22050 gives 22048); first fill =
    // 3a/4 rounded down to a multiple of k (66150 gives 66148); window = 3a/4 rounded up (16537.5
    // gives 16538, 66150 gives 66152).
    const row rows[] = {
        {22050, 2, 22050, 2756, 16536, 16538},
        {176400, 4, 176400, 22048, 132300, 132300},
        {88200, 4, 88200, 11024, 66148, 66152},
        {8000, 1, 8000, 1000, 6000, 6000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.a);
        // All other fields are zero, so the expected values depend only on the two fields that are
        // set.
        WAVEFORMATEX f{};
        f.nAvgBytesPerSec = r.a;
        f.nBlockAlign = r.k;
        const media::snd::STREAMQUANTITIES q = media::snd::stream_quantities(f);
        EXPECT_EQ(q.ring, r.ring);
        EXPECT_EQ(q.eighth, r.eighth);
        EXPECT_EQ(q.first_fill, r.first_fill);
        EXPECT_EQ(q.window, r.window);
    }
}

TEST_F(StreamSounds, TheFirstFillAndTheRefillAmounts)
{
    // Holding the stream thread means the only writes to the ring are this test's priming and its
    // own RefillStreamSound calls, so the positions stay where the test puts them.
    sound_system.hold_stream_thread = 1;
    const std::string data = counting_bytes(176400 * 4, 1);
    // The data is 44100 Hz 16-bit stereo, 176400 bytes a second, for 4 s. That makes the ring
    // 176400 bytes and the first fill 132300, as in the second row of the quantities table.
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    ASSERT_NE(h, -1);
    SOUNDDATA* d = record(h);
    EXPECT_EQ(d->stream_active, 1);
    // After priming, the write position is the first fill and the window begins at ring offset 0,
    // so the first 132300 ring bytes are the first 132300 source bytes.
    EXPECT_EQ(d->write_position, 132300);
    EXPECT_EQ(d->window_start, 0);
    EXPECT_EQ(ring_bytes(d, 0, 132300), data.substr(0, 132300));
    // 705600 data bytes at 4 bytes a frame give 176400 frames.
    EXPECT_EQ(GetSoundLengthSamples(h), 176400);

    // the ring plays still (the clock stands), the cursor put in place
    ASSERT_EQ(PlaySoundBufferRecord(&d->buffers[0], 1), 0);
    struct row {
        int lead;
        int written;
    };
    // lead is how far the cursor sits behind the write position of 150000, and written is the
    // number of source bytes a single refill is expected to copy for that lead.
    const row rows[] = {{0, 66148}, {10000, 56156}, {44100, 22048}, {50000, 16192}, {66150, 22048}, {100000, 22048}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.lead);
        // Every row restarts from the same state: a write position of 150000 and a window of
        // 132300 bytes ending there, starting at 17700.
        d->write_position = 150000;
        d->window_start = 150000 - 132300;
        ASSERT_EQ(SetSoundBufferRecordPosition(&d->buffers[0], static_cast<std::uint32_t>(150000 - r.lead)), 0);
        // The stored last cursor is set to the same place as the ring's cursor, so the record and
        // the ring agree before the refill.
        d->last_cursor = static_cast<std::uint32_t>(150000 - r.lead);
        const int before = d->source_position;
        EXPECT_EQ(RefillStreamSound(h), 0);
        EXPECT_EQ(d->source_position - before, r.written);
        // The write position wraps at the 176400-byte ring: 150000 + 66148 = 216148, which becomes
        // 39748.
        EXPECT_EQ(d->write_position, (150000 + r.written) % 176400);
        // source_position is a byte offset into the data, so the ring bytes written from 150000
        // must be the next bytes of the source.
        EXPECT_EQ(ring_bytes(d, 150000, r.written), data.substr(before, r.written));
    }
    // a cursor outside the window writes nothing
    d->write_position = 150000;
    d->window_start = 150000 - 132300;
    // A cursor at 10000 lies before the window start of 17700. The refill returns -1 and moves
    // neither the source position nor the write position.
    ASSERT_EQ(SetSoundBufferRecordPosition(&d->buffers[0], 10000), 0);
    const int before = d->source_position;
    EXPECT_EQ(RefillStreamSound(h), -1);
    EXPECT_EQ(d->source_position, before);
    EXPECT_EQ(d->write_position, 150000);
    // The hold is cleared so the thread refills sounds again after this test.
    sound_system.hold_stream_thread = 0;
}

TEST_F(StreamSounds, AShortSoundPlaysThenSilenceThenStops)
{
    // The data is 22050 bytes of 8-bit mono at 44100 Hz, which is 0.5 s. The values run from 20 to
    // 219, so every frame can be told apart from silence.
    std::string data(22050, '\0');
    for (int i = 0; i < 22050; ++i)
        data[i] = static_cast<char>(i % 200 + 20);  // never the silence value
    // whole, and truncated: a data chunk that claims twice what the file holds
    const std::string files[] = {
        wav(mono8(44100), data),
        riff_file({chunk("fmt ", wave_format(mono8(44100))), support::chunk_claiming("data", 44100, data)}),
    };
    // Both files must give the same output: for the truncated one, the end of the file ends the
    // data, not the data chunk's claimed size.
    for (const std::string& file : files) {
        align_clock();
        const int h = make_stream(file);
        ASSERT_NE(h, -1);
        ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
        // 500 ms at 44100 Hz is 22050 frames. Each output frame is the byte minus 128, scaled by
        // 256, and both channels carry the same value from the mono source.
        const std::vector<int> first = play_for(500);
        ASSERT_EQ(first.size(), 2u * 22050);
        for (int i = 0; i < 22050; ++i) {
            ASSERT_EQ(first[2 * i], (static_cast<unsigned char>(data[i]) - 128) * 256) << i;
            ASSERT_EQ(first[2 * i + 1], first[2 * i]) << i;
        }
        // the silence of 8-bit data here is 127, until the pass that finds the end heard
        EXPECT_EQ(GetStreamSoundPlayTime(h), 500);
        // Output equal to -256 is (127 - 128) * 256. It may last at most 1323 frames plus one (2 *
        // 1323 + 2 ints); after that every value must be 0, and the sound has stopped with a play
        // time of 0.
        const std::vector<int> after = play_for(100);
        std::size_t silent = 0;
        while (silent < after.size() && after[silent] == -256)
            ++silent;
        EXPECT_GT(silent, 0u);
        EXPECT_LE(silent, 2u * 1323 + 2);
        for (std::size_t i = silent; i < after.size(); ++i)
            ASSERT_EQ(after[i], 0) << i;
        EXPECT_EQ(IsSoundPlaying(h), 0);
        EXPECT_EQ(GetStreamSoundPlayTime(h), 0);
        EXPECT_EQ(DeleteSound(h, 0), 0);
    }
}

TEST_F(StreamSounds, SoundsShorterThanAPassPlayTheirRunsThenSilence)
{
    // The file counter is active for every row, since each row reads short.wav from disk.
    counted_files files;
    struct row {
        const char* name;
        int frames;
        int create_type;  // 3: the file read while playing, 2: its image
        int repeat;
        int play_type;
        // play_type is passed to PlaySoundHandle. time is worked from 1450 ms: a 0.3 s loop gives
        // 1450 mod 300 = 250, and a 0.1 s endless repeat gives 1450 mod 100 = 50.
        int time;  // GetStreamSoundPlayTime at the end, -1: not asked
    };
    const row rows[] = {
        {"0.01 s read while playing", 441, 3, 0, SOUNDPLAY_BACKGROUND, -1},
        {"0.01 s image", 441, 2, 0, SOUNDPLAY_BACKGROUND, -1},
        {"0.3 s read while playing", 13230, 3, 0, SOUNDPLAY_BACKGROUND, -1},
        {"0.01 s repeated twice", 441, 3, 2, SOUNDPLAY_BACKGROUND, -1},
        {"0.01 s looped", 441, 3, 0, SOUNDPLAY_LOOP, -1},
        {"0.3 s looped", 13230, 3, 0, SOUNDPLAY_LOOP, 250},
        {"0.01 s repeated endlessly", 441, 3, -1, SOUNDPLAY_BACKGROUND, -1},
        {"0.1 s repeated endlessly", 4410, 2, -1, SOUNDPLAY_BACKGROUND, 50},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string data = ramp_bytes(r.frames);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before AddStreamSoundFromFile opens it.
        std::ofstream("short.wav", std::ios::binary) << wav(pcm16_fields(2, 44100), data);
        align_clock();
        const int h = AddSoundData(-1);
        ASSERT_EQ(AddStreamSoundFromFile("short.wav", r.repeat, h, r.create_type, -1), 0);
        PrimeStreamSound(h);
        ASSERT_EQ(PlaySoundHandle(h, r.play_type, 1), 0);
        const std::vector<int> out = play_for(1450);
        // Both an endless repeat and a loop fill the whole output; otherwise the source plays
        // repeat + 1 times and zeros follow.
        const bool endless = r.repeat == -1 || r.play_type == SOUNDPLAY_LOOP;
        const std::size_t runs = endless ? out.size() : static_cast<std::size_t>(r.repeat + 1);
        const std::vector<int> one = as_output(data);
        std::vector<int> expected(out.size(), 0);
        // i / one.size() is the index of the run that i falls in. For example, 441 frames make one
        // run 882 ints long, and repeat 2 gives three runs, so the first 2646 ints copy the data
        // and the rest stay 0.
        for (std::size_t i = 0; i < expected.size() && i / one.size() < runs; ++i)
            expected[i] = one[i % one.size()];
        EXPECT_EQ(out, expected);
        EXPECT_EQ(IsSoundPlaying(h), endless ? 1 : 0);
        if (r.time != -1) {
            EXPECT_EQ(GetStreamSoundPlayTime(h), r.time);
        }
        EXPECT_EQ(DeleteSound(h, 0), 0);
    }
}

TEST_F(StreamSounds, RepeatsPlayTheSourceAgain)
{
    std::string data(4410, '\0');
    // The 4410 bytes of 8-bit mono last 0.1 s, so three plays (repeat 2) take 13230 frames, which
    // is 0.3 s and fits inside the 400 ms played.
    for (int i = 0; i < 4410; ++i)
        data[i] = static_cast<char>(i % 100 + 20);
    align_clock();
    const int h = make_stream(wav(mono8(44100), data), 2);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    const std::vector<int> out = play_for(400);
    for (int i = 0; i < 3 * 4410; ++i)
        ASSERT_EQ(out[2 * i], (static_cast<unsigned char>(data[i % 4410]) - 128) * 256) << i;
    // The first frame after the three runs is the 8-bit silence value (127) scaled by 256, and the
    // sound has then stopped.
    EXPECT_EQ(out[2 * 3 * 4410], -256);
    EXPECT_EQ(IsSoundPlaying(h), 0);
}

TEST_F(StreamSounds, AddingRefusals)
{
    const std::string file = wav(pcm16_fields(2, 44100), counting_bytes(4000));
    const int size = static_cast<int>(file.size());
    const int h = AddSoundData(-1);
    // Three sources go into one record.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(AddStreamSoundFromImage(file.data(), size, 0, h, 2, -1), 0);
    OpenLogFile();
    // A fourth is refused and logged, which shows that a record holds at most three sources.
    EXPECT_EQ(AddStreamSoundFromImage(file.data(), size, 0, h, 2, -1), -1);
    EXPECT_NE(read().find("ストリーム風サウンドの制御データ領域がいっぱいです\r\n"), std::string::npos);

    const int other = AddSoundData(-1);
    // Create type 0 decodes the stereo file and so fixes the record's format.
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), size, 0, other, 0, -1), 0);
    const std::string mono = wav(pcm16_fields(1, 44100), counting_bytes(4000));
    const int blocks = live_blocks();
    // A mono source has a different format and is refused. The block count and the source count
    // show that nothing from the refused add is kept.
    EXPECT_EQ(AddStreamSoundFromImage(mono.data(), static_cast<int>(mono.size()), 0, other, 2, -1), -1);
    EXPECT_NE(read().find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(record(other)->source_count, 1);

    PrimeStreamSound(other);
    ASSERT_EQ(PlaySoundHandle(other, SOUNDPLAY_BACKGROUND, 1), 0);
    // Once the record is playing, a further add is refused and the source count stays 1.
    EXPECT_EQ(AddStreamSoundFromImage(file.data(), size, 0, other, 2, -1), -1);
    EXPECT_NE(read().find("既に再生中のストリームサウンドデータにデータを追加しようとしました\r\n"), std::string::npos);
    EXPECT_EQ(record(other)->source_count, 1);

    // a PCM sound stays as it was
    const int pcm = make_sound(sound_test::ramp(100), 1);
    // A record made by make_sound is a plain PCM sound; the refusal leaves its stream flag and
    // source count at 0.
    EXPECT_EQ(AddStreamSoundFromImage(file.data(), size, 0, pcm, 2, -1), -1);
    EXPECT_NE(read().find("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\r\n"),
              std::string::npos);
    EXPECT_EQ(record(pcm)->stream, 0);
    EXPECT_EQ(record(pcm)->source_count, 0);

    // nothing accepts the file: its stream closed, nothing kept
    const std::string junk = "not a sound at all";
    const int blocks_before = live_blocks();
    // blocks_before is read before this record is allocated, so deleting the record after the
    // failed add must bring the count back exactly.
    const int third = AddSoundData(-1);
    EXPECT_EQ(AddStreamSoundFromImage(junk.data(), static_cast<int>(junk.size()), 0, third, 2, -1), -1);
    // the graph kind's failing step, written without a line break, comes first
    EXPECT_NE(read().find("グラフの構築に失敗しました音声データのオープンに失敗しました\r\n"), std::string::npos);
    EXPECT_NE(read().find("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \r\n"), std::string::npos);
    EXPECT_EQ(DeleteSound(third, 0), 0);
    EXPECT_EQ(live_blocks(), blocks_before);
}

TEST_F(StreamSounds, DeletingAPlayingSoundFreesEverySource)
{
    const std::string file = wav(pcm16_fields(2, 44100), counting_bytes(40000));
    // The count is read before the record and the memory stream are made, so the final equality
    // covers the record, its three sources and the memory stream.
    const int blocks = live_blocks();
    const int h = AddSoundData(-1);
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, h, 0, -1), 0);
    // The second source repeats once; the three sources use create types 0, 2 and 3.
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 1, h, 2, -1), 0);
    // type 3 reads the caller's stream while playing
    std::string copy = file;
    MEMSTREAM* mem = OpenMemStream(copy.data(), static_cast<int>(copy.size()));
    const STREAMREF ref{*GetMemStreamOps(), mem};
    int keep = -1;
    // keep comes back as 0 for a type 3 source read from the caller's stream.
    ASSERT_EQ(AddSreamSound(&ref, 0, h, 3, &keep, -1), 0);
    EXPECT_EQ(keep, 0);
    PrimeStreamSound(h);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    // 300 ms of the roughly 0.68 s of data are played, so the sound is still playing when it is
    // deleted.
    platform::headless::advance_clock(300);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    EXPECT_EQ(DeleteSound(h, 0), 0);
    // The memory stream is closed only after the delete, because a type 3 source reads it until
    // then; copy stays alive for as long as the stream uses it.
    CloseMemStream(mem);
    EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(StreamSounds, ABorrowerPlaysThroughItsOwnersRing)
{
    const std::string file = wav(pcm16_fields(2, 44100), counting_bytes(40000));
    const int blocks = live_blocks();
    const int owner = make_stream(file);
    const int borrower = AddSoundData(-1);
    // The last argument names the owner whose ring the new sound uses. The owner's borrower count
    // goes to 1 and the borrower records its owner's handle.
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, borrower, 2, owner), 0);
    EXPECT_EQ(record(borrower)->buffer_owner, owner);
    EXPECT_EQ(record(owner)->borrowers, 1);
    ASSERT_EQ(PlaySoundHandle(owner, SOUNDPLAY_BACKGROUND, 1), 0);
    platform::headless::advance_clock(60);
    // Playing the borrower takes over the shared ring, so the owner no longer reports playing.
    ASSERT_EQ(PlaySoundHandle(borrower, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(IsSoundPlaying(borrower), 1);
    EXPECT_EQ(IsSoundPlaying(owner), 0);  // the ring is the borrower's now
    // the owner's record stays while it is borrowed
    EXPECT_EQ(DeleteSound(owner, 0), 0);
    EXPECT_NE(record(owner), nullptr);
    EXPECT_EQ(record(owner)->delete_pending, 1);
    // Deleting the last borrower completes the owner's pending delete, so the owner's record is
    // gone and every block is freed.
    EXPECT_EQ(DeleteSound(borrower, 0), 0);
    EXPECT_EQ(record(owner), nullptr);
    EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(StreamSounds, EndlessRepeatJumpsBackToTheStart)
{
    // 4410 frames of 44100 Hz stereo are exactly 100 ms.
    const std::string data = ramp_bytes(4410);
    align_clock();
    const int h = make_stream(wav(pcm16_fields(2, 44100), data), -1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    const std::vector<int> expected = as_output(data);
    // Each 100 ms step therefore holds the whole source once, and an endless repeat must give it
    // unchanged every time, across twenty runs.
    for (int step = 0; step < 20; ++step) {
        const std::vector<int> out = play_for(100);
        ASSERT_EQ(out, expected) << step;  // 100 ms is the whole source
        // the played position jumps back with the data
        EXPECT_LT(GetStreamSoundPlayTime(h), 100) << step;
    }
    EXPECT_EQ(IsSoundPlaying(h), 1);
}

TEST_F(StreamSounds, ThreeSourcesLoopInTurn)
{
    // 0.3 s each, told apart by where their ramps start
    const std::string parts[3] = {ramp_bytes(13230, 0), ramp_bytes(13230, 20000), ramp_bytes(13230, 40000)};
    align_clock();
    const int h = AddSoundData(-1);
    for (const std::string& p : parts) {
        const std::string file = wav(pcm16_fields(2, 44100), p);
        ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, h, 2, -1), 0);
    }
    // The length is the sum over all sources: 3 * 13230 = 39690 frames.
    EXPECT_EQ(GetSoundLengthSamples(h), 3 * 13230);
    PrimeStreamSound(h);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_LOOP, 1), 0);
    std::vector<int> expected;
    // Five rounds are 4.5 s of expected data; only the first 4 s are compared.
    for (int round = 0; round < 5; ++round) {
        for (const std::string& p : parts) {
            const std::vector<int> v = as_output(p);
            expected.insert(expected.end(), v.begin(), v.end());
        }
    }
    std::vector<int> out;
    int last_time = 0;
    int fallbacks = 0;
    for (int step = 0; step < 40; ++step) {
        const std::vector<int> part = play_for(100);
        out.insert(out.end(), part.begin(), part.end());
        const int t = GetStreamSoundPlayTime(h);
        // A fall in the play time marks a jump back to the loop's start. With a 0.9 s loop, the
        // jumps happen at 0.9, 1.8, 2.7 and 3.6 s, which is four within 4 s.
        fallbacks += t < last_time ? 1 : 0;
        last_time = t;
    }
    // 40 steps of 100 ms are 176400 frames, at 2 ints a frame.
    ASSERT_EQ(out.size(), 2u * 176400);
    EXPECT_EQ(out, std::vector<int>(expected.begin(), expected.begin() + 2 * 176400));
    // 4 s of a 0.9 s loop: four jumps back
    EXPECT_EQ(fallbacks, 4);
    EXPECT_EQ(IsSoundPlaying(h), 1);
}

TEST_F(StreamSounds, StopAndPlayResumeOrRestart)
{
    // 132300 frames are 3 s, long enough that no step below reaches the end; 200 ms is 8820
    // frames.
    const std::string data = ramp_bytes(132300);
    const std::vector<int> all = as_output(data);
    align_clock();
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(200), slice(all, 0, 8820));
    ASSERT_EQ(StopSound(h), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    // A stopped sound adds nothing, so 100 ms are all zero.
    EXPECT_EQ(play_for(100), std::vector<int>(2 * 4410, 0));
    // restart flag 0: on from where it stopped
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 0), 0);
    // With a restart flag of 0, play resumes at frame 8820, and 300 ms cover 13230 frames.
    EXPECT_EQ(play_for(300), slice(all, 8820, 13230));
    // playing already: restart flag 0 changes nothing
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 0), 0);
    // The second call changed nothing, so play continues at 8820 + 13230 = 22050.
    EXPECT_EQ(play_for(100), slice(all, 22050, 4410));
    // restart flag 1: from the start
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    EXPECT_EQ(play_for(200), slice(all, 0, 8820));
    EXPECT_EQ(GetStreamSoundPlayTime(h), 200);
}

TEST_F(StreamSounds, AChangeOfTheLoopBitAfterTheEndStartsAgain)
{
    const std::string data = ramp_bytes(13230);
    const std::vector<int> all = as_output(data);
    align_clock();
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_LOOP, 1), 0);
    // The 0.3 s source loops once within 400 ms; frames 13230 to 17640 repeat the source's first
    // 4410 frames.
    std::vector<int> out = play_for(400);  // past the first jump back
    EXPECT_EQ(slice(out, 13230, 4410), slice(all, 0, 4410));
    ASSERT_EQ(StopSound(h), 0);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 0), 0);
    // Although the restart flag is 0, play begins at frame 0 and not at 4410, because the play
    // type differs from the one the sound stopped in.
    EXPECT_EQ(play_for(300), all);
}

TEST_F(StreamSounds, PlayTypeWaitReturnsOnceTheRingHasStopped)
{
    const std::string data = ramp_bytes(8820);
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    // The count of mixed frames before and after shows how long PlaySoundHandle blocked in the
    // wait mode.
    const std::uint64_t before = platform::headless::audio_frames_mixed();
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_WAIT, 1), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    const std::uint64_t mixed = platform::headless::audio_frames_mixed() - before;
    EXPECT_GE(mixed, 8820u);
    // The 8820 frames of data are a lower bound. The upper bound allows two 1323-frame passes plus
    // 441 frames beyond them.
    EXPECT_LE(mixed, 8820u + 2 * 1323 + 441);
}

TEST_F(StreamSounds, AStarvedRingReplaysOlderDataUntilTheCursorIsBack)
{
    const std::string data = ramp_bytes(88200);
    const std::vector<int> all = as_output(data);
    align_clock();
    // With the thread held, only the first fill reaches the ring: 132300 bytes, which is 33075
    // frames of the ring's 44100.
    sound_system.hold_stream_thread = 1;
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    // 900 ms take the cursor past the written part of the ring, so the thread is released with the
    // cursor outside the window.
    const std::vector<int> held = play_for(900);
    sound_system.hold_stream_thread = 0;
    std::vector<int> out = held;
    const std::vector<int> rest = play_for(1100);
    out.insert(out.end(), rest.begin(), rest.end());
    // the first fill, then the ring's never written bytes
    EXPECT_EQ(slice(out, 0, 33075), slice(all, 0, 33075));
    // Frames 33075 to 44100 of the first pass are ring bytes that were never written, and they
    // play as zeros.
    EXPECT_EQ(slice(out, 33075, 11025), std::vector<int>(2 * 11025, 0));
    // the ring again from its start: the old data, then the refill from
    // where the data stopped
    EXPECT_EQ(slice(out, 44100, 33075), slice(all, 0, 33075));
    // The second pass replays the old first fill from the ring's start, and only then does the
    // refill continue the source from frame 33075, where the data stopped.
    EXPECT_EQ(slice(out, 77175, 11025), slice(all, 33075, 11025));
}

TEST_F(StreamSounds, CreateTypesKeepWhatTheyRead)
{
    const std::string data = ramp_bytes(1000);
    const std::string file =
        riff_file({chunk("fmt ", wave_format(pcm16_fields(2, 44100))), chunk("LIST", "note"), chunk("data", data)});
    const int h = AddSoundData(-1);
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, h, 0, -1), 0);
    // Create type 3 given an image is stored as type 2.
    ASSERT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, h, 3, -1), 0);  // as 2
    std::string copy = file;
    MEMSTREAM* mem = OpenMemStream(copy.data(), static_cast<int>(copy.size()));
    const STREAMREF ref{*GetMemStreamOps(), mem};
    int keep = -1;
    ASSERT_EQ(AddSreamSound(&ref, 0, h, 3, &keep, -1), 0);
    EXPECT_EQ(keep, 0);
    const SOUNDDATA* d = record(h);
    // 0: decoded, kept as a WAV image of the format and the PCM
    const std::string image0(static_cast<const char*>(d->sources[0].image), d->sources[0].image_size);
    EXPECT_EQ(image0, riff_file({chunk("fmt ", wave_format(pcm16_fields(2, 44100))), chunk("data", data)}));
    // 2: the file image itself
    EXPECT_EQ(std::string(static_cast<const char*>(d->sources[1].image), d->sources[1].image_size), file);
    EXPECT_EQ(d->sources[1].create_type, 2);
    // 3: the given stream, no image
    EXPECT_EQ(d->sources[2].image, nullptr);
    EXPECT_EQ(d->sources[2].stream.data, nullptr);
    EXPECT_EQ(d->sources[2].conv.source.data, mem);
    // Three sources of 1000 frames each give 3000 frames.
    EXPECT_EQ(GetSoundLengthSamples(h), 3000);
    EXPECT_EQ(DeleteSound(h, 0), 0);
    CloseMemStream(mem);
}

TEST_F(StreamSounds, TheCallersImageMayGoAtOnce)
{
    const std::string data = ramp_bytes(8820);
    for (int type : {0, 2, 3}) {
        SCOPED_TRACE(type);
        std::string image = wav(pcm16_fields(2, 44100), data);
        align_clock();
        const int h = AddSoundData(-1);
        ASSERT_EQ(AddStreamSoundFromImage(image.data(), static_cast<int>(image.size()), 0, h, type, -1), 0);
        // The caller's image is overwritten and then freed right after the add, so correct output
        // afterwards shows that each create type keeps everything it needs at add time.
        std::fill(image.begin(), image.end(), '\x55');
        image.clear();
        image.shrink_to_fit();
        PrimeStreamSound(h);
        ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
        // 200 ms is 8820 frames, the whole source.
        EXPECT_EQ(play_for(200), as_output(data));
        EXPECT_EQ(DeleteSound(h, 0), 0);
    }
}

// ---- files ----

TEST_F(StreamSounds, SourcesFromFiles)
{
    counted_files files;
    const std::string good = wav(pcm16_fields(2, 44100), ramp_bytes(4410));
    std::ofstream("good.wav", std::ios::binary) << good;
    std::ofstream("junk.wav", std::ios::binary) << "not a sound";
    OpenLogFile();
    const int blocks = live_blocks();

    const int h = AddSoundData(-1);
    // A missing file and a file that cannot be read as a sound log different lines.
    EXPECT_EQ(AddStreamSoundFromFile("missing.wav", 0, h, 2, -1), -1);
    EXPECT_NE(read().find("右記のＷＡＶファイルのロードに失敗しました：missing.wav \r\n"), std::string::npos);
    EXPECT_EQ(AddStreamSoundFromFile("junk.wav", 0, h, 2, -1), -1);
    EXPECT_NE(read().find("右記のＷＡＶファイルのセットアップに失敗しました：junk.wav \r\n"), std::string::npos);
    // Neither failure leaves a file open, and a failed type 3 add closes its file as well.
    EXPECT_EQ(open_files, 0);
    EXPECT_EQ(AddStreamSoundFromFile("junk.wav", 0, h, 3, -1), -1);
    EXPECT_EQ(open_files, 0);

    // type 2 closes the file at once; type 3 reads it until the delete
    ASSERT_EQ(AddStreamSoundFromFile("good.wav", 0, h, 2, -1), 0);
    EXPECT_EQ(open_files, 0);
    ASSERT_EQ(AddStreamSoundFromFile("good.wav", 0, h, 3, -1), 0);
    // Type 3 keeps its file open for reading during play, and the delete closes it.
    EXPECT_EQ(open_files, 1);
    PrimeStreamSound(h);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    platform::headless::advance_clock(150);
    EXPECT_EQ(DeleteSound(h, 0), 0);
    EXPECT_EQ(open_files, 0);
    // blocks is read before the record is made, so equality covers the record and both sources.
    EXPECT_EQ(live_blocks(), blocks);
}

// ---- bad handles and the lock ----

TEST_F(StreamSounds, BadHandlesAndEveryPathLetsTheLockGo)
{
    const std::string file = wav(pcm16_fields(2, 44100), ramp_bytes(4410));
    const int h = make_stream(file);
    const int gone = make_stream(file);
    ASSERT_EQ(DeleteSound(gone, 0), 0);
    const int pcm = make_sound(sound_test::ramp(100), 1);
    // A deleted handle, -1 and the largest int are all rejected by every stream operation.
    for (int bad : {gone, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(PlayStreamSound(bad, 1, 1), -1);
        EXPECT_EQ(StopStreamSound(bad), -1);
        EXPECT_EQ(IsStreamSoundPlaying(bad), -1);
        EXPECT_EQ(GetStreamSoundPlayTime(bad), -1);
        EXPECT_EQ(RefillStreamSound(bad), -1);
        EXPECT_EQ(PrimeStreamSound(bad), -1);
        EXPECT_EQ(UpdateStreamPlayPosition(bad, -1), -1);
        EXPECT_EQ(AddStreamSoundFromImage(file.data(), static_cast<int>(file.size()), 0, bad, 2, -1), -1);
    }
    // a PCM sound: nothing of the stream side touches it
    EXPECT_EQ(PlayStreamSound(pcm, 1, 1), -1);
    // For a PCM sound, refill and prime return 0 without starting the stream side, while play is
    // refused.
    EXPECT_EQ(RefillStreamSound(pcm), 0);
    EXPECT_EQ(PrimeStreamSound(pcm), 0);
    EXPECT_EQ(record(pcm)->stream_active, 0);
    // refusals and plain paths of every operation
    EXPECT_EQ(AddStreamSoundFromImage("junk", 4, 0, h, 2, -1), -1);
    EXPECT_EQ(AddStreamSoundFromFile("missing.wav", 0, h, 2, -1), -1);
    EXPECT_EQ(PlayStreamSound(h, 1, 1), 0);
    EXPECT_EQ(PlayStreamSound(h, 1, 0), 0);
    // The clock has not moved since play began, so the play time is 0.
    EXPECT_EQ(GetStreamSoundPlayTime(h), 0);
    EXPECT_EQ(RefillStreamSound(h), 0);
    EXPECT_EQ(StopStreamSound(h), 0);
    EXPECT_EQ(PrimeStreamSound(h), 0);
    bool taken = false;
    // The lock is tried from a second thread: success means that none of the calls above left the
    // sound lock held.
    std::thread other([&] {
        taken = media::snd::sound_lock.try_lock();
        if (taken)
            media::snd::sound_lock.unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
}

// Many sounds played, stopped and deleted while the thread refills them
// (run under the thread sanitizer too).
TEST_F(StreamSounds, TenSoundsWhileTheThreadRuns)
{
    const std::string file = wav(pcm16_fields(2, 44100), ramp_bytes(22050));
    const int blocks = live_blocks();
    std::vector<int> handles;
    for (int i = 0; i < 10; ++i)
        handles.push_back(make_stream(file, i % 2 == 0 ? -1 : 1));
    for (int h : handles)
        ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    for (int round = 0; round < 10; ++round) {
        platform::headless::advance_clock(70);
        const int h = handles[round];
        StopSound(h);
        platform::headless::advance_clock(20);
        // Sound number round is stopped and, 20 ms later, played again: every third round as a
        // loop, with the restart flag alternating between 0 and 1. Rounds 3 and 7 then delete
        // their sound. The return values are ignored because only the concurrent run and the final
        // release are checked.
        PlaySoundHandle(h, round % 3 == 0 ? SOUNDPLAY_LOOP : SOUNDPLAY_BACKGROUND, round % 2);
        GetSoundPlayTime(h);
        if (round % 4 == 3)
            DeleteSound(h, 0);
    }
    platform::headless::advance_clock(500);
    // DeleteAllSounds frees the remaining records, so the block count returns to its value before
    // the ten sounds were made.
    EXPECT_EQ(DeleteAllSounds(0), 0);
    EXPECT_EQ(live_blocks(), blocks);
}

// ---- the sdl backend ----

using StreamSoundsSdl = media_test::headless_media;

// A 0.5 s stream sound through the real stream thread into SDL's disk
// driver, on the real clock.
TEST_F(StreamSoundsSdl, PlaysIntoTheDiskDriverInOrder)
{
    support::temp_folder folder;
    const std::string out = folder.at("out.raw");
    // The test switches to the SDL backend here and back to headless at its end, so later tests
    // run headless again.
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);  // never the machine's sound card
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // The setting is made before InitMediaLayer opens the device; the device must be nonzero for
    // the disk file to be written.
    media::core::window_state.settings.run_when_inactive = 1;
    ASSERT_EQ(InitMediaLayer(), 0);
    ASSERT_NE(sound_system.device, 0);
    const std::string data = ramp_bytes(22050);
    const int h = make_stream(wav(pcm16_fields(2, 44100), data));
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, SOUNDPLAY_BACKGROUND, 1), 0);
    // The real clock drives play here, so messages are pumped every 10 ms until the sound ends or
    // 20 s pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (IsSoundPlaying(h) == 1 && std::chrono::steady_clock::now() < deadline) {
        PumpWindowMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(IsSoundPlaying(h), 0);
    EXPECT_EQ(EndMediaLayer(), 0);  // the device closed: the file is whole
    ASSERT_EQ(platform::select_backend("headless"), 0);

    std::ifstream in(out, std::ios::binary);
    std::vector<float> samples;
    float f;
    // The disk driver's file is read as 32-bit floats, one per channel sample.
    while (in.read(reinterpret_cast<char*>(&f), sizeof f))
        samples.push_back(f);
    std::size_t first = 0;
    // The file starts with silence from before the stream began, so the comparison begins at the
    // first nonzero sample.
    while (first < samples.size() && samples[first] == 0.0f)
        ++first;
    const std::vector<int> expected = as_output(data);
    ASSERT_GE(samples.size(), first + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(samples[first + i], static_cast<float>(expected[i]) / 32768) << "sample " << i;
    for (std::size_t i = first + expected.size(); i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
}

}  // namespace
