// Fuzz target: the Ogg Vorbis kind of the sound converter, its pages given
// back their checksums first so changed headers and packets reach the
// decoder: set-up (either movie-audio setting), reads of odd sizes, seeks,
// the size, and the whole sound decoded. The last 8 bytes of the input
// choose the moves; the rest is the file.
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "media/core/alloc.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"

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
    STREAMREF source{*GetMemStreamOps(), OpenMemStream(file.data(), static_cast<int>(file.size()))};
    if (source.data == nullptr)
        return 0;
    media::snd::sound_system.movie_audio = static_cast<std::int32_t>(in.take(1) & 1);
    SOUNDCONV conv;
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    if (OpenSoundConverter(&conv, &source) == 0) {
        GetSoundConverterPcmSize(&conv);
        for (int move = 0; move < 3; ++move) {
            const int count = static_cast<int>(in.take(1) * 131 + 1);  // odd and even, up to about 32 KB
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
            ReadSoundConverter(&conv, buffer.data(), count);
            SeekSoundConverter(&conv, static_cast<int>(in.take(1) * 97));
        }
        WAVEFORMATEX whole{};
        void* pcm = nullptr;
        int whole_size = 0;
        if (DecodeWholeSound(&conv, &whole, &pcm, &whole_size) == 0)
            ManagedFree(pcm);
        CloseSoundConverter(&conv);
    }
    media::snd::sound_system.movie_audio = 0;
    CloseMemStream(source.data);
    return 0;
}
