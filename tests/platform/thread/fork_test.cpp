// Fork handlers: what a child runs before fork returns in it.
#include "platform/thread/fork.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int child_runs = 0;

void count_child_run() { ++child_runs; }

TEST(ForkHandler, RunsInTheChildOnlyOncePerRegistration)
{
    ASSERT_EQ(platform::on_fork_child(count_child_run), 0);
    ASSERT_EQ(platform::on_fork_child(count_child_run), 0);
    const int before = child_runs;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(child_runs - before);  // what ran in the child, before fork returned here
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(child_runs, before);  // never in the parent
}

}  // namespace
