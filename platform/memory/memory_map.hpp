// Anonymous memory mapped straight from the kernel, at a chosen alignment.
#pragma once

#include <cstddef>

namespace platform {

// Maps `size` bytes (rounded up to whole pages) of zeroed, private, read-write
// memory starting on a multiple of `alignment` (a power of two; a page at
// least); with `reserve_only` the kernel commits no swap for it and only the
// pages written are ever backed. Null for a size of 0, an alignment that is no
// power of two, or when the system refuses the address space.
void* map_aligned(std::size_t size, std::size_t alignment, bool reserve_only) noexcept;

// Grows or shrinks a mapping made by map_aligned (the alignment not kept):
// the kernel moves its pages, so no byte is copied and no new page is touched
// until written. The mapping's new start, or null with the old one left as it
// was.
void* remap(void* start, std::size_t old_size, std::size_t new_size) noexcept;

// Gives [start, start + size) back to the kernel.
void unmap(void* start, std::size_t size) noexcept;

#if ZENTIL_TEST_HOOKS
// Fault switch: the next count calls of map_aligned or remap are refused as
// the system would refuse them; 0 disarms it.
void fail_next_mappings(int count) noexcept;
#endif

}  // namespace platform
