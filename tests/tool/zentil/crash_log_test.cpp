// The crash log: the exact text in "log.txt", opened with the shell by its
// full path; when it cannot be written, no shell call and the text on
// standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/recording_shell.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"
#include "tool/zentil/crash_log.hpp"
#include "tool/zentil/store_fixture.hpp"

namespace {

// Reads the file in binary, so the exact bytes come back, including any "\r\n" and the code page
// 932 bytes.
std::string bytes_of(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(CrashLog, HoldsExactlyTheTextAndIsOpenedByItsFullPath) {
  support::temp_folder dir;
  zentil_test::current_folder here(dir.path());
  // The older log is longer than the new text, so the check below shows the file is replaced whole
  // rather than written over with the old tail left behind.
  dir.file("log.txt", "an older, longer crash text\r\n");
  support::recording_shell shell;
  // narrow text is code page 932 bytes, as the program holds it
  const std::string text = "lib/file/open \x83\x5e\x83\x4f";
  // Standard error is captured to check that a log that can be written sends nothing to the
  // terminal.
  testing::internal::CaptureStderr();
  // The result is -1 here, when the log was written, just as it is below when it could not be.
  EXPECT_EQ(tool::zentil::write_crash_log(text), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bytes_of(dir.at("log.txt")), text);
  ASSERT_EQ(shell.opens.size(), 1u);
  EXPECT_EQ(shell.opens[0].verb, L"open");
  // The shell gets the full wide path, the working folder plus "/log.txt", not the bare name.
  EXPECT_EQ(shell.opens[0].file, dir.wpath() + L"/log.txt");
  EXPECT_EQ(shell.opens[0].parameters, L"");
}

TEST(CrashLog, ALogThatCannotBeWrittenGoesToStandardErrorWithoutTheShell) {
  struct row {
    const char* what;
    std::function<void(const support::temp_folder&)> prepare;
  } rows[] = {
      {"a folder in the way", [](const support::temp_folder& d) { d.folder("log.txt/inside"); }},
      {"a link to a device, never written over",
       [](const support::temp_folder& d) { std::filesystem::create_symlink("/dev/full", d.at("log.txt")); }},
  };
  // Each row gets its own folder, shell and capture, so one row's log or shell call cannot reach
  // the next; the folder is prepared through absolute paths before it becomes current.
  for (const row& r : rows) {
    support::temp_folder dir;
    r.prepare(dir);
    zentil_test::current_folder here(dir.path());
    support::recording_shell shell;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tool::zentil::write_crash_log("lib/xml/child \x83\x5e\x83\x4f"), -1) << r.what;
    // the text reaches the terminal as UTF-8
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lib/xml/child \xe3\x82\xbf\xe3\x82\xb0\n") << r.what;
    EXPECT_TRUE(shell.opens.empty()) << r.what;
  }
  // The link row must not have replaced the device with a regular file.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(CrashLog, AReadOnlyFolderLeavesNoLogAndCallsNoShell) {
  support::temp_folder dir;
  dir.folder("work");
  ::chmod(dir.at("work").c_str(), 0555);
  const std::string work = dir.at("work");
  // Each nonzero code the child returns names the check that failed.
  const support::child_result r = support::run_unprivileged(
      [&]() {
        if (::chdir(work.c_str()) != 0) return 1;
        support::recording_shell shell;
        if (tool::zentil::write_crash_log("plang failure") != -1) return 2;
        if (!shell.opens.empty()) return 3;
        if (std::filesystem::exists(work + "/log.txt")) return 4;
        return 0;
      },
      {dir.path()});
  // A child that could not be run skips the test with its reason instead of failing it.
  if (!r.ran) GTEST_SKIP() << r.why;
  EXPECT_EQ(r.code, 0);
}

}  // namespace
