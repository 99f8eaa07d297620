// The growable ring buffer.
#include "media/core/ring_buffer.hpp"

#include <climits>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "platform/memory/memory_map.hpp"

namespace {

constexpr int growth_slack = 1000;
// Storage of this size or more is mapped, in steps of map_step.
constexpr long long map_from = 1 << 20;
constexpr long long map_step = 4096;

void zero(RINGBUF* buffer)
{
    std::memset(buffer, 0, sizeof *buffer);
}

void release(RINGBUF* buffer)
{
    if (buffer->mapped != 0)
        platform::unmap(buffer->data, static_cast<std::size_t>(buffer->capacity));
    else
        ManagedFree(buffer->data);
    zero(buffer);
}

// A refused growth, whatever refused it, leaves the ring as it was.
int growth_refused(long long capacity)
{
    LogPrintf("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)", capacity);
    return -1;
}

// Moves a managed ring to new storage of capacity bytes: the held bytes in
// ring order to its front, the old storage freed.
void move_to(RINGBUF* buffer, unsigned char* data, int capacity, int mapped)
{
    const int first = buffer->capacity - buffer->read;  // bytes up to the old end
    if (buffer->held > first) {
        std::memcpy(data, buffer->data + buffer->read, static_cast<std::size_t>(first));
        std::memcpy(data + first, buffer->data, static_cast<std::size_t>(buffer->held - first));
    } else if (buffer->held > 0) {
        std::memcpy(data, buffer->data + buffer->read, static_cast<std::size_t>(buffer->held));
    }
    ManagedFree(buffer->data);
    buffer->data = data;
    buffer->read = 0;
    buffer->write = buffer->held;
    buffer->capacity = capacity;
    buffer->mapped = mapped;
}

// Grows a ring to a mapping of capacity bytes. A managed ring's bytes (less
// than map_from of them) are copied to the front of a new mapping; a mapped
// ring grows where it lies, and when its bytes wrap, one part moves: the part
// at the front to just past the old end when it is the shorter and fits in
// the growth, else the part at the old end to the new end.
int grow_mapped(RINGBUF* buffer, long long capacity)
{
    const auto size = static_cast<std::size_t>(capacity);
    if (buffer->mapped == 0) {
        auto* data = static_cast<unsigned char*>(platform::map_aligned(size, 4096, false));
        if (data == nullptr)
            return growth_refused(capacity);
        move_to(buffer, data, static_cast<int>(capacity), 1);
        return 0;
    }
    auto* data =
        static_cast<unsigned char*>(platform::remap(buffer->data, static_cast<std::size_t>(buffer->capacity), size));
    if (data == nullptr)
        return growth_refused(capacity);
    const int old = buffer->capacity;
    const int tail = old - buffer->read;   // held bytes from the read position to the old end
    const int head = buffer->held - tail;  // held bytes wrapped to the front
    buffer->data = data;
    buffer->capacity = static_cast<int>(capacity);
    if (head > 0 && head <= tail && head <= buffer->capacity - old) {
        std::memcpy(data + old, data, static_cast<std::size_t>(head));
        buffer->write = old + head;
    } else if (head > 0) {
        std::memmove(data + buffer->capacity - tail, data + buffer->read, static_cast<std::size_t>(tail));
        buffer->read = buffer->capacity - tail;
    } else {
        buffer->write = buffer->read + buffer->held;
    }
    NormalizeRingBuffer(buffer);
    return 0;
}

}  // namespace

RINGBUF* NormalizeRingBuffer(RINGBUF* buffer)
{
    if (buffer->read == buffer->capacity)
        buffer->read = 0;
    if (buffer->write == buffer->capacity)
        buffer->write = 0;
    return buffer;
}

int ReserveRingBuffer(int add, RINGBUF* buffer)
{
    NormalizeRingBuffer(buffer);
    if (static_cast<long long>(buffer->capacity) >= static_cast<long long>(buffer->held) + add)
        return 0;
    const long long wanted = static_cast<long long>(buffer->held) + add + growth_slack;
    const bool mapped = wanted >= map_from || buffer->mapped != 0;
    const long long capacity = mapped ? (wanted + map_step - 1) / map_step * map_step : wanted;
    // the record holds a capacity up to INT_MAX; past it, even by the rounding
    // alone, the growth is refused as one the allocator refuses
    if (capacity > INT_MAX)
        return growth_refused(wanted);
    if (mapped)
        return grow_mapped(buffer, capacity);
    auto* data = static_cast<unsigned char*>(ManagedAlloc(static_cast<int>(capacity), "ring_buffer.cpp", 0));
    if (data == nullptr)
        return growth_refused(capacity);
    move_to(buffer, data, static_cast<int>(capacity), 0);
    return 0;
}

int FreeRingBuffer(RINGBUF* buffer)
{
    release(buffer);
    return 0;
}
