// Whole-program runs of the built `zentil` (its path comes from CMake as
// ZENTIL_PROGRAM): each run in a temporary working folder (of a short path
// whatever TMPDIR says, as the titles tests read show it), on the headless
// backend driven by a scenario file, with its own instance-lock folder and a
// stand-in xdg-open first on PATH that records its arguments. Tests read the
// exit status, the files left, the stand-in's record, dumped frames and the
// strings of a frame.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/beside_program.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"
#include "tool/prepare/picture.hpp"

extern char** environ;

namespace zentil_test {

// A picture: 8-bit RGB, rows top to bottom.
struct rgb_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  }
};

inline rgb_image solid(int width, int height, std::uint32_t colour) {
  rgb_image image{width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    image.rgb.push_back(static_cast<std::uint8_t>(colour >> 16));
    image.rgb.push_back(static_cast<std::uint8_t>(colour >> 8));
    image.rgb.push_back(static_cast<std::uint8_t>(colour));
  }
  return image;
}

// Encoded through the prepare tool's encoders; empty when encoding fails.
inline std::string encoded(const rgb_image& image, bool png) {
  tool::prepare::picture p;
  p.width = image.width;
  p.height = image.height;
  p.rgb.assign(image.rgb.begin(), image.rgb.end());
  std::string error;
  const tool::prepare::bytes file = png ? tool::prepare::png_file(p, &error) : tool::prepare::jpeg_file(p, 95, &error);
  return std::string(file.begin(), file.end());
}
inline std::string png_bytes(const rgb_image& image) { return encoded(image, true); }
inline std::string jpeg_bytes(const rgb_image& image) { return encoded(image, false); }

// A PNG as the program dumps it (8-bit RGB); empty (width 0) when it cannot
// be read or holds anything else.
inline rgb_image read_png(const std::string& name) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, name.c_str())) return rgb_image{};
  rgb_image image;
  if (png.format == PNG_FORMAT_RGB) {
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
      image.width = static_cast<int>(png.width);
      image.height = static_cast<int>(png.height);
      return image;
    }
  }
  png_image_free(&png);
  return rgb_image{};
}

// Layout of one run's folder: work/ (the current folder), lock/, bin/xdg-open
// (the stand-in), out/ (dumps), opened.txt (the stand-in's record, one line
// per call: its arguments joined by spaces), scenario.txt, stderr.txt and
// leaks.supp (the leak checker's suppressions).
class program_run {
 public:
  // The working folder starts with what a run needs: "system.txt" holding
  // "<root></root>", an "extension.hpp" whose "main" opens its path, and the
  // folder "root".
  program_run() {
    top_.folder("work/root");
    top_.folder("lock");
    top_.folder("out");
    top_.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + top_.at("opened.txt") + "'\n");
    ::chmod(top_.at("bin/xdg-open").c_str(), 0755);
    // fontconfig's own state, which the program leaves to the end of the
    // process, is no leak of ours
    top_.file("leaks.supp", "leak:libfontconfig.so\n");
    file("system.txt", "<root></root>");
    file("extension.hpp", "process main(string path) { using::open(path); }\n");
  }
  // a folder made read-only is emptied at the end too
  ~program_run() { ::chmod(work().c_str(), 0755); }
  program_run(const program_run&) = delete;
  program_run& operator=(const program_run&) = delete;

  std::string work() const { return top_.at("work"); }
  std::string at(const std::string& name) const { return top_.at("work/" + name); }
  std::string out(const std::string& name) const { return top_.at("out/" + name); }
  std::string lock() const { return top_.at("lock"); }
  void file(const std::string& name, const std::string& bytes) const { top_.file("work/" + name, bytes); }
  void folder(const std::string& name) const { top_.folder("work/" + name); }

  // The bytes of a file of the working folder; "<missing>" when there is none.
  std::string bytes(const std::string& name) const { return read(at(name)); }
  std::string standard_error() const { return read(top_.at("stderr.txt")); }

  // An environment variable for the runs to come ("NAME=value"), in place of
  // the test's own; "NAME" alone: none of that name.
  void environment(const std::string& assignment) { extra_env_.push_back(assignment); }

  // The platform backend of the runs to come: "headless" unless named.
  void platform(const std::string& name) { platform_ = name; }

  // A file-size limit (RLIMIT_FSIZE) for the runs to come, set in the child
  // alone.
  void file_size_limit(std::uint64_t bytes) { file_size_limit_ = static_cast<rlim_t>(bytes); }

  // How the runs to come may write the working folder: freely; not at all,
  // the folder being mounted read-only in a mount namespace of the child's
  // own; or as a user who does not own it (mode 0555; root, whom modes do
  // not stop, runs the program as user 65534, from a copy in this run's
  // folder: the build tree may lie in a folder only root may enter). A child
  // that cannot set this up ends with status 125 before the program starts,
  // the reason on its standard error.
  enum class writes { free, read_only_mount, not_owner };
  void working_folder_writes(writes w) { writes_ = w; }

  // The user the runs to come run as, when the tests run as root: from a
  // copy of the program in this run's folder, as a not_owner run does, with
  // the working folder, out/ and this run's folder itself (the opener's
  // record) given to that user. A run as another user that cannot be had
  // ends with status 125, the reason on its standard error.
  void run_as(uid_t user) { run_as_ = static_cast<long long>(user); }

  // A folder the runs to come see at /tmp, in a mount namespace of the
  // child's own (root only, else status 125), so that what a run leaves in
  // the temporary folder is the test's to see and never touches the real
  // one; this run's folder and the program's stay reachable at their paths.
  void temporary_folder(const std::string& folder) { tmp_ = folder; }

  // Starts the program on the scenario; lock_folder: another run's, to share
  // its instance lock.
  pid_t start(const std::string& scenario, const std::string& lock_folder = "") {
    top_.file("scenario.txt", scenario);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("ZENTIL_", 0) == 0 || v.rfind("PATH=", 0) == 0 || v.rfind("LSAN_OPTIONS=", 0) == 0) continue;
      bool replaced = false;
      for (const std::string& extra : extra_env_) {
        const std::string name = extra.substr(0, extra.find('=')) + "=";
        replaced = replaced || v.compare(0, name.size(), name) == 0;
      }
      if (!replaced) env.push_back(v);
    }
    for (const std::string& extra : extra_env_)
      if (extra.find('=') != std::string::npos) env.push_back(extra);
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + top_.at("bin") + ":" + (path ? path : "/usr/bin:/bin"));
    env.push_back("LSAN_OPTIONS=suppressions=" + top_.at("leaks.supp") + ":print_suppressions=0");
    env.push_back("ZENTIL_PLATFORM=" + platform_);
    env.push_back("ZENTIL_SCENARIO=" + top_.at("scenario.txt"));
    // environment("ZENTIL_LOCK_DIR") leaves the lock to the user's folders
    if (std::find(extra_env_.begin(), extra_env_.end(), "ZENTIL_LOCK_DIR") == extra_env_.end())
      env.push_back("ZENTIL_LOCK_DIR=" + (lock_folder.empty() ? lock() : lock_folder));
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = support::beside_program(ZENTIL_PROGRAM);
    const std::string err = top_.at("stderr.txt");
    const std::string dir = work();
    const struct rlimit limit = {file_size_limit_, file_size_limit_};
    const bool root = ::geteuid() == 0;
    const uid_t user = writes_ == writes::not_owner ? support::unprivileged_id
                       : run_as_ >= 0               ? static_cast<uid_t>(run_as_)
                                                    : ::geteuid();
    const bool as_other = root && user != 0;
    const bool cannot_switch = !root && user != ::geteuid();
    if (writes_ == writes::not_owner) ::chmod(dir.c_str(), 0555);
    if (as_other) {
      // the other user reaches the folder, takes the lock, finds the opener
      // and runs a copy of the program of its own
      ::chmod(top_.path().c_str(), 0755);
      ::chmod(lock_folder.empty() ? lock().c_str() : lock_folder.c_str(), 0777);
      if (writes_ != writes::not_owner) {
        ::lchown(top_.path().c_str(), user, user);
        for (const std::string& given : {dir, top_.at("out")}) {
          ::lchown(given.c_str(), user, user);
          std::error_code ec;
          for (std::filesystem::recursive_directory_iterator it(given, ec), end; !ec && it != end; it.increment(ec))
            ::lchown(it->path().c_str(), user, user);
        }
      }
      std::error_code ec;
      if (!std::filesystem::exists(top_.at("bin/zentil"), ec)) {
        std::filesystem::create_hard_link(program, top_.at("bin/zentil"), ec);
        if (ec) std::filesystem::copy_file(program, top_.at("bin/zentil"), ec);
      }
      program = top_.at("bin/zentil");
    }
    const std::string tmp = tmp_;
    const std::string top = top_.path();
    const std::string program_folder = std::filesystem::path(program).parent_path().string();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (limit.rlim_cur != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
      if (cannot_switch) {
        std::fprintf(stderr, "runs as user %u need root\n", unsigned(user));
        ::_exit(125);
      }
      if ((writes_ == writes::read_only_mount || !tmp.empty()) &&
          (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        ::_exit(125);
      if (!tmp.empty()) {
        // the folders the run needs, held before /tmp is covered and bound
        // back at their paths where the cover hid them
        const int held[] = {::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC),
                            ::open(program_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (held[0] < 0 || held[1] < 0 || ::mount(tmp.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0 ||
            !reach(top, held[0]) || !reach(program_folder, held[1])) {
          std::fprintf(stderr, "a /tmp of the test's own cannot be set up: %s\n", std::strerror(errno));
          ::_exit(125);
        }
      }
      if (writes_ == writes::read_only_mount &&
          (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
        ::_exit(125);
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(121);
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(122);
      if (as_other && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(125);
      // the temporary folder itself out of the other user's reach (a private
      // TMPDIR)
      if (as_other && ::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "user %u cannot run %s: %s\n", unsigned(user), program.c_str(), std::strerror(errno));
        ::_exit(125);
      }
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(123);
    }
    return pid;
  }

  // The exit status (-1 for a signal).
  static int wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int run(const std::string& scenario) { return wait(start(scenario)); }

  // The stand-in's calls. It runs detached, so its record may come a little
  // after the program ended: wait for want lines (0: a short look only), as
  // long as the tests wait for a run's end, since a loaded machine can start
  // the detached stand-in late.
  std::vector<std::string> opened(std::size_t want = 1) const {
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(want ? 300 : 1);
    do {
      lines.clear();
      std::ifstream in(top_.at("opened.txt"), std::ios::binary);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (want && lines.size() >= want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return lines;
  }

  // The lines of a "strings" file of out/.
  std::vector<std::string> strings(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(read(out(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The names in the working folder, sorted.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // In the child, after a cover of /tmp: whether path is the folder held
  // open as held, bound back there when the cover hid it.
  static bool reach(const std::string& path, int held) {
    struct stat was, now;
    if (::fstat(held, &was) != 0) return false;
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    const std::string source = "/proc/self/fd/" + std::to_string(held);
    return !ec && ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }

  support::temp_folder top_{support::temp_folder::place::short_path};
  std::vector<std::string> extra_env_;
  std::string platform_ = "headless";
  rlim_t file_size_limit_ = RLIM_INFINITY;
  writes writes_ = writes::free;
  long long run_as_ = -1;  // -1: as the test
  std::string tmp_;
};

// A black skin: the wallpaper shows through every pixel of it.
inline void black_skin(const program_run& run) { run.file("skin/skin.jpg", jpeg_bytes(solid(80, 60, 0x000000))); }

// Runs the program to its first frame and reads that frame (out/first.png,
// empty where none was dumped); a failed run fails the test, labelled by what.
inline rgb_image dump_first_frame(program_run& run, const std::string& what = "") {
  EXPECT_EQ(run.run("dump " + run.out("first.png") + "\n"), 0) << what << "\n" << run.standard_error();
  return read_png(run.out("first.png"));
}

// The tag elements of a database file, sorted: the order of tags in the
// file carries no meaning.
inline std::vector<std::string> tag_elements(const std::string& file) {
  std::vector<std::string> tags;
  for (std::size_t at = file.find("\t<tag>"); at != std::string::npos; at = file.find("\t<tag>", at + 1)) {
    const std::size_t end = file.find("</tag>", at);
    tags.push_back(file.substr(at, end == std::string::npos ? end : end + 6 - at));
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

// One tag element as the database writes it.
inline std::string tag_element(const std::string& name, const std::vector<std::string>& paths) {
  std::string e = "\t<tag>\r\n\t\t<value>" + name + "</value>\r\n\t\t<path>";
  if (!paths.empty()) {
    e += "\r\n";
    for (const std::string& p : paths) e += "\t\t\t<value>" + p + "</value>\r\n";
    e += "\t\t";
  }
  return e + "</path>\r\n\t</tag>";
}

}  // namespace zentil_test
