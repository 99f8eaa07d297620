// Anonymous mappings over mmap, alone in their file so that the script
// engine's node and parse memory link nothing else.
#include "platform/memory/memory_map.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>

namespace platform {

namespace {

#if ZENTIL_TEST_HOOKS
int& mapping_faults()
{
    static int count = 0;
    return count;
}
#endif

// Whether the fault switch refuses this call.
bool refused() noexcept
{
#if ZENTIL_TEST_HOOKS
    if (mapping_faults() > 0) {
        --mapping_faults();
        return true;
    }
#endif
    return false;
}

}  // namespace

#if ZENTIL_TEST_HOOKS
void fail_next_mappings(int count) noexcept
{
    mapping_faults() = count;
}
#endif

void* map_aligned(std::size_t size, std::size_t alignment, bool reserve_only) noexcept
{
    if (refused())
        return nullptr;
    // whole pages, on at least a page's alignment, or nothing
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // the size is checked against the alignment the mapping is made with
    alignment = std::max(alignment, page);
    if (size > SIZE_MAX - alignment - page)
        return nullptr;
    size = (size + page - 1) & ~(page - 1);
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve_only ? MAP_NORESERVE : 0);
    // one mapping an alignment longer, its ends cut off
    void* const raw = ::mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    if (aligned != start)
        unmap(raw, aligned - start);
    if (const std::size_t tail = alignment - (aligned - start))
        unmap(reinterpret_cast<void*>(aligned + size), tail);
    return reinterpret_cast<void*>(aligned);
}

void* remap(void* start, std::size_t old_size, std::size_t new_size) noexcept
{
    if (refused())
        return nullptr;
    void* const moved = ::mremap(start, old_size, new_size, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

void unmap(void* start, std::size_t size) noexcept
{
    ::munmap(start, size);
}

}  // namespace platform
