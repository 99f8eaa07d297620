// Movie handles over the Theora decoder: the handle table, the frame timing
// on the virtual clock with and without an audio track, pause and resume,
// and what an open or a close leaves behind.
#include "sound_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "malformed.hpp"
#include "media/core/alloc.hpp"
#include "media/core/pump.hpp"
#include "media/core/stream.hpp"
#include "media/sound/load.hpp"
#include "media/sound/movie.hpp"
#include "media/sound/theora.hpp"
#include "support/beside_program.hpp"
#include "support/counted_files.hpp"
#include "support/heap_peak.hpp"
#include "support/theora_writer.hpp"

namespace {

using media::snd::movie_state;
using support::counted_files;
using support::open_files;
using Movie = sound_test::sound;

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// The 16-frame 8-per-second fixture, written as name.
void write_movie(const std::string& name, bool audio)
{
    support::theora_movie_options o;
    o.vorbis = audio;
    write_file(name, support::write_theora_movie(o));
}

int frame_of(int movie)
{
    return GetTheoraCurrentFrame(GetMovieData(movie)->decoder);
}

// Makes the movie wanted (nothing in the system does) and resumes it now.
void start(int movie, int play_type = 1)
{
    MOVIEDATA* m = GetMovieData(movie);
    m->wanted = 1;
    m->play_type = play_type;
    ResumeDeactivatedMovies();
}

// Moves the virtual clock to ms after base, then updates the movie.
void update_at(std::uint32_t base, std::uint32_t ms, int movie)
{
    platform::headless::set_clock(base + ms);
    UpdateMovieFrame(movie, 0);
}

struct callback_log {
    std::vector<std::pair<MOVIEDATA*, int>> calls;
    static callback_log* current;
    static int record(MOVIEDATA* movie, int user)
    {
        current->calls.emplace_back(movie, user);
        return 0;
    }
};
callback_log* callback_log::current = nullptr;

// ---- handles ----

TEST_F(Movie, HandlesTakeTheLowestSlotWithTheNextCheckNumber)
{
    write_movie("m.ogv", false);
    int w = 0, h = 0;
    const int first = OpenMovie("m.ogv", &w, &h, 0);
    EXPECT_EQ(first, 0x18000000);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    const MOVIEDATA* m = GetMovieData(first);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 0);
    EXPECT_EQ(m->play_type, 1);
    EXPECT_EQ(m->theora, 1);
    EXPECT_EQ(m->audio, -1);
    EXPECT_EQ(m->current_image, GetTheoraFrameImage(m->decoder));
    EXPECT_EQ(OpenMovie("m.ogv", nullptr, nullptr, 0), 0x18010001);

    std::vector<int> handles{first, 0x18010001};
    while (handles.size() < 100) {
        const int next = OpenMovie("m.ogv", nullptr, nullptr, 0);
        ASSERT_NE(next, -1);
        handles.push_back(next);
    }
    const std::string log = read();
    EXPECT_EQ(OpenMovie("m.ogv", nullptr, nullptr, 0), -1);
    EXPECT_EQ(read(), log);

    ASSERT_EQ(CloseMovie(handles[40]), 0);
    const int again = OpenMovie("m.ogv", nullptr, nullptr, 0);
    EXPECT_EQ(again & 0xFFFF, 40);
    EXPECT_NE(again, handles[40]);
    EXPECT_EQ(again, 40 | ((100 | 0x1800) << 16));
}

TEST_F(Movie, AStaleHandleIsRefusedByEveryOperation)
{
    write_movie("m.ogv", false);
    const int stale = OpenMovie("m.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(CloseMovie(stale), 0);
    const int live = OpenMovie("m.ogv", nullptr, nullptr, 0);
    ASSERT_EQ(live & 0xFFFF, stale & 0xFFFF);
    MOVIEDATA* m = GetMovieData(live);
    const MOVIEDATA before = *m;

    EXPECT_EQ(CloseMovie(stale), -1);
    EXPECT_EQ(GetMovieData(stale), nullptr);
    EXPECT_EQ(UpdateMovieFrame(stale, 0), 0);
    EXPECT_EQ(SetMovieFrameCallback(stale, callback_log::record, 7), -1);
    EXPECT_EQ(PauseMovie(stale, 0), -1);
    EXPECT_EQ(PlaceMovieOverlay(0, 0, 1, stale, 1), -1);
    for (const int bad : {-1, 0x08000000 | (live & 0x7FFFFFF), live | 0x63})
        EXPECT_EQ(GetMovieData(bad), nullptr) << std::hex << bad;

    EXPECT_EQ(GetMovieData(live), m);
    EXPECT_EQ(std::memcmp(&before, m, sizeof before), 0);
    EXPECT_EQ(movie_state.table.count(), 1);
}

// ---- timing without audio ----

TEST_F(Movie, WithoutAudioTheClockPicksTheFrameAndTheEndStopsTheMovie)
{
    write_movie("m.ogv", false);
    const int movie = OpenMovie("m.ogv", nullptr, nullptr, 0);
    callback_log calls;
    callback_log::current = &calls;
    ASSERT_EQ(SetMovieFrameCallback(movie, callback_log::record, 1234), 0);
    MOVIEDATA* m = GetMovieData(movie);

    const std::uint32_t t0 = platform::milliseconds();
    start(movie);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->wanted, 1);
    update_at(t0, 750, movie);
    EXPECT_EQ(frame_of(movie), 6);
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].first, m);
    EXPECT_EQ(calls.calls[0].second, 1234);
    EXPECT_EQ(m->frame_shown, 1);
    update_at(t0, 1300, movie);
    EXPECT_EQ(frame_of(movie), 10);
    update_at(t0, 2300, movie);
    EXPECT_EQ(frame_of(movie), 15);
    EXPECT_EQ(m->stopped, 0);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 0);
    // stopped, it stays and still calls back
    update_at(t0, 4000, movie);
    EXPECT_EQ(frame_of(movie), 15);
    EXPECT_EQ(calls.calls.size(), 5u);
    // ended, it is no deactivated movie
    ResumeDeactivatedMovies();
    EXPECT_EQ(m->stopped, 1);
}

TEST_F(Movie, LoopPlayWrapsForwardThroughTheEnd)
{
    write_movie("m.ogv", false);
    const int movie = OpenMovie("m.ogv", nullptr, nullptr, 0);
    const std::uint32_t t0 = platform::milliseconds();
    start(movie, SOUNDPLAY_LOOP);
    update_at(t0, 1300, movie);
    EXPECT_EQ(frame_of(movie), 10);
    update_at(t0, 2300, movie);
    EXPECT_EQ(frame_of(movie), 2);  // 18 mod 16
    EXPECT_EQ(GetMovieData(movie)->stopped, 0);
    EXPECT_EQ(GetMovieData(movie)->wanted, 1);
}

TEST_F(Movie, PauseAndResumeCarryOnFromTheShownFrame)
{
    write_movie("m.ogv", false);
    const int movie = OpenMovie("m.ogv", nullptr, nullptr, 0);
    const int held = OpenMovie("m.ogv", nullptr, nullptr, 0);
    MOVIEDATA* m = GetMovieData(movie);
    const std::uint32_t t0 = platform::milliseconds();
    start(movie);
    start(held);
    platform::headless::set_clock(t0 + 750);
    EXPECT_EQ(PauseMovie(held, 0), 0);  // a user pause: no longer wanted
    EXPECT_EQ(PauseAllMovies(), 0);
    EXPECT_EQ(frame_of(movie), 6);  // the pause caught up with the clock
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 1);
    EXPECT_EQ(PauseMovie(movie, 0), 0);  // already stopped: nothing changes
    EXPECT_EQ(m->wanted, 1);

    platform::headless::set_clock(t0 + 5750);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), 6);
    EXPECT_EQ(ResumeDeactivatedMovies(), 0);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), 6);
    update_at(t0, 6000, movie);
    EXPECT_EQ(frame_of(movie), 8);
    EXPECT_EQ(GetMovieData(held)->stopped, 1);
    EXPECT_EQ(GetMovieData(held)->wanted, 0);
}

TEST_F(Movie, FocusLostAndGainedPauseAndResumeThroughTheWindow)
{
    write_movie("m.ogv", false);
    const int movie = OpenMovie("m.ogv", nullptr, nullptr, 0);
    MOVIEDATA* m = GetMovieData(movie);
    media::core::window_state.settings.run_when_inactive = 0;
    const std::uint32_t t0 = platform::milliseconds();
    start(movie);
    platform::headless::set_clock(t0 + 750);
    push(event(platform::event_kind::focus_lost));
    platform::headless::push_event_at(t0 + 5750, event(platform::event_kind::focus_gained));
    // the pump waits while the window is inactive, until the focus returns
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_GE(platform::milliseconds(), t0 + 5750);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->wanted, 1);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), 6);
    update_at(platform::milliseconds(), 250, movie);
    EXPECT_EQ(frame_of(movie), 8);
}

// ---- timing with audio ----

TEST_F(Movie, TheAudioTrackLoadsAsAStreamSoundAndTimesTheFrames)
{
    write_movie("a.ogv", true);
    ASSERT_EQ(SetSoundCreateType(2), 0);
    const int movie = OpenMovie("a.ogv", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(GetSoundCreateType(), 2);
    EXPECT_EQ(media::snd::sound_system.movie_audio, 0);
    MOVIEDATA* m = GetMovieData(movie);
    ASSERT_NE(m->audio, -1);
    EXPECT_EQ(record(m->audio)->stream, 1);
    EXPECT_EQ(record(m->audio)->sources[0].conv.old_vorbis, 1);

    const std::uint32_t t0 = platform::milliseconds();
    start(movie);
    EXPECT_EQ(IsSoundPlaying(m->audio), 1);
    for (const std::uint32_t ms : {300u, 800u, 1300u}) {
        platform::headless::set_clock(t0 + ms);
        const int played = GetSoundPlayTime(m->audio);
        UpdateMovieFrame(movie, 0);
        EXPECT_EQ(frame_of(movie), std::min(15, played * 8 / 1000)) << ms << " ms, audio at " << played;
        EXPECT_EQ(m->stopped, 0);
    }

    // a pause keeps the audio's place, and the movie goes on from it
    ASSERT_EQ(PauseMovie(movie, 1), 0);
    const int shown = frame_of(movie);
    const int kept = GetSoundPlayTime(m->audio);
    EXPECT_EQ(IsSoundPlaying(m->audio), 0);
    platform::headless::set_clock(t0 + 4000);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), shown);
    ResumeDeactivatedMovies();
    EXPECT_EQ(IsSoundPlaying(m->audio), 1);
    EXPECT_GE(GetSoundPlayTime(m->audio), kept);
    platform::headless::set_clock(t0 + 4100);
    UpdateMovieFrame(movie, 0);
    EXPECT_GE(frame_of(movie), shown);
    EXPECT_LT(frame_of(movie), 15);
    // near the end of the audio, never past the last frame
    platform::headless::set_clock(t0 + 4600);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), 15);

    // past the end of the audio the movie stays on its last frame, playing
    platform::headless::set_clock(t0 + 7000);
    EXPECT_EQ(IsSoundPlaying(m->audio), 0);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(frame_of(movie), 15);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->wanted, 1);
}

// ---- failures and what a close leaves ----

TEST_F(Movie, AFileThatIsNoTheoraMovieGoesToTheGraphOrFailsWithNothingKept)
{
    counted_files files;
    write_file("junk.avi", std::string(5000, 'x'));
    support::theora_movie_options vorbis_only;
    vorbis_only.theora = false;
    vorbis_only.vorbis = true;
    write_file("sound.ogg", support::write_theora_movie(vorbis_only));
    const int blocks = media::core::alloc_state.count;
    for (const char* path : {"junk.avi", "missing.ogv"}) {
        OpenLogFile();
        int w = 5, h = 6;
        EXPECT_EQ(OpenMovie(path, &w, &h, 0), -1) << path;
        EXPECT_NE(read().find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos) << path;
        EXPECT_EQ(movie_state.table.count(), 0);
        EXPECT_EQ(open_files, 0);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
        EXPECT_EQ(media::snd::sounds.count(), 0);
    }
    // sound alone is no Theora movie: the filter graph plays it, a movie
    // without a picture, and its audio is no sound handle
    int w = 5, h = 6;
    const int movie = OpenMovie("sound.ogg", &w, &h, 0);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(GetMovieData(movie)->theora, 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(media::snd::sounds.count(), 0);
    EXPECT_EQ(CloseMovie(movie), 0);
    EXPECT_EQ(open_files, 0);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
}

// A Vorbis track whose setup header the decoder faults on is refused as
// that sound file is: the movie plays without it, timed by the clock.
TEST_F(Movie, AVorbisTrackTheDecoderFaultsOnIsLeftOut)
{
    counted_files files;
    write_file("damaged.ogv", sound_test::malformed("movie-vorbis-fpe.ogv"));
    const int sounds = media::snd::sounds.count();
    const int blocks = media::core::alloc_state.count;
    const int movie = OpenMovie("damaged.ogv", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1);
    MOVIEDATA* m = GetMovieData(movie);
    EXPECT_EQ(m->theora, 1);
    EXPECT_EQ(m->audio, -1);
    EXPECT_EQ(media::snd::sounds.count(), sounds);
    const std::uint32_t t0 = platform::milliseconds();
    start(movie);
    update_at(t0, 1000, movie);
    EXPECT_GT(frame_of(movie), 0);
    EXPECT_EQ(CloseMovie(movie), 0);
    EXPECT_EQ(open_files, 0);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
}

// A frame too large to decode fails the open with its line before any
// block of the frame's size, and the graph is not tried with it.
TEST_F(Movie, AFrameTooLargeFailsTheOpenWithoutTheGraph)
{
    counted_files files;
    const int blocks = media::core::alloc_state.count;
    for (const char* name : {"tall-2byte.ogv", "tall-frame.ogv"}) {
        std::ifstream in(support::beside_program(SOUND_TEST_DIR) + "/malformed/" + name, std::ios::binary);
        std::ofstream(name, std::ios::binary) << in.rdbuf();
        OpenLogFile();
        const support::heap_peak peak;
        int w = 5, h = 6;
        EXPECT_EQ(OpenMovie(name, &w, &h, 0), -1) << name;
        const std::string log = read();
        EXPECT_NE(log.find("64 x 1040432 が大きすぎるため開けません"), std::string::npos) << name << ": " << log;
        EXPECT_NE(log.find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos) << name;
        EXPECT_EQ(log.find("が開けませんでした"), std::string::npos) << name << ": the graph was tried";
        if (peak.available()) {
            EXPECT_LT(peak.rise(), 4u << 20) << name;
        }
        EXPECT_EQ(movie_state.table.count(), 0);
        EXPECT_EQ(open_files, 0);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
    }
}

TEST_F(Movie, CloseGivesBackTheSoundTheFileAndTheBlocks)
{
    counted_files files;
    write_movie("a.ogv", true);
    const int sounds = media::snd::sounds.count();
    const int blocks = media::core::alloc_state.count;
    for (int round = 0; round < 3; ++round) {
        const int movie = OpenMovie("a.ogv", nullptr, nullptr, 0);
        ASSERT_NE(movie, -1);
        EXPECT_EQ(media::snd::sounds.count(), sounds + 1);
        EXPECT_GE(open_files, 2);  // the decoder's stream and the audio's
        if (round == 2) {
            start(movie);
            platform::headless::advance_clock(200);
            UpdateMovieFrame(movie, 0);
        }
        // closed at once, while the decode thread reads ahead
        EXPECT_EQ(CloseMovie(movie), 0);
        EXPECT_EQ(media::snd::sounds.count(), sounds);
        EXPECT_EQ(open_files, 0);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
        EXPECT_EQ(movie_state.table.count(), 0);
    }
}

// The layer's end as the fatal road runs it, then the process ends with 3
// when it stopped the decoder of the movie being opened, 4 when not.
int end_layer_and_tell_decoder()
{
    EndMediaLayer();
    const MOVIEDATA* m = movie_state.opening;
    std::_Exit(m != nullptr && m->decoder != nullptr && m->decoder->thread == nullptr ? 3 : 4);
}

using MovieDeathTest = Movie;

// The movie's stream ring failing ends the process while the open, its
// decoder running and no handle made, loads the sound: the layer's end
// stops that decoder too, before the block dump reads the frames it wrote.
TEST_F(MovieDeathTest, ASoundFailingInTheOpenEndsTheHalfOpenedMoviesDecoderOnTheFatalRoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_movie("a.ogv", true);
    EXPECT_EXIT(
        {
            media::core::window_state.upward.end_layer = end_layer_and_tell_decoder;
            platform::audio::test::fail_next_buffers(1);
            OpenMovie("a.ogv", nullptr, nullptr, 0);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
