// Instance locks between processes, in a lock folder of the test's own.
#include "platform/system/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/platform.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace {

// The file of a lock of this user's: the name, '/' as '_', and the user's id.
std::string lock_file(const std::string& name, uid_t user = ::geteuid())
{
    return name + "-" + std::to_string(user) + ".lock";
}

class InstanceLock : public ::testing::Test {
protected:
    void SetUp() override { platform::set_lock_folder(dir_.wpath()); }
    void TearDown() override { platform::set_lock_folder(L""); }

    // What a child process gets for name: its exit code is the result.
    static platform::lock_result child_attempt(const std::wstring& name)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            platform::instance_lock lock;
            ::_exit(static_cast<int>(lock.try_acquire(name)));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return static_cast<platform::lock_result>(WEXITSTATUS(status));
    }

    support::temp_folder dir_;
};

TEST_F(InstanceLock, HeldAgainstOtherProcessesUntilReleased)
{
    platform::instance_lock lock;
    ASSERT_EQ(lock.try_acquire(L"x"), platform::lock_result::acquired);
    EXPECT_TRUE(lock.is_held());
    EXPECT_TRUE(std::filesystem::exists(dir_.at(lock_file("x"))));
    EXPECT_EQ(child_attempt(L"x"), platform::lock_result::held);
    EXPECT_EQ(child_attempt(L"y"), platform::lock_result::acquired);

    platform::instance_lock second;  // a second holder in this process is refused too
    EXPECT_EQ(second.try_acquire(L"x"), platform::lock_result::held);
    EXPECT_FALSE(second.is_held());

    lock.release();
    EXPECT_FALSE(lock.is_held());
    EXPECT_EQ(child_attempt(L"x"), platform::lock_result::acquired);
}

TEST_F(InstanceLock, EndsWhenTheHolderExits)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::instance_lock lock;
        lock.try_acquire(L"gone");
        ::_exit(0);  // no release: the exit ends it
    }
    ::waitpid(pid, nullptr, 0);
    platform::instance_lock lock;
    EXPECT_EQ(lock.try_acquire(L"gone"), platform::lock_result::acquired);
}

TEST_F(InstanceLock, NamesAndFolders)
{
    platform::instance_lock a;
    ASSERT_EQ(a.try_acquire(L"\u65E5\u672C/x"), platform::lock_result::acquired);
    EXPECT_TRUE(std::filesystem::exists(dir_.at(lock_file("\xE6\x97\xA5\xE6\x9C\xAC_x"))));

    // the same name in another folder is another lock
    support::temp_folder other;
    platform::set_lock_folder(other.wpath());
    platform::instance_lock b;
    EXPECT_EQ(b.try_acquire(L"\u65E5\u672C/x"), platform::lock_result::acquired);

    platform::instance_lock c;
    EXPECT_EQ(c.try_acquire(std::wstring(L"a\0b", 3)), platform::lock_result::failed);
    platform::set_lock_folder(other.wpath() + L"/missing");
    EXPECT_EQ(c.try_acquire(L"x"), platform::lock_result::failed);
    EXPECT_EQ(std::string(platform::error()), "the lock file \"" + other.at("missing/" + lock_file("x")) +
                                                  "\" cannot be made: No such file or directory");
    EXPECT_FALSE(c.is_held());
    // the error text is ASCII: a byte of the path outside it shows as '?'
    platform::set_lock_folder(other.wpath() + L"/\u65E5");
    EXPECT_EQ(c.try_acquire(L"x"), platform::lock_result::failed);
    EXPECT_EQ(std::string(platform::error()), "the lock file \"" +
                                                  other.at(std::string(3, '?') + "/" + lock_file("x")) +
                                                  "\" cannot be made: No such file or directory");
}

// What stands under the lock's name and is not a lock file of this user's
// is refused, never followed or locked, and the error names it.
TEST_F(InstanceLock, WhatIsPlantedUnderTheNameIsRefusedWithTheReason)
{
    struct row {
        const char* what;
        std::function<void(const std::string& path)> plant;
        const char* reason;
    } rows[] = {
        {"a link to a file", [this](const std::string& p) { ::symlink(dir_.at("target").c_str(), p.c_str()); },
         "is a symbolic link"},
        {"a link to nothing", [this](const std::string& p) { ::symlink(dir_.at("absent").c_str(), p.c_str()); },
         "is a symbolic link"},
        {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, "cannot be made: Is a directory"},
        {"a pipe", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "is not a regular file"},
    };
    dir_.file("target", "kept");
    for (const row& r : rows) {
        const std::string path = dir_.at(lock_file("x"));
        std::filesystem::remove(path);
        r.plant(path);
        platform::instance_lock lock;
        EXPECT_EQ(lock.try_acquire(L"x"), platform::lock_result::failed) << r.what;
        EXPECT_FALSE(lock.is_held()) << r.what;
        EXPECT_EQ(std::string(platform::error()), "the lock file \"" + path + "\" " + r.reason) << r.what;
    }
    std::ifstream target(dir_.at("target"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir_.at("absent")));
}

// In a folder every user shares (sticky and writable by all, as /tmp is),
// another user's lock of the same name is its own, and a file or link that
// user made under this user's lock name is refused. As root, the other user
// is 65534.
TEST_F(InstanceLock, AnotherUsersLockInASharedFolderIsApart)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user can be had only by root";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    platform::instance_lock mine;
    ASSERT_EQ(mine.try_acquire(L"x"), platform::lock_result::acquired);
    const std::string planted_file = dir_.at(lock_file("y")), planted_link = dir_.at(lock_file("z"));
    const std::string target = dir_.at("target");
    const support::child_result other = support::run_unprivileged([&] {
        platform::instance_lock theirs;
        if (theirs.try_acquire(L"x") != platform::lock_result::acquired) return 1;
        const int fd = ::open(planted_file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::close(fd) != 0 || ::symlink(target.c_str(), planted_link.c_str()) != 0) return 2;
        return 0;
    });
    ASSERT_TRUE(other.ran) << other.why;
    ASSERT_EQ(other.code, 0) << "the other user's check " << other.code;
    EXPECT_TRUE(std::filesystem::exists(dir_.at(lock_file("x", support::unprivileged_id))));
    EXPECT_EQ(child_attempt(L"x"), platform::lock_result::held);  // still this user's

    platform::instance_lock y, z;
    EXPECT_EQ(y.try_acquire(L"y"), platform::lock_result::failed);
    EXPECT_EQ(std::string(platform::error()), "the lock file \"" + planted_file +
                                                  "\" belongs to another user; set ZENTIL_LOCK_DIR to a folder of "
                                                  "your own");
    EXPECT_EQ(z.try_acquire(L"z"), platform::lock_result::failed);
    EXPECT_EQ(std::string(platform::error()),
              "the lock file \"" + planted_link + "\" is a symbolic link; set ZENTIL_LOCK_DIR to a folder of your own");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// What another user made under this user's lock name in a shared folder
// refuses the lock whatever it is, and the error names the way out: the
// variables that move the lock to a folder of the user's own, the one that
// named the folder and those read before it (all three for /tmp). Each
// placement is tried in a child with that environment alone and, for /tmp,
// a mount namespace where the shared folder is /tmp. As root, the other
// user is 65534.
TEST_F(InstanceLock, AnotherUsersEntryUnderTheNameNamesTheWayOut)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user can be had only by root";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    const struct {
        const char* name;
        const char* reason;
    } kinds[] = {{"file", "belongs to another user"},
                 {"link", "is a symbolic link"},
                 {"folder", "belongs to another user"},
                 {"pipe", "belongs to another user"}};
    const std::string shared = dir_.path(), target = dir_.at("target");
    const uid_t me = ::geteuid();
    const support::child_result other = support::run_unprivileged([&] {
        const auto at = [&](const char* name) { return shared + "/" + lock_file(name, me); };
        const int fd = ::open(at("file").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::close(fd) != 0) return 1;
        if (::symlink(target.c_str(), at("link").c_str()) != 0) return 2;
        if (::mkdir(at("folder").c_str(), 0700) != 0) return 3;
        if (::mkfifo(at("pipe").c_str(), 0600) != 0) return 4;
        return 0;
    });
    ASSERT_TRUE(other.ran) << other.why;
    ASSERT_EQ(other.code, 0) << "the other user's plant " << other.code;

    const struct {
        const char* variable;  // names the shared folder; null: none does, it is /tmp
        const char* remedy;
    } placements[] = {
        {"ZENTIL_LOCK_DIR", "ZENTIL_LOCK_DIR"},
        {"XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR or ZENTIL_LOCK_DIR"},
        {"TMPDIR", "XDG_RUNTIME_DIR, TMPDIR or ZENTIL_LOCK_DIR"},
        {nullptr, "XDG_RUNTIME_DIR, TMPDIR or ZENTIL_LOCK_DIR"},
    };
    const std::string unplaced = "no mount namespace of the test's own\n";
    bool not_placed = false;
    for (const auto& p : placements) {
        const std::string what = p.variable ? p.variable : "/tmp";
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe_fds[0]);
            std::string said;
            platform::set_lock_folder(L"");
            for (const char* name : {"ZENTIL_LOCK_DIR", "XDG_RUNTIME_DIR", "TMPDIR"}) ::unsetenv(name);
            bool placed = true;
            if (p.variable != nullptr)
                ::setenv(p.variable, shared.c_str(), 1);
            else
                placed = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount(shared.c_str(), "/tmp", nullptr, MS_BIND, nullptr) == 0;
            if (!placed) said = unplaced;
            for (const auto& k : kinds) {
                if (!placed) break;
                platform::instance_lock lock;
                const std::wstring name(k.name, k.name + std::strlen(k.name));
                said += lock.try_acquire(name) == platform::lock_result::failed ? platform::error() : "not refused";
                said += "\n";
            }
            const bool written = ::write(pipe_fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe_fds[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
        ::close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
        if (said == unplaced) {
            not_placed = true;
            continue;
        }
        std::string expected;
        const std::string folder = p.variable ? shared : "/tmp";
        for (const auto& k : kinds)
            expected += "the lock file \"" + folder + "/" + lock_file(k.name) + "\" " + k.reason + "; set " + p.remedy +
                        " to a folder of your own\n";
        EXPECT_EQ(said, expected) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    if (not_placed) GTEST_SKIP() << "/tmp: " << unplaced;
}

}  // namespace
