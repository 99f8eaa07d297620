// Instance locks over flock(2): the kernel drops the lock when the holder
// exits, however it exits, so no stale lock outlives a crash.
#include "platform/system/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/system/error.hpp"
#include "platform/text/codepage.hpp"

namespace platform {

namespace {

#if ZENTIL_TEST_HOOKS
struct lock_folder_setting {
    std::mutex lock;
    std::wstring folder;
};

lock_folder_setting& folder_setting()
{
    static lock_folder_setting s;
    return s;
}
#endif

// The lock's folder, and the variables that would move the lock elsewhere:
// the one that named the folder and those read before it.
struct placement {
    std::string folder;
    std::string remedy;  // "XDG_RUNTIME_DIR, TMPDIR or ZENTIL_LOCK_DIR" for /tmp
};

placement lock_folder()
{
#if ZENTIL_TEST_HOOKS
    {
        std::lock_guard<std::mutex> hold(folder_setting().lock);
        if (!folder_setting().folder.empty())
            return {text::to_utf8(folder_setting().folder), "ZENTIL_LOCK_DIR"};
    }
#endif
    // in the order they are read; the remedies name the user's own
    // variables first
    static const struct {
        const char* variable;
        const char* remedy;
    } sources[] = {
        {"ZENTIL_LOCK_DIR", "ZENTIL_LOCK_DIR"},
        {"XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR or ZENTIL_LOCK_DIR"},
        {"TMPDIR", "XDG_RUNTIME_DIR, TMPDIR or ZENTIL_LOCK_DIR"},
    };
    for (const auto& source : sources) {
        const char* value = std::getenv(source.variable);
        if (value != nullptr && *value != '\0')
            return {value, source.remedy};
    }
    return {"/tmp", "XDG_RUNTIME_DIR, TMPDIR or ZENTIL_LOCK_DIR"};
}

// The error naming the file; error texts are ASCII, so a byte of the path
// outside it shows as '?'.
int fail(std::string path, const std::string& what)
{
    for (char& c : path) {
        if (c < 0x20 || c > 0x7e)
            c = '?';
    }
    return set_error(("the lock file \"" + path + "\" " + what).c_str());
}

// What another user made under the name cannot be removed by this one in a
// shared folder (sticky, as /tmp is) and refuses every start there: the
// error says how to move the lock to a folder of the user's own.
std::string with_way_out(const std::string& what, bool others, const placement& at)
{
    if (!others)
        return what;
    return what + "; set " + at.remedy + " to a folder of your own";
}

}  // namespace

lock_result instance_lock::try_acquire(const std::wstring& name)
{
    release();
    if (name.find(L'\0') != std::wstring::npos) {
        set_error("zero character in a lock name");
        return lock_result::failed;
    }
    std::string file = text::to_utf8(name);
    for (char& c : file) {
        if (c == '/')
            c = '_';
    }
    // The user's id in the name: the folder may be shared (the temporary
    // folder), where another user's lock must neither stand in for ours nor
    // keep ours from being made.
    const uid_t user = ::geteuid();
    const placement at = lock_folder();
    const std::string path = at.folder + "/" + file + "-" + std::to_string(user) + ".lock";
    // A link or a file another user planted under the name is refused, never
    // followed or shared; O_NONBLOCK keeps a planted pipe from holding the
    // open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int reason = errno;
        struct stat there;
        const bool found = ::lstat(path.c_str(), &there) == 0;
        const bool others = found && there.st_uid != user;
        if (found && S_ISLNK(there.st_mode))
            fail(path, with_way_out("is a symbolic link", others, at));
        else if (others)
            fail(path, with_way_out("belongs to another user", others, at));  // the system may refuse the open itself
        else
            fail(path, std::string("cannot be made: ") + std::strerror(reason));
        return lock_result::failed;
    }
    struct stat made;
    const char* wrong = nullptr;
    bool others = false;
    if (::fstat(fd, &made) != 0) {
        wrong = "cannot be examined";
    } else {
        // another user's entry first, whatever it is: the open of a pipe or
        // a file may be refused by the system or not, and the text is the same
        others = made.st_uid != user;
        if (others)
            wrong = "belongs to another user";
        else if (!S_ISREG(made.st_mode))
            wrong = "is not a regular file";
    }
    if (wrong != nullptr) {
        ::close(fd);
        fail(path, with_way_out(wrong, others, at));
        return lock_result::failed;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK)
            return lock_result::held;
        fail(path, std::string("cannot be locked: ") + std::strerror(reason));
        return lock_result::failed;
    }
    fd_ = fd;
    return lock_result::acquired;
}

// The file stays: removing it would let a newcomer lock a fresh file while
// another waits on the old one.
void instance_lock::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

#if ZENTIL_TEST_HOOKS
void set_lock_folder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> hold(folder_setting().lock);
    folder_setting().folder = folder;
}
#endif

}  // namespace platform
