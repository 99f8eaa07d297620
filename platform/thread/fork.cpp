// Fork handlers over pthread_atfork.
#include "platform/thread/fork.hpp"

#include <pthread.h>

namespace platform {

int on_fork_child(void (*handler)())
{
    return ::pthread_atfork(nullptr, nullptr, handler);
}

}  // namespace platform
