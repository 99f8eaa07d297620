// The names of what the program makes for a while and removes again (a
// save's temporary, a copy's partial): "<prefix><machine tag>-<pid>-<n>",
// written and read here, and the test a clean-up asks before it removes one.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

// This machine's mark in those names: 16 hex digits of a hash of the
// machine id and the host name. A clean-up removes only names that carry
// it, so a folder shared between machines tells whose process made an
// entry, and a name a user gives does not match by chance.
const std::string& machine_tag();

// The bound of process ids (every id is below it): the kernel's pid_max,
// read once from /proc/sys/kernel/pid_max; 4,194,304, the kernel's own
// ceiling, where it cannot be read or says more.
long pid_limit();

// The same from the text of /proc/sys/kernel/pid_max.
long pid_limit(const char* pid_max);

// "<prefix><machine tag>-<pid>-<n>", the numbers in decimal: the n-th name
// process pid makes under prefix.
std::string tagged_name(const std::string& prefix, long pid, long n);

// Whether text is "<machine tag>-<pid>-<n>" with this machine's tag and the
// two numbers as tagged_name writes them (no sign, no leading zero), pid a
// process id (from 1, below pid_limit()) and n from 0 to 2^31 - 1; they go
// to pid and n. The tail of a tagged name after its prefix.
bool tagged_name_tail(const std::string& text, long& pid, long& n);

// What the running process's own tagged names are to a clean-up: in use (a
// writer of this process may be under way), or finished (the caller knows
// none is, so one left is a leftover).
enum class own_names { in_use, finished };

// Whether an entry under a tagged name written by process pid is a leftover
// a clean-up may remove: its status (of the entry itself, a link not
// followed) says this user (the effective id) owns it, and its writer is
// gone: no process pid runs, or pid is this process and own is finished.
// Another user's leftover stays for that user's own clean-up, even where
// this process could remove it.
bool tagged_leftover(const struct stat& entry, long pid, own_names own);

}  // namespace platform
