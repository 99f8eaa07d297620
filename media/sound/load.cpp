// Loading sound files: whole decoding into a sound's buffers under the
// 180-second rule, the stream sounds of the other create types, and the
// fall-back from one to the other.
#include "media/sound/load.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/core/stream.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/sound_handle.hpp"
#include "media/sound/stream_sound.hpp"

using media::snd::sound_system;

namespace {

using lock_guard = std::lock_guard<std::recursive_mutex>;

// The longest sound kept whole, in whole seconds of PCM.
constexpr std::uint32_t MAX_WHOLE_SECONDS = 180;

// The stream road: the image copied into the sound as its one source. The
// handle, or -1 with the sound deleted.
int load_as_stream(int sound, const void* image, int image_size, int create_type, int shared_buffer)
{
    if (AddStreamSoundFromImage(image, image_size, 0, sound, create_type, shared_buffer) != 0) {
        DeleteSound(sound, 0);
        return -1;
    }
    PrimeStreamSound(sound);
    return sound;
}

// Copies the PCM into every buffer slot not yet filled: 0, or -1 (logged).
int transfer_pcm(SOUNDDATA* d)
{
    const auto size = static_cast<std::uint32_t>(d->pcm_size);
    const auto* pcm = static_cast<const std::uint8_t*>(d->pcm);
    for (int i = 0; i < d->buffer_count; ++i) {
        if (d->filled[i] == 1)
            continue;
        void *first, *second;
        std::uint32_t first_bytes, second_bytes;
        if (LockSoundBufferRecord(&d->buffers[i], 0, size, &first, &first_bytes, &second, &second_bytes) != 0)
            return LogWrite("サウンドデータの転送に失敗しました_1");
        first_bytes = std::min(first_bytes, size);
        std::memcpy(first, pcm, first_bytes);
        if (second != nullptr)
            std::memcpy(second, pcm + first_bytes, std::min(second_bytes, size - first_bytes));
        if (UnlockSoundBufferRecord(&d->buffers[i], first, first_bytes, second, second_bytes) != 0)
            return LogWrite("サウンドデータの転送に失敗しました_2");
        d->filled[i] = 1;
    }
    return 0;
}

}  // namespace

int LoadFileImage(const char* path, void** image, int* image_size)
{
    if (path == nullptr || image == nullptr || image_size == nullptr)
        return -1;
    void* file = OpenFileStream(path, 0, 0, 0);
    if (file == nullptr)
        return LogPrintf("右記のファイルのオープンに失敗しました：%s", path);
    SeekFileStream(file, 0, 2);
    const int size = std::max(TellFileStream(file), 0);
    SeekFileStream(file, 0, 0);
    void* block = ManagedAlloc(size, "", 0);
    if (block == nullptr) {
        CloseFileStream(file);
        return LogPrintf("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
    }
    // a file that shrank since it was measured gives what it still holds
    const int got = size > 0 ? std::max(ReadFileStream(block, 1, size, file), 0) : 0;
    CloseFileStream(file);
    *image = block;
    *image_size = got;
    return 0;
}

int LoadSoundFile(const char* path, int buffer_count, int shared_buffer)
{
    if (sound_system.device == 0 || path == nullptr)
        return -1;
    lock_guard hold(media::snd::sound_lock);
    buffer_count = std::min(buffer_count, MAX_SOUND_BUFFERS);
    if (sound_system.create_type != 0) {
        const int sound = AddSoundData(-1);
        if (sound == -1)
            return -1;
        if (AddStreamSoundFromFile(path, 0, sound, sound_system.create_type, shared_buffer) != 0) {
            DeleteSound(sound, 0);
            return -1;
        }
        PrimeStreamSound(sound);
        return sound;
    }
    void* image;
    int image_size;
    if (LoadFileImage(path, &image, &image_size) != 0)
        return LogPrintf("右記の音声ファイルのロードに失敗しました_1：%s", path);
    const int sound = LoadSoundFromImage(image, image_size, buffer_count, -1);
    ManagedFree(image);
    if (sound == -1)
        return LogPrintf("右記の音声ファイルのロードに失敗しました_2：%s", path);
    return sound;
}

int LoadSoundFileForMovie(const char* path, int buffer_count, int shared_buffer)
{
    return LoadSoundFile(path, buffer_count, shared_buffer);
}

int LoadSoundFromImage(const void* image, int image_size, int buffer_count, int shared_buffer)
{
    if (sound_system.device == 0 || buffer_count > MAX_SOUND_BUFFERS)
        return -1;
    lock_guard hold(media::snd::sound_lock);
    const int sound = AddSoundData(-1);
    if (sound == -1)
        return -1;
    if (sound_system.create_type != 0)
        return load_as_stream(sound, image, image_size, sound_system.create_type, shared_buffer);

    // the whole sound decoded through a converter over the image
    MEMSTREAM* mem = OpenMemStream(const_cast<void*>(image), image_size);
    SOUNDCONV conv;
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    const STREAMREF ref{*GetMemStreamOps(), mem};
    if (mem == nullptr || OpenSoundConverter(&conv, &ref) != 0) {
        if (mem != nullptr)
            CloseMemStream(mem);
        DeleteSound(sound, 0);
        return LogPrintf("音声ファイルのＰＣＭへの変換に失敗しました");
    }
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    int pcm_size = 0;
    const int decoded = DecodeWholeSound(&conv, &format, &pcm, &pcm_size);
    CloseSoundConverter(&conv);
    CloseMemStream(mem);
    if (decoded != 0) {
        DeleteSound(sound, 0);
        return LogPrintf("音声ファイルを格納するメモリ領域の確保に失敗しました");
    }

    // a long sound, or one whose buffers cannot be made, streams from a
    // copy of the image; the create type says so for that while only
    if (static_cast<std::uint32_t>(pcm_size) / format.nAvgBytesPerSec > MAX_WHOLE_SECONDS ||
        CreateSoundBuffers(-1, &format, pcm_size, 0, buffer_count, sound) != 0) {
        ManagedFree(pcm);
        const int saved = sound_system.create_type;
        sound_system.create_type = 2;
        const int result = load_as_stream(sound, image, image_size, 2, shared_buffer);
        sound_system.create_type = saved;
        return result;
    }

    SOUNDDATA* d = media::snd::sounds.find(sound);
    d->frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
    auto* refs = static_cast<std::uint32_t*>(ManagedAlloc(sizeof(std::uint32_t), "", 0));
    if (refs == nullptr) {
        ManagedFree(pcm);
        DeleteSound(sound, 0);
        return LogPrintf("サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
    }
    // from here the sound owns the block and its delete frees it
    *refs = 1;
    d->format = format;
    d->pcm_size = pcm_size;
    d->pcm = pcm;
    d->pcm_refs = refs;
    if (transfer_pcm(d) != 0) {
        DeleteSound(sound, 0);
        return -1;
    }
    return sound;
}
