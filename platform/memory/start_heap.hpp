// The C library's heap set up for the program's start: large blocks kept in
// the heap once freed, one growth by about what the start will use, and that
// range asked for large pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Sets the heap up for a start that holds about fixed bytes and per_byte
// bytes for each byte of the file sized_by (none when it is missing or cannot
// be asked about). Blocks below 32 MB come from the heap and stay there once
// freed; the heap grows once by that size (at most 1 GB) and keeps it, so the
// start's blocks reuse its pages instead of having fresh ones mapped again,
// while pages never touched stay unmapped. The grown range is asked for large
// pages only while the machine's free runs of a large page's size hold twice
// the size: where the kernel would first have to compact memory to make
// them, a fault can stall far longer than the pages save. A heap that cannot
// grow so far, or a kernel without large pages, changes nothing else.
void reserve_start_heap(const std::wstring& sized_by, std::size_t fixed, std::size_t per_byte);

// Gives the heap's free pages back to the system. The start's heap keeps
// what it frees for the start to reuse; a caller that has just freed a large
// part of it that nothing will reuse soon (a decoder's pictures, freed on one
// thread while another decodes from a heap of its own) hands those pages
// back here. The blocks still held stay where they are.
void release_freed_heap();

// Addresses [from, to); empty when from == to.
struct address_range {
    std::uintptr_t from;
    std::uintptr_t to;
};

// The whole large pages (2 MB) of a grown heap between a probe block of
// 4 MB allocated at probe and the heap's top: empty when the probe lies at or
// above the top (the heap could not hold it, so it came from a mapping of its
// own), when it lies further below the top than the growth of bytes, the
// probe and one large page account for, or when no whole large page fits.
address_range start_heap_large_pages(std::uintptr_t probe, std::uintptr_t top, std::size_t bytes);

}  // namespace platform
