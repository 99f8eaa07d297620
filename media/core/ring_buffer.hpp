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
// unless the front part is shorter but longer than the growth). 0,
// or -1: a failed allocation, or a mapped size past what the record's
// capacity holds once rounded up, frees the data, zeroes the record and logs;
// a request too large for a block logs and leaves the record as it was.
int ReserveRingBuffer(int add, RINGBUF* buffer);
// Frees the data and zeroes the record; returns 0.
int FreeRingBuffer(RINGBUF* buffer);
