// The memory stream and the memory reader over it.
#include "media/sound/filter/mem_reader.hpp"

#include "media/sound/filter/alloc.hpp"
#include "platform/platform.hpp"

#include <cstring>

namespace media::snd::graph {

// rate is bytes per millisecond, counted from construction: arrival times below divide byte counts
// by it.
D_CMemStream::D_CMemStream(const BYTE* data, std::int64_t length, std::uint32_t rate)
    : data_(data),
      length_(data && length > 0 ? length : 0),
      rate_(rate == 0 ? 1 : rate),  // nothing would ever arrive, and Read divides by it
      start_time_(platform::milliseconds())
{
}

HRESULT D_CMemStream::SetPosition(std::int64_t position)
{
    // The position may equal the length (the end). Out of range returns S_FALSE and leaves the
    // position as it was.
    if (position < 0 || position > length_)
        return S_FALSE;
    position_ = position;
    return S_OK;
}

HRESULT D_CMemStream::Read(BYTE* buffer, std::uint32_t count, bool, std::uint32_t* read)
{
    if (!read)
        return E_POINTER;
    *read = 0;
    if (!buffer && count > 0)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const std::uint32_t now = platform::milliseconds();
    std::uint32_t n = count;
    // For example, length 100, position 90 and count 20 give n = 10.
    if (position_ + std::int64_t(count) > length_)
        n = std::uint32_t(length_ - position_);
    // When the read's last byte arrives, in milliseconds after the start
    // (32-bit arithmetic: an unlimited rate gives 0 below 4 GiB).
    const std::uint32_t arrival = (std::uint32_t(position_) + n) / rate_;
    // Unsigned subtraction keeps elapsed time right across a wrap of the millisecond counter.
    if (std::uint32_t(now - start_time_) < arrival)
        platform::sleep(start_time_ + arrival - now);
    if (n > 0)
        std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    *read = n;
    return S_OK;
}

std::int64_t D_CMemStream::GetLength(std::int64_t* available)
{
    const std::uint32_t elapsed = platform::milliseconds() - start_time_;
    // Bytes that have arrived so far, capped below at the length.
    const std::uint64_t arrived = std::uint64_t(elapsed) * rate_;
    // compared unsigned: the product may pass 2^63
    if (available)
        *available = arrived >= std::uint64_t(length_) ? length_ : std::int64_t(arrived);
    return length_;
}

D_CMemReader* D_CMemReader::Create(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result)
{
    // Nothing is made when the stream or type is null.
    if (!stream || !type) {
        if (result)
            *result = E_POINTER;
        return nullptr;
    }
    D_CMemReader* reader = make_object<D_CMemReader>(stream, *type, result);
    if (!reader && result)
        *result = E_OUTOFMEMORY;
    return reader;
}

D_CMemReader::D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE& type, HRESULT* result)
    : D_CStreamReader("Mem Reader", nullptr, stream, result)
{
    // The reader keeps its own copy of the type in m_mt; a failure to copy it is reported through
    // result.
    HRESULT hr = m_mt.Set(type);
    if (FAILED(hr) && result)
        *result = hr;
}

}  // namespace media::snd::graph
