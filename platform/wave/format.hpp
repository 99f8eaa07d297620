// The wave-format record, laid out byte for byte as it travels in a file, a
// codec's format block and an audio media type (little-endian, no padding).
#pragma once

#include <cstdint>

namespace platform::wave {

#pragma pack(push, 1)

// 18 bytes, followed by cbSize extra bytes in the block.
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
static_assert(sizeof(WAVEFORMATEX) == 18);

#pragma pack(pop)

// Format tags every reader of the record knows: PCM samples, and the
// extensible form, whose tail names the samples' format.
inline constexpr std::uint16_t format_tag_pcm = 1;
inline constexpr std::uint16_t format_tag_extensible = 0xFFFE;

}  // namespace platform::wave
