// Fuzz target: the Theora decoder on a memory stream, its Ogg pages given
// back their checksums first so changed headers and packets reach the
// decoder: open (slot count and largest side from the input), moves on and
// seeks, conversion to RGB and the YUV surface, waits for the decode thread,
// close. The last 8 bytes of the input choose the moves; the rest is the
// file.
#include <chrono>
#include <thread>
#include <vector>

#include "fuzz_input.hpp"
#include "media/sound/theora.hpp"

namespace {

int read(void* buffer, int element_size, int count, void* stream)
{
    return ReadMemStream(buffer, element_size, count, stream);
}
int seek(void* stream, int offset, int origin)
{
    return SeekMemStream(stream, offset, origin);
}
int tell(void* stream)
{
    return TellMemStream(stream);
}
int at_end(void* stream)
{
    return IsMemStreamAtEnd(stream) != 0 ? -1 : 0;
}

// Converts the current frame, giving the thread a little time to decode it.
void convert(THEORADECODER* decoder, int to_rgb, int to_surface)
{
    for (int i = 0; i < 20 && ConvertTheoraFrame(decoder, to_rgb, to_surface) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_headless();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t control_bytes = 8;
    fuzz::file_and_controls split(data, size, control_bytes);
    if (!split.fits())
        return 0;
    std::vector<std::uint8_t>& file = split.file;
    fuzz::input& in = split.controls;
    fuzz::set_ogg_checksums(file);
    MEMSTREAM* stream = OpenMemStream(file.data(), static_cast<int>(file.size()));
    if (stream == nullptr)
        return 0;
    FILEOPS ops{};
    ops.read = read;
    ops.seek = seek;
    ops.tell = tell;
    ops.at_end = at_end;
    const int slots = static_cast<int>(in.take(1) % 12);
    const int max_side = static_cast<int>(in.take(1)) * 4;
    int too_large = -1;
    THEORADECODER* decoder = OpenTheoraDecoder(&ops, stream, slots, max_side, &too_large);
    if (decoder != nullptr) {
        THEORA_MOVIEINFO info{};
        GetTheoraInfo(decoder, &info);
        CreateTheoraYuvSurface(decoder);
        for (int move = 0; move < 3; ++move) {
            const std::uint32_t what = in.take(1);
            if (what & 1)
                SeekTheoraDecoder(decoder, static_cast<int>(what >> 1) - 8);
            else
                AdvanceTheoraFrame(decoder, static_cast<int>(what >> 1) - 8);
            GetTheoraCurrentFrame(decoder);
            convert(decoder, 1, (what >> 7) & 1);
        }
        if (in.take(1) & 1)
            EndTheoraDecoding(decoder);
        convert(decoder, 1, 1);
        GetTheoraFrameImage(decoder);
        GetTheoraYuvSurface(decoder);
        CloseTheoraDecoder(decoder);
    } else if (too_large != 0 && too_large != 1) {
        __builtin_trap();  // a refusal says whether the frame was too large
    }
    CloseMemStream(stream);
    return 0;
}
