// Copies of files and folder trees: names kept or numbered on collision,
// links copied as links, refusals that create nothing, failures undone.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/tagged_name.hpp"
#include "platform/text/codepage.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace sfs = std::filesystem;

std::string bytes_at(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t entries_under(const std::string& folder)
{
    std::size_t n = 0;
    for (auto it = sfs::recursive_directory_iterator(folder); it != sfs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

class PlatformShellCopy : public ::testing::Test {
protected:
    support::temp_folder dir;

    // Wide names from the UTF-8 bytes on disk.
    std::wstring w(const std::string& name) const { return platform::text::from_utf8(dir.at(name)); }

    int copy(const std::string& from, const std::string& to, std::wstring& renamed)
    {
        return platform::shell::system_shell().copy(w(from), w(to), renamed);
    }
};

TEST_F(PlatformShellCopy, FilesKeepTheirNameOrGetTheFirstFreeNumber)
{
    struct row {
        std::string source, destination, lands_at;  // lands_at empty: no rename
    };
    dir.folder("in");
    dir.folder("out");
    std::vector<row> rows = {
        {"in/a.txt", "out/a.txt", ""},
        {"in/a.txt", "out/a.txt", "out/a (2).txt"},
        {"in/a.txt", "out/a.txt", "out/a (3).txt"},
        {"in/.profile", "out/.profile", ""},
        {"in/.profile", "out/.profile", "out/.profile (2)"},
        {"in/a.tar.gz", "out/a.tar.gz", ""},
        {"in/a.tar.gz", "out/a.tar.gz", "out/a.tar (2).gz"},
        {"in/noext", "out/noext", ""},
        {"in/noext", "out/noext", "out/noext (2)"},
        {"in/\xE8\xA1\xA8 x\\y.txt", "out/\xE8\xA1\xA8 x\\y.txt", ""},
        {"in/\xE8\xA1\xA8 x\\y.txt", "out/\xE8\xA1\xA8 x\\y.txt", "out/\xE8\xA1\xA8 x\\y (2).txt"},
        // onto itself
        {"in/a.txt", "in/a.txt", "in/a (2).txt"},
    };
    // A Latin-1 byte, not UTF-8: its name survives once wide names keep
    // such bytes exactly.
    if (platform::text::to_utf8(platform::text::from_utf8("\xE9")) == "\xE9") {
        rows.push_back({"in/caf\xE9.txt", "out/caf\xE9.txt", ""});
        rows.push_back({"in/caf\xE9.txt", "out/caf\xE9.txt", "out/caf\xE9 (2).txt"});
    }
    for (const row& r : rows)
        if (!sfs::exists(dir.at(r.source))) dir.file(r.source, "bytes of " + r.source);
    ::chmod(dir.at("in/a.txt").c_str(), 0751);

    for (const row& r : rows) {
        std::wstring renamed = L"stale";
        ASSERT_EQ(copy(r.source, r.destination, renamed), 0) << r.destination << ": " << platform::error();
        const std::string landed = r.lands_at.empty() ? r.destination : r.lands_at;
        EXPECT_EQ(renamed, r.lands_at.empty() ? L"" : w(r.lands_at)) << r.destination;
        EXPECT_EQ(bytes_at(dir.at(landed)), "bytes of " + r.source) << landed;
    }
    EXPECT_EQ(sfs::status(dir.at("out/a (3).txt")).permissions(), sfs::perms(0751));
    EXPECT_EQ(entries_under(dir.at("out")), rows.size() - 1);
}

// A link inside a copied folder is made again and names the same place as
// the original: a relative target is rebased from the copy's folder, an
// absolute one is kept as it is.
TEST_F(PlatformShellCopy, FoldersAreCopiedWholeWithLinksNamingTheSamePlace)
{
    dir.file("pics/one.png", "1");
    dir.file("pics/deep/er/two.png", "2");
    dir.folder("pics/empty");
    sfs::create_symlink("deep/er", dir.at("pics/to-er"));
    sfs::create_symlink("../one.png", dir.at("pics/deep/up"));
    sfs::create_symlink("nowhere/x", dir.at("pics/dangling-relative"));
    sfs::create_symlink("/nonexistent/target", dir.at("pics/dangling"));
    sfs::create_symlink(dir.at("pics"), dir.at("pics/deep/loop"));  // followed, it would never end
    ::chmod(dir.at("pics/deep/er").c_str(), 0555);
    dir.folder("target/pics");

    std::wstring renamed;
    ASSERT_EQ(copy("pics", "target/pics", renamed), 0) << platform::error();
    EXPECT_EQ(renamed, w("target/pics (2)"));
    const std::string c = dir.at("target/pics (2)");
    EXPECT_EQ(bytes_at(c + "/one.png"), "1");
    EXPECT_EQ(bytes_at(c + "/deep/er/two.png"), "2");
    EXPECT_TRUE(sfs::is_directory(c + "/empty"));
    EXPECT_EQ(sfs::status(c + "/deep/er").permissions(), sfs::perms(0555));
    EXPECT_EQ(entries_under(c), entries_under(dir.at("pics")));
    for (const char* link : {"to-er", "deep/up", "dangling-relative", "dangling", "deep/loop"}) {
        const sfs::path original = dir.at(std::string("pics/") + link), copied = c + "/" + link;
        ASSERT_TRUE(sfs::is_symlink(copied)) << link;
        const sfs::path was = sfs::read_symlink(original), is = sfs::read_symlink(copied);
        EXPECT_EQ(is.is_absolute(), was.is_absolute()) << link << " -> " << is;
        if (was.is_absolute()) {
            EXPECT_EQ(is, was) << link;
        }
        EXPECT_EQ(sfs::weakly_canonical(copied.parent_path() / is), sfs::weakly_canonical(original.parent_path() / was))
            << link << " -> " << is;
    }

    // a folder dropped into the folder that holds it
    ASSERT_EQ(copy("pics", "pics", renamed), 0) << platform::error();
    EXPECT_EQ(renamed, w("pics (2)"));
    ::chmod(dir.at("pics/deep/er").c_str(), 0755);
}

// A link dropped by itself is copied as what it names, a file or a folder,
// under the link's own name.
TEST_F(PlatformShellCopy, ADroppedLinkIsCopiedAsWhatItNames)
{
    dir.file("real/f.txt", "F");
    dir.file("real/sub/g.txt", "G");
    dir.folder("in");
    dir.folder("out");
    sfs::create_symlink("../real/f.txt", dir.at("in/relative-file"));
    sfs::create_symlink(dir.at("real/f.txt"), dir.at("in/absolute-file"));
    sfs::create_symlink("../real", dir.at("in/relative-folder"));
    sfs::create_symlink(dir.at("real"), dir.at("in/absolute-folder"));
    for (const char* name : {"relative-file", "absolute-file", "relative-folder", "absolute-folder"}) {
        std::wstring renamed;
        ASSERT_EQ(copy(std::string("in/") + name, std::string("out/") + name, renamed), 0)
            << name << ": " << platform::error();
        const std::string c = dir.at(std::string("out/") + name);
        EXPECT_FALSE(sfs::is_symlink(c)) << name;
        if (sfs::is_directory(c))
            EXPECT_EQ(bytes_at(c + "/sub/g.txt"), "G") << name;
        else
            EXPECT_EQ(bytes_at(c), "F") << name;
    }
    EXPECT_TRUE(sfs::is_directory(dir.at("out/relative-folder")));
    EXPECT_TRUE(sfs::is_regular_file(dir.at("out/relative-file")));
}

// "stem (n).ext" of a long name is cut on a character boundary until it
// fits the name limit of 255 bytes.
TEST_F(PlatformShellCopy, ANumberedLongNameIsShortenedToFit)
{
    const std::string j = "\xE8\xA1\xA8";  // three bytes
    auto times = [](const std::string& s, int n) {
        std::string out;
        while (n-- > 0) out += s;
        return out;
    };
    struct row {
        std::string name, second, third;
    };
    const row rows[] = {
        {std::string(247, 'a') + ".txt", std::string(247, 'a') + " (2).txt", std::string(247, 'a') + " (3).txt"},
        {std::string(251, 'b') + ".txt", std::string(247, 'b') + " (2).txt", std::string(247, 'b') + " (3).txt"},
        {"c" + times(j, 82) + ".txt", "c" + times(j, 82) + " (2).txt", "c" + times(j, 82) + " (3).txt"},
        {"cd" + times(j, 83) + ".txt", "cd" + times(j, 81) + " (2).txt", "cd" + times(j, 81) + " (3).txt"},
        {std::string(255, 'e'), std::string(251, 'e') + " (2)", std::string(251, 'e') + " (3)"},
        {times(j, 85), times(j, 83) + " (2)", times(j, 83) + " (3)"},
    };
    dir.folder("in");
    dir.folder("out");
    for (const row& r : rows) {
        ASSERT_LE(r.name.size(), 255u);
        dir.file("in/" + r.name, r.name.substr(0, 2));
        for (const std::string& lands : {r.name, r.second, r.third}) {
            std::wstring renamed;
            ASSERT_EQ(copy("in/" + r.name, "out/" + r.name, renamed), 0) << r.name.size() << ": " << platform::error();
            EXPECT_EQ(renamed, lands == r.name ? L"" : w("out/" + lands)) << r.name.size();
            EXPECT_EQ(bytes_at(dir.at("out/" + lands)), r.name.substr(0, 2)) << lands.size();
        }
    }
}

TEST_F(PlatformShellCopy, RefusalsCreateNothing)
{
    dir.file("pics/sub/a.txt", "a");
    dir.file("tree/ok.txt", "ok");
    ASSERT_EQ(::mkfifo(dir.at("tree/pipe").c_str(), 0600), 0);
    dir.folder("out");
    struct row {
        std::string source, destination, error_part;
    };
    const row rows[] = {
        {"pics", "pics/sub/pics", "inside the source"},
        {"pics", "pics/pics", "inside the source"},
        {"missing", "out/missing", "cannot read the source"},
        {"tree/pipe", "out/pipe", "pipe"},
        {"pics/sub/a.txt", "no/such/folder/a.txt", "cannot create"},
    };
    const std::size_t before = entries_under(dir.path());
    for (const row& r : rows) {
        std::wstring renamed;
        platform::set_error("");
        EXPECT_EQ(copy(r.source, r.destination, renamed), -1) << r.source;
        EXPECT_NE(std::string(platform::error()).find(r.error_part), std::string::npos)
            << r.source << ": " << platform::error();
        EXPECT_TRUE(renamed.empty());
        EXPECT_EQ(entries_under(dir.path()), before) << r.source;
    }
}

// Pipes and sockets inside a copied folder are left out, never opened (the
// open of a pipe would wait for a writer), and listed with their reason;
// everything else is copied.
TEST_F(PlatformShellCopy, PipesAndSocketsInAFolderAreSkippedAndListed)
{
    dir.file("tree/a.txt", "a");
    dir.file("tree/sub/b.txt", "b");
    dir.folder("tree/only-pipe");
    dir.folder("out");
    ASSERT_EQ(::mkfifo(dir.at("tree/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.at("tree/only-pipe/p").c_str(), 0600), 0);
    const std::string socket_path = dir.at("tree/sub/sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> opened;
    platform::shell::before_open([&](const std::string& path) { opened.push_back(path); });

    platform::shell::copy_result result;
    const int copied = platform::shell::system_shell().copy(w("tree"), w("out/tree"), result);
    platform::shell::before_open(nullptr);
    ::close(listener);
    ASSERT_EQ(copied, 0) << platform::error();
    EXPECT_EQ(bytes_at(dir.at("out/tree/a.txt")), "a");
    EXPECT_EQ(bytes_at(dir.at("out/tree/sub/b.txt")), "b");
    EXPECT_TRUE(sfs::is_empty(dir.at("out/tree/only-pipe")));
    EXPECT_EQ(entries_under(dir.at("out/tree")), 4u);
    EXPECT_TRUE(result.renamed_to.empty());
    std::vector<std::pair<std::wstring, std::wstring>> skipped;
    for (const platform::shell::skipped_entry& e : result.skipped) skipped.emplace_back(e.path, e.reason);
    std::sort(skipped.begin(), skipped.end());
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {w("tree/only-pipe/p"), L"a pipe, not a regular file or folder"},
        {w("tree/pipe"), L"a pipe, not a regular file or folder"},
        {w("tree/sub/sock"), L"a socket, not a regular file or folder"},
    };
    EXPECT_EQ(skipped, expected);
    for (const char* never : {"tree/pipe", "tree/only-pipe/p", "tree/sub/sock"})
        EXPECT_EQ(std::count(opened.begin(), opened.end(), dir.at(never)), 0) << never;
    EXPECT_EQ(std::count(opened.begin(), opened.end(), dir.at("tree/a.txt")), 1);

    // a failed copy lists nothing
    platform::shell::fail_copy_write(1);
    EXPECT_EQ(platform::shell::system_shell().copy(w("tree"), w("out/tree"), result), -1);
    EXPECT_TRUE(result.skipped.empty());
}

TEST_F(PlatformShellCopy, FailurePartWayRemovesThePartialCopy)
{
    const std::string big(3 << 20, 'x');  // several chunks
    dir.file("tree/a.txt", big);
    dir.file("tree/sub/b.txt", big);
    ::chmod(dir.at("tree/sub").c_str(), 0500);
    dir.folder("out");
    for (std::size_t n : {1u, 2u, 5u}) {
        platform::shell::fail_copy_write(n);
        std::wstring renamed;
        EXPECT_EQ(copy("tree", "out/tree", renamed), -1) << n;
        EXPECT_NE(std::string(platform::error()).find("cannot write the copy"), std::string::npos);
        EXPECT_EQ(entries_under(dir.at("out")), 0u) << n;
    }
    // a file alone, and the switch holds for one copy only
    platform::shell::fail_copy_write(1);
    std::wstring renamed;
    EXPECT_EQ(copy("tree/a.txt", "out/a.txt", renamed), -1);
    EXPECT_FALSE(sfs::exists(dir.at("out/a.txt")));
    EXPECT_EQ(copy("tree", "out/tree", renamed), 0) << platform::error();
    EXPECT_EQ(bytes_at(dir.at("out/tree/sub/b.txt")), big);
    ::chmod(dir.at("tree/sub").c_str(), 0700);
    ::chmod(dir.at("out/tree/sub").c_str(), 0700);
}

}  // namespace

namespace {

// Names under folder, dot names apart.
std::vector<std::string> shown_names(const std::string& folder)
{
    std::vector<std::string> out;
    for (const sfs::directory_entry& e : sfs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PlatformShellCopy, ACopyKilledPartWayLeavesNothingUnderTheFinalName)
{
    const std::string big(3 << 20, 'x');
    dir.file("in/big.bin", big);
    dir.file("in/tree/a.bin", big);
    dir.file("in/tree/sub/b.bin", big);
    dir.file("in/small.txt", "s");
    dir.file("out/kept.txt", "k");
    struct row {
        std::string name;
        std::uint64_t stop_at;
    };
    const row rows[] = {{"big.bin", 1}, {"big.bin", (3 << 20) - 1}, {"tree", 4 << 20}, {"tree", 1}};
    for (const row& r : rows) {
        platform::shell::stop_copy_at(r.stop_at);
        std::wstring renamed;
        EXPECT_EQ(copy("in/" + r.name, "out/" + r.name, renamed), -1) << r.name << " " << r.stop_at;
        EXPECT_EQ(shown_names(dir.at("out")), std::vector<std::string>{"kept.txt"}) << r.name << " " << r.stop_at;
    }
    // the next copy into the folder clears what the stopped ones left
    std::wstring renamed;
    ASSERT_EQ(copy("in/small.txt", "out/small.txt", renamed), 0) << platform::error();
    EXPECT_EQ(entries_under(dir.at("out")), 2u);
    ASSERT_EQ(copy("in/tree", "out/tree", renamed), 0) << platform::error();
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(bytes_at(dir.at("out/tree/sub/b.bin")), big);
}

// An entry swapped between its status request and its opening: a folder
// for a link is not followed, a file for a pipe does not hang the copy.
TEST_F(PlatformShellCopy, EntriesSwappedDuringTheWalkAreNotFollowed)
{
    struct row {
        std::string swapped;  // under tree
        bool to_pipe;
    };
    const row rows[] = {{"sub", false}, {"a.txt", true}, {"sub/b.txt", true}};
    dir.file("secret/s.txt", "secret");
    for (const row& r : rows) {
        sfs::remove_all(dir.at("tree"));
        sfs::remove_all(dir.at("out"));
        sfs::remove_all(dir.at("moved"));
        dir.file("tree/a.txt", "a");
        dir.file("tree/sub/b.txt", "b");
        dir.folder("out");
        const std::string at = dir.at("tree/" + r.swapped);
        bool swapped = false;
        platform::shell::before_open([&](const std::string& path) {
            if (swapped || path != at) return;
            swapped = true;
            sfs::rename(at, dir.at("moved"));
            if (r.to_pipe)
                ::mkfifo(at.c_str(), 0600);
            else
                sfs::create_directory_symlink(dir.at("secret"), at);
        });
        std::wstring renamed;
        EXPECT_EQ(copy("tree", "out/tree", renamed), -1) << r.swapped;
        platform::shell::before_open(nullptr);
        EXPECT_TRUE(swapped) << r.swapped;
        EXPECT_EQ(entries_under(dir.at("out")), 0u) << r.swapped;
    }
}

// A process id that names no process: a child's, once it has ended.
long dead_pid()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Entries under the partial prefix that the copy did not write (names
// without this machine's tag among them), or that a live process or another
// machine or user is writing, survive the clean-up of the next copy into
// their folder and the sweep of a listing of it; true leftovers of this
// machine's dead processes go. This process's own go with its next copy,
// which runs alone, and stay at a listing, which may come during a copy.
TEST_F(PlatformShellCopy, TheCleanUpRemovesOnlyLeftoversOfThisMachinesDeadCopies)
{
    // this machine's tag, from the name a stopped copy leaves
    dir.file("in/big.bin", std::string(3 << 20, 'x'));
    dir.file("in/small.txt", "s");
    dir.folder("probe");
    platform::shell::stop_copy_at(1);
    std::wstring renamed;
    ASSERT_EQ(copy("in/big.bin", "probe/big.bin", renamed), -1);
    std::string left;
    for (const sfs::directory_entry& e : sfs::directory_iterator(dir.at("probe"))) left = e.path().filename();
    const std::string prefix = ".zentil-partial-";
    ASSERT_EQ(left.compare(0, prefix.size(), prefix), 0) << left;
    const std::string tag = left.substr(prefix.size(), left.find('-', prefix.size()) - prefix.size());
    ASSERT_EQ(tag.size(), 16u) << left;
    const std::string other_tag =
        std::string(tag.rbegin(), tag.rend()) == tag ? "0123456789abcdef" : std::string(tag.rbegin(), tag.rend());

    const std::string dead = std::to_string(dead_pid());
    const std::string live = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    const std::string no_process = std::to_string(platform::pid_limit());
    const bool can_give_away = ::geteuid() == 0;  // only root makes another user's entries
    struct row {
        std::string name;
        bool folder, link, other_user, removed;
        bool own = false;  // this process's: removed by its copy alone
    };
    std::vector<row> rows = {
        {".zentil-partial-notes.txt", false, false, false, false},
        {".zentil-partial-999999", true, false, false, false},
        {".zentil-partial-", false, false, false, false},
        {".zentil-partial-" + dead + "-1x", false, false, false, false},
        {".zentil-partial-0" + dead + "-1", false, false, false, false},
        {".zentil-partial-" + dead + "--1", false, false, false, false},
        {".zentil-partial-" + dead + "-1-2", false, false, false, false},
        {".zentil-partial-" + other_tag + "-" + dead + "-1", true, false, false, false},
        {".zentil-partial-" + tag + "-" + live + "-1", true, false, false, false},
        {".zentil-partial-" + tag + "-" + live, false, false, false, false},
        {".zentil-partial-" + tag + "-" + no_process + "-1", true, false, false, false},  // beyond process ids
        {".zentil-partial-" + tag + "-" + dead + "-2", false, true, false, false},
        {".zentil-partial-" + tag + "-" + dead + "-3", true, false, false, true},
        {".zentil-partial-" + tag + "-" + dead + "-4", false, false, false, true},
        {".zentil-partial-" + dead + "-5", true, false, false, false},  // no tag: a user's own name
        {".zentil-partial-" + dead + "-6", false, false, false, false},
        {".zentil-partial-" + tag + "-" + own + "-9", true, false, false, false, true},
    };
    if (can_give_away) {
        rows.push_back({".zentil-partial-" + tag + "-" + dead + "-7", true, false, true, false});
        rows.push_back({".zentil-partial-" + dead + "-8", false, false, true, false});
    }
    for (const bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "a listing's sweep" : "the next copy");
        sfs::remove_all(dir.at("out"));
        dir.folder("out");
        for (const row& r : rows) {
            const std::string at = dir.at("out/" + r.name);
            if (r.link) {
                sfs::create_symlink(dir.at("in"), at);
            } else if (r.folder) {
                dir.file("out/" + r.name + "/thesis.txt", "chapter one");
            } else {
                dir.file("out/" + r.name, "notes");
            }
            if (r.other_user) {
                ASSERT_EQ(::lchown(at.c_str(), 12345, 12345), 0) << r.name;
            }
            EXPECT_TRUE(platform::shell::partial_entry(w("out/" + r.name))) << r.name;
        }
        if (listing)
            platform::shell::remove_stale_partials(w("out"));
        else
            ASSERT_EQ(copy("in/small.txt", "out/small.txt", renamed), 0) << platform::error();
        for (const row& r : rows) {
            const bool removed = r.removed || (r.own && !listing);
            EXPECT_EQ(sfs::exists(sfs::symlink_status(dir.at("out/" + r.name))), !removed) << r.name;
            if (r.folder && !removed) {
                EXPECT_EQ(bytes_at(dir.at("out/" + r.name + "/thesis.txt")), "chapter one") << r.name;
            }
        }
        if (!listing) {
            EXPECT_EQ(bytes_at(dir.at("out/small.txt")), "s");
        }
    }
    for (const wchar_t* other : {L"/a/b.zentil-partial-x", L"/a/zentil-partial-x", L"/.zentil-partial-x/b"})
        EXPECT_FALSE(platform::shell::partial_entry(other)) << platform::text::to_utf8(other);
}

}  // namespace

namespace {

// A copy run by a writer in a process-id namespace of its own, whose
// process id there names no process here: a child of this process makes the
// namespace, its first process (the namespace's init) starts the writer.
// The writer stops once its partial is made and locked, until let go.
class namespaced_copy {
public:
    // Starts the copy: false with why set when no namespace can be made
    // here, or the writer did not reach its partial.
    bool start(const std::string& from, const std::string& to, std::string& why)
    {
        // a process id free here, for the writer there
        long free_pid = 0;
        for (long p = platform::pid_limit() - 2; p > 300 && free_pid == 0; --p)
            if (::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH) free_pid = p;
        int ready[2], go[2];
        if (free_pid == 0 || ::pipe(ready) != 0 || ::pipe(go) != 0) {
            why = "no free process id or no pipe";
            return false;
        }
        std::fflush(nullptr);
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            ::_exit(make_namespace(ready[1], go[0], free_pid, from, to));
        }
        ::close(ready[1]);
        ::close(go[0]);
        ready_ = ready[0];
        go_ = go[1];
        if (child_ < 0) {
            why = "fork failed";
            return false;
        }
        // "init <pid here>", then "ready <pid there> <partial>"; "skip
        // <reason>" or "failed <error>" instead when it cannot be
        for (std::string line; read_line(line);) {
            const std::string word = line.substr(0, line.find(' '));
            const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
            if (word == "init") init_ = static_cast<pid_t>(std::stol(rest));
            if (word == "skip" || word == "failed") why = line;
            if (word == "ready") {
                writer_pid = std::stol(rest);
                partial = rest.substr(rest.find(' ') + 1);
            }
            if (init_ > 0 && writer_pid > 0) return true;
        }
        if (why.empty()) why = "the writer ended before its partial";
        return false;
    }

    // Lets the copy go on; its result: 0 when the copy has its name.
    int finish()
    {
        if (go_ >= 0 && ::write(go_, "g", 1) != 1) return -1;
        return wait();
    }

    // Kills the namespace, the writer with it, and waits until it is gone.
    void kill()
    {
        if (init_ > 0) ::kill(init_, SIGKILL);
        wait();
    }

    ~namespaced_copy()
    {
        if (child_ > 0) kill();
        if (ready_ >= 0) ::close(ready_);
    }

    std::string partial;  // its path
    long writer_pid = 0;  // in its namespace

private:
    // The child: makes the namespace, as a user namespace's root where this
    // is no root; 120 when it cannot.
    static int make_namespace(int ready, int go, long free_pid, const std::string& from, const std::string& to)
    {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        const int flags = uid == 0 ? CLONE_NEWPID : CLONE_NEWUSER | CLONE_NEWPID;
        if (::unshare(flags) != 0) {
            say(ready, std::string("skip unshare: ") + std::strerror(errno));
            return 120;
        }
        if (uid != 0 && !(put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                          put("/proc/self/setgroups", "deny") &&
                          put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
            say(ready, "skip no identity in the user namespace");
            return 120;
        }
        const pid_t init = ::fork();
        if (init == 0) {
            // the writer's id there: free here
            put("/proc/sys/kernel/ns_last_pid", std::to_string(free_pid - 1));
            const pid_t writer = ::fork();
            if (writer == 0) ::_exit(write_copy(ready, go, from, to));
            ::close(ready);
            ::close(go);
            int status = 0;
            return ::waitpid(writer, &status, 0) == writer && WIFEXITED(status) ? WEXITSTATUS(status) : 122;
        }
        if (init < 0) {
            say(ready, "failed fork in the namespace");
            return 121;
        }
        say(ready, "init " + std::to_string(init));
        ::close(ready);
        ::close(go);
        int status = 0;
        return ::waitpid(init, &status, 0) == init && WIFEXITED(status) ? WEXITSTATUS(status) : 123;
    }

    // The writer: the copy, stopped at its partial until the pipe go says.
    static int write_copy(int ready, int go, const std::string& from, const std::string& to)
    {
        platform::shell::after_partial([&](const std::string& path) {
            say(ready, "ready " + std::to_string(::getpid()) + " " + path);
            char c = 0;
            if (::read(go, &c, 1) != 1) ::_exit(124);
        });
        std::wstring renamed;
        const int result = platform::shell::system_shell().copy(platform::text::from_utf8(from),
                                                                platform::text::from_utf8(to), renamed);
        if (result != 0) say(ready, std::string("failed ") + platform::error());
        return result == 0 && renamed.empty() ? 0 : 1;
    }

    static void say(int fd, const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(fd, text.data(), text.size()) < 0) ::_exit(125);
    }

    static bool put(const char* file, const std::string& text)
    {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return ::close(fd) == 0 && written;
    }

    bool read_line(std::string& line)
    {
        line.clear();
        for (char c = 0;;) {
            const ssize_t n = ::read(ready_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return false;
            if (c == '\n') return true;
            line += c;
        }
    }

    int wait()
    {
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        if (child_ <= 0) return -1;
        int status = 0;
        const pid_t ended = ::waitpid(child_, &status, 0);
        child_ = 0;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t child_ = 0, init_ = 0;
    int ready_ = -1, go_ = -1;
};

// Hidden names under folder.
std::vector<std::string> hidden_names(const std::string& folder)
{
    std::vector<std::string> out;
    for (const sfs::directory_entry& e : sfs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.') out.push_back(name);
    }
    return out;
}

// A copy under way in another process-id namespace (a sandbox, a container
// under this host's name), where its writer's process id names no process
// of this one: its partial, a file's or a folder's, is locked and survives
// the sweep of a listing and the clean-up of the next copy into its folder,
// and the copy then takes its name. Once the writer is killed the partial
// is unlocked and goes, with a folder's lock file.
TEST_F(PlatformShellCopy, ARunningCopysPartialSurvivesTheCleanUpFromAnotherPidNamespace)
{
    struct row {
        const char* what;
        std::string source;
        bool killed;
        bool by_copy;  // a killed writer's partial swept by the next copy, else by a listing
    };
    const row rows[] = {
        {"a file's copy under way", "big.bin", false, false},
        {"a folder's copy under way", "tree", false, false},
        {"a file's copy, its writer killed", "big.bin", true, false},
        {"a folder's copy, its writer killed", "tree", true, true},
    };
    const std::string big(3 << 20, 'b');
    dir.file("in/big.bin", big);
    dir.file("in/tree/a.txt", "A");
    dir.file("in/tree/sub/b.txt", "B");
    dir.file("in/small.txt", "s");
    const auto landed = [&](const std::string& source) {
        return source == "tree" ? bytes_at(dir.at("out/tree/a.txt")) + bytes_at(dir.at("out/tree/sub/b.txt"))
                                : bytes_at(dir.at("out/" + source));
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sfs::remove_all(dir.at("out"));
        dir.folder("out");
        namespaced_copy writer;
        std::string why;
        if (!writer.start(dir.at("in/" + r.source), dir.at("out/" + r.source), why)) {
            if (why.rfind("skip ", 0) == 0) GTEST_SKIP() << "no process-id namespace can be made here (" << why << ")";
            FAIL() << why;
        }
        // the writer is unseen from here: its process id names no process
        if (::kill(static_cast<pid_t>(writer.writer_pid), 0) == 0 || errno != ESRCH) {
            writer.finish();
            GTEST_SKIP() << "the writer's process id in its namespace, " << writer.writer_pid
                         << ", names a process here too (the namespace's next id could not be set)";
        }
        ASSERT_TRUE(sfs::exists(sfs::symlink_status(writer.partial))) << writer.partial;
        std::wstring renamed;
        if (r.killed) {
            writer.kill();
            ASSERT_TRUE(sfs::exists(sfs::symlink_status(writer.partial))) << writer.partial;
            if (r.by_copy)
                ASSERT_EQ(copy("in/small.txt", "out/small.txt", renamed), 0) << platform::error();
            else
                platform::shell::remove_stale_partials(w("out"));
            EXPECT_EQ(hidden_names(dir.at("out")), std::vector<std::string>{});
            EXPECT_FALSE(sfs::exists(dir.at("out/" + r.source)));
            continue;
        }
        platform::shell::remove_stale_partials(w("out"));
        EXPECT_TRUE(sfs::exists(sfs::symlink_status(writer.partial))) << "after the listing's sweep";
        ASSERT_EQ(copy("in/small.txt", "out/small.txt", renamed), 0) << platform::error();
        EXPECT_TRUE(sfs::exists(sfs::symlink_status(writer.partial))) << "after the next copy's clean-up";
        EXPECT_EQ(writer.finish(), 0) << "the copy failed";
        EXPECT_EQ(landed(r.source), r.source == "tree" ? "AB" : big);
        EXPECT_EQ(hidden_names(dir.at("out")), std::vector<std::string>{});
    }
}

}  // namespace
