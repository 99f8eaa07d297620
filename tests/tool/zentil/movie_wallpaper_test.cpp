// Movie files as the wallpaper in whole-program runs: a Theora file becomes a
// still picture of its frame 0, its sound track a primed stream sound that
// never plays; the sound device's state at the end; a sound buffer failing
// while the movie's sound is made ends the program on the fatal road; a
// movie above the frame budget leaves the wallpaper empty, one of 4K shows
// its first frame and one of 854 x 480 reaches the window's last column; a
// movie listing more streams than a movie needs leaves it empty too, and a
// short MPEG-2 movie shows its first frame.
#include <gtest/gtest.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/theora_reader.hpp"
#include "support/beside_program.hpp"
#include "support/stream_movie.hpp"
#include "support/theora_writer.hpp"
#include "support/tiny_mp4.hpp"
#include "tool/zentil/program_run.hpp"

namespace {

using zentil_test::program_run;
using zentil_test::rgb_image;

std::uint8_t clamped(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Frame 0 (the whole coded frame, as the movie's graph holds it), decoded by
// the library and converted as the movie decoder does (BT.601 studio range).
rgb_image frame_zero(const std::string& file) {
  support::theora_packets stream(file);
  rgb_image image;
  th_dec_ctx* decoder = stream.decoder();
  if (!decoder || stream.packets.empty()) return image;
  ogg_packet first = stream.packet(0);
  th_ycbcr_buffer planes;
  if (th_decode_packetin(decoder, &first, nullptr) == 0 && th_decode_ycbcr_out(decoder, planes) == 0) {
    image.width = planes[0].width;
    image.height = planes[0].height;
    const int cx = planes[0].width / planes[1].width, cy = planes[0].height / planes[1].height;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const int px = x, py = y;
        const float l = (planes[0].data[py * planes[0].stride + px] - 16) * 1.164f;
        const float u = planes[1].data[py / cy * planes[1].stride + px / cx] - 128.0f;
        const float v = planes[2].data[py / cy * planes[2].stride + px / cx] - 128.0f;
        image.rgb.push_back(clamped(l + 1.596f * v));
        image.rgb.push_back(clamped(l - 0.391f * u - 0.813f * v));
        image.rgb.push_back(clamped(l + 2.018f * u));
      }
  }
  th_decode_free(decoder);
  return image;
}

int channel(std::uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); }

// Points away from every widget of the empty root screen, where a black skin
// leaves the wallpaper as it is.
constexpr int free_points[][2] = {{750, 300}, {700, 200}, {780, 420}, {620, 350}};

// The frame's pixel at each free point against the source pixel the stretch
// over 800 x 600 puts there (the points lie at source pixels' centres within
// one pixel, so rounding of either filter stays within the tolerance).
void expect_stretched(const rgb_image& frame, const rgb_image& picture, const char* what) {
  ASSERT_EQ(frame.width, 800) << what;
  ASSERT_GT(picture.width, 0) << what;
  for (const auto& p : free_points) {
    const int sx = p[0] * picture.width / 800, sy = p[1] * picture.height / 600;
    const std::uint32_t shown = frame.at(p[0], p[1]), want = picture.at(sx, sy);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(shown, shift), channel(want, shift), 12)
          << what << " at " << p[0] << "," << p[1] << std::hex << " shown " << shown << " want " << want;
  }
}

struct movie_run {
  program_run run;
  std::string movie;
  explicit movie_run(bool sound) {
    support::theora_movie_options options;
    options.vorbis = sound;
    movie = support::write_theora_movie(options);
    run.file("wallpaper/clip.ogv", movie);
    zentil_test::black_skin(run);
  }
  std::string report() const { return program_run::read(run.out("report.txt")); }
};

TEST(MovieWallpaper, FrameZeroIsShownStillAndTheSoundTrackIsPrimedNeverPlayed) {
  for (const bool sound : {false, true}) {
    const char* what = sound ? "with a sound track" : "without sound";
    movie_run m(sound);
    const std::string scenario = "report " + m.run.out("report.txt") + "\ndump " + m.run.out("first.png") +
                                 "\nframes 50\nfocus lost\nframes 5\nfocus gained\nframes 45\ndump " +
                                 m.run.out("later.png") + "\n";
    ASSERT_EQ(m.run.run(scenario), 0) << what << "\n" << m.run.standard_error();
    const rgb_image first = zentil_test::read_png(m.run.out("first.png"));
    expect_stretched(first, frame_zero(m.movie), what);
    // the movie never runs, nor does a focus loss and return start it: a
    // hundred frames later the picture is the same
    const rgb_image later = zentil_test::read_png(m.run.out("later.png"));
    EXPECT_TRUE(later.rgb == first.rgb) << what;
    // at the end the silent buffer plays alone: a sound track's stream ring
    // went with the wallpaper's graph
    const std::string tail = "audio open 1\naudio buffers 1\naudio playing 1\n";
    const std::string report = m.report();
    EXPECT_EQ(report.substr(report.size() - std::min(report.size(), tail.size())), tail) << what << "\n" << report;
    EXPECT_EQ(m.run.bytes("system.txt"), "<root></root>") << what;
    EXPECT_EQ(m.run.bytes("log.txt"), "<missing>") << what;
  }
}

// A movie the filter graph opens (an MP4 with a sound track): its frame 0 as
// the wallpaper, still, nothing heard, no temporary file left.
TEST(MovieWallpaper, AnMp4IsAStillPictureOfItsFirstFrameWithoutSound) {
  program_run run;
  support::tiny_mp4_options movie;
  movie.width = 64;
  movie.height = 48;
  movie.colour = 0x30A0E0;
  movie.sound = true;
  run.folder("wallpaper");
  ASSERT_TRUE(support::make_tiny_mp4(run.at("wallpaper/clip.mp4"), movie));
  zentil_test::black_skin(run);
  const std::string temporary = run.out("tmp");
  std::filesystem::create_directory(temporary);
  run.environment("TMPDIR=" + temporary);
  const std::string scenario = "report " + run.out("report.txt") + "\ndump " + run.out("first.png") +
                               "\nframes 100\ndump " + run.out("later.png") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  const rgb_image first = zentil_test::read_png(run.out("first.png"));
  ASSERT_EQ(first.width, 800);
  for (const auto& p : free_points)
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(first.at(p[0], p[1]), shift), channel(movie.colour, shift), 12) << p[0] << "," << p[1];
  EXPECT_TRUE(zentil_test::read_png(run.out("later.png")).rgb == first.rgb);
  const std::string report = program_run::read(run.out("report.txt"));
  const std::string tail = "audio open 1\naudio buffers 1\naudio playing 1\n";
  EXPECT_EQ(report.substr(report.size() - std::min(report.size(), tail.size())), tail) << report;
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  EXPECT_EQ(run.bytes("log.txt"), "<missing>");
}

TEST(MovieWallpaper, ASoundBufferFailingForTheMoviesSoundEndsTheProgramOnTheFatalRoad) {
  // the silent buffer is the first made from the scenario's load; the
  // movie's stream ring the second, made only for a movie with sound
  for (const bool sound : {true, false}) {
    movie_run m(sound);
    const int status = m.run.run("fail-audio-buffer 2\nframes 5\n");
    EXPECT_EQ(status, sound ? 255 : 0) << m.run.standard_error();
    EXPECT_EQ(m.run.bytes("system.txt"), "<root></root>");
  }
}

std::string bad_media(const char* name) {
  std::ifstream in(support::beside_program(BAD_MEDIA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hostile movies as the only wallpaper: the run ends normally, and a movie
// refused for its frame size leaves the screen as a run without a wallpaper
// draws it (above the folder's path at the bottom, which names each run's
// own folder), where one within the budget is shown.
TEST(MovieWallpaper, AMovieAboveTheFrameBudgetLeavesTheWallpaperEmpty) {
  const auto first_frame = [](const std::string& name, const std::string& bytes) {
    program_run run;
    run.folder("wallpaper");
    if (!name.empty()) run.file("wallpaper/" + name, bytes);
    zentil_test::black_skin(run);
    rgb_image image = zentil_test::dump_first_frame(run, name);
    image.rgb.resize(std::min<std::size_t>(image.rgb.size(), std::size_t(800) * 3 * 480));
    return image;
  };
  const rgb_image empty = first_frame("", "");
  ASSERT_EQ(empty.width, 800);
  // the 64 x 48 movie declaring 8,192 x 8,192, and the same at 4,096 x 4,096:
  // within the budget, so shown, whatever its small pictures decode to
  // there
  const std::string frame_8192 = bad_media("frame-8192.ogv");
  ASSERT_EQ(frame_8192.compare(38, 4, std::string("\x02\x00\x02\x00", 4)), 0);
  std::string frame_4096 = frame_8192;
  frame_4096.replace(38, 4, std::string("\x01\x00\x01\x00", 4));
  support::set_page_checksums(frame_4096);
  // 64 x 48 pictures in MP4s whose headers declare larger ones
  const auto mp4 = [](int width, int height) {
    support::temp_folder folder;
    support::tiny_mp4_options movie;
    movie.width = 64;
    movie.height = 48;
    movie.pictures = 2;
    movie.sound = false;
    EXPECT_TRUE(support::make_tiny_mp4(folder.at("large.mp4"), movie));
    EXPECT_TRUE(support::declare_mp4_size(folder.at("large.mp4"), width, height));
    std::ifstream in(folder.at("large.mp4"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const struct {
    const char* name;
    std::string bytes;
    bool empty;
  } rows[] = {
      {"frame-8192.ogv", frame_8192, true},
      {"frame-4096.ogv", frame_4096, false},
      // fuzzed from a tiny movie: its header declares 32 x 24, its pictures'
      // own headers 8,191 x 8,191
      {"slow-probe.avi", bad_media("slow-probe.avi"), true},
      {"square-8192.mp4", mp4(8192, 8192), true},
      {"wide-16384.mp4", mp4(16384, 2048), true},
  };
  for (const auto& row : rows) {
    const rgb_image shown = first_frame(row.name, row.bytes);
    ASSERT_EQ(shown.width, 800) << row.name;
    EXPECT_EQ(shown.rgb == empty.rgb, row.empty) << row.name;
  }
}

TEST(MovieWallpaper, A4kMp4ShowsItsFirstFrame) {
#if defined(__SANITIZE_THREAD__)
  // the first frame waits 2 s for the picture, which the instrumented
  // program's 4K conversion can miss on a busy machine; the threads it uses
  // are the tiny movies', which run under ThreadSanitizer above
  GTEST_SKIP() << "a 4K picture's first-frame wait is a matter of speed, which ThreadSanitizer changes";
#endif
  program_run run;
  support::tiny_mp4_options movie;
  movie.width = 3840;
  movie.height = 2160;
  movie.pictures = 2;
  movie.colour = 0xE0A030;
  run.folder("wallpaper");
  ASSERT_TRUE(support::make_tiny_mp4(run.at("wallpaper/clip.mp4"), movie));
  zentil_test::black_skin(run);
  const rgb_image first = zentil_test::dump_first_frame(run);
  ASSERT_EQ(first.width, 800);
  for (const auto& p : free_points)
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(first.at(p[0], p[1]), shift), channel(movie.colour, shift), 12) << p[0] << "," << p[1];
}

// A movie of the web's 480p (854 x 480), whose rows the picture scaler's
// vector loops would convert 848 pixels long in rows of the sample's width:
// stretched over the 800 x 600 window, it reaches the window's last column
// (no stripe of unwritten pixels at the right).
TEST(MovieWallpaper, A480pMovieReachesTheWindowsLastColumn) {
  program_run run;
  support::stream_movie_options movie;
  movie.width = 854;
  movie.height = 480;
  movie.colour = 0xE0A030;
  run.folder("wallpaper");
  ASSERT_TRUE(support::make_stream_movie(run.at("wallpaper/clip.mp4"), movie));
  zentil_test::black_skin(run);
  const rgb_image first = zentil_test::dump_first_frame(run);
  ASSERT_EQ(first.width, 800);
  // the window's last ten columns, whole: no widget of the empty root
  // screen reaches them
  int off = 0;
  std::string where;
  for (int x = 790; x < 800; ++x)
    for (int y = 0; y < 600; ++y) {
      int most = 0;
      for (int shift : {16, 8, 0})
        most = std::max(most, std::abs(channel(first.at(x, y), shift) - channel(movie.colour, shift)));
      if (most > 12 && off++ == 0) where = std::to_string(x) + "," + std::to_string(y);
    }
  EXPECT_EQ(off, 0) << "pixels of another colour, the first at " << where;
}

// Movies listing many streams as the only wallpaper: each run ends normally,
// the files listing more than 32 streams leave the wallpaper empty, and one
// with a picture, 8 sound and 20 subtitle streams shows its first frame, as
// does a one-second MPEG-2 movie whose only key picture is its first.
TEST(MovieWallpaper, ManyStreamsAreRefusedAndShortAndOddSizedMoviesAreShown) {
  const auto movie = [](const char* container, AVCodecID video, int side, int videos, int sounds, int subtitles) {
    support::stream_movie_options options;
    options.container = container;
    options.video = video;
    options.width = options.height = side;
    options.video_streams = videos;
    options.sound_streams = sounds;
    options.subtitle_streams = subtitles;
    options.colour = 0xE0A030;
    return options;
  };
  support::stream_movie_options mpeg2 = movie("mpegts", AV_CODEC_ID_MPEG2VIDEO, 0, 1, 0, 0);
  mpeg2.width = 320;
  mpeg2.height = 240;
  mpeg2.pictures = 10;
  mpeg2.rate = 10;
  mpeg2.bands = true;  // on the left half, away from the points looked at
  support::stream_movie_options mpeg2_ps = mpeg2;
  mpeg2_ps.container = "mpeg";
  // widths whose rows the scaler writes past their end
  const auto sized = [&](const char* container, AVCodecID video, int width, int height) {
    support::stream_movie_options options = movie(container, video, 0, 1, 0, 0);
    options.width = width;
    options.height = height;
    return options;
  };
  const struct {
    const char* name;
    support::stream_movie_options options;
    bool shown;
  } rows[] = {
      {"h264-50.mp4", movie("mp4", AV_CODEC_ID_H264, 4096, 50, 0, 0), false},
      {"vp9-50.webm", movie("webm", AV_CODEC_ID_VP9, 4096, 50, 0, 0), false},
      {"h264-999.mp4", movie("mp4", AV_CODEC_ID_H264, 16, 999, 0, 0), false},
      {"aac-998.mp4", movie("mp4", AV_CODEC_ID_H264, 64, 1, 998, 0), false},
      {"tracks.mp4", movie("mp4", AV_CODEC_ID_H264, 64, 1, 8, 20), true},
      {"short.ts", mpeg2, true},
      {"short.mpg", mpeg2_ps, true},
      {"426x240.mp4", sized("mp4", AV_CODEC_ID_H264, 426, 240), true},
      {"330x242.webm", sized("webm", AV_CODEC_ID_VP9, 330, 242), true},
      {"60x40.mp4", sized("mp4", AV_CODEC_ID_H264, 60, 40), true},
  };
  const auto first_frame = [](const char* name, const support::stream_movie_options* options) {
    program_run run;
    run.folder("wallpaper");
    if (options) {
      EXPECT_TRUE(support::make_stream_movie(run.at(std::string("wallpaper/") + name), *options)) << name;
    }
    zentil_test::black_skin(run);
    rgb_image image = zentil_test::dump_first_frame(run, name);
    image.rgb.resize(std::min<std::size_t>(image.rgb.size(), std::size_t(800) * 3 * 480));
    return image;
  };
  const rgb_image empty = first_frame("none", nullptr);
  ASSERT_EQ(empty.width, 800);
  for (const auto& row : rows) {
    const rgb_image shown = first_frame(row.name, &row.options);
    ASSERT_EQ(shown.width, 800) << row.name;
    if (!row.shown) {
      EXPECT_TRUE(shown.rgb == empty.rgb) << row.name;
      continue;
    }
    for (const auto& p : free_points)
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(channel(shown.at(p[0], p[1]), shift), channel(row.options.colour, shift), 12)
            << row.name << " at " << p[0] << "," << p[1];
  }
}

}  // namespace
