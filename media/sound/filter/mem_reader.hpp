// A file image in memory as the source of a graph: the memory stream, which
// can pretend its bytes arrive at a fixed rate, and the memory reader, the
// asynchronous reader over it.
#pragma once

#include "media/sound/filter/stream_reader.hpp"

#include <mutex>

namespace media::snd::graph {

// Reads are never held back at this rate.
inline constexpr std::uint32_t UNLIMITED_RATE = 0xFFFFFFFF;

// Reads straight out of a block its creator owns (and keeps until the
// stream and every read of it are gone). A read returns no earlier than its
// last byte would have arrived at `rate` bytes per millisecond from the
// stream's construction on the millisecond clock.
class D_CMemStream : public D_CReadStream {
public:
    // A null block counts as empty, a negative length as 0, a rate of 0 as 1.
    D_CMemStream(const BYTE* data, std::int64_t length, std::uint32_t rate);

    HRESULT SetPosition(std::int64_t position) override;
    // Always whole up to the end; waits (holding the lock) for the bytes to arrive.
    HRESULT Read(BYTE* buffer, std::uint32_t count, bool aligned, std::uint32_t* read) override;
    // The bytes arrived so far go to `available`, never more than the length.
    std::int64_t GetLength(std::int64_t* available) override;
    std::uint32_t GetAlignment() override { return 1; }
    void Lock() override { lock_.lock(); }
    void Unlock() override { lock_.unlock(); }

private:
    std::recursive_mutex lock_;
    const BYTE* data_;
    std::int64_t length_;
    std::int64_t position_ = 0;  // 0 <= position_ <= length_
    std::uint32_t rate_;
    std::uint32_t start_time_;  // the millisecond clock at construction
};

// "Mem Reader": the stream reader over a memory stream, announcing the type
// its creator gives. It is made without a reference; its creator owns it
// and the stream, which it never frees.
class D_CMemReader : public D_CStreamReader {
public:
    // Null with E_OUTOFMEMORY when it cannot be made (E_POINTER for a null
    // argument); errors of its construction go to `result` only.
    static D_CMemReader* Create(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result);

    D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE& type, HRESULT* result);

    HRESULT Register() override { return S_OK; }
    HRESULT Unregister() override { return S_OK; }
};

}  // namespace media::snd::graph
