// Whole-program runs: start-up on the root screen, the window's close (and
// SIGTERM) as the normal end with "system.txt" written back, nested screens
// closing in turn, and the wallpaper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/tiny_mp4.hpp"
#include "support/unprivileged.hpp"
#include "tool/zentil/program_run.hpp"

namespace {

using zentil_test::program_run;
using zentil_test::rgb_image;

// The saved form of a store: "<root>", the lines given, "</root>", CR LF
// between them and none at the end.
std::string saved(const std::vector<std::string>& tag_lines) {
  std::string out = "<root>\r\n";
  for (const std::string& line : tag_lines) out += line + "\r\n";
  return out + "</root>";
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines)
    if (line == wanted) return true;
  return false;
}

// The text of a "strings" line ("x y text").
std::vector<std::string> texts(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    out.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return out;
}

TEST(Program, StartsOnTheRootScreenInAWindowNamedZentilAndEndsAtTheClose) {
  program_run run;
  const std::string scenario = "report " + run.out("report.txt") + "\nstrings " + run.out("first.txt") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  // the first frame shows the root screen
  const std::vector<std::string> first = texts(run.strings("first.txt"));
  EXPECT_TRUE(has_line(first, "directory > " + run.at("root"))) << testing::PrintToString(first);
  EXPECT_TRUE(has_line(first, "empty directory")) << testing::PrintToString(first);
  // the sound device is open at the end with its silent buffer playing
  EXPECT_EQ(program_run::read(run.out("report.txt")),
            "frames 1\nafter close 0\ntitle zentil\naudio open 1\naudio buffers 1\naudio playing 1\n");
  // "<root></root>" is enough to start, and an empty store is saved so
  EXPECT_EQ(run.bytes("system.txt"), "<root></root>");
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "root", "system.txt"}));
  EXPECT_TRUE(run.opened(0).empty());
}

// ZENTIL_DEVICE on a headless run: "none" keeps the software road the run
// takes anyway, so the frame stays the same; an unknown value leaves the
// default with a line on standard error naming it.
TEST(Program, ZentilDeviceNoneOrAnUnknownValueLeavesAHeadlessRunAsItWas) {
  program_run run;
  run.folder("root/documents");
  run.file("wallpaper/sky.png", zentil_test::png_bytes(zentil_test::solid(40, 30, 0x3070C0)));
  const std::string scenario = "frames 3\ndump " + run.out("frame.png") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  const rgb_image plain = zentil_test::read_png(run.out("frame.png"));
  ASSERT_EQ(plain.width, 800);
  run.environment("ZENTIL_DEVICE=none");
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  EXPECT_EQ(run.standard_error().find("ZENTIL_DEVICE"), std::string::npos) << run.standard_error();
  const rgb_image none = zentil_test::read_png(run.out("frame.png"));
  EXPECT_TRUE(none.rgb == plain.rgb);

  program_run unknown;
  unknown.environment("ZENTIL_DEVICE=vulkan");
  ASSERT_EQ(unknown.run("frames 3\n"), 0) << unknown.standard_error();
  EXPECT_NE(unknown.standard_error().find("unknown device \"vulkan\" in ZENTIL_DEVICE"), std::string::npos)
      << unknown.standard_error();
}

TEST(Program, TheNormalEndRewritesTheDatabaseDroppingLinksToFoldersGone) {
  program_run run;
  run.folder("root/x");
  const std::string root = run.at("root");
  run.file("system.txt", "<root><tag><value>a</value><path><value>" + root + "/x</value><value>" + root +
                             "/gone</value></path></tag><tag><value>b</value><path><value>" + root +
                             "/gone</value></path></tag></root>");
  ASSERT_EQ(run.run("frames 2\n"), 0) << run.standard_error();
  EXPECT_EQ(run.bytes("system.txt"), saved({"\t<tag>", "\t\t<value>a</value>", "\t\t<path>",
                                            "\t\t\t<value>" + root + "/x</value>", "\t\t</path>", "\t</tag>"}));
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "root", "system.txt"}));
}

TEST(Program, TheCloseEndsThreeNestedScreensInTurnAndNoFrameFollowsIt) {
  program_run run;
  run.folder("root/a/b/c");
  const std::string scenario = "report " + run.out("report.txt") +
                               "\n"
                               "press 28\n"  // opens a
                               "frames 1\n"
                               "press 28\n"  // opens b
                               "frames 1\n"
                               "strings " +
                               run.out("inner.txt") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  const std::vector<std::string> inner = texts(run.strings("inner.txt"));
  EXPECT_TRUE(has_line(inner, "directory > " + run.at("root") + "/a/b")) << testing::PrintToString(inner);
  const std::string report = program_run::read(run.out("report.txt"));
  EXPECT_NE(report.find("\nafter close 0\n"), std::string::npos) << report;
  EXPECT_EQ(run.bytes("system.txt"), "<root></root>");
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "root", "system.txt"}));
}

// A delete that stops part-way: the message box that tells it reaches the
// report, naming the entry it stopped at; what is left stays on disk.
TEST(Program, ADeleteThatStopsPartWayIsToldInTheReport) {
  program_run run;
  run.folder("root/a");
  run.file("root/a/inner.txt", "i");
  const std::string a = run.at("root") + "/a";
  const std::string scenario = "report " + run.out("report.txt") +
                               "\n"
                               "answer yes\n"
                               "fail-delete 2\n"  // the second removal: "a" itself, after "a/inner.txt"
                               "press 211\n"
                               "frames 2\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  const std::string report = program_run::read(run.out("report.txt"));
  EXPECT_NE(report.find("\nmessage Delete: The delete failed; what is left stays. / the removal failed part-way at " +
                        a + ": Permission denied\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(std::filesystem::is_directory(a));
  EXPECT_FALSE(std::filesystem::exists(a + "/inner.txt"));
}

TEST(Program, ASecondInstanceIsRefusedAndSigtermEndsTheFirstNormally) {
  program_run first, second;
  const pid_t running = first.start("dump " + first.out("up.png") + "\nlimit 1000000\nframes 1000000\n");
  // up once its first frame is dumped (a bound, generous for the slowest
  // sanitizer build on a loaded machine)
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!std::filesystem::exists(first.out("up.png")) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(first.out("up.png"))) << first.standard_error();

  EXPECT_EQ(program_run::wait(second.start("frames 1\n", first.lock())), 255) << second.standard_error();
  // the reason follows the application's line, for a user who sees only the log
  EXPECT_EQ(second.bytes("log.txt"),
            "dx/windows/initialize: dx initialization failure\nzentil is already running for this user; close its "
            "window \"zentil\" first");
  EXPECT_EQ(second.opened(), (std::vector<std::string>{second.at("log.txt")}));
  // the terminal says why, once, and what to close
  const std::string said = second.standard_error();
  const std::string why = "zentil is already running for this user; close its window \"zentil\" first\n";
  EXPECT_NE(said.find(why), std::string::npos) << said;
  EXPECT_EQ(said.find(why, said.find(why) + 1), std::string::npos) << said;
  EXPECT_EQ(second.bytes("system.txt"), "<root></root>");

  ASSERT_EQ(::kill(running, SIGTERM), 0);
  EXPECT_EQ(program_run::wait(running), 0) << first.standard_error();
  EXPECT_EQ(first.bytes("log.txt"), "<missing>");
  EXPECT_EQ(first.bytes("system.txt"), "<root></root>");
}

// Waits until the file exists or the run ends (a bound generous for the
// slowest sanitizer build on a loaded machine): the run's status, or -3 while
// it runs.
int status_or_running(pid_t pid, const std::string& file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::filesystem::exists(file) || std::chrono::steady_clock::now() >= until) return -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A run that stays up, its first frame dumped to out/<dump>, until SIGTERM.
std::string stays_up(const program_run& run, const std::string& dump) {
  return "dump " + run.out(dump) + "\nlimit 1000000\nframes 1000000\n";
}

// A lock that cannot be made refuses the start as a held one does: status
// 255, the reason on standard error once and after the application's line
// in log.txt, the database as it was.
TEST(Program, AStartWhoseLockCannotBeMadeIsRefusedWithTheReason) {
  const std::string user = std::to_string(::geteuid());
  struct row {
    const char* what;
    std::function<std::string(const program_run&)> lock_folder;  // made ready, returned
    std::string problem;                                         // after the file's name
  } rows[] = {
      {"a lock folder that does not exist", [](const program_run& r) { return r.lock() + "/missing"; },
       "cannot be made: No such file or directory"},
      {"a link under the lock's name",
       [&user](const program_run& r) {
         std::filesystem::create_symlink(r.at("system.txt"), r.lock() + "/zentil-" + user + ".lock");
         return r.lock();
       },
       "is a symbolic link"},
  };
  for (const row& r : rows) {
    program_run run;
    const std::string folder = r.lock_folder(run);
    EXPECT_EQ(program_run::wait(run.start("frames 1\n", folder)), 255) << r.what << "\n" << run.standard_error();
    const std::string reason = "zentil cannot make sure it runs only once for this user: the lock file \"" + folder +
                               "/zentil-" + user + ".lock\" " + r.problem;
    EXPECT_EQ(run.bytes("log.txt"), "dx/windows/initialize: dx initialization failure\n" + reason) << r.what;
    const std::string said = run.standard_error();
    EXPECT_NE(said.find(reason + "\n"), std::string::npos) << r.what << ": " << said;
    EXPECT_EQ(said.find(reason, said.find(reason) + 1), std::string::npos) << r.what << ": " << said;
    EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")})) << r.what;
    EXPECT_EQ(run.bytes("system.txt"), "<root></root>") << r.what;
  }
}

// With none of the lock's folders named (ZENTIL_LOCK_DIR, XDG_RUNTIME_DIR
// and TMPDIR unset) the lock lies in /tmp, which every user shares: another
// user's run, up there all along, neither stands in for this user's lock nor
// keeps it from being made, so this user's second start on a working folder
// is refused while the first runs, and the first's new tag is kept. The runs
// see a /tmp of the test's own. "This user" is root, whom file modes do not
// stop, and an ordinary user (65533) besides; the other user is 65534.
TEST(Program, AnotherUsersLockInTheSharedTemporaryFolderLeavesThisUsersOneInstance) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user and a /tmp of the test's own can be had only by root";
  struct row {
    const char* what;
    uid_t user;
  } rows[] = {{"root", 0}, {"an ordinary user", 65533}};
  for (const row& r : rows) {
    support::temp_folder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
    const auto in_shared_tmp = [&tmp](program_run& run, uid_t user) {
      run.temporary_folder(tmp.path());
      run.run_as(user);
      for (const char* name : {"ZENTIL_LOCK_DIR", "XDG_RUNTIME_DIR", "TMPDIR"}) run.environment(name);
    };
    program_run other;
    in_shared_tmp(other, support::unprivileged_id);
    const pid_t theirs = other.start(stays_up(other, "up.png"));
    const int other_status = status_or_running(theirs, other.out("up.png"));
    if (other_status == 125) GTEST_SKIP() << other.standard_error();
    ASSERT_EQ(other_status, -3) << r.what << "\n" << other.standard_error();

    program_run run;
    run.folder("root/a");
    in_shared_tmp(run, r.user);
    // "photos" added to "a", then up until SIGTERM
    const pid_t first =
        run.start("click 182 30\ntype photos\\n\nframes 2\nclick 92 30\nframes 2\n" + stays_up(run, "first.png"));
    const int first_status = status_or_running(first, run.out("first.png"));
    const pid_t second = first_status == -3 ? run.start(stays_up(run, "second.png")) : -1;
    const int second_status = second < 0 ? -2 : status_or_running(second, run.out("second.png"));
    // the first ends before a second that came up, whose save then follows
    if (first_status == -3) ::kill(first, SIGTERM);
    EXPECT_EQ(first_status == -3 ? program_run::wait(first) : first_status, 0) << r.what;
    if (second_status == -3) {
      ::kill(second, SIGTERM);
      program_run::wait(second);
    }
    ::kill(theirs, SIGTERM);
    EXPECT_EQ(program_run::wait(theirs), 0) << r.what << "\n" << other.standard_error();

    EXPECT_EQ(second_status, 255) << r.what;
    EXPECT_EQ(run.bytes("log.txt"),
              "dx/windows/initialize: dx initialization failure\nzentil is already running for this user; close its "
              "window \"zentil\" first")
        << r.what;
    EXPECT_EQ(run.bytes("system.txt"), saved({zentil_test::tag_element("photos", {run.at("root/a")})})) << r.what;
    // each user's lock lay in the shared folder
    for (const uid_t user : {r.user, support::unprivileged_id})
      EXPECT_TRUE(std::filesystem::exists(tmp.at("zentil-" + std::to_string(user) + ".lock"))) << r.what << " " << user;
  }
}

// A script whose "main" never ends holds the frame: the frame cap and SIGTERM
// still end the run normally. (The deadline only keeps a hang from holding
// the suite; a run that ends takes a few seconds.)
TEST(Program, AScriptThatNeverEndsGivesWayToTheFrameCapAndToSigterm) {
  struct hold_case {
    const char* what;
    std::string limit;
    bool terminate;
  } cases[] = {{"the frame cap", "limit 40\n", false}, {"SIGTERM", "limit 1000000\n", true}};
  for (const hold_case& c : cases) {
    program_run run;
    run.file("root/b.txt", "text");
    run.file("extension.hpp", "process main(string path) { using::open(path); int i = 0; while (true) { i += 1; } }\n");
    const pid_t pid =
        run.start(c.limit + "report " + run.out("report.txt") + "\npress 208\nframes 1\npress 28\nframes 1000000\n");
    // the script has started once the stand-in records its open
    EXPECT_EQ(run.opened().size(), 1u) << c.what;
    if (c.terminate) {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    int status = -3;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        break;
      }
    }
    if (status == -3) {
      ::kill(pid, SIGKILL);
      program_run::wait(pid);
    }
    EXPECT_EQ(status, 0) << c.what << "\n" << run.standard_error();
    EXPECT_EQ(run.bytes("log.txt"), "<missing>") << c.what;
    EXPECT_NE(program_run::read(run.out("report.txt")).find("frames "), std::string::npos) << c.what;
  }
}

// A script that waits a minute on its timer holds the frame on the virtual
// clock, which moves while the frame is held: the wait ends well inside the
// cap and the open follows. On a clock a held frame did not move, the cap
// would close the window first and nothing would be opened.
TEST(Program, AScriptWaitingOnItsTimerSeesTheVirtualClockMoveWhileItHoldsTheFrame) {
  program_run run;
  run.file("root/b.txt", "text");
  run.file("extension.hpp", "process main(string path) { timer t; while (t.elapsed() < 60) { } using::open(path); }\n");
  ASSERT_EQ(run.run("limit 200\nreport " + run.out("report.txt") + "\npress 208\nframes 1\npress 28\nframes 2\n"), 0)
      << run.standard_error();
  EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("root/b.txt")}));
  EXPECT_EQ(run.bytes("log.txt"), "<missing>");
}

// ---- wallpaper ----

constexpr int free_x = 750, free_y = 300;  // a pixel away from every widget
const std::uint32_t candidates[] = {0xE01010, 0x10E010, 0x1010E0};

// A PNG whose header claims a picture of width x height.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string file = zentil_test::png_bytes(zentil_test::solid(2, 2, 0x808080));
  // IHDR's data starts at byte 16: width, height, big-endian; its CRC follows
  // the 13 bytes of data
  for (int i = 0; i < 4; ++i) {
    file[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const std::uint32_t crc =
      static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(file.data() + 12), 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return file;
}

// Three pictures of different sizes; the skin solid `skin` (a JPEG).
void three_pictures(const program_run& run, std::uint32_t skin) {
  run.file("wallpaper/red.png", zentil_test::png_bytes(zentil_test::solid(40, 30, candidates[0])));
  run.file("wallpaper/green.png", zentil_test::png_bytes(zentil_test::solid(17, 13, candidates[1])));
  run.file("wallpaper/blue.png", zentil_test::png_bytes(zentil_test::solid(64, 48, candidates[2])));
  run.file("skin/skin.jpg", zentil_test::jpeg_bytes(zentil_test::solid(80, 60, skin)));
}

std::uint32_t first_frame_pixel(program_run& run, int x, int y) {
  const rgb_image frame = zentil_test::dump_first_frame(run);
  EXPECT_EQ(frame.width, 800);
  EXPECT_EQ(frame.height, 600);
  return frame.width == 800 ? frame.at(x, y) : 0xDEADBEEF;
}

int channel(std::uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); }

TEST(Wallpaper, OneOfThreePicturesStretchedOverTheScreenWithBlackSkinPixelsLeavingIt) {
  program_run run;
  three_pictures(run, 0x000000);
  const std::uint32_t pixel = first_frame_pixel(run, free_x, free_y);
  EXPECT_TRUE(pixel == candidates[0] || pixel == candidates[1] || pixel == candidates[2]) << std::hex << pixel;
  // the stretch covers the corners too
  const rgb_image frame = zentil_test::read_png(run.out("first.png"));
  ASSERT_EQ(frame.width, 800);
  EXPECT_EQ(frame.at(799, 300), pixel);
  EXPECT_EQ(frame.at(799, 1), pixel);
}

TEST(Wallpaper, AMovieIsShownAsItsFirstFrame) {
  program_run run;
  support::tiny_mp4_options movie;
  movie.width = 64;
  movie.height = 48;
  movie.colour = 0xE0A020;
  run.folder("wallpaper");
  ASSERT_TRUE(support::make_tiny_mp4(run.at("wallpaper/clip.mp4"), movie));
  zentil_test::black_skin(run);
  first_frame_pixel(run, free_x, free_y);
  // frame 0 stretched over the screen, corners included
  const rgb_image frame = zentil_test::read_png(run.out("first.png"));
  ASSERT_EQ(frame.width, 800);
  for (const auto& [x, y] : {std::pair{free_x, free_y}, std::pair{799, 1}, std::pair{799, 300}}) {
    const std::uint32_t pixel = frame.at(x, y);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(channel(pixel, shift), channel(movie.colour, shift), 12) << x << "," << y << " " << std::hex << pixel;
  }
  EXPECT_EQ(run.bytes("log.txt"), "<missing>");
}

TEST(Wallpaper, TheSkinIsBlendedAt191OverTheChosenPicture) {
  program_run bare;  // the skin over no wallpaper: its share alone
  bare.file("skin/skin.jpg", zentil_test::jpeg_bytes(zentil_test::solid(80, 60, 0x6090C0)));
  const std::uint32_t skin_share = first_frame_pixel(bare, free_x, free_y);
  ASSERT_NE(skin_share, 0u);
  program_run run;
  three_pictures(run, 0x6090C0);
  const std::uint32_t pixel = first_frame_pixel(run, free_x, free_y);
  bool matched = false;
  for (const std::uint32_t w : candidates) {
    bool all = true;
    for (int shift : {16, 8, 0}) {
      const int expected = channel(skin_share, shift) + channel(w, shift) * (255 - 191) / 255;
      all = all && std::abs(channel(pixel, shift) - expected) <= 2;
    }
    matched = matched || all;
  }
  EXPECT_TRUE(matched) << std::hex << pixel << " over skin share " << skin_share;
}

TEST(Wallpaper, AnEntryThatIsNoReadablePictureLeavesTheWallpaperEmptyAndTheRunGoesOn) {
  const std::string png = zentil_test::png_bytes(zentil_test::solid(8, 8, candidates[0]));
  struct row {
    const char* what;
    std::function<void(const program_run&)> prepare;
  } rows[] = {
      {"a folder chosen", [](const program_run& r) { r.folder("wallpaper/sub"); }},
      {"an empty folder", [](const program_run& r) { r.folder("wallpaper"); }},
      {"no folder", [](const program_run&) {}},
      {"an oversized header",
       [](const program_run& r) { r.file("wallpaper/huge.png", png_claiming(1000000, 1000000)); }},
      {"a PNG cut short", [png](const program_run& r) { r.file("wallpaper/cut.png", png.substr(0, png.size() / 2)); }},
      {"a name code page 932 lacks", [png](const program_run& r) { r.file("wallpaper/caf\xC3\xA9.png", png); }},
      {"a file of other bytes", [](const program_run& r) { r.file("wallpaper/notes.txt", "not a picture\n"); }},
  };
  for (const row& r : rows) {
    program_run run;
    r.prepare(run);
    zentil_test::black_skin(run);
    // a file no picture loader takes goes the movie road, which may copy it
    // to a temporary file: none may be left
    const std::string temporary = run.out("tmp");
    std::filesystem::create_directory(temporary);
    run.environment("TMPDIR=" + temporary);
    EXPECT_EQ(first_frame_pixel(run, free_x, free_y), 0u) << r.what;
    EXPECT_EQ(run.bytes("log.txt"), "<missing>") << r.what;
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << r.what;
  }
}

TEST(Wallpaper, AJpegCutShortIsShownWithItsMissingEndFilled) {
  program_run run;
  // the top half one colour, the bottom half noise, so that most of the file
  // is the bottom's scan data and the cut falls there
  rgb_image picture = zentil_test::solid(128, 128, 0xC83028);
  std::uint32_t noise = 12345;
  for (std::size_t i = picture.rgb.size() / 2; i < picture.rgb.size(); ++i) {
    noise = noise * 1103515245 + 12345;
    picture.rgb[i] = static_cast<std::uint8_t>(noise >> 16);
  }
  const std::string jpeg = zentil_test::jpeg_bytes(picture);
  run.file("wallpaper/cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 4));
  zentil_test::black_skin(run);
  // the top rows of the picture arrived whole
  const std::uint32_t top = first_frame_pixel(run, free_x, 2);
  for (int shift : {16, 8, 0}) EXPECT_NEAR(channel(top, shift), channel(0xC83028, shift), 4) << std::hex << top;
}

}  // namespace
