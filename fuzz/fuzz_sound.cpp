// Fuzz target: a sound converter set up on a memory stream (each kind tried
// in turn: PCM WAV, compressed WAV, Ogg Vorbis, raw MPEG audio, the MPEG
// graph), then reads and seeks of odd sizes, the format and size queries,
// and the whole sound decoded. The last 16 bytes of the input choose the
// moves; the rest is the file.
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "media/core/alloc.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"

namespace {

constexpr std::size_t control_bytes = 16;

// Odd sizes around the block sizes the kinds use.
int read_size(fuzz::input& in)
{
    static const int sizes[] = {1, 2, 3, 7, 511, 1023, 4097, 9999, 65537};
    const std::uint32_t v = in.take(1);
    return v < 128 ? sizes[v % 9] : static_cast<int>(v * 37);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_headless();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::file_and_controls split(data, size, control_bytes);
    if (!split.fits())
        return 0;
    std::vector<std::uint8_t>& file = split.file;
    fuzz::input& in = split.controls;
    STREAMREF source{*GetMemStreamOps(), OpenMemStream(file.data(), static_cast<int>(file.size()))};
    if (source.data == nullptr)
        return 0;
    SOUNDCONV conv;
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    if (OpenSoundConverter(&conv, &source) == 0) {
        WAVEFORMATEX format{};
        GetSoundConverterFormat(&conv, &format);
        const int pcm_size = GetSoundConverterPcmSize(&conv);
        const int frame = format.nBlockAlign > 0 ? format.nBlockAlign : 1;
        for (int move = 0; move < 5; ++move) {
            const std::uint32_t what = in.take(1);
            if (what % 3 == 2) {
                const int to = static_cast<int>(in.take(2) * (pcm_size / frame / 65536 + 1));
                SeekSoundConverter(&conv, what & 0x80 ? to : -to);
            } else {
                const int count = read_size(in);
                std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
                for (int i = 0; i < (what % 3 == 0 ? 1 : 64); ++i)
                    if (ReadSoundConverter(&conv, buffer.data(), count) <= 0)
                        break;
            }
        }
        WAVEFORMATEX whole{};
        void* pcm = nullptr;
        int whole_size = 0;
        if (DecodeWholeSound(&conv, &whole, &pcm, &whole_size) == 0)
            ManagedFree(pcm);
        if (CloseSoundConverter(&conv) != 0)
            __builtin_trap();  // an open record closes
    }
    CloseMemStream(source.data);
    return 0;
}
