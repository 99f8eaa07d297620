// Physical memory from /proc/meminfo (sysinfo where it is missing), free
// runs from /proc/buddyinfo and the kernel's name from uname.
#include "platform/system/system_info.hpp"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/codepage.hpp"

namespace platform {

namespace {

// The value of one "Name: <n> kB" line of /proc/meminfo in bytes; 0 when
// the line is missing.
std::uint64_t meminfo_bytes(const char* text, const char* name)
{
    const std::size_t length = std::strlen(name);
    const char* line = text;
    while (*line != '\0') {
        unsigned long long kib = 0;
        if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
            std::sscanf(line + length + 1, "%llu", &kib) == 1)
            return static_cast<std::uint64_t>(kib) * 1024;
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return 0;
}

}  // namespace

bool read_memory_status(memory_status& status)
{
    char text[8192] = {};
    if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = '\0';
        std::fclose(f);
    }
    std::uint64_t total = meminfo_bytes(text, "MemTotal");
    // the kernel's estimate of what can be had without swapping; free memory
    // alone leaves out the page cache it would give back
    std::uint64_t available = meminfo_bytes(text, "MemAvailable");
    if (total == 0 || available == 0) {
        struct sysinfo info {};
        if (::sysinfo(&info) != 0)
            return false;
        total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
        available = static_cast<std::uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
    }
    if (total == 0)
        return false;
    status = {total, available};
    return true;
}

std::uint64_t free_block_bytes(const char* buddyinfo, std::uint64_t page_size, std::uint64_t block)
{
    // each line: "Node 0, zone   Normal  <free runs of 2^0 pages> <2^1> ..."
    std::uint64_t total = 0;
    for (const char* line = buddyinfo; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            end = line + std::strlen(line);
        const char* zone = std::strstr(line, "zone");
        if (zone != nullptr && zone < end) {
            const char* p = zone + 4;
            while (p < end && *p == ' ')
                ++p;
            while (p < end && *p != ' ')  // the zone's name
                ++p;
            for (unsigned order = 0; p < end && order < 40; ++order) {
                char* after = nullptr;
                const unsigned long long runs = std::strtoull(p, &after, 10);
                if (after == p || after > end)
                    break;
                p = after;
                const std::uint64_t run = page_size << order;
                if (run >= block && runs <= UINT64_MAX / run && total <= UINT64_MAX - runs * run)
                    total += runs * run;
            }
        }
        line = *end == '\0' ? end : end + 1;
    }
    return total;
}

std::uint64_t free_block_bytes(std::uint64_t block)
{
    char text[4096] = {};
    std::FILE* f = std::fopen("/proc/buddyinfo", "re");
    if (f == nullptr)
        return 0;
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    text[n] = '\0';
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGESIZE);
    return free_block_bytes(text, page > 0 ? static_cast<std::uint64_t>(page) : 4096, block);
}

bool read_system_name(system_name& out)
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return false;
    out.name = text::from_utf8(names.sysname);
    out.release = text::from_utf8(names.release);
    return true;
}

}  // namespace platform
