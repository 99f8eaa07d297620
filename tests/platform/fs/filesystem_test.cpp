// The file system under wide names: UTF-8 on disk, kinds, listings, folders.
#include "platform/fs/filesystem.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <string>

#include "platform/text/codepage.hpp"
#include "support/temp_folder.hpp"

namespace {

using platform::fs::entry_kind;

// create_folder returns false on an existing folder rather than throwing.
TEST(PlatformFs, WideNamesAreUtf8OnDisk) {
  support::temp_folder dir;
  const std::wstring name = dir.wpath() + L"/\u3042\u8868";
  EXPECT_TRUE(platform::fs::create_folder(name));
  EXPECT_FALSE(platform::fs::create_folder(name));
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("\xE3\x81\x82\xE8\xA1\xA8")));
  // entry_names gives the new folder back under the same wide name.
  EXPECT_EQ(platform::fs::entry_names(dir.wpath()), std::vector<std::wstring>{L"\u3042\u8868"});

  dir.file("\xE3\x81\x82.txt", "xyz");
  std::string bytes = "old";
  // read_file replaces the string's prior contents "old".
  EXPECT_TRUE(platform::fs::read_file(dir.wpath() + L"/\u3042.txt", bytes));
  EXPECT_EQ(bytes, "xyz");
}

// Names that are not UTF-8 are kept byte for byte: each one listed opens
// its own entry, and none is taken for the folder really named with U+FFFD.
TEST(PlatformFs, NamesAreKeptByteForByte) {
  support::temp_folder dir;
  dir.file("caf\xE9", "e acute");
  dir.file("caf\xE8", "e grave");
  dir.file("caf\xEF\xBF\xBD", "replacement");
  dir.folder("x\\y");
  std::vector<std::wstring> names = platform::fs::entry_names(dir.wpath());
  std::sort(names.begin(), names.end());
  // A byte that is not UTF-8 becomes U+DC00 plus the byte, so 0xE9 gives U+DCE9. Proper UTF-8 for
  // U+FFFD stays U+FFFD, and a backslash is an ordinary character.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"caf\xDCE8", L"caf\xDCE9", L"caf\uFFFD", L"x\\y"}));
  for (const std::wstring& name : names) {
    const std::wstring path = dir.wpath() + L"/" + name;
    // Every listed name, passed back, finds an existing entry.
    EXPECT_NE(platform::fs::status(path), entry_kind::missing) << testing::PrintToString(name);
  }
  std::string bytes;
  ASSERT_TRUE(platform::fs::read_file(dir.wpath() + L"/caf\xDCE9", bytes));
  EXPECT_EQ(bytes, "e acute");
  ASSERT_TRUE(platform::fs::read_file(dir.wpath() + L"/caf\xDCE8", bytes));
  EXPECT_EQ(bytes, "e grave");
  ASSERT_TRUE(platform::fs::read_file(dir.wpath() + L"/caf\uFFFD", bytes));
  EXPECT_EQ(bytes, "replacement");
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/x\\y"), entry_kind::folder);

  // Made by its wide name, found by its bytes.
  EXPECT_TRUE(platform::fs::create_folder(dir.wpath() + L"/d\xDCFF"));
  // U+DCFF goes back to byte 0xFF, and U+DC80 to byte 0x80 below.
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("d\xFF")));
  EXPECT_TRUE(platform::fs::append_file(dir.wpath() + L"/d\xDCFF/f\xDC80", "z", 1));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.at("d\xFF/f\x80")));

  // A text no byte string spells names nothing at the OS, not even the entry
  // whose bytes it would be sent as.
  const std::wstring unspelled[] = {dir.wpath() + L"/caf\xDCC3\xDCA9", dir.wpath() + L"/caf\xD800"};
  for (const std::wstring& path : unspelled) {
    // status throws for these names, while the other calls return false.
    EXPECT_THROW(platform::fs::status(path), std::filesystem::filesystem_error);
    EXPECT_FALSE(platform::fs::read_file(path, bytes));
    EXPECT_FALSE(platform::fs::create_file(path));
    EXPECT_FALSE(platform::fs::append_file(path, "x", 1));
    EXPECT_FALSE(platform::fs::remove_file(path));
    EXPECT_FALSE(platform::fs::replace_file(path, "x"));
  }
  // Only the five entries made above remain (three caf files, x\y and the d folder), so no call
  // made anything.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 5);

  // The current folder comes back byte for byte too.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.at("d\xFF"));
  // current_folder maps bytes the same way: the folder with byte 0xFF comes back ending in U+DCFF.
  const std::wstring current = platform::fs::current_folder();
  std::filesystem::current_path(previous);
  EXPECT_EQ(current, dir.wpath() + L"/d\xDCFF");
}

// A regular file reports other. A link to a folder is followed and reports folder. A dangling
// link, a path through a file and the empty name report missing.
TEST(PlatformFs, KindsAndFailures) {
  support::temp_folder dir;
  dir.file("f", "");
  dir.folder("d");
  std::filesystem::create_symlink(dir.at("d"), dir.at("link"));
  std::filesystem::create_symlink(dir.at("gone"), dir.at("dangling"));
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/f"), entry_kind::other);
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/d"), entry_kind::folder);
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/link"), entry_kind::folder);
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/dangling"), entry_kind::missing);
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/f/x"), entry_kind::missing);
  EXPECT_EQ(platform::fs::status(L""), entry_kind::missing);

  // A zero inside a name would cut it short at the OS: refused instead.
  EXPECT_THROW(platform::fs::status(dir.wpath() + std::wstring(L"/d\0x", 4)), std::filesystem::filesystem_error);
  // These throw: listing a file, making a folder over a file, and making one under a missing
  // parent. Contrast create_folder's false for an existing folder.
  EXPECT_THROW(platform::fs::entry_names(dir.wpath() + L"/f"), std::filesystem::filesystem_error);
  EXPECT_THROW(platform::fs::create_folder(dir.wpath() + L"/f"), std::filesystem::filesystem_error);
  EXPECT_THROW(platform::fs::create_folder(dir.wpath() + L"/no/new"), std::filesystem::filesystem_error);

  // Failed reads leave the string as it was; reading an empty file empties it.
  std::string bytes = "kept";
  EXPECT_FALSE(platform::fs::read_file(dir.wpath() + L"/d", bytes));
  EXPECT_FALSE(platform::fs::read_file(dir.wpath() + L"/none", bytes));
  EXPECT_FALSE(platform::fs::read_file(dir.wpath() + std::wstring(L"/f\0", 3), bytes));
  EXPECT_EQ(bytes, "kept");
  EXPECT_TRUE(platform::fs::read_file(dir.wpath() + L"/f", bytes));
  EXPECT_EQ(bytes, "");

  std::vector<std::wstring> names = platform::fs::entry_names(dir.wpath());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"d", L"dangling", L"f", L"link"}));
  // For a plain path, current_folder agrees with std::filesystem.
  EXPECT_EQ(platform::fs::current_folder(), std::filesystem::current_path().wstring());
}

TEST(PlatformFs, SmallWrites) {
  support::temp_folder dir;
  const std::wstring f = dir.wpath() + L"/\u3042.txt";
  // The data holds a zero byte, and the file keeps all five bytes.
  EXPECT_TRUE(platform::fs::append_file(f, "ab", 2));  // made when missing
  EXPECT_TRUE(platform::fs::append_file(f, "c\0d", 3));
  std::string bytes;
  ASSERT_TRUE(platform::fs::read_file(f, bytes));
  EXPECT_EQ(bytes, std::string("abc\0d", 5));
  EXPECT_FALSE(platform::fs::create_file(f));  // exists
  EXPECT_TRUE(platform::fs::remove_file(f));
  // Removing a missing file returns true. Removing a folder returns false and leaves it in place.
  EXPECT_TRUE(platform::fs::remove_file(f));  // already gone
  EXPECT_TRUE(platform::fs::create_file(f));
  ASSERT_TRUE(platform::fs::read_file(f, bytes));
  EXPECT_EQ(bytes, "");

  dir.folder("d");
  EXPECT_FALSE(platform::fs::remove_file(dir.wpath() + L"/d"));
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/d"), entry_kind::folder);
  EXPECT_FALSE(platform::fs::append_file(dir.wpath() + L"/d", "x", 1));
  EXPECT_FALSE(platform::fs::create_file(dir.wpath() + L"/none/x"));
  // A zero inside the name makes each call fail, and nothing appears at "g".
  EXPECT_FALSE(platform::fs::append_file(dir.wpath() + std::wstring(L"/g\0", 3), "x", 1));
  EXPECT_FALSE(platform::fs::create_file(dir.wpath() + std::wstring(L"/g\0", 3)));
  EXPECT_FALSE(platform::fs::remove_file(dir.wpath() + std::wstring(L"/g\0", 3)));
  EXPECT_EQ(platform::fs::status(dir.wpath() + L"/g"), entry_kind::missing);
}

// The bytes a wide name has on disk.
std::filesystem::path text_path(const std::wstring& name) { return platform::text::to_utf8(name); }

// A folder made under a unique name, then renamed where nothing is or over
// an empty folder, whose permission bits it takes; every other entry at the
// name stays as it was.
TEST(PlatformFs, FoldersPutInPlaceWhole) {
  // A unique folder is the prefix plus six characters, and two calls give two names.
  support::temp_folder dir;
  const std::wstring prefix = dir.wpath() + L"/.\u3042.";
  std::wstring made, other;
  ASSERT_TRUE(platform::fs::create_unique_folder(prefix, made));
  ASSERT_TRUE(platform::fs::create_unique_folder(prefix, other));
  EXPECT_NE(made, other);
  EXPECT_EQ(made.substr(0, prefix.size()), prefix);
  EXPECT_EQ(made.size(), prefix.size() + 6);
  EXPECT_EQ(platform::fs::status(made), entry_kind::folder);
  // umask can only be read by setting it, so it is set to 0 and put straight back. With umask 022
  // the new folder has 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(text_path(made)).permissions(), static_cast<std::filesystem::perms>(0777 & ~mask));
  EXPECT_FALSE(platform::fs::create_unique_folder(dir.wpath() + L"/none/x", made));
  // On failure errno carries the cause, ENOENT for a missing parent.
  EXPECT_EQ(errno, ENOENT);

  dir.file("full/mine", "kept");
  dir.file("file", "kept");
  dir.folder("empty");
  ::chmod(dir.at("empty").c_str(), 0710);
  std::filesystem::create_symlink(dir.at("e2"), dir.at("link"));
  dir.folder("e2");
  // Each row gives a target, whether the rename happens, and errno when it does not. "full" may
  // give ENOTEMPTY or EEXIST, both of which rename(2) allows.
  struct row {
    const char* to;
    bool moved;
    int error;
  } rows[] = {
      {"new", true, 0},         {"empty", true, 0},       {"full", false, ENOTEMPTY},
      {"file", false, ENOTDIR}, {"link", false, ENOTDIR},
  };
  for (const row& r : rows) {
    std::wstring from;
    ASSERT_TRUE(platform::fs::create_unique_folder(prefix, from));
    ASSERT_TRUE(platform::fs::append_file(from + L"/inside", "x", 1));
    const std::wstring to = dir.wpath() + L"/" + std::wstring(r.to, r.to + std::strlen(r.to));
    // errno is cleared so the code read afterwards is whatever rename_folder left.
    errno = 0;
    const bool moved = platform::fs::rename_folder(from, to);
    const int code = errno;
    EXPECT_EQ(moved, r.moved) << r.to;
    if (!r.moved) {
      EXPECT_TRUE(code == r.error || (r.error == ENOTEMPTY && code == EEXIST)) << r.to << " " << code;
    }
    // A moved source is gone, and its "inside" file is under the target. A refused source stays
    // and is removed with remove_tree.
    EXPECT_EQ(platform::fs::status(from), r.moved ? entry_kind::missing : entry_kind::folder) << r.to;
    EXPECT_EQ(std::filesystem::exists(dir.at(std::string(r.to) + "/inside")), r.moved) << r.to;
    if (!r.moved) {
      EXPECT_TRUE(platform::fs::remove_tree(from));
    }
  }
  // "empty" was replaced by a source, yet still shows 0710, so the moved folder took the replaced
  // folder's bits. The refused targets are unchanged: full/mine, file, the link, and an empty e2.
  EXPECT_EQ(std::filesystem::status(dir.at("empty")).permissions(), static_cast<std::filesystem::perms>(0710));
  std::string bytes;
  EXPECT_TRUE(platform::fs::read_file(dir.wpath() + L"/full/mine", bytes));
  EXPECT_EQ(bytes, "kept");
  EXPECT_TRUE(platform::fs::read_file(dir.wpath() + L"/file", bytes));
  EXPECT_EQ(bytes, "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.at("link")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.at("e2")));
}

// A tree is removed with what it holds, a link in it without what it names.
TEST(PlatformFs, RemoveTree) {
  support::temp_folder dir;
  dir.file("tree/a/b/c.txt", "x");
  dir.file("outside/kept.txt", "x");
  // A link inside the tree points at a folder outside it.
  std::filesystem::create_symlink(dir.at("outside"), dir.at("tree/a/link"));
  EXPECT_TRUE(platform::fs::remove_tree(dir.wpath() + L"/tree"));
  EXPECT_FALSE(std::filesystem::exists(dir.at("tree")));
  EXPECT_TRUE(std::filesystem::exists(dir.at("outside/kept.txt")));
  // A missing tree counts as removed.
  EXPECT_TRUE(platform::fs::remove_tree(dir.wpath() + L"/tree"));  // nothing left to remove
  // A zero in the name fails and removes nothing.
  EXPECT_FALSE(platform::fs::remove_tree(dir.wpath() + std::wstring(L"/outside\0", 9)));
  EXPECT_TRUE(std::filesystem::exists(dir.at("outside/kept.txt")));
}

}  // namespace
