// What the machine is: physical memory and the kernel's name and release.
// Common to every backend: a headless run reports the real machine.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct memory_status {
    std::uint64_t total;      // bytes of physical memory
    std::uint64_t available;  // bytes programs can still obtain without swapping
};

// False (record untouched) when the kernel does not say.
bool read_memory_status(memory_status& status);

// Bytes of free physical memory held in free runs of at least block bytes
// (pages of page_size), from the text of /proc/buddyinfo: what a request for
// blocks of that size can have at once, without memory first compacted.
std::uint64_t free_block_bytes(const char* buddyinfo, std::uint64_t page_size, std::uint64_t block);

// The same from the running kernel; 0 when it does not say.
std::uint64_t free_block_bytes(std::uint64_t block);

struct system_name {
    std::wstring name;     // "Linux"
    std::wstring release;  // the kernel's release text
};

bool read_system_name(system_name& out);

}  // namespace platform
