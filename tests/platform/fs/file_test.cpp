// Open files, wildcard listings, the current folder and temporary files.
#include "platform/fs/file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace {

using platform::fs::file;
using platform::fs::open_mode;
using platform::fs::seek_origin;

// Counts the process's open descriptors through /proc/self/fd. The iterator holds one of its own
// while counting, which cancels out between a before count and an after count.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// Reads a whole file as bytes. A missing file yields an empty string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of size bytes that holds none: the file system keeps a hole.
void make_sparse(const std::string& path, off_t size) {
  // ftruncate grows the new empty file to size without writing any bytes, so multi-gibibyte files
  // cost no disk space.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // An ASSERT failing in this void helper only returns from it; the calling test goes on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(PlatformFile, ReadsSeeksAndSizes) {
  support::temp_folder dir;
  dir.file("ten", "0123456789");
  file f;
  ASSERT_TRUE(f.open(dir.wpath() + L"/ten", open_mode::read));
  EXPECT_EQ(f.size(), 10);
  char buffer[16] = {};
  EXPECT_EQ(f.read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Position trace: after reading 4, a seek of -2 from the end of 10 gives 8. A read asking 16
  // then gets only the last 2, and a read at the end returns 0, not -1. A seek of -3 from 10 gives
  // 7.
  EXPECT_EQ(f.seek(-2, seek_origin::end), 8);
  EXPECT_EQ(f.read(buffer, 16), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(f.read(buffer, 16), 0);
  EXPECT_EQ(f.seek(-3, seek_origin::current), 7);
  // Seeks before the start, or to file_size_limit, return -1.
  EXPECT_EQ(f.seek(-1, seek_origin::begin), -1);
  EXPECT_EQ(f.seek(platform::fs::file_size_limit, seek_origin::begin), -1);
  EXPECT_EQ(f.seek(0, seek_origin::current), 7);  // a refused seek keeps the position
  EXPECT_EQ(f.write("x", 1), -1);                 // opened for reading
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.is_open());
  // After close, reads return -1 and a second close still returns true.
  EXPECT_EQ(f.read(buffer, 1), -1);
  EXPECT_TRUE(f.close());
}

TEST(PlatformFile, CreateNewOpenAlwaysAndTruncate) {
  support::temp_folder dir;
  const std::wstring name = dir.wpath() + L"/\u8868.txt";
  file f;
  // create_new makes the file; a later create_new on the same name fails.
  ASSERT_TRUE(f.open(name, open_mode::create_new));
  EXPECT_EQ(f.write("abc", 3), 3);
  // The moved-from file is left closed. Closing the moved one puts the three bytes on disk.
  file moved(std::move(f));
  EXPECT_FALSE(f.is_open());
  EXPECT_TRUE(moved.close());
  EXPECT_FALSE(f.open(name, open_mode::create_new));  // exists
  // The file lies on disk under the UTF-8 bytes of its wide name.
  EXPECT_EQ(contents(dir.at("\xE8\xA1\xA8.txt")), "abc");

  // open_always keeps the existing contents and writes after them: "abc" then "def" gives
  // "abcdef".
  ASSERT_TRUE(f.open(name, open_mode::open_always));
  EXPECT_EQ(f.write("def", 3), 3);
  // Opening again while f is open lets go of the earlier file, whose bytes are in place when
  // checked below.
  ASSERT_TRUE(f.open(dir.wpath() + L"/new", open_mode::open_always));  // made when missing
  EXPECT_EQ(f.write("n", 1), 1);
  f.close();
  EXPECT_EQ(contents(dir.at("\xE8\xA1\xA8.txt")), "abcdef");
  EXPECT_EQ(contents(dir.at("new")), "n");

  // truncate empties an existing file and creates a missing one as empty.
  ASSERT_TRUE(f.open(name, open_mode::truncate));  // emptied
  EXPECT_EQ(f.size(), 0);
  EXPECT_EQ(f.write("g", 1), 1);
  ASSERT_TRUE(f.open(dir.wpath() + L"/made", open_mode::truncate));  // made when missing
  f.close();
  EXPECT_EQ(contents(dir.at("\xE8\xA1\xA8.txt")), "g");
  EXPECT_EQ(contents(dir.at("made")), "");
}

// Under a file-size limit a write past it fails with EFBIG once the signal
// is turned away; by default the process ends by SIGXFSZ. Each runs in a
// child, which alone gets the limit.
TEST(PlatformFile, AWritePastTheFileSizeLimitFails) {
  support::temp_folder dir;
  // 64 KiB are written against an 8 KiB limit.
  const std::string big(64 * 1024, 'x');
  for (const bool turned_away : {false, true}) {
    const std::wstring name = dir.wpath() + (turned_away ? L"/away" : L"/default");
    // The fork keeps the limit and the signal setting inside the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child resets SIGXFSZ so the first pass sees the signal end it. Exit codes 2, 3 and 4
    // tell which step went wrong, and _exit skips the test framework's teardown in the child.
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit limit = {8192, 8192};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      // After this call a write past the limit returns -1 with EFBIG instead of the process being
      // ended.
      if (turned_away) platform::fs::fail_writes_past_size_limit();
      file f;
      if (!f.open(name, open_mode::create_new)) ::_exit(3);
      ::_exit(f.write(big.data(), big.size()) == -1 && errno == EFBIG ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (turned_away) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
  }
}

// Every row must fail to open and leave no descriptor behind; the create_new rows must also make
// nothing.
TEST(PlatformFile, BadNamesFailAndLeaveNothingOpen) {
  support::temp_folder dir;
  dir.folder("folder");
  dir.file("f", "x");
  ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0644), 0);
  // The 300-character component is past the 255-byte name limit of common Linux file systems.
  const std::wstring long_name = dir.wpath() + L"/" + std::wstring(300, L'a');
  const std::size_t before = open_descriptors();
  struct row {
    std::wstring name;
    open_mode mode;
  };
  // The rows holding a zero after "/f" and "/n" must not be cut at the zero and open "f" or create
  // "n". The last row's parent folder is missing.
  const row rows[] = {
      {dir.wpath() + L"/missing", open_mode::read},
      {dir.wpath() + L"/folder", open_mode::read},
      {dir.wpath() + L"/folder", open_mode::open_always},
      {dir.wpath() + L"/fifo", open_mode::read},  // would wait for a writer
      {dir.wpath() + std::wstring(L"/f\0x", 4), open_mode::read},
      {dir.wpath() + std::wstring(L"/n\0x", 4), open_mode::create_new},
      {long_name, open_mode::create_new},
      {L"", open_mode::read},
      {dir.wpath() + L"/missing/x", open_mode::open_always},
  };
  for (const row& r : rows) {
    file f;
    EXPECT_FALSE(f.open(r.name, r.mode)) << static_cast<int>(r.mode);
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_EQ(open_descriptors(), before);
  // Had the name been cut at its zero, create_new would have made "n".
  EXPECT_FALSE(std::filesystem::exists(dir.at("n")));
}

// 0x7FFFFFFF is one byte under two gibibytes and opens. 0x80000000 is exactly two gibibytes and
// 0xC0000000 is three; both are refused in any mode without leaking a descriptor.
TEST(PlatformFile, FilesOfTwoGibibytesAreRefused) {
  support::temp_folder dir;
  make_sparse(dir.at("just-under"), 0x7FFFFFFF);
  make_sparse(dir.at("two"), 0x80000000LL);
  make_sparse(dir.at("three"), 0xC0000000LL);
  const std::size_t before = open_descriptors();
  file f;
  EXPECT_TRUE(f.open(dir.wpath() + L"/just-under", open_mode::read));
  EXPECT_EQ(f.size(), 0x7FFFFFFF);
  // The file was opened for reading, so the write is refused.
  EXPECT_EQ(f.write("x", 1), -1);
  EXPECT_FALSE(f.open(dir.wpath() + L"/two", open_mode::read));
  EXPECT_FALSE(f.open(dir.wpath() + L"/three", open_mode::read));
  EXPECT_FALSE(f.open(dir.wpath() + L"/three", open_mode::open_always));
  EXPECT_EQ(open_descriptors(), before);

  // a listing still reports the whole size
  std::vector<platform::fs::entry_info> entries;
  // A name with no wildcard lists just that entry, with its size beyond the open limit.
  ASSERT_TRUE(platform::fs::find_entries(dir.wpath() + L"/three", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 0xC0000000ULL);
}

// fault_nth_read(2, 3) cuts the second read to 3 bytes, so reads of 2, 4 and 1 give 2, 3 and 1,
// leaving the position at 6. fault_nth_read(1, -1) then fails the next read without moving, and
// the last read gets the 4 bytes left.
TEST(PlatformFile, ReadFaultSwitch) {
  support::temp_folder dir;
  dir.file("ten", "0123456789");
  file f;
  ASSERT_TRUE(f.open(dir.wpath() + L"/ten", open_mode::read));
  char buffer[10];
  platform::fs::fault_nth_read(2, 3);
  EXPECT_EQ(f.read(buffer, 2), 2);
  EXPECT_EQ(f.read(buffer, 4), 3);  // the second comes up short
  EXPECT_EQ(f.read(buffer, 1), 1);
  platform::fs::fault_nth_read(1, -1);
  EXPECT_EQ(f.read(buffer, 1), -1);
  EXPECT_EQ(f.read(buffer, 10), 4);
}

// Matching is case-sensitive. '?' takes exactly one wide character and '*' any run, including
// none. An empty pattern matches only the empty name.
TEST(PlatformFind, Wildcards) {
  struct row {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  };
  const row rows[] = {
      {L"*", L"", true},
      {L"*", L"a.txt", true},
      {L"*.txt", L"a.txt", true},
      {L"*.txt", L"a.txt.bak", false},
      {L"*.txt", L"A.TXT", false},
      {L"a?.txt", L"ab.txt", true},
      {L"a?.txt", L"a.txt", false},
      {L"a?.txt", L"abc.txt", false},
      {L"a*b*c", L"aXbYbZc", true},
      {L"a*b*c", L"aXbYcZ", false},
      {L"?", L"\u8868", true},
      {L"**x", L"x", true},
      {L"", L"", true},
      {L"", L"a", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(platform::fs::wildcard_match(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST(PlatformFind, ListsMatchesOfOneFolder) {
  support::temp_folder dir;
  dir.file("dir/b.txt", "12345");
  dir.file("dir/a1.txt", "1");
  dir.file("dir/a12.txt", "12");
  dir.file("dir/c.bin", "");
  dir.folder("dir/sub");
  std::vector<platform::fs::entry_info> entries;

  // Entries come back sorted by name: "a1.txt", then "a12.txt", then "b.txt".
  ASSERT_TRUE(platform::fs::find_entries(dir.wpath() + L"/dir/*.txt", entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, L"a1.txt");
  EXPECT_EQ(entries[1].name, L"a12.txt");
  EXPECT_EQ(entries[2].name, L"b.txt");
  EXPECT_FALSE(entries[2].folder);
  EXPECT_EQ(entries[2].size, 5u);
  // last_written equals the stat modification time; created is positive and not later than it.
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("dir/b.txt").c_str(), &st), 0);
  EXPECT_EQ(entries[2].last_written, st.st_mtime);
  EXPECT_LE(entries[2].created, entries[2].last_written);
  EXPECT_GT(entries[2].created, 0);

  ASSERT_TRUE(platform::fs::find_entries(dir.wpath() + L"/dir/a?.txt", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, L"a1.txt");

  // The listing holds no "." or "..": four files, then the folder "sub", whose size is 0.
  ASSERT_TRUE(platform::fs::find_entries(dir.wpath() + L"/dir/*", entries));
  ASSERT_EQ(entries.size(), 5u);  // no "." or ".."
  EXPECT_EQ(entries[4].name, L"sub");
  EXPECT_TRUE(entries[4].folder);
  EXPECT_EQ(entries[4].size, 0u);

  // No match is success with an empty vector. A missing folder, a file used as a folder, a zero in
  // the pattern or an empty pattern fail.
  ASSERT_TRUE(platform::fs::find_entries(dir.wpath() + L"/dir/*.none", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(platform::fs::find_entries(dir.wpath() + L"/missing/*", entries));
  EXPECT_FALSE(platform::fs::find_entries(dir.wpath() + L"/dir/b.txt/*", entries));
  EXPECT_FALSE(platform::fs::find_entries(std::wstring(L"a\0*", 3), entries));
  EXPECT_FALSE(platform::fs::find_entries(L"", entries));
}

// "JST-9" is a POSIX zone nine hours east of UTC, so 04:05:09 UTC reads 13:05:09 the same day. TZ
// and tzset are restored afterwards so later tests see the old zone.
TEST(PlatformFind, LocalTimeOfFileTimes) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  const platform::local_time t = platform::fs::to_local_time(1278821109);  // 2010-07-11 04:05:09 UTC
  EXPECT_EQ(t.year, 2010);
  EXPECT_EQ(t.month, 7);
  EXPECT_EQ(t.day, 11);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 9);
  if (previous)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// The wide name becomes the process's current folder under its UTF-8 bytes, and failed calls keep
// the folder as it was. The previous folder is restored at the end.
TEST(PlatformFolder, SetCurrentFolder) {
  support::temp_folder dir;
  dir.folder("\xE6\x97\xA5\xE6\x9C\xAC");
  const std::filesystem::path previous = std::filesystem::current_path();
  ASSERT_TRUE(platform::fs::set_current_folder(dir.wpath() + L"/\u65E5\u672C"));
  EXPECT_EQ(std::filesystem::current_path().string(), dir.at("\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_FALSE(platform::fs::set_current_folder(dir.wpath() + L"/missing"));
  EXPECT_FALSE(platform::fs::set_current_folder(L""));
  EXPECT_EQ(std::filesystem::current_path().string(), dir.at("\xE6\x97\xA5\xE6\x9C\xAC"));
  std::filesystem::current_path(previous);
}

// TMPDIR is given with a trailing slash, yet the name still starts with the folder, one slash and
// "tmp". Two calls give distinct files. A TMPDIR that does not exist makes the call fail.
TEST(PlatformTemporaryFile, MadeOnceInTheTemporaryFolder) {
  support::temp_folder dir;
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
  file f;
  std::wstring first, second;
  ASSERT_TRUE(platform::fs::create_temporary_file(f, first));
  EXPECT_EQ(f.write("abc", 3), 3);
  file g;
  ASSERT_TRUE(platform::fs::create_temporary_file(g, second));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(dir.wpath() + L"/tmp", 0), 0u);
  f.close();
  EXPECT_EQ(contents(std::string(first.begin(), first.end())), "abc");
  EXPECT_EQ(std::filesystem::file_size(std::string(second.begin(), second.end())), 0u);

  ::setenv("TMPDIR", (dir.path() + "/missing").c_str(), 1);
  EXPECT_FALSE(platform::fs::create_temporary_file(f, first));
  if (previous)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

}  // namespace
