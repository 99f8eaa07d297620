// Whole-program runs that end through the crash log: "log.txt" holds exactly
// the error's text, the stand-in opener is called with its full path, the
// status is 255, and "system.txt" is as it was before the run. Then the crash
// log that cannot be written, and a save that fails at the normal end, in a
// folder the program may not write, also over the file-size limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tool/zentil/program_run.hpp"

namespace {

using zentil_test::program_run;

const std::string call_depth =
    "plang/nspace(150) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: exceed max. depth of "
    "function call, ";

TEST(CrashRun, EachErrorEndsInTheLogWithTheDatabaseAsItWas) {
  struct row {
    const char* what;
    std::function<void(const program_run&)> prepare;
    std::string scenario;
    std::string log;  // the whole text, or its start when prefix
    bool prefix;
    const char* database;  // "system.txt" afterwards; null: as before the run
  } rows[] = {
      {"no database", [](const program_run& r) { std::filesystem::remove(r.at("system.txt")); }, "", "lib/file/open",
       false, "<missing>"},
      {"an empty database", [](const program_run& r) { r.file("system.txt", ""); }, "",
       "lib/detail/xml/parse: parsing failure", false, nullptr},
      {"an unclosed root", [](const program_run& r) { r.file("system.txt", "<root>"); }, "",
       "lib/detail/xml/parse: parsing failure", false, nullptr},
      {"a tag without path",
       [](const program_run& r) { r.file("system.txt", "<root><tag><value>a</value></tag></root>"); }, "",
       "lib/xml/child", false, nullptr},
      {"no root folder, with links below it",
       [](const program_run& r) {
         std::filesystem::remove_all(r.at("root"));
         r.file("system.txt",
                "<root><tag><value>a</value><path><value>" + r.at("root") + "/x</value></path></tag></root>");
       },
       "", "directory doen't exist.", false, nullptr},
      {"no script file", [](const program_run& r) { std::filesystem::remove(r.at("extension.hpp")); }, "",
       "plang/semantic/semantic(67) plang::semantic<wchar_t>::compile_file: include failure, path=extension.hpp", false,
       nullptr},
      {"no main, Enter on a file",
       [](const program_run& r) {
         r.file("extension.hpp", "int unused = 1;\n");
         r.file("root/a.txt", "text");
         r.file("system.txt",
                "<root><tag><value>t</value><path><value>" + r.at("root") + "</value></path></tag></root>");
       },
       "press 28\nframes 1\n", "Unable to find key in unordered_map.", false, nullptr},
      {"a main recursing without end",
       [](const program_run& r) {
         r.file("extension.hpp", "int f(int n) { return f(n + 1); }\nprocess main(string path) { f(0); }\n");
         r.file("root/a.txt", "text");
       },
       "press 28\nframes 1\n", call_depth + "id=f, v[0]=int(", true, nullptr},
  };
  for (const row& r : rows) {
    program_run run;
    r.prepare(run);
    const std::string before = run.bytes("system.txt");
    EXPECT_EQ(run.run(r.scenario), 255) << r.what << "\n" << run.standard_error();
    const std::string log = run.bytes("log.txt");
    if (r.prefix)
      EXPECT_EQ(log.substr(0, r.log.size()), r.log) << r.what << ": " << log;
    else
      EXPECT_EQ(log, r.log) << r.what;
    EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")})) << r.what;
    EXPECT_EQ(run.bytes("system.txt"), r.database ? std::string(r.database) : before) << r.what;
  }
}

TEST(CrashRun, AScriptErrorInMainGivesTheInterpretersText) {
  program_run run;
  run.file("extension.hpp", "process main(string path) { using::open(path, path, path); }\n");
  run.file("root/a.txt", "text");
  EXPECT_EQ(run.run("press 28\nframes 1\n"), 255) << run.standard_error();
  const std::string log = run.bytes("log.txt");
  EXPECT_NE(log.find("tool::zentil::shared::open: invalid arguments"), std::string::npos) << log;
  EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")}));
  EXPECT_EQ(run.bytes("system.txt"), "<root></root>");
}

// "Add" on the folder "a" (the first row) with the tag "photos", then Enter
// on the file "b.txt" below it, whose script fails; fault: a step before the
// Enter.
std::string add_then_enter(const std::string& fault = "") {
  return "click 182 30\ntype photos\\n\nframes 2\nclick 92 30\nframes 1\npress 208\nframes 1\n" + fault +
         "press 28\nframes 1\n";
}

void tagged_then_failing(const program_run& run) {
  run.folder("root/a");
  run.file("root/b.txt", "text");
  run.file("extension.hpp", "process main(string path) { using::open(path, path, path); }\n");
}

TEST(CrashRun, AnErrorAfterTheStoreChangedSavesItBeforeTheLog) {
  program_run run;
  tagged_then_failing(run);
  EXPECT_EQ(run.run(add_then_enter()), 255) << run.standard_error();
  const std::string log = run.bytes("log.txt");
  EXPECT_NE(log.find("tool::zentil::shared::open: invalid arguments"), std::string::npos) << log;
  EXPECT_EQ(log.find("save_tag_database"), std::string::npos) << log;
  EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")}));
  EXPECT_EQ(run.bytes("system.txt"), "<root>\r\n\t<tag>\r\n\t\t<value>photos</value>\r\n\t\t<path>\r\n\t\t\t<value>" +
                                         run.at("root") + "/a</value>\r\n\t\t</path>\r\n\t</tag>\r\n</root>");
}

TEST(CrashRun, WhenThatSaveFailsTooItsTextFollowsTheErrorsAndTheOldDatabaseStays) {
  program_run run;
  tagged_then_failing(run);
  EXPECT_EQ(run.run(add_then_enter("fail-save 5\n")), 255) << run.standard_error();
  const std::string log = run.bytes("log.txt");
  const std::string tail =
      "invalid arguments\ntool/zentil/shared/save_tag_database: system.txt: No space left on device\nthe tag changes of "
      "this run were not saved";
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  EXPECT_EQ(run.bytes("system.txt"), "<root></root>");
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "log.txt", "root", "system.txt"}));
}

TEST(CrashRun, ALogThatCannotBeWrittenGoesToStandardErrorWithoutTheOpener) {
  program_run run;
  std::filesystem::remove(run.at("system.txt"));
  run.folder("log.txt/in the way");
  EXPECT_EQ(run.run(""), 255);
  EXPECT_EQ(run.standard_error(), "lib/file/open\n");
  EXPECT_TRUE(run.opened(0).empty());
}

TEST(CrashRun, ASaveThatFailsAtTheNormalEndIsACrashWithTheOldDatabaseKept) {
  program_run run;
  run.folder("root/x");
  const std::string database =
      "<root><tag><value>a</value><path><value>" + run.at("root") + "/x</value></path></tag></root>";
  run.file("system.txt", database);
  EXPECT_EQ(run.run("fail-save 5\n"), 255) << run.standard_error();
  // nothing was changed: no changes are said lost
  EXPECT_EQ(run.bytes("log.txt"), "tool/zentil/shared/save_tag_database: system.txt: No space left on device");
  EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")}));
  EXPECT_EQ(run.bytes("system.txt"), database);
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "log.txt", "root", "system.txt"}));
}

// A start that fails for want of a display: log.txt, the file opened for a
// user who started the program from a launcher, holds the application's
// line first and the reason the terminal gets on the next line; the
// database stays as it was. (Another copy running: program_test.cpp.)
TEST(CrashRun, AFailedStartNamesItsReasonOnTheLogsSecondLine) {
  int free_display = 179;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free_display)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(free_display) + "-lock"))
    ++free_display;
  const std::string absent = ":" + std::to_string(free_display);
  struct row {
    const char* what;
    std::string display;  // DISPLAY; empty: none
    std::string reason;
  } rows[] = {
      {"no display named", "", "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"a display not there", absent, "the display \"" + absent + "\" (DISPLAY) cannot be opened"},
  };
  for (const row& r : rows) {
    program_run run;
    run.platform("sdl");
    run.environment("SDL_VIDEODRIVER");
    run.environment("WAYLAND_DISPLAY");
    run.environment(r.display.empty() ? "DISPLAY" : "DISPLAY=" + r.display);
    // the display libraries leave blocks behind that are not ours
    run.environment("ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(run.run(""), 255) << r.what << "\n" << run.standard_error();
    const std::string log = run.bytes("log.txt");
    const std::string first = "dx/windows/initialize: dx initialization failure\nthe window cannot be created: ";
    EXPECT_EQ(log.substr(0, first.size()), first) << r.what;
    EXPECT_EQ(log.substr(first.size(), r.reason.size()), r.reason) << r.what << ": " << log;
    EXPECT_EQ(log.find('\n', first.size()), std::string::npos) << r.what << ": " << log;
    // the terminal was told the same
    EXPECT_NE(run.standard_error().find(log.substr(log.find('\n') + 1)), std::string::npos)
        << r.what << ": " << run.standard_error();
    EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")})) << r.what;
    EXPECT_EQ(run.bytes("system.txt"), "<root></root>") << r.what;
  }
}

// A working folder the program may not write: said at the start, before
// any tag work, and at the end the save's failure names system.txt and the
// system's reason, on standard error (log.txt cannot be written there
// either); system.txt stays as it was. A folder it may write hears nothing.
TEST(CrashRun, AFolderThatCannotBeWrittenIsToldAtTheStartAndItsSaveSaysWhy) {
  struct row {
    const char* what;
    program_run::writes writes;
    const char* reason;  // null: the folder may be written
  } rows[] = {
      {"a folder the program may write", program_run::writes::free, nullptr},
      {"a read-only mount", program_run::writes::read_only_mount, "Read-only file system"},
      {"another user's folder", program_run::writes::not_owner, "Permission denied"},
  };
  std::string not_run;
  for (const row& r : rows) {
    program_run run;
    run.folder("root/a");
    const std::string before = run.bytes("system.txt");
    run.working_folder_writes(r.writes);
    // "photos" added to "a", then the close
    const int status = run.run("click 182 30\ntype photos\\n\nframes 2\nclick 92 30\nframes 2\n");
    if (status == 125) {
      not_run += std::string(" ") + r.what + " (" + run.standard_error() + ");";
      continue;
    }
    if (!r.reason) {
      EXPECT_EQ(status, 0) << r.what << "\n" << run.standard_error();
      EXPECT_EQ(run.standard_error(), "") << r.what;
      EXPECT_EQ(run.bytes("system.txt"),
                "<root>\r\n" + zentil_test::tag_element("photos", {run.at("root/a")}) + "\r\n</root>")
          << r.what;
      continue;
    }
    const std::string reason = r.reason;
    EXPECT_EQ(status, 255) << r.what;
    EXPECT_EQ(run.standard_error(), "zentil: \"system.txt\" cannot be written here (" + reason +
                                        "): the tag changes of this run will not be saved\n"
                                        "tool/zentil/shared/save_tag_database: system.txt: " +
                                        reason + "\nthe tag changes of this run were not saved\n")
        << r.what;
    EXPECT_EQ(run.bytes("system.txt"), before) << r.what;
    EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "root", "system.txt"})) << r.what;
    EXPECT_TRUE(run.opened(0).empty()) << r.what;
  }
  if (!not_run.empty()) GTEST_SKIP() << "could not be set up here:" << not_run;
}

// Under a file-size limit a few KB below the store, the save at the close
// fails as on a full disk (the process does not end on SIGXFSZ in the middle
// of its write): the failure is told and the old file stays whole.
TEST(CrashRun, ASaveOverTheFileSizeLimitIsACrashWithTheOldDatabaseKept) {
  program_run run;
  run.folder("root/a");
  run.folder("kept");
  std::string database = "<root>\r\n";
  for (int i = 0; i < 400; ++i)
    database += zentil_test::tag_element("t" + std::to_string(i), {run.at("kept")}) + "\r\n";
  database += "</root>";
  run.file("system.txt", database);
  run.file_size_limit(database.size() - 4096);
  // "photos" added to "a", then the close
  EXPECT_EQ(run.run("click 182 30\ntype photos\\n\nframes 2\nclick 92 30\nframes 2\n"), 255) << run.standard_error();
  EXPECT_EQ(
      run.bytes("log.txt"),
      "tool/zentil/shared/save_tag_database: system.txt: File too large\nthe tag changes of this run were not saved");
  EXPECT_EQ(run.opened(), (std::vector<std::string>{run.at("log.txt")}));
  EXPECT_EQ(run.bytes("system.txt"), database);
  EXPECT_EQ(run.listing(), (std::vector<std::string>{"extension.hpp", "kept", "log.txt", "root", "system.txt"}));
}

// A disk too full for the log as well as the save (a file-size limit below
// the log's length): the log is written whole or not at all, so no log.txt
// is left where there was none and an older one stays as it was; the text
// goes to standard error instead (a regular file, so cut at the limit too),
// and the old database stays.
TEST(CrashRun, ALogTheDiskHasNoRoomForIsNotLeftEmptyOrCut) {
  const std::string text =
      "tool/zentil/shared/save_tag_database: system.txt: File too large\nthe tag changes of this run were not saved\n";
  const std::size_t limit = 100;
  struct row {
    const char* what;
    const char* log_before;  // null: none
  } rows[] = {
      {"no log before", nullptr},
      {"an older log", "an older crash's text"},
  };
  for (const row& r : rows) {
    program_run run;
    run.folder("root/a");
    run.folder("kept");
    std::string database = "<root>\r\n";
    for (int i = 0; i < 20; ++i)
      database += zentil_test::tag_element("t" + std::to_string(i), {run.at("kept")}) + "\r\n";
    database += "</root>";
    run.file("system.txt", database);
    std::vector<std::string> listing = {"extension.hpp", "kept", "root", "system.txt"};
    if (r.log_before) {
      run.file("log.txt", r.log_before);
      listing.insert(listing.begin() + 2, "log.txt");
    }
    run.file_size_limit(limit);
    // "photos" added to "a", then the close
    EXPECT_EQ(run.run("click 182 30\ntype photos\\n\nframes 2\nclick 92 30\nframes 2\n"), 255) << r.what;
    EXPECT_EQ(run.standard_error(), text.substr(0, limit)) << r.what;
    EXPECT_EQ(run.bytes("log.txt"), r.log_before ? std::string(r.log_before) : "<missing>") << r.what;
    EXPECT_TRUE(run.opened(0).empty()) << r.what;
    EXPECT_EQ(run.bytes("system.txt"), database) << r.what;
    EXPECT_EQ(run.listing(), listing) << r.what;
  }
}

}  // namespace
