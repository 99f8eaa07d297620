// What the codec files share: a source format taken apart, and the block
// decoders the conversion loop drives.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/codec/codec.hpp"

namespace platform::codec {

// A source format: its 18-byte head and the extension bytes that exist
// (cbSize cut to the bytes given).
struct source_format {
    WAVEFORMATEX head;
    const std::uint8_t* extra;
    int extra_size;
};

// A codec whose data comes in blocks of a fixed size, each decoded on its
// own into a fixed number of 16-bit samples.
class block_decoder {
public:
    virtual ~block_decoder() = default;
    int block_align() const { return block_align_; }
    // PCM bytes of one decoded block.
    int block_pcm() const { return block_pcm_; }
    // One block of block_align() bytes into block_pcm() bytes at out; false
    // when the block cannot be decoded (nothing else is promised of out).
    virtual bool decode(const std::uint8_t* block, std::int16_t* out) = 0;
    // PCM bytes of a last block cut to bytes (under block_align()): the
    // samples it holds whole, or 0 when it cannot hold its header. Only
    // codecs whose blocks carry a header decode a short block.
    virtual int part_pcm(int /*bytes*/) const { return 0; }
    // A short last block of bytes into part_pcm(bytes) bytes at out.
    virtual bool decode_part(const std::uint8_t* /*block*/, int /*bytes*/, std::int16_t* /*out*/) { return false; }

protected:
    int block_align_ = 0;
    int block_pcm_ = 0;
};

// The block codecs: null (error set) when the format's values do not suit
// them or memory runs out.
std::unique_ptr<block_decoder> make_g711(const source_format& f);
std::unique_ptr<block_decoder> make_ima_adpcm(const source_format& f);
std::unique_ptr<block_decoder> make_ms_adpcm(const source_format& f);
std::unique_ptr<block_decoder> make_float_pcm(const source_format& f);

// Little-endian fields of format extensions and blocks.
inline std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::int16_t le16s(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(le16(p));
}

inline std::int16_t clamp16(int v)
{
    return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace platform::codec
