// The start's heap over glibc's mallopt and the program break, the grown
// range advised as large pages, the sizing file asked about with stat; its
// free pages given back with malloc_trim.
#include "platform/memory/start_heap.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/memory/memory_advice.hpp"
#include "platform/system/system_info.hpp"
#include "platform/text/codepage.hpp"

namespace platform {

namespace {

constexpr std::uintptr_t large_page = std::uintptr_t(2) << 20;
constexpr std::size_t probe_size = std::size_t(4) << 20;  // more than the heap holds free yet

// The file's size, 0 when there is none.
std::uint64_t file_size(const std::wstring& path)
{
    std::string name;
    struct stat file {};
    if (!text::os_name(path, name) || ::stat(name.c_str(), &file) != 0)
        return 0;
    return static_cast<std::uint64_t>(file.st_size);
}

// fixed + per_byte * file_bytes, the largest size where that does not fit.
std::size_t start_size(std::size_t fixed, std::size_t per_byte, std::uint64_t file_bytes)
{
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    if (per_byte != 0 && file_bytes > (most - fixed) / per_byte)
        return most;
    return fixed + per_byte * static_cast<std::size_t>(file_bytes);
}

bool large_pages_free_for(std::size_t bytes)
{
    return free_block_bytes(large_page) / 2 >= static_cast<std::uint64_t>(bytes);
}

// The heap grows once by bytes and keeps what it frees.
void grow_heap(std::size_t bytes, bool large_pages)
{
    bytes = std::min<std::size_t>(bytes, std::size_t(1) << 30);
    // the range stays the heap's: only a free top larger than it goes back
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::max<std::size_t>(bytes + (64 << 20), 256 << 20)));
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    void* probe = std::malloc(probe_size);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));  // the free below keeps it
    // the range is found while the probe is held, advised once it is freed
    const address_range range = probe != nullptr && large_pages
                                    ? start_heap_large_pages(reinterpret_cast<std::uintptr_t>(probe), top, bytes)
                                    : address_range{0, 0};
    std::free(probe);
    mallopt(M_TOP_PAD, 128 << 10);  // glibc's default, for any later growth
    if (range.to > range.from)
        advise_large_pages(reinterpret_cast<void*>(range.from), range.to - range.from);
}

}  // namespace

void release_freed_heap()
{
    // every arena's top and the whole free pages inside them
    malloc_trim(0);
}

address_range start_heap_large_pages(std::uintptr_t probe, std::uintptr_t top, std::size_t bytes)
{
    if (probe >= top || top - probe > bytes + probe_size + large_page)
        return {0, 0};
    const std::uintptr_t from = (probe + large_page - 1) & ~(large_page - 1), to = top & ~(large_page - 1);
    if (to <= from)
        return {0, 0};
    return {from, to};
}

void reserve_start_heap(const std::wstring& sized_by, std::size_t fixed, std::size_t per_byte)
{
    // the large blocks of the start (a file's text, a folder's listing) come
    // from the heap and stay there once freed, so what follows reuses their
    // pages instead of having fresh ones mapped and faulted in
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const std::size_t bytes = start_size(fixed, per_byte, file_size(sized_by));
    grow_heap(bytes, large_pages_free_for(bytes));
}

}  // namespace platform
