// The status that never throws, and the listing fault switch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <map>
#include <vector>
#include <string>
#include <system_error>

#include "platform/fs/filesystem.hpp"
#include "support/temp_folder.hpp"

namespace {

using platform::fs::entry_kind;

TEST(PlatformFsQuietStatus, AnswersEveryPathWithoutThrowing) {
  support::temp_folder dir;
  dir.folder("folder");
  dir.file("file", "x");
  ASSERT_EQ(::symlink("loop-b", dir.at("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.at("loop-b").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.at("broken").c_str()), 0);
  ASSERT_EQ(::symlink("folder", dir.at("to-folder").c_str()), 0);
  struct status_case {
    std::wstring path;
    entry_kind kind;
    bool error;  // the path could not be asked about
  };
  const std::wstring base = dir.wpath() + L"/";
  const status_case cases[] = {
      {base + L"folder", entry_kind::folder, false},
      {base + L"to-folder", entry_kind::folder, false},
      {base + L"file", entry_kind::other, false},
      {base + L"missing", entry_kind::missing, false},
      {base + L"broken", entry_kind::missing, false},
      {base + L"file/below", entry_kind::missing, false},  // not a folder on the way
      {base + L"loop-a", entry_kind::missing, true},
      {base + std::wstring(5000, L'n'), entry_kind::missing, true},
      {base + std::wstring(L"zero\0char", 9), entry_kind::missing, true},
  };
  for (const status_case& c : cases) {
    std::error_code ec = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(platform::fs::status(c.path, ec), c.kind) << c.path.size();
    EXPECT_EQ(static_cast<bool>(ec), c.error) << c.path.size();
  }
  // the throwing form still throws for the looping link
  EXPECT_THROW(platform::fs::status(base + L"loop-a"), std::filesystem::filesystem_error);
}

// The prober answers every path as the quiet status does, kind and error
// alike, and tells whether anything is there as status does: entries of every kind in more folders than it keeps open, asked in
// turns, paths it sends whole ("." and ".." names, a trailing slash, no
// folder part, too long) and entries whose folder went away after it was
// opened.
TEST(PlatformFsStatusProber, AnswersAsTheQuietStatus) {
  support::temp_folder dir;
  dir.folder("folder");
  dir.file("file", "x");
  dir.file("odd\xE9", "x");  // a name that is not UTF-8
  ASSERT_EQ(::symlink("folder", dir.at("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.at("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.at("loop").c_str()), 0);
  ASSERT_EQ(::symlink("file", dir.at("to-file").c_str()), 0);
  const std::wstring base = dir.wpath() + L"/";
  std::vector<std::wstring> paths;
  for (int i = 0; i < 12; ++i) {
    const std::string sub = "sub" + std::to_string(i);
    dir.folder(sub);
    dir.folder(sub + "/inner");
    dir.file(sub + "/leaf", "x");
    const std::wstring wsub = base + std::wstring(sub.begin(), sub.end());
    for (const wchar_t* name : {L"/inner", L"/leaf", L"/none", L"/leaf/below"}) paths.push_back(wsub + name);
  }
  for (const wchar_t* name :
       {L"folder", L"file", L"odd\xDCE9", L"to-folder", L"dangling", L"loop", L"to-file", L"missing", L"file/below",
        L"missing/below", L"to-folder/.", L"to-folder/..", L"folder/", L"to-folder/none", L"dangling/below", L"."})
    paths.push_back(base + name);
  paths.push_back(base + std::wstring(300, L'n'));   // a name too long
  paths.push_back(base + std::wstring(5000, L'n'));  // a path too long
  paths.push_back(base + std::wstring(L"zero\0char", 9));
  paths.push_back(L"/");
  paths.push_back(L"no-folder-part-here");
  paths.push_back(L"");
  auto expect_same = [](platform::fs::status_prober& prober, const std::wstring& path) {
    std::error_code want, got = std::make_error_code(std::errc::io_error);
    const entry_kind kind = platform::fs::status(path, want);
    EXPECT_EQ(prober.status(path, got), kind) << path.size();
    EXPECT_EQ(got, want) << path.size();
    // whether anything is there, with the same reason when it cannot be told
    got = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(prober.presence(path, got), kind == entry_kind::missing ? entry_kind::missing : entry_kind::other)
        << path.size();
    EXPECT_EQ(got, want) << path.size();
  };
  platform::fs::status_prober prober;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < paths.size(); ++i) expect_same(prober, paths[(i * 11 + round) % paths.size()]);
  // the folders it holds open are gone: the same answers
  std::filesystem::remove_all(dir.at("sub11"));
  std::filesystem::remove(dir.at("folder"));
  for (const std::wstring& path : paths) expect_same(prober, path);
}

// The kinds a listing gives are the ones status gives for each entry's path,
// for entries of every kind: the read's own type where it has one, a status
// request for a link.
TEST(PlatformFsListing, KindsAreTheStatusOfEachEntry) {
  support::temp_folder dir;
  dir.folder("folder");
  dir.file("file", "x");
  dir.file("odd\xE9", "x");  // a name that is not UTF-8
  dir.folder(
      "odd\xE9"
      "dir");
  ASSERT_EQ(::symlink("folder", dir.at("to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("file", dir.at("to-file").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.at("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.at("loop").c_str()), 0);
  ASSERT_EQ(::symlink("to-folder", dir.at("to-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.at("pipe").c_str(), 0600), 0);
  const std::map<std::wstring, entry_kind> expected = {
      {L"folder", entry_kind::folder},
      {L"file", entry_kind::other},
      {L"odd\xDCE9", entry_kind::other},
      {L"odd\xDCE9"
       L"dir",
       entry_kind::folder},
      {L"to-folder", entry_kind::folder},
      {L"to-file", entry_kind::other},
      {L"dangling", entry_kind::missing},
      {L"loop", entry_kind::missing},
      {L"to-link", entry_kind::folder},
      {L"pipe", entry_kind::other},
  };
  std::map<std::wstring, entry_kind> listed;
  for (const platform::fs::listed_entry& e : platform::fs::list_entries(dir.wpath())) {
    EXPECT_TRUE(listed.emplace(e.name, e.kind).second) << "listed twice";
    std::error_code ec;
    EXPECT_EQ(e.kind, platform::fs::status(dir.wpath() + L"/" + e.name, ec)) << e.name.size();
  }
  EXPECT_EQ(listed, expected);
  // the same names as entry_names, in the same order
  std::vector<std::wstring> names;
  for (const platform::fs::listed_entry& e : platform::fs::list_entries(dir.wpath())) names.push_back(e.name);
  EXPECT_EQ(names, platform::fs::entry_names(dir.wpath()));
}

// A listing by the end of the names gives the entries of the whole listing
// whose names end with the suffix, its ASCII letters in any case, after one
// byte at least: the same names, kinds and order.
TEST(PlatformFsListing, ByTheEndOfTheNames) {
  support::temp_folder dir;
  for (const char* name :
       {"a.dxa", "B.DXA", "c.Dxa", ".dxa", "dxa", "a.dxa.x", "a.dx", "a_dxa", "\xE9.dxa", "a.dxb", "\xE9\xE9", "ab"})
    dir.file(name, "x");
  dir.folder("f.DXA");
  ASSERT_EQ(::symlink("f.DXA", dir.at("to-folder.dxa").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.at("dangling.DXA").c_str()), 0);
  std::vector<std::pair<std::wstring, entry_kind>> whole, ending;
  for (const platform::fs::listed_entry& e : platform::fs::list_entries(dir.wpath())) {
    const std::wstring& n = e.name;
    std::wstring tail = n.size() > 4 ? n.substr(n.size() - 4) : std::wstring();
    for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towupper(c));
    if (tail == L".DXA") whole.emplace_back(n, e.kind);
  }
  for (const platform::fs::listed_entry& e : platform::fs::list_entries_ending(dir.wpath(), ".dXa"))
    ending.emplace_back(e.name, e.kind);
  EXPECT_EQ(ending, whole);
  EXPECT_EQ(ending.size(), 7u);  // a, B, c, \xE9, f, to-folder, dangling
  for (const std::wstring& bad : {dir.wpath() + L"/missing", dir.wpath() + L"/ab"})
    EXPECT_THROW(platform::fs::list_entries_ending(bad, ".dxa"), std::filesystem::filesystem_error);
}

TEST(PlatformFsListing, FailuresAreTheEntryNamesOnes) {
  support::temp_folder dir;
  dir.file("file", "x");
  for (const std::wstring& bad : {dir.wpath() + L"/missing", dir.wpath() + L"/file"})
    EXPECT_THROW(platform::fs::list_entries(bad), std::filesystem::filesystem_error);
  platform::fs::fail_next_listing();
  EXPECT_THROW(platform::fs::list_entries(dir.wpath()), std::filesystem::filesystem_error);
  EXPECT_EQ(platform::fs::list_entries(dir.wpath()).size(), 1u);
}

TEST(PlatformFsListingFault, TheNextListingFailsAsAFolderThatMayNotBeRead) {
  support::temp_folder dir;
  dir.file("a");
  platform::fs::fail_next_listing();
  try {
    platform::fs::entry_names(dir.wpath());
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::make_error_code(std::errc::permission_denied));
    EXPECT_NE(std::string(e.what()).find("directory iterator cannot open directory: Permission denied"),
              std::string::npos)
        << e.what();
  }
  // one listing only
  EXPECT_EQ(platform::fs::entry_names(dir.wpath()), std::vector<std::wstring>{L"a"});
}

}  // namespace

namespace {

// A folder's stamp moves with every entry added or removed; a stamp taken
// just after a change is not settled, one long after it is.
TEST(PlatformFsFolderStamp, ChangesWithTheEntriesAndSettlesLater) {
  support::temp_folder dir;
  dir.folder("f");
  dir.file("file", "x");
  const std::wstring f = dir.wpath() + L"/f";
  platform::fs::folder_stamp fresh, old, added, removed, none;
  ASSERT_TRUE(platform::fs::stamp_folder(f, fresh));
  EXPECT_FALSE(fresh.settled);
  std::filesystem::last_write_time(dir.at("f"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(platform::fs::stamp_folder(f, old));
  EXPECT_TRUE(old.settled);
  EXPECT_FALSE(old == fresh);
  dir.file("f/a", "a");
  ASSERT_TRUE(platform::fs::stamp_folder(f, added));
  EXPECT_FALSE(added == old);
  EXPECT_FALSE(added.settled);
  std::filesystem::remove(dir.at("f/a"));
  ASSERT_TRUE(platform::fs::stamp_folder(f, removed));
  EXPECT_FALSE(removed == old);
  for (const std::wstring& bad : {dir.wpath() + L"/file", dir.wpath() + L"/missing", std::wstring(L"a\0b", 3)})
    EXPECT_FALSE(platform::fs::stamp_folder(bad, none));
}

}  // namespace
