// Start-up of the program as whole processes in the tool fixture's working
// folder (made once): from the start of the process (the clock read here just
// before the spawn) to its first present (the stamp the platform layer writes,
// ZENTIL_PRESENT_STAMPS), both on the machine's monotonic clock.
//   headless: a scenario with no steps closes the window at the first frame;
//             also the whole run to its exit, the save of "system.txt"
//             included.
//   sdl:      on an X server of our own (Xvfb, skipped when there is none),
//             on the real clock; the window then closed by SIGTERM, which
//             must end the run with status 0 and the store saved.
// The sound starts on SDL's dummy driver (SDL_AUDIODRIVER, when set, names
// another). Anchor: window_host (the platform layer's window, display and one present,
// nothing else) timed the same way on the same backend, run alternately with
// the program; the ratio is the median of the pairs' ratios. Beside the wall
// times, the processor time used by the first present (the platform layer's
// stamp) and by the whole run (the reaped child's), which a loaded machine
// stretches less, and the program's own processor time to its first present
// (its figure minus window_host's in each pair, the median of the pairs)
// beside the goal for that size. Headless, a second anchor runs as many
// times after the program's rounds: store_anchor, the start's size-dependent work (the store read and
// linked, the folder listed and sorted) on the standard containers alone;
// its growth from 10,000 to 100,000 entries stands beside the program's.
// Sizes: 100, 10,000 and 100,000 entries in "root" (the tool fixture scaled),
// headless; sdl at 10,000 only.
//
//   build/bench/bench/tool_startup_bench [--sizes=N,N...] [--devices=A,B] [--idle=SECONDS] [runs [program [other]]]
//
// runs: runs per figure (default 20, 5 at 100,000 entries); program: the
// zentil to time (default this build's); other: a second zentil (another
// build) run alternately with the first, each run in the same fixture.
// --devices=A,B: on sdl, ZENTIL_DEVICE of the program and of the other (an
// empty item leaves it unset; the other is the program itself when not
// named), so two roads are timed in one sitting. Each sdl column also lists
// the shared libraries its process has mapped at the first present (of its
// first counted run) against the first column's. --idle=SECONDS: on sdl, the
// processor time of the window left idle for that long from one second after
// the first present, before the SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/tool_fixture.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

double ms(std::uint64_t from, std::uint64_t to) { return to >= from ? (to - from) * 1e-6 : -1; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The stamps file's "word number" lines.
std::map<std::string, std::uint64_t> read_stamps(const std::string& name) {
  std::map<std::string, std::uint64_t> out;
  std::istringstream in(read_file(name));
  std::string word;
  std::uint64_t value;
  while (in >> word >> value) out[word] = value;
  return out;
}

// The scratch folder: work/ (the fixture), bin/xdg-open (a stand-in that opens
// nothing, should a run fail and open its crash log), lock/, the scenario,
// the stamps and each run's standard error.
struct scratch {
  std::string top, work, stamps, scenario, errors, lock, bin;
  std::string database;  // the fixture's "system.txt", put back before each run
};

enum class backend { headless, sdl };

struct outcome {
  bool ok = false;
  double first_present = -1;    // ms from the spawn
  double exit = -1;             // ms from the spawn to the reaping
  double present_to_exit = -1;  // ms from the first present to the program's exit stamp
  double signal_to_exit = -1;   // sdl: ms from SIGTERM to the reaping
  double cpu_to_present = -1;   // ms of processor time used by the first present
  double cpu = -1;              // ms of processor time, user and system, of the whole run
  double idle_cpu = -1;         // sdl, --idle: ms of processor time over the idle window
  std::set<std::string> libraries;
  double max_rss = -1;  // MB, the largest resident size of the run
  std::string why;
};

// A program to time and, on sdl, its ZENTIL_DEVICE (empty: unset).
struct entrant {
  std::string program, device;
};

// sdl: seconds of the idle window measured (--idle; 0 none).
int idle_seconds = 0;

std::vector<std::string> child_environment(const scratch& s, backend b, const std::string& display,
                                           const std::string& device) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ZENTIL_", 0) == 0 || v.rfind("PATH=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
        v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0)
      continue;
    env.push_back(v);
  }
  const char* path = std::getenv("PATH");
  env.push_back("PATH=" + s.bin + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("ZENTIL_LOCK_DIR=" + s.lock);
  env.push_back("ZENTIL_PRESENT_STAMPS=" + s.stamps);
  if (b == backend::headless) {
    env.push_back("ZENTIL_PLATFORM=headless");
    env.push_back("ZENTIL_SCENARIO=" + s.scenario);
  } else {
    env.push_back("ZENTIL_PLATFORM=sdl");
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("DISPLAY=" + display);
    if (!device.empty()) env.push_back("ZENTIL_DEVICE=" + device);
    // never the machine's sound card: SDL's dummy driver unless the caller
    // names one (a driver that does not exist times a start without sound)
    if (!std::getenv("SDL_AUDIODRIVER")) env.push_back("SDL_AUDIODRIVER=dummy");
  }
  return env;
}

// One process of program in the working folder, from the spawn to the
// reaping; on sdl it is sent SIGTERM once its first present is stamped.
struct process_run {
  std::string why;  // empty: it ran, presented and was reaped
  int status = 0;
  std::uint64_t start = 0, signalled = 0, reaped = 0;
  double cpu = 0;  // ms, user and system, of the reaped process
  long max_rss_kb = 0;
  std::map<std::string, std::uint64_t> stamps;
  std::set<std::string> libraries;  // sdl: the shared objects mapped at the first present
  double idle_cpu = -1;             // sdl, --idle: ms of processor time over the idle window
};

// The shared objects a process has mapped, by path.
std::set<std::string> mapped_libraries(pid_t pid) {
  std::set<std::string> out;
  std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos) out.insert(line.substr(path));
  }
  return out;
}

// Processor time (user and system, all threads) a live process has used, ms.
double process_cpu_ms(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void sleep_ms(int n) {
  const timespec pause = {n / 1000, (n % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

process_run run_process(const scratch& s, const std::string& program, backend b, const std::string& display,
                        const std::string& device = "", bool stamped = true) {
  process_run r;
  std::remove(s.stamps.c_str());
  std::vector<std::string> env = child_environment(s, b, display, device);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, s.work.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, s.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  r.start = monotonic_ns();
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    r.why = "cannot be started: " + std::string(std::strerror(failed));
    return r;
  }
  if (b == backend::sdl) {
    // the window stays until it is closed: wait for its first present
    const std::uint64_t until = monotonic_ns() + 30000000000u;
    while (read_stamps(s.stamps).count("first-present") == 0 && monotonic_ns() < until) {
      if (::waitpid(pid, &r.status, WNOHANG) == pid) {
        r.why = "ended before its first present: " + read_file(s.errors);
        return r;
      }
      const timespec pause = {0, 500000};
      nanosleep(&pause, nullptr);
    }
    r.libraries = mapped_libraries(pid);
    if (idle_seconds > 0) {
      sleep_ms(1000);
      const double before = process_cpu_ms(pid);
      sleep_ms(1000 * idle_seconds);
      r.idle_cpu = process_cpu_ms(pid) - before;
    }
    r.signalled = monotonic_ns();
    ::kill(pid, SIGTERM);
  }
  rusage usage;
  if (::wait4(pid, &r.status, 0, &usage) != pid) {
    r.why = "wait4 failed";
    return r;
  }
  r.reaped = monotonic_ns();
  r.cpu =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
  r.max_rss_kb = usage.ru_maxrss;
  r.stamps = read_stamps(s.stamps);
  if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0)
    r.why = "did not end with status 0: " + read_file(s.errors);
  else if (stamped && (!r.stamps.count("first-present") || !r.stamps.count("exit")))
    r.why = "no present stamps: " + read_file(s.errors);
  return r;
}

outcome timings(const process_run& r) {
  outcome o;
  o.ok = true;
  o.first_present = ms(r.start, r.stamps.at("first-present"));
  o.exit = ms(r.start, r.reaped);
  o.present_to_exit = ms(r.stamps.at("first-present"), r.stamps.at("exit"));
  if (r.signalled) o.signal_to_exit = ms(r.signalled, r.reaped);
  if (r.stamps.count("first-present-cpu")) o.cpu_to_present = r.stamps.at("first-present-cpu") * 1e-6;
  o.cpu = r.cpu;
  o.idle_cpu = r.idle_cpu;
  o.libraries = r.libraries;
  o.max_rss = r.max_rss_kb / 1024.0;
  return o;
}

// One run of the program with the fixture's "system.txt" put back first;
// checked: it closed at the first frame (headless) and replaced the store.
outcome run_program(const scratch& s, const entrant& program, backend b, const std::string& display) {
  outcome o;
  const std::string database = s.work + "/system.txt";
  write_file(database, s.database);
  struct stat before;
  if (::stat(database.c_str(), &before) != 0) {
    o.why = "system.txt cannot be put back";
    return o;
  }
  process_run r = run_process(s, program.program, b, display, program.device);
  struct stat after;
  if (r.why.empty() && b == backend::headless && r.stamps["presents"] != 1)
    r.why = "the scenario did not close at the first frame";
  if (r.why.empty() && (::stat(database.c_str(), &after) != 0 || after.st_ino == before.st_ino))
    r.why = "system.txt was not saved";
  if (!r.why.empty()) {
    o.why = r.why;
    return o;
  }
  return timings(r);
}

// window_host in the same folder and environment.
outcome run_anchor(const scratch& s, const std::string& host, backend b, const std::string& display) {
  const process_run r = run_process(s, host, b, display);
  if (!r.why.empty()) {
    outcome o;
    o.why = r.why;
    return o;
  }
  return timings(r);
}

// store_anchor in the same folder: its processor time, ms; negative when it
// failed.
double run_store_anchor(const scratch& s) {
  const process_run r = run_process(s, ZENTIL_STORE_ANCHOR, backend::headless, "", "", false);
  if (!r.why.empty()) {
    std::fprintf(stderr, "store_anchor: %s\n", r.why.c_str());
    return -1;
  }
  return r.cpu;
}

// An X server of our own: Xvfb picks a free display and writes its number to
// the pipe once it accepts connections.
struct x_server {
  pid_t pid = 0;
  std::string display;

  bool start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed) {
      ::close(fds[0]);
      pid = 0;
      return false;
    }
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      stop();
      return false;
    }
    display = ":" + number;
    return true;
  }

  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
};

struct column {
  std::string name;
  std::vector<double> first_present, exit, present_to_exit, signal_to_exit, ratio, cpu_to_present, cpu, own_cpu,
      idle_cpu, max_rss;
  std::set<std::string> libraries;  // of the first counted run
  bool libraries_read = false;
};

void add(column& c, const outcome& o, const outcome& anchor) {
  c.first_present.push_back(o.first_present);
  c.exit.push_back(o.exit);
  if (o.present_to_exit >= 0) c.present_to_exit.push_back(o.present_to_exit);
  if (o.signal_to_exit >= 0) c.signal_to_exit.push_back(o.signal_to_exit);
  if (anchor.first_present > 0) c.ratio.push_back(o.first_present / anchor.first_present);
  c.cpu_to_present.push_back(o.cpu_to_present);
  c.cpu.push_back(o.cpu);
  c.own_cpu.push_back(o.cpu_to_present - anchor.cpu_to_present);
  if (o.idle_cpu >= 0) c.idle_cpu.push_back(o.idle_cpu);
  if (!c.libraries_read) c.libraries = o.libraries;
  c.libraries_read = true;
  c.max_rss.push_back(o.max_rss);
}

double lowest(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double highest(std::vector<double> v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The libraries of column c that the first column lacks (sign '+') and
// those it lacks of the first column's ('-').
void print_library_difference(const column& first, const column& c) {
  std::printf("  shared libraries of %s against %s: %zu against %zu\n", c.name.c_str(), first.name.c_str(),
              c.libraries.size(), first.libraries.size());
  for (const std::string& l : c.libraries)
    if (!first.libraries.count(l)) std::printf("    + %s\n", l.c_str());
  for (const std::string& l : first.libraries)
    if (!c.libraries.count(l)) std::printf("    - %s\n", l.c_str());
}

// The goal for the program's own processor time to its first present at a
// size; at 100,000 entries it is at most 500 ms and 8 times the 10,000
// figure, known only when that size was measured in the same sitting.
std::map<int, double>& own_figures() {
  static std::map<int, double> figures;
  return figures;
}
// store_anchor's processor time (median) at each size measured.
std::map<int, double>& anchor_figures() {
  static std::map<int, double> figures;
  return figures;
}

double median_of_own(int entries) { return own_figures()[entries]; }

std::string goal_text(int entries) {
  if (entries == 100) return "goal 20 ms";
  if (entries == 10000) return "goal 100 ms";
  if (entries == 100000) {
    const auto ten = own_figures().find(10000);
    if (ten == own_figures().end()) return "goal 500 ms and 8 x the 10,000 figure (not measured)";
    char text[160];
    std::snprintf(text, sizeof text, "goal 500 ms and 8 x %.2f = %.2f ms; ratio %.2f", ten->second, 8 * ten->second,
                  median_of_own(100000) / ten->second);
    std::string out = text;
    const auto a10 = anchor_figures().find(10000), a100 = anchor_figures().find(100000);
    if (a10 != anchor_figures().end() && a100 != anchor_figures().end() && a10->second > 0) {
      std::snprintf(text, sizeof text, "; store_anchor's ratio %.2f", a100->second / a10->second);
      out += text;
    }
    return out;
  }
  return "no goal at this size";
}

void print_row(const char* what, const std::vector<column>& columns, const std::vector<double> column::*figure,
               double (*of)(std::vector<double>) = median) {
  std::printf("  %-40s", what);
  for (const column& c : columns) std::printf(" %14.2f", of(c.*figure));
  std::printf("\n");
}

// Runs the programs alternately with the anchor on one backend and prints the
// medians; false when a run failed.
bool measure(const scratch& s, backend b, const std::string& display, const std::vector<entrant>& programs,
             const std::string& host, int runs, int entries) {
  std::vector<column> columns(programs.size() + 1);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    columns[i].name = i == 0 ? "program" : "other";
    if (b == backend::sdl && !programs[i].device.empty()) columns[i].name += "/" + programs[i].device;
  }
  columns.back().name = "window_host";
  std::vector<double> store_cpu;     // store_anchor's, headless
  for (int r = -1; r < runs; ++r) {  // run -1 warms the caches and is not counted
    const outcome anchor = run_anchor(s, host, b, display);
    if (!anchor.ok) {
      std::fprintf(stderr, "%s: %s\n", host.c_str(), anchor.why.c_str());
      return false;
    }
    // The programs take turns at running first after the anchor: on this
    // machine the second process of a run came out ahead of the first by
    // tens of milliseconds whichever build it was.
    for (std::size_t k = 0; k < programs.size(); ++k) {
      const std::size_t i = r % 2 != 0 ? programs.size() - 1 - k : k;
      const outcome o = run_program(s, programs[i], b, display);
      if (!o.ok) {
        std::fprintf(stderr, "%s: %s\n", programs[i].program.c_str(), o.why.c_str());
        return false;
      }
      if (r >= 0) add(columns[i], o, anchor);
    }
    if (r >= 0) add(columns.back(), anchor, anchor);
  }
  // store_anchor's rounds after the program's, so that its memory and its
  // questions to the file system do not come between them
  for (int r = b == backend::headless ? -1 : runs; r < runs; ++r) {
    const double store = run_store_anchor(s);
    if (store < 0) return false;
    if (r >= 0) store_cpu.push_back(store);
  }
  std::printf("\n%d entries, %s backend, medians of %d runs, ms\n  %-40s", entries,
              b == backend::headless ? "headless" : "sdl (Xvfb)", runs, "");
  for (const column& c : columns) std::printf(" %14s", c.name.c_str());
  std::printf("\n");
  print_row("start to first present", columns, &column::first_present);
  if (b == backend::headless) {
    print_row("start to exit (reaped), save included", columns, &column::exit);
    std::printf("  %-40s", "first present to exit stamp");
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) std::printf(" %14.2f", median(columns[i].present_to_exit));
    std::printf("\n");
  } else {
    print_row("start to first present, lowest", columns, &column::first_present, lowest);
    print_row("start to first present, highest", columns, &column::first_present, highest);
    print_row("SIGTERM to exit (reaped), save included", columns, &column::signal_to_exit);
  }
  std::printf("  %-40s", "first present / window_host's (pairs)");
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) std::printf(" %14.2f", median(columns[i].ratio));
  std::printf("\n");
  print_row("processor time to first present", columns, &column::cpu_to_present);
  print_row("processor time, whole run", columns, &column::cpu);
  print_row("maximum resident size, MB", columns, &column::max_rss);
  std::printf("  %-40s", "worst processor time to first present");
  for (const column& c : columns) std::printf(" %14.2f", highest(c.cpu_to_present));
  std::printf("\n  %-40s", "worst own processor time to first present");
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) std::printf(" %14.2f", highest(columns[i].own_cpu));
  std::printf("\n");
  std::printf("  %-40s", "own processor time to first present");
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) std::printf(" %14.2f", median(columns[i].own_cpu));
  if (b == backend::headless) {
    anchor_figures()[entries] = median(store_cpu);
    own_figures()[entries] = median(columns[0].own_cpu);
    std::printf("   (%s)", goal_text(entries).c_str());
  }
  std::printf("\n");
  if (b == backend::headless)
    std::printf("  %-40s %14.2f   (worst %.2f ms)\n", "store_anchor: processor time, whole run", median(store_cpu),
                highest(store_cpu));
  if (b == backend::sdl) {
    if (idle_seconds > 0) {
      char what[64];
      std::snprintf(what, sizeof what, "processor time over %d s idle", idle_seconds);
      print_row(what, columns, &column::idle_cpu);
      print_row("  lowest", columns, &column::idle_cpu, lowest);
      print_row("  highest", columns, &column::idle_cpu, highest);
    }
    for (std::size_t i = 1; i < columns.size(); ++i) print_library_difference(columns[0], columns[i]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {100, 10000, 100000};
  std::vector<std::string> devices;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* option = argv[first];
    if (std::strncmp(option, "--devices=", 10) == 0) {
      std::string list = option + 10;
      for (std::size_t at = 0;;) {
        const std::size_t comma = list.find(',', at);
        devices.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      continue;
    }
    if (std::strncmp(option, "--idle=", 7) == 0) {
      idle_seconds = std::max(0, std::atoi(option + 7));
      continue;
    }
    if (std::strncmp(option, "--sizes=", 8) != 0) {
      std::fprintf(stderr, "tool_startup_bench: unknown option %s\n", option);
      return 2;
    }
    sizes.clear();
    for (const char* p = option + 8; *p;) {
      char* next = nullptr;
      const long n = std::strtol(p, &next, 10);
      if (next == p || n < 2 || n % 2 != 0) {
        std::fprintf(stderr, "tool_startup_bench: --sizes takes even entry counts of at least 2\n");
        return 2;
      }
      sizes.push_back(static_cast<int>(n));
      p = *next == ',' ? next + 1 : next;
    }
  }
  const int given_runs = argc > first ? std::max(1, std::atoi(argv[first])) : 0;
  std::vector<entrant> programs = {
      {fs::absolute(argc > first + 1 ? argv[first + 1] : ZENTIL_TOOL_PROGRAM).string(), ""}};
  if (argc > first + 2) programs.push_back({fs::absolute(argv[first + 2]).string(), ""});
  if (devices.size() > 2) {
    std::fprintf(stderr, "tool_startup_bench: --devices names at most two\n");
    return 2;
  }
  if (devices.size() > programs.size()) programs.push_back(programs.front());
  for (std::size_t i = 0; i < devices.size(); ++i) programs[i].device = devices[i];
  const std::string host = ZENTIL_WINDOW_HOST;

  int status = 0;
  for (const int entries : sizes) {
    const int runs = given_runs ? given_runs : entries >= 100000 ? 5 : 20;
    char top_template[] = "/tmp/tool_startup_bench.XXXXXX";
    if (!mkdtemp(top_template)) return 1;
    scratch s;
    s.top = top_template;
    s.work = s.top + "/work";
    s.stamps = s.top + "/stamps.txt";
    s.scenario = s.top + "/scenario.txt";
    s.errors = s.top + "/stderr.txt";
    s.lock = s.top + "/lock";
    s.bin = s.top + "/bin";
    try {
      std::printf("\nmaking the fixture of %d entries in %s\n", entries, s.work.c_str());
      std::fflush(stdout);
      bench_fixture::make(s.work, entries);
      s.database = read_file(s.work + "/system.txt");
      std::printf("system.txt: %zu bytes\n", s.database.size());
      // A spawned process's largest resident size starts from this one's at
      // the spawn: what making the fixture left goes back first.
      malloc_trim(0);
      fs::create_directories(s.lock);
      fs::create_directories(s.bin);
      write_file(s.bin + "/xdg-open", "#!/bin/sh\nexit 0\n");
      fs::permissions(s.bin + "/xdg-open", fs::perms::owner_all);
      write_file(s.scenario, "# no steps: the window closes at the first frame\n");
      for (const entrant& p : programs)
        std::printf("program: %s%s%s\n", p.program.c_str(),
                    p.device.empty() ? "" : ", ZENTIL_DEVICE=", p.device.c_str());

      if (!measure(s, backend::headless, "", programs, host, runs, entries)) status = 1;
      x_server x;
      if (status == 0 && entries == bench_fixture::default_entries) {
        if (!x.start()) {
          std::printf("\nsdl backend: no X server (Xvfb) could be started; skipped\n");
        } else {
          if (!measure(s, backend::sdl, x.display, programs, host, runs, entries)) status = 1;
          x.stop();
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tool_startup_bench: %s\n", e.what());
      status = 1;
    }
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(s.top, ignored);
    if (status != 0) break;
  }
  return status;
}
