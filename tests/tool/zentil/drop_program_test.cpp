// Whole-program runs of drops: the close while the copy log runs over a
// folder opened from a search result, and the store saved on the crash path
// after a drop gave a copied folder its inherited tags, and a drop past the
// file-size limit; SIGTERM at random moments of a drop of several entries,
// and the hidden partial a killed copy leaves, gone at the next start; the
// lines of what a drop the end stopped did not copy, on standard error.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tool/zentil/program_run.hpp"

namespace {

using zentil_test::program_run;
using zentil_test::tag_element;
using zentil_test::tag_elements;

constexpr const char* partial_prefix = ".zentil-partial-";

// The hidden partials of copies in folder, by name.
std::vector<std::string> partials_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(partial_prefix, 0) == 0) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The size of a copy under way in folder: of the file inside (a name under
// a partial folder), or of the partial itself when inside is empty; -1 when
// there is none.
off_t copied_so_far(const std::string& folder, const std::string& inside) {
  off_t size = -1;
  for (const std::string& p : partials_in(folder)) {
    struct stat st {};
    if (::stat((folder + "/" + p + (inside.empty() ? "" : "/" + inside)).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      size = std::max(size, st.st_size);
  }
  return size;
}

// Waits until the program's copy into folder has written at least bytes
// (inside as for copied_so_far), or the program ended (it is not reaped).
void wait_for_copy(pid_t pid, const std::string& folder, const std::string& inside, off_t bytes) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return;
    if (copied_so_far(folder, inside) >= bytes || std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// A sparse file: it takes no room, its copy does.
void sparse_file(const program_run& run, const std::string& name, off_t size) {
  run.file(name, "");
  std::filesystem::resize_file(run.at(name), static_cast<std::uintmax_t>(size));
}

// Search for "t" from the root screen (one row: the search form at (10, 514),
// "Search" at (180, 514)), Enter on the found folder, a file dropped on it:
// the close ends the copy log, the folder, the search and the root screen in
// turn, no frame follows it and the store is written at the end.
TEST(DropProgram, TheCloseEndsTheCopyLogOverAFolderOpenedFromASearchResult) {
  program_run run;
  run.folder("root/a");
  run.file("source.txt", "dropped");
  const std::string a = run.at("root") + "/a";
  run.file("system.txt", "<root><tag><value>t</value><path><value>" + a + "</value></path></tag></root>");
  const std::string scenario = "report " + run.out("report.txt") +
                               "\n"
                               "click 60 524\ntype t\\n\nframes 2\nclick 215 524\nframes 2\n"
                               "press 28\nframes 2\n"
                               "drop " +
                               run.work() +
                               "/source.txt\nframes 2\n"
                               "strings " +
                               run.out("shown.txt") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  const std::vector<std::string> shown = run.strings("shown.txt");
  // the log line, wrapped at the text box's width, from (136, 102) down
  std::string log;
  for (const std::string& line : shown)
    if (line.rfind("136 ", 0) == 0) log += line.substr(line.find(' ', 4) + 1);
  EXPECT_EQ(log, "copy to " + a + "/source.txt") << testing::PrintToString(shown);
  EXPECT_EQ(run.bytes("root/a/source.txt"), "dropped");
  const std::string report = program_run::read(run.out("report.txt"));
  EXPECT_NE(report.find("\nafter close 0\n"), std::string::npos) << report;
  // a copied file gets no tags; the store is written back as it was
  EXPECT_EQ(tag_elements(run.bytes("system.txt")), tag_elements(tag_element("t", {a}))) << run.bytes("system.txt");
  EXPECT_EQ(run.bytes("log.txt"), "<missing>");
}

// A folder dropped into the root folder, which carries "t", inherits it; then
// Enter on a file whose script fails: the crash path saves the link first.
TEST(DropProgram, AnInheritedLinkOfADropIsSavedOnTheCrashPath) {
  program_run run;
  run.folder("src/pics");
  run.file("src/pics/p.txt", "picture");
  run.file("root/b.txt", "text");
  run.file("extension.hpp", "process main(string path) { using::open(path, path, path); }\n");
  const std::string root = run.at("root");
  run.file("system.txt", "<root><tag><value>t</value><path><value>" + root + "</value></path></tag></root>");
  // the copy log's "OK" at (136, 427); after it the rows are b.txt, pics with b.txt selected
  const std::string scenario =
      "frames 1\ndrop " + run.work() + "/src/pics\nframes 2\nclick 207 437\nframes 2\npress 28\nframes 2\n";
  EXPECT_EQ(run.run(scenario), 255) << run.standard_error();
  EXPECT_EQ(run.bytes("root/pics/p.txt"), "picture");
  EXPECT_NE(run.bytes("log.txt").find("invalid arguments"), std::string::npos) << run.bytes("log.txt");
  EXPECT_EQ(tag_elements(run.bytes("system.txt")), tag_elements(tag_element("t", {root, root + "/pics"})))
      << run.bytes("system.txt");
}

// A file dropped past the file-size limit: the copy fails as on a full disk
// (the process does not end on SIGXFSZ), its failure line is shown, the
// folder keeps nothing of it and the run ends normally. The user's own
// entries under names like the copy's partials stay.
TEST(DropProgram, ADropOverTheFileSizeLimitShowsItsFailureAndLeavesNoPartial) {
  program_run run;
  run.file("root/kept.txt", "k");
  run.file("root/.zentil-partial-999999-1", "notes");
  run.file("root/.zentil-partial-999998-2/thesis.txt", "chapter one");
  run.file("big.bin", std::string(256 << 10, 'x'));
  run.file_size_limit(64 << 10);
  const std::string scenario =
      "frames 1\ndrop " + run.work() + "/big.bin\nframes 2\nstrings " + run.out("shown.txt") + "\n";
  ASSERT_EQ(run.run(scenario), 0) << run.standard_error();
  std::string log;
  for (const std::string& line : run.strings("shown.txt"))
    if (line.rfind("136 ", 0) == 0) log += line.substr(line.find(' ', 4) + 1);
  EXPECT_EQ(log, "*** copy failure ***" + run.work() + "/big.bin") << testing::PrintToString(run.strings("shown.txt"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(run.at("root"))) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".zentil-partial-999998-2", ".zentil-partial-999999-1", "kept.txt"}));
  EXPECT_EQ(run.bytes("root/.zentil-partial-999999-1"), "notes");
  EXPECT_EQ(run.bytes("root/.zentil-partial-999998-2/thesis.txt"), "chapter one");
  EXPECT_EQ(run.bytes("log.txt"), "<missing>");
}

// A drop of a folder "a" holding a large sparse file, a folder "b" and a
// file "c.txt", "a" copied first or last, and SIGTERM once the large file's
// copy has written a random share of it: the entry at work is cancelled (a
// folder keeps what was finished, never the file being written), the
// entries before it stay whole, no later one is made, no hidden partial is
// left, and the run ends as a close does, the whole folders copied carrying
// the root's tag in the saved store.
TEST(DropProgram, SigtermAtAnyMomentOfADropStopsItAtTheEntryAtWork) {
  constexpr off_t big = off_t(128) << 20;
  struct order {
    const char* what;
    std::vector<std::string> copied;  // in the order copied
  };
  const order orders[] = {{"a first", {"a", "b", "c.txt"}}, {"a last", {"c.txt", "b", "a"}}};
  // a file that shows an entry whole
  const auto file_of = [](const std::string& e) {
    return e == "a" ? std::string("a/big.bin") : e == "b" ? std::string("b/inner.txt") : e;
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  for (const order& o : orders) {
    int stopped_in_a = 0;
    for (int i = 0; i < 4; ++i) {
      const double at = share(random);
      SCOPED_TRACE(std::string(o.what) + ", SIGTERM at " + std::to_string(at) + " of the large file");
      program_run run;
      sparse_file(run, "src/a/big.bin", big);
      run.file("src/b/inner.txt", "B");
      run.file("src/c.txt", "C");
      const std::string root = run.at("root");
      run.file("system.txt", "<root><tag><value>t</value><path><value>" + root + "</value></path></tag></root>");
      const auto whole = [&](const std::string& e) {
        struct stat st {};
        if (e == "a") return ::stat(run.at("root/a/big.bin").c_str(), &st) == 0 && st.st_size == big;
        return run.bytes("root/" + file_of(e)) == (e == "b" ? "B" : "C");
      };
      // the last dropped is copied first
      std::string names;
      for (auto e = o.copied.rbegin(); e != o.copied.rend(); ++e)
        names += (names.empty() ? "" : "\t") + run.at("src/" + *e);
      const pid_t pid = run.start("frames 1\ndrop " + names + "\nframes 2\n");
      wait_for_copy(pid, root, "big.bin", static_cast<off_t>(at * static_cast<double>(big)));
      ::kill(pid, SIGTERM);
      ASSERT_EQ(program_run::wait(pid), 0) << run.standard_error();

      std::size_t k = 0;
      std::vector<std::string> tagged = {root};
      for (; k < o.copied.size() && whole(o.copied[k]); ++k)
        if (o.copied[k] != "c.txt") tagged.push_back(root + "/" + o.copied[k]);
      if (k < o.copied.size()) {
        stopped_in_a += o.copied[k] == "a";
        EXPECT_FALSE(std::filesystem::exists(run.at("root/" + file_of(o.copied[k])))) << o.copied[k];
      }
      for (std::size_t later = k + 1; later < o.copied.size(); ++later)
        EXPECT_FALSE(std::filesystem::exists(run.at("root/" + o.copied[later]))) << o.copied[later];
      EXPECT_EQ(partials_in(root), std::vector<std::string>{});
      EXPECT_EQ(tag_elements(run.bytes("system.txt")), tag_elements(tag_element("t", tagged)))
          << run.bytes("system.txt");
      EXPECT_EQ(run.bytes("log.txt"), "<missing>");
    }
    // the signal reached the large copy, not only the entries around it
    EXPECT_GT(stopped_in_a, 0) << o.what;
  }
}

// A copy killed part-way (SIGKILL: nothing of the program runs) leaves its
// hidden partial; the next start lists the folder and removes it. Partials
// of a running process, of another machine and of another user stay.
TEST(DropProgram, APartialLeftByAKilledCopyGoesWhenTheNextStartListsItsFolder) {
  program_run run;
  sparse_file(run, "big.bin", off_t(256) << 20);
  const std::string root = run.at("root");
  const pid_t pid = run.start("frames 1\ndrop " + run.at("big.bin") + "\nframes 2\n");
  wait_for_copy(pid, root, "", 1);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_EQ(program_run::wait(pid), -1);
  const std::vector<std::string> left = partials_in(root);
  ASSERT_EQ(left.size(), 1u);
  const std::string tail = left[0].substr(std::string(partial_prefix).size());  // "<tag>-<pid>-<n>"
  const std::string tag = tail.substr(0, tail.find('-'));
  ASSERT_EQ(tail.substr(tag.size()).rfind("-" + std::to_string(pid) + "-", 0), 0u) << left[0];
  const std::string other_tag =
      tag == std::string(tag.rbegin(), tag.rend()) ? "0123456789abcdef" : std::string(tag.rbegin(), tag.rend());
  struct row {
    const char* what;
    std::string name;
    bool other_user;
  };
  std::vector<row> kept = {
      {"a running process's", partial_prefix + tag + "-" + std::to_string(::getpid()) + "-1", false},
      {"another machine's", partial_prefix + other_tag + "-" + std::to_string(pid) + "-1", false},
  };
  if (::geteuid() == 0)
    kept.push_back({"another user's", partial_prefix + tag + "-" + std::to_string(pid) + "-2", true});
  for (const row& r : kept) {
    run.file("root/" + r.name, r.what);
    if (r.other_user) {
      ASSERT_EQ(::lchown(run.at("root/" + r.name).c_str(), 12345, 12345), 0);
    }
  }
  ASSERT_EQ(run.run("frames 1\n"), 0) << run.standard_error();
  EXPECT_FALSE(std::filesystem::exists(run.at("root/" + left[0])));
  for (const row& r : kept) EXPECT_EQ(run.bytes("root/" + r.name), r.what) << r.what;
}

// Nobody sees the copy log after the program's end, so a drop the end stops
// leaves its lines of what was not copied on standard error: a line naming
// the drop, the entry at work (a folder keeps what was finished under its
// own name) and each later one. SIGTERM comes once the large file in "a"
// has its first megabyte copied, "a" copied first or last. A drop that
// completes writes nothing there.
TEST(DropProgram, TheEndDuringADropLeavesItsLinesOfWhatWasNotCopiedOnStandardError) {
  struct row {
    const char* what;
    std::vector<std::string> copied;  // in the order copied
    bool signal;                      // SIGTERM during the copy of "a", else the drop completes
  };
  const row rows[] = {{"a first", {"a", "b", "c.txt"}, true},
                      {"a last", {"c.txt", "b", "a"}, true},
                      {"the drop completes", {"a", "b", "c.txt"}, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    program_run run;
    sparse_file(run, "src/a/big.bin", r.signal ? off_t(512) << 20 : off_t(1) << 20);
    run.file("src/b/inner.txt", "B");
    run.file("src/c.txt", "C");
    const std::string root = run.at("root");
    // the last dropped is copied first
    std::string names;
    for (auto e = r.copied.rbegin(); e != r.copied.rend(); ++e)
      names += (names.empty() ? "" : "\t") + run.at("src/" + *e);
    const pid_t pid = run.start("frames 1\ndrop " + names + "\nframes 2\n");
    if (r.signal) {
      wait_for_copy(pid, root, "big.bin", off_t(1) << 20);
      ::kill(pid, SIGTERM);
    }
    ASSERT_EQ(program_run::wait(pid), 0) << run.standard_error();
    if (!r.signal) {
      EXPECT_EQ(run.bytes("root/a/big.bin").size(), std::size_t(1) << 20);
      EXPECT_EQ(run.standard_error(), "");
      continue;
    }
    std::string expected = "zentil: the drop into \"" + root + "\" was stopped by the program's end:\n";
    bool stopped = false;
    for (const std::string& e : r.copied) {
      if (stopped) {
        expected += "*** not copied: the drop was cancelled ***" + run.at("src/" + e) + "\n";
        EXPECT_FALSE(std::filesystem::exists(run.at("root/" + e))) << e;
      } else if (e == "a") {
        stopped = true;
        expected += "*** copy cancelled ***" + run.at("src/a") + "\n";
        EXPECT_FALSE(std::filesystem::exists(run.at("root/a/big.bin")));
      } else {
        EXPECT_EQ(run.bytes("root/" + (e == "b" ? std::string("b/inner.txt") : e)), e == "b" ? "B" : "C") << e;
      }
    }
    EXPECT_EQ(run.standard_error(), expected);
  }
}

}  // namespace
