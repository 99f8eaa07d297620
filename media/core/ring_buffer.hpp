// A growable ring of bytes. Its storage comes from the managed allocator; a
// ring grown to a megabyte or more lives in pages mapped from the kernel
// instead, which grow in place, so that growing a large ring never copies or
// touches all it holds at once.
#pragma once

#include <cstdint>

struct RINGBUF {
    unsigned char* data;
    std::int32_t read;   // 0 to capacity - 1, wrapping
    std::int32_t write;  // 0 to capacity - 1, wrapping
    std::int32_t held;   // bytes between read and write
    std::int32_t capacity;
    std::int32_t mapped;  // 1: data is a mapping of capacity bytes
};

// A read or write position equal to the capacity becomes 0; returns buffer.
RINGBUF* NormalizeRingBuffer(RINGBUF* buffer);
// Makes room for add more bytes: when they do not fit, moves the held bytes
// in order to the front of new storage of held + add + 1000 bytes. A mapped
// ring grows to that size rounded up to 4 KiB where it lies instead, one of
// its two wrapped parts moved so the bytes stay in ring order (the shorter,
// unless the front part is shorter but longer than the growth). 0, or -1
// (logged) with the ring as it was: a refused growth keeps the ring and its
// bytes, whether the size, rounded up where mapped, passes what the record's
// capacity holds (INT_MAX) or the allocator or the kernel refuses the storage.
int ReserveRingBuffer(int add, RINGBUF* buffer);
// Frees the data and zeroes the record; returns 0.
int FreeRingBuffer(RINGBUF* buffer);
