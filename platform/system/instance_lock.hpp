// One running copy per name and user: an exclusive lock on
// "<folder>/<name>-<uid>.lock" (the effective user's id) that ends with its
// holder's release or exit. The folder is ZENTIL_LOCK_DIR, else
// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
#pragma once

#include <string>

namespace platform {

enum class lock_result {
    acquired,
    held,    // another holder has it
    failed,  // the lock file cannot be made or locked, or is a link, not a
             // regular file or another user's (error set, naming the file;
             // for another user's entry, also the variables that move the
             // lock to a folder of this user's own)
};

class instance_lock {
public:
    instance_lock() = default;
    ~instance_lock() { release(); }
    instance_lock(const instance_lock&) = delete;
    instance_lock& operator=(const instance_lock&) = delete;

    // Takes the lock of name ('/' in it becomes '_'). Releases a lock this
    // object held before.
    lock_result try_acquire(const std::wstring& name);
    void release();
    bool is_held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

#if ZENTIL_TEST_HOOKS
// The folder of later locks in place of the environment's; empty goes back
// to the environment.
void set_lock_folder(const std::wstring& folder);
#endif

}  // namespace platform
