// Fuzz target: the audio codecs directly. The input gives a format block
// (its size, then its bytes), the sizes of the source pieces and of the PCM
// room (odd, and placed at an odd offset in a buffer of exactly that size),
// then the compressed data; each piece is converted until it is used up or
// nothing moves, the last with the end flag, and MPEG's held samples are
// drained.
#include <memory>
#include <vector>

#include "fuzz_input.hpp"
#include "platform/codec/codec.hpp"

namespace codec = platform::codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFF)
        return 0;
    fuzz::input in(data, size);
    const int format_size = static_cast<int>(in.take(1)) + 18;
    // the format in a block of exactly its size
    std::vector<std::uint8_t> format(static_cast<std::size_t>(format_size));
    for (std::uint8_t& b : format)
        b = static_cast<std::uint8_t>(in.take(1));
    const int piece = static_cast<int>(in.take(2)) + 1;
    const int room = static_cast<int>(in.take(2)) + 1;
    const int offset = static_cast<int>(in.take(1) % 8);
    const std::uint8_t* source = in.rest();
    const int source_size = static_cast<int>(in.rest_size());

    codec::WAVEFORMATEX pcm{};
    if (codec::suggest(format.data(), format_size, &pcm) != 0)
        return 0;
    codec::stream* s = codec::open_stream(format.data(), format_size, pcm);
    if (s == nullptr)
        return 0;
    int pcm_bytes = 0;
    codec::stream_size(s, source_size, &pcm_bytes);
    if (codec::source_block_align(s) <= 0)
        __builtin_trap();  // an open stream has blocks
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(room + offset)]);
    std::uint8_t* out = buffer.get() + offset;
    int at = 0;
    int stalls = 0;
    while (stalls < 4) {
        const int left = source_size - at;
        const int given = left < piece ? left : piece;
        // exact-size copies: a read past the piece is caught
        std::vector<std::uint8_t> chunk(source + at, source + at + given);
        int used = 0, written = 0;
        const bool end = given == left;
        if (codec::convert(s, chunk.data(), given, out, room, &used, &written, end) != 0)
            break;
        if (used < 0 || used > given || written < 0 || written > room)
            __builtin_trap();  // the counts stay within what was given
        at += used;
        stalls = used == 0 && written == 0 ? stalls + 1 : 0;
        if (at == source_size && given == 0 && written == 0)
            break;
    }
    codec::close_stream(s);
    return 0;
}
