// What a forked child does first: a child has only the thread that forked,
// so records of the parent's other threads must be forgotten there.
#pragma once

namespace platform {

// Has handler run in the child of every later fork, before fork returns
// there, in the order of registration: 0, or the error number when it cannot
// be registered (no memory for it). A handler registered twice runs twice.
int on_fork_child(void (*handler)());

}  // namespace platform
