// Memory advice over madvise, alone in its file so that a library that only
// advises (the script engine's node and parse memory) links nothing else.
#include "platform/memory/memory_advice.hpp"

#include <sys/mman.h>

namespace platform {

void advise_large_pages(void* start, std::size_t size) noexcept
{
#ifdef MADV_HUGEPAGE
    ::madvise(start, size, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace platform
