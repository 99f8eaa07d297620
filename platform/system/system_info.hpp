// What the machine is: physical memory, the kernel's name and release, and
// the tag that marks the files the program makes for a while.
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

// This machine's mark in the names of what the program makes for a while
// and removes again (a save's temporary, a copy's partial): 16 hex digits of
// a hash of the machine id and the host name. A clean-up removes only names
// that carry it, so a folder shared between machines tells whose process
// made an entry, and a name a user gives does not match by chance.
const std::string& machine_tag();

// Whether text is "<machine tag>-<pid>-<n>" with this machine's tag and the
// two numbers as std::to_string writes them (no sign, no leading zero), pid
// from 1 and n from 0, both within a process id's range; they go to pid and
// n. The tail of a name the program made for a while.
bool tagged_name_tail(const std::string& text, long& pid, long& n);

}  // namespace platform
