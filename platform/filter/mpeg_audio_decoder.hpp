// The stock MPEG audio decoder: pulls MPEG 1, 2 and 2.5 audio (layers I to
// III) through an asynchronous reader and pushes 16-bit PCM at the stream's
// rate and channels; and the frame-header probe it connects by.
#pragma once

#include "platform/filter/media_type.hpp"
#include "platform/filter/unknown.hpp"

#include <cstddef>
#include <cstdint>

namespace platform::filter {

inline constexpr GUID CLSID_MpegAudioDecoder{0x8B7E2C44,
                                             0x3D5A,
                                             0x4F0E,
                                             {0xA1, 0x6C, 0x52, 0x0D, 0x9E, 0x47, 0x11, 0x03}};

// The fields of one MPEG audio frame header that decide a frame's size and
// the decoder's output.
struct mpeg_frame_header {
    int version;  // 1, 2, or 25 for MPEG 2.5
    int layer;    // 1 to 3
    long rate;
    int channels;
    std::size_t frame_bytes;
};

// Reads the 4 bytes at `p` as a frame header; false for a bad sync, a
// reserved version, layer, rate or emphasis, a free or bad bitrate.
bool parse_mpeg_frame_header(const BYTE* p, mpeg_frame_header* out);

// The length of the ID3v2 tags at the head of the data (0 when none).
std::size_t id3v2_length(const BYTE* data, std::size_t length);

// The first frame of `data` (scanned from its start) whose header is
// followed, one frame length on, by another of the same version, layer and
// rate, both headers wholly inside the data. Its offset in `*offset`.
bool find_mpeg_frames(const BYTE* data, std::size_t length, mpeg_frame_header* out, std::size_t* offset);

// The bytes scanned for two consecutive frames after the ID3v2 tags.
inline constexpr std::size_t MPEG_PROBE_BYTES = 65536;

// A new decoder with no reference yet, or null.
IUnknown* make_mpeg_audio_decoder();

}  // namespace platform::filter
