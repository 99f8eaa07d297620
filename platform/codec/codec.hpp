// Audio codecs that turn compressed wave formats into 16-bit PCM: G.711
// A-law and mu-law, IMA and MS ADPCM, IEEE float, the extensible PCM and
// float forms (our own decoders) and MPEG audio layers I to III (libmpg123).
// Every codec produces 16-bit PCM at the source's rate and channels.
#pragma once

#include <cstdint>

#include "platform/wave/format.hpp"

namespace platform::codec {

using platform::wave::format_tag_extensible;
using platform::wave::format_tag_pcm;
using platform::wave::WAVEFORMATEX;

constexpr std::uint16_t format_tag_ms_adpcm = 2;
constexpr std::uint16_t format_tag_ieee_float = 3;
constexpr std::uint16_t format_tag_alaw = 6;
constexpr std::uint16_t format_tag_mulaw = 7;
constexpr std::uint16_t format_tag_ima_adpcm = 0x11;
constexpr std::uint16_t format_tag_mpeg = 0x50;
constexpr std::uint16_t format_tag_mpeg_layer3 = 0x55;

// The largest source format block any codec reads (a format with its
// extension bytes).
int max_format_size();

// The PCM format the codec of a source format produces. format points at
// size bytes (at least 18: the wave-format record, then cbSize extension
// bytes, of which only those within size count). 0, or -1 (error set) for
// a tag no codec decodes, PCM itself, or header values the codec cannot
// use.
int suggest(const void* format, int size, WAVEFORMATEX* pcm);

// One conversion from the start of what it is fed, from the source format
// to the PCM format suggest gave. Null (error set) when the formats do not
// go together or memory runs out.
struct stream;
stream* open_stream(const void* format, int size, const WAVEFORMATEX& pcm);
// Null is ignored.
void close_stream(stream* s);

// Converts whole source blocks (block align bytes each; MPEG data has
// blocks of one byte) from source into at most pcm_size bytes of pcm, as
// many as fit. *source_used and *pcm_used say how much was taken and given.
// MPEG decoding keeps what did not fit and gives it first on the next call,
// so a call with no source bytes drains it. A block that cannot be decoded
// stops the conversion before it. end says that source ends the data: then
// a last block shorter than the block align gives the samples it holds when
// it holds its header (ADPCM), and the MPEG decoder gives the frame it
// holds back until it sees another header. 0, or -1 (error set) for bad
// arguments or a decoder failure.
int convert(stream* s, const void* source, int source_size, void* pcm, int pcm_size, int* source_used, int* pcm_used,
            bool end);

// The PCM bytes source_bytes of data give, a short last block included (for
// MPEG data an estimate from the byte rate, taken within the rates MPEG
// audio has). 0, or -1 (error set).
int stream_size(stream* s, int source_bytes, int* pcm_bytes);

// The source bytes of one block.
int source_block_align(stream* s);

#if ZENTIL_TEST_HOOKS
// Fault switch: the next count opens fail after passing more succeed.
void fail_stream_opens_after(int passing, int count);
// Streams open now.
int live_streams();
#endif

}  // namespace platform::codec
