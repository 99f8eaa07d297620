// Tagged names: written and read back, only this machine's names with a
// real process id read as ours, and which entries a clean-up may remove.
#include "platform/system/tagged_name.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// The kernel's ceiling of pid_max.
constexpr long pid_ceiling = 4194304;

TEST(TaggedName, PidLimitIsTheKernelsPidMaxWithinItsCeiling)
{
    const struct {
        const char* text;
        long limit;
    } rows[] = {
        {"32768\n", 32768},
        {"4194304\n", pid_ceiling},
        {"301", 301},
        {"4194305\n", pid_ceiling},  // more than the kernel can give
        {"99999999999999999999\n", pid_ceiling},
        {"", pid_ceiling},  // not readable
        {"x", pid_ceiling},
        {"32768x\n", pid_ceiling},
        {"-32768\n", pid_ceiling},
        {"0\n", pid_ceiling},
        {"1\n", pid_ceiling},
    };
    for (const auto& r : rows) EXPECT_EQ(platform::pid_limit(r.text), r.limit) << r.text;

    EXPECT_GT(platform::pid_limit(), long(::getpid()));
    EXPECT_LE(platform::pid_limit(), pid_ceiling);
}

// The tail of a name the program made: only this machine's tag and two
// numbers as the program writes them, the first a process id the kernel
// can give.
TEST(TaggedName, TailsAreOnlyThisMachinesAsWrittenWithARealProcessId)
{
    const std::string tag = platform::machine_tag();
    const long limit = platform::pid_limit();
    const struct {
        std::string text;
        bool ours;
        long pid, n;
    } rows[] = {
        {tag + "-123-0", true, 123, 0},
        {tag + "-" + std::to_string(limit - 1) + "-45", true, limit - 1, 45},
        {tag + "-12-2147483647", true, 12, 2147483647},
        {tag + "-40000-1", 40000 < limit, 40000, 1},              // above a pid_max of 32,768
        {tag + "-" + std::to_string(limit) + "-1", false, 0, 0},  // pid_max itself is no process id
        {tag + "-4194304-1", false, 0, 0},                        // above the kernel's ceiling
        {tag + "-2147483647-1", false, 0, 0},
        {tag + "-2147483648-1", false, 0, 0},
        {tag + "-99999999999-1", false, 0, 0},
        {tag + "-12-2147483648", false, 0, 0},
        {tag + "-0-1", false, 0, 0},
        {tag + "-012-1", false, 0, 0},
        {tag + "-12-01", false, 0, 0},
        {tag + "-12-1-", false, 0, 0},
        {tag + "-12-", false, 0, 0},
        {tag + "-12", false, 0, 0},
        {tag + "--12-1", false, 0, 0},
        {tag + "-+12-1", false, 0, 0},
        {"0123456789abcdef-12-1", tag == "0123456789abcdef", 12, 1},  // another machine's
        {"12-1", false, 0, 0},
        {tag, false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& r : rows) {
        long pid = -1, n = -1;
        EXPECT_EQ(platform::tagged_name_tail(r.text, pid, n), r.ours) << r.text;
        if (r.ours) {
            EXPECT_EQ(pid, r.pid) << r.text;
            EXPECT_EQ(n, r.n) << r.text;
        }
    }
}

TEST(TaggedName, WrittenNamesReadBack)
{
    const std::string prefix = "db.tmp-";
    for (const long n : {0L, 7L, 2147483647L}) {
        const std::string name = platform::tagged_name(prefix, long(::getpid()), n);
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        long pid = -1, read_n = -1;
        EXPECT_TRUE(platform::tagged_name_tail(name.substr(prefix.size()), pid, read_n)) << name;
        EXPECT_EQ(pid, long(::getpid())) << name;
        EXPECT_EQ(read_n, n) << name;
    }
}

// A process id that names no process: a child's, once it has ended.
long ended_process()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A leftover is this user's entry whose writer is gone; this process's own
// names count as gone only where the caller says none is in use.
TEST(TaggedName, LeftoversAreThisUsersWithTheirWriterGone)
{
    using platform::own_names;
    const long gone = ended_process(), live = long(::getppid()), self = long(::getpid());
    const uid_t me = ::geteuid(), other = me + 1;
    const struct {
        uid_t owner;
        long pid;
        own_names own;
        bool leftover;
        const char* what;
    } rows[] = {
        {me, gone, own_names::in_use, true, "an ended writer's"},
        {me, gone, own_names::finished, true, "an ended writer's"},
        {other, gone, own_names::in_use, false, "another user's"},
        {other, gone, own_names::finished, false, "another user's"},
        {me, live, own_names::finished, false, "a running writer's"},
        {me, self, own_names::in_use, false, "this process's, in use"},
        {me, self, own_names::finished, true, "this process's, finished"},
        {other, self, own_names::finished, false, "another user's under this process's id"},
        {me, 0, own_names::finished, false, "no writer"},
        {me, -1, own_names::finished, false, "no writer"},
    };
    for (const auto& r : rows) {
        struct stat entry {};
        entry.st_uid = r.owner;
        EXPECT_EQ(platform::tagged_leftover(entry, r.pid, r.own), r.leftover) << r.what << " " << r.pid;
    }
}

}  // namespace
