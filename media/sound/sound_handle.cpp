// Sound handles: the sound table, the buffers of a sound, the buffer slot
// operations (audio-layer buffers, or managed blocks under the
// software-buffer switch) and PCM playback.
#include "media/sound/sound_handle.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/handle.hpp"
#include "media/core/log.hpp"
#include "media/core/number.hpp"
#include "media/core/pump.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/stream_sound.hpp"
#include "platform/audio/buffer.hpp"
#include "platform/audio/sound_device.hpp"
#include "platform/audio/mixer.hpp"
#include "platform/platform.hpp"

using media::snd::sound_system;
using media::snd::sounds;
using platform::audio::voice;

namespace {

using mixer_guard = std::lock_guard<std::mutex>;

// The record a handle names, or null: a bad handle, or no sound system.
SOUNDDATA* find_sound(int handle)
{
    // While the system's device field is 0, as after the reset, the table is never consulted, so
    // every caller below fails with -1 or does nothing.
    if (sound_system.device == 0)
        return nullptr;
    return sounds.find(handle);
}

// The run-time library's power of single-precision values.
double PowFloat(float base, float exponent)
{
    // Both arguments are widened to double before std::pow, so the result keeps double precision;
    // SoftBufferVolume and SoftBufferPan feed it float-rounded exponents.
    return std::pow(static_cast<double>(base), static_cast<double>(exponent));
}

// ---- the software-buffer slots: a managed block and the voice playing it ----

// A voice of the mixer over a copy of bytes bytes of zeros in format; null
// when memory runs out.
voice* make_voice(const platform::audio::pcm_format& format, std::uint32_t bytes)
{
    // The nothrow new returns null instead of throwing, and the unique_ptr deletes the voice if
    // the byte vector below cannot be made, so the function keeps its null-on-failure contract.
    std::unique_ptr<voice> v(new (std::nothrow) voice);
    if (v == nullptr)
        return nullptr;
    try {
        // The voice owns a zero-filled copy separate from the slot's managed block;
        // UnlockSoundBufferRecord refreshes this copy from the block.
        v->bytes = std::make_shared<std::vector<std::uint8_t>>(bytes, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    v->block = format.block_align;
    // Exact division: make_soft_slot has already required bytes to be a whole multiple of
    // block_align, e.g. 44100 bytes at block 4 gives 11025 frames.
    v->frames = bytes / format.block_align;
    v->bits = format.bits;
    v->channels = format.channels;
    v->rate = format.rate;
    // Frequency starts equal to the native rate, the same value SetSoundBufferRecordFrequency
    // restores when given 0.
    v->frequency = format.rate;
    // The step and gains are derived from the fields set above, so these calls must come after
    // them.
    platform::audio::update_step(*v);
    platform::audio::update_gains(*v);
    // Ownership passes to the slot; ReleaseSoundBufferRecord deletes it after stopping it under
    // the mixer lock.
    return v.release();
}

// Fills a free slot with a zeroed block of bytes bytes and its voice: 0, or
// -1 for a format or size the mixer does not play, or no memory.
int make_soft_slot(SOUNDBUFFER* slot, const WAVEFORMATEX& format, std::uint32_t bytes)
{
    const platform::audio::pcm_format f = media::snd::to_pcm_format(format);
    // The size is refused when it is 0, larger than ManagedCalloc's int parameter can take, or not
    // whole frames (1002 bytes with block 4 fails), and so is any format check_format rejects.
    if (platform::audio::check_format(f) != 0 || bytes == 0 || bytes > INT_MAX || bytes % f.block_align != 0)
        return -1;
    // This zeroed block is what LockSoundBufferRecord hands out for writing.
    void* block = ManagedCalloc(static_cast<int>(bytes), "", 0);
    if (block == nullptr)
        return -1;
    voice* v = make_voice(f, bytes);
    // The block is freed again so a failed voice leaves nothing allocated and the slot untouched.
    if (v == nullptr) {
        ManagedFree(block);
        return -1;
    }
    SOFTSOUNDBUFFER& s = slot->soft;
    // Every field is reset first, so playing, position, pan and loop start at 0.
    s = SOFTSOUNDBUFFER{};
    s.block = block;
    // Frequency -1 marks "native rate", the same value SetSoundBufferRecordFrequency stores for 0.
    s.volume = 255;
    s.frequency = -1;
    // Length is kept in frames; to_pcm_format copies nBlockAlign into block_align, so this matches
    // the voice's frame count.
    s.length = static_cast<std::int32_t>(bytes / format.nBlockAlign);
    s.format = format;
    s.voice = v;
    // The slot is marked in use only once both allocations have succeeded.
    slot->in_use = 1;
    return 0;
}

// Total bytes of a software slot, computed as frames times block size in 32 bits, e.g. 11025
// frames at block 4 give 44100.
std::uint32_t soft_bytes(const SOFTSOUNDBUFFER& s)
{
    return static_cast<std::uint32_t>(s.length) * s.format.nBlockAlign;
}

// A one-shot voice that reached its end has stopped with its cursor at 0;
// the slot's playing flag and position follow it.
void follow_voice(SOFTSOUNDBUFFER& s)
{
    // The mixer changes the voice's playing flag and position, so both are read under its lock.
    mixer_guard hold(platform::audio::mixer().lock);
    if (s.playing != 0 && !s.voice->playing) {
        s.playing = 0;
        // The voice position is fixed-point with the frame index in the upper 32 bits; the shift
        // drops the fraction.
        s.position = static_cast<std::int32_t>(s.voice->position >> 32);
    }
}

// A slot can be used only once it exists and has been created; released slots are reset to in_use
// 0.
bool usable(const SOUNDBUFFER* slot)
{
    return slot != nullptr && slot->in_use != 0;
}

}  // namespace

// Converts the format field by field; valid_bits is taken equal to the stored bit depth.
platform::audio::pcm_format media::snd::to_pcm_format(const WAVEFORMATEX& w)
{
    platform::audio::pcm_format f;
    f.tag = w.wFormatTag;
    f.channels = w.nChannels;
    f.rate = w.nSamplesPerSec;
    f.bytes_per_second = w.nAvgBytesPerSec;
    f.block_align = w.nBlockAlign;
    f.bits = w.wBitsPerSample;
    f.valid_bits = w.wBitsPerSample;
    return f;
}

// One-shot overrides replace the sound's stored volume, pan and frequency for this play only and
// are cleared as they are used, so the next play goes back to the stored values.
void media::snd::apply_play_values(SOUNDDATA* d, SOUNDBUFFER* slot)
{
    int values[3] = {d->volume, d->pan, d->frequency};
    for (int i = 0; i < 3; ++i) {
        if (d->one_shot_set[i] != 0) {
            values[i] = d->one_shot[i];
            d->one_shot_set[i] = 0;
        }
    }
    // The values are applied in a fixed order: volume, then pan, then frequency.
    SetSoundBufferRecordVolume(slot, values[0]);
    SetSoundBufferRecordPan(slot, values[1]);
    SetSoundBufferRecordFrequency(slot, static_cast<std::uint32_t>(values[2]));
}

// Messages are pumped before the first poll, and a nonzero pump result ends the wait at once.
void media::snd::wait_while_playing(int sound)
{
    if (PumpWindowMessages() != 0)
        return;
    // Only a result of exactly 1 keeps waiting, so a handle that fails (-1) also ends the loop;
    // the status is polled about every millisecond.
    while (IsSoundPlaying(sound) == 1) {
        platform::sleep(1);
        if (PumpWindowMessages() != 0)
            return;
    }
}

// ---- buffer slot operations ----

int CreateSoundBufferRecord(SOUNDBUFFER* slot, const SOUNDBUFFERDESC* desc)
{
    // A slot already in use is refused, so its existing buffer is never overwritten and lost.
    if (slot == nullptr || slot->in_use != 0 || desc == nullptr || desc->lpwfxFormat == nullptr)
        return -1;
    // Under the software-buffer switch the descriptor's flags play no part; only its format and
    // size are used.
    if (sound_system.software_buffers != 0)
        return make_soft_slot(slot, *desc->lpwfxFormat, desc->dwBufferBytes);
    std::unique_ptr<platform::audio::buffer> b =
        platform::audio::create_buffer(media::snd::to_pcm_format(*desc->lpwfxFormat), desc->dwBufferBytes);
    if (b == nullptr)
        return -1;
    *slot = SOUNDBUFFER{};
    // The slot owns the platform buffer from here on; ReleaseSoundBufferRecord deletes it.
    slot->buffer = b.release();
    slot->in_use = 1;
    return 0;
}

int DuplicateSoundBufferRecord(SOUNDBUFFER* slot, SOUNDBUFFER* source)
{
    if (slot == nullptr || slot->in_use != 0 || !usable(source))
        return -1;
    // A software source gets a new zero-filled block of the same format and byte size.
    if (source->buffer == nullptr) {
        // a block of the source's size of its own; the data is not copied
        const SOFTSOUNDBUFFER& s = source->soft;
        return make_soft_slot(slot, s.format, soft_bytes(s));
    }
    // A platform source is duplicated by the audio layer, and its status decides success.
    std::unique_ptr<platform::audio::buffer> b = platform::audio::duplicate(*source->buffer);
    if (b == nullptr)
        return -1;
    *slot = SOUNDBUFFER{};
    slot->buffer = b.release();
    slot->in_use = 1;
    return 0;
}

// After either path the slot is reset to an empty record, so it can be created again.
int ReleaseSoundBufferRecord(SOUNDBUFFER* slot)
{
    if (!usable(slot))
        return -1;
    if (slot->buffer != nullptr) {
        delete slot->buffer;  // stops it
    } else {
        {
            // The voice is stopped under the mixer lock before it is deleted, so the mixer never
            // reads a freed voice.
            mixer_guard hold(platform::audio::mixer().lock);
            platform::audio::stop_voice(*slot->soft.voice);
        }
        delete slot->soft.voice;
        ManagedFree(slot->soft.block);
    }
    *slot = SOUNDBUFFER{};
    return 0;
}

int PlaySoundBufferRecord(SOUNDBUFFER* slot, int loop)
{
    if (!usable(slot))
        return -1;
    // Any nonzero loop value is passed on as true.
    if (slot->buffer != nullptr)
        return slot->buffer->play(loop != 0);
    SOFTSOUNDBUFFER& s = slot->soft;
    {
        mixer_guard hold(platform::audio::mixer().lock);
        // The looping flag and the start are set under a single lock hold, so the mixer never
        // starts the voice with a stale loop setting.
        s.voice->looping = loop != 0;
        platform::audio::start_voice(*s.voice);
    }
    // The slot's own flags follow the start; follow_voice later clears playing when a one-shot
    // voice finishes.
    s.playing = 1;
    s.loop = loop;
    return 0;
}

int StopSoundBufferRecord(SOUNDBUFFER* slot)
{
    if (!usable(slot))
        return -1;
    // The platform path returns the buffer's own result.
    if (slot->buffer != nullptr)
        return slot->buffer->stop();
    SOFTSOUNDBUFFER& s = slot->soft;
    {
        mixer_guard hold(platform::audio::mixer().lock);
        platform::audio::stop_voice(*s.voice);
        // The stopped position is kept in frames so that status and position queries agree with
        // the voice.
        s.position = static_cast<std::int32_t>(s.voice->position >> 32);
    }
    s.playing = 0;
    return 0;
}

int GetSoundBufferRecordStatus(SOUNDBUFFER* slot, std::uint32_t* status)
{
    if (!usable(slot) || status == nullptr)
        return -1;
    if (slot->buffer != nullptr) {
        std::uint32_t s = 0;
        // Only the playing bit of the platform status is passed back; every other bit is masked
        // off.
        if (slot->buffer->status(s) != 0)
            return -1;
        *status = s & platform::audio::status_playing;
        return 0;
    }
    // The slot's playing flag is first brought in line with a voice that may have finished on its
    // own.
    follow_voice(slot->soft);
    *status = slot->soft.playing != 0 ? 1 : 0;
    return 0;
}

int GetSoundBufferRecordPosition(SOUNDBUFFER* slot, std::uint32_t* play)
{
    if (!usable(slot) || play == nullptr)
        return -1;
    if (slot->buffer != nullptr) {
        std::uint32_t write = 0;
        // On the platform path the write cursor is read but discarded; only the play cursor is
        // returned.
        return slot->buffer->position(*play, write);
    }
    SOFTSOUNDBUFFER& s = slot->soft;
    mixer_guard hold(platform::audio::mixer().lock);
    *play = static_cast<std::uint32_t>(s.voice->position >> 32) * s.format.nBlockAlign;
    return 0;
}

int LockSoundBufferRecord(SOUNDBUFFER* slot, std::uint32_t offset, std::uint32_t bytes, void** first,
                          std::uint32_t* first_bytes, void** second, std::uint32_t* second_bytes)
{
    if (!usable(slot) || first == nullptr || first_bytes == nullptr || second == nullptr || second_bytes == nullptr)
        return -1;
    if (slot->buffer != nullptr) {
        void *a, *b;
        std::uint32_t an, bn;
        if (slot->buffer->lock(offset, bytes, a, an, b, bn) != 0)
            return -1;
        *first = a;
        *first_bytes = an;
        *second = b;
        *second_bytes = bn;
        return 0;
    }
    // On the software path the offset must lie inside the block and the count may not exceed it; a
    // true result from take_lock_failure also fails the call.
    const SOFTSOUNDBUFFER& s = slot->soft;
    const std::uint32_t size = soft_bytes(s);
    if (offset >= size || bytes > size || platform::audio::take_lock_failure())
        return -1;
    // Wrap example: size 44100, offset 40000, bytes 8000 give 4100 bytes at offset 40000 and 3900
    // at the block's start.
    auto* block = static_cast<std::uint8_t*>(s.block);
    *first = block + offset;
    // counted in bytes, so a count that is not whole frames cannot pass the end
    if (offset + bytes > size) {
        *first_bytes = size - offset;
        *second = block;
        *second_bytes = bytes - *first_bytes;
    } else {
        *first_bytes = bytes;
        *second = nullptr;
        *second_bytes = 0;
    }
    return 0;
}

int UnlockSoundBufferRecord(SOUNDBUFFER* slot, void* first, std::uint32_t first_bytes, void* second,
                            std::uint32_t second_bytes)
{
    if (!usable(slot))
        return -1;
    // The region arguments matter only on the platform path; the software path copies the whole
    // block regardless.
    if (slot->buffer != nullptr)
        return slot->buffer->unlock(first, first_bytes, second, second_bytes);
    // the block was written in place; the voice takes its copy of it
    const SOFTSOUNDBUFFER& s = slot->soft;
    mixer_guard hold(platform::audio::mixer().lock);
    // The voice hears the new data only from this copy, so writes made to a locked block stay
    // silent until unlock.
    std::memcpy(s.voice->bytes->data(), s.block, soft_bytes(s));
    return 0;
}

int SetSoundBufferRecordFrequency(SOUNDBUFFER* slot, std::uint32_t hz)
{
    if (!usable(slot))
        return -1;
    if (slot->buffer != nullptr)
        return slot->buffer->set_frequency(hz);
    // 0 means the native rate and needs no range check; any other value must lie within the
    // mixer's limits.
    if (hz != 0 && (hz < platform::audio::min_rate || hz > platform::audio::max_rate))
        return -1;
    SOFTSOUNDBUFFER& s = slot->soft;
    // -1 in the slot stands for the native rate, matching make_soft_slot's initial value.
    s.frequency = hz == 0 ? -1 : static_cast<std::int32_t>(hz);
    mixer_guard hold(platform::audio::mixer().lock);
    s.voice->frequency = hz == 0 ? s.voice->rate : hz;
    // The step is recomputed under the lock because the mixer reads it while playing.
    platform::audio::update_step(*s.voice);
    return 0;
}

int SetSoundBufferRecordPan(SOUNDBUFFER* slot, int pan)
{
    if (!usable(slot))
        return -1;
    if (slot->buffer != nullptr)
        return slot->buffer->set_pan(pan);
    // Pans outside pan_left..pan_right are refused before anything changes.
    if (pan < platform::audio::pan_left || pan > platform::audio::pan_right)
        return -1;
    SOFTSOUNDBUFFER& s = slot->soft;
    // The slot keeps the scaled pan from SoftBufferPan while the voice keeps the raw value for
    // update_gains.
    s.pan = SoftBufferPan(pan);
    mixer_guard hold(platform::audio::mixer().lock);
    s.voice->pan = pan;
    platform::audio::update_gains(*s.voice);
    return 0;
}

int SetSoundBufferRecordVolume(SOUNDBUFFER* slot, int volume)
{
    if (!usable(slot))
        return -1;
    if (slot->buffer != nullptr)
        return slot->buffer->set_volume(volume);
    // Only values from volume_silent up to 0 are accepted.
    if (volume < platform::audio::volume_silent || volume > 0)
        return -1;
    SOFTSOUNDBUFFER& s = slot->soft;
    // Like pan, the slot stores the 0..256 scale and the voice keeps the raw value.
    s.volume = SoftBufferVolume(volume);
    mixer_guard hold(platform::audio::mixer().lock);
    s.voice->volume = volume;
    platform::audio::update_gains(*s.voice);
    return 0;
}

int SetSoundBufferRecordPosition(SOUNDBUFFER* slot, std::uint32_t offset)
{
    if (!usable(slot))
        return -1;
    if (slot->buffer != nullptr)
        return slot->buffer->set_position(offset);
    SOFTSOUNDBUFFER& s = slot->soft;
    // Offsets at or past the end are refused, so the frame index stays inside the block.
    if (offset >= soft_bytes(s))
        return -1;
    // Byte offsets round down to whole frames, e.g. 402 at block 4 gives frame 100.
    s.position = static_cast<std::int32_t>(offset / s.format.nBlockAlign);
    mixer_guard hold(platform::audio::mixer().lock);
    // The frame goes into the upper 32 bits with the fraction cleared.
    s.voice->position = static_cast<std::uint64_t>(s.position) << 32;
    return 0;
}

// The two ends are fixed: -10000 gives 0 and 0 gives 256.
int SoftBufferVolume(int volume)
{
    if (volume == -10000)
        return 0;
    if (volume == 0)
        return 256;
    // Other values go through 10^(volume/1000) times 256, divided by 0.9999999999 so the result is
    // nudged up a little; -1000 gives about 25.6 before DoubleToInt.
    return DoubleToInt(PowFloat(10.0f, static_cast<float>(volume / 1000.0)) / 0.9999999999 * 256);
}

// The fixed points are ±10000 → ±256 and 0 → 0.
int SoftBufferPan(int pan)
{
    if (pan == -10000)
        return -256;
    if (pan == 10000)
        return 256;
    if (pan == 0)
        return 0;
    // The magnitude uses the same curve as volume on -|pan|; the sign is then restored, so -1000
    // becomes the negative of about 25.6 after DoubleToInt.
    const int magnitude =
        DoubleToInt(PowFloat(10.0f, static_cast<float>(-std::abs(pan) / 1000.0)) / 0.9999999999 * 256);
    return pan < 0 ? -magnitude : magnitude;
}

// ---- sounds ----

int AddSoundData(int handle)
{
    // Without a device no record is made.
    if (sound_system.device == 0)
        return -1;
    // The recursive sound lock is held across the check, the allocation and the insertion into the
    // table.
    std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
    // With -1 in both, the table chooses the slot and check number itself.
    int slot = -1, check = -1;
    if (handle != -1) {
        // the given handle's own slot and check number; a slot in use is
        // refused, since the handle would name another sound
        slot = handle & 0xFFFF;
        // A requested handle is refused when it is negative, not of the sound kind, out of range,
        // or names an occupied slot.
        if (handle < 0 || (handle >> media::core::handle_kind_shift) != HANDLEKIND_SOUND || slot >= MAX_SOUNDS ||
            sounds.at(slot) != nullptr)
            return -1;
        check = (handle >> media::core::handle_check_shift) & media::core::handle_check_mask;
    }
    // A full table returns LogWrite's result after logging.
    if (sounds.count() == MAX_SOUNDS)
        return LogWrite("サウンドの数が許容量を越えました\n");
    auto* d = static_cast<SOUNDDATA*>(ManagedAlloc(sizeof(SOUNDDATA), "", 0));
    if (d == nullptr)
        return LogPrintf("メモリ領域の確保に失敗しました in AddSoundData");
    // Every field of a new record starts at 0.
    std::memset(static_cast<void*>(d), 0, sizeof(SOUNDDATA));
    const int result = sounds.create_in(d, slot, check);
    // The record is freed if the table refuses it.
    if (result == -1) {
        ManagedFree(d);
        return -1;
    }
    // The record keeps the check bits of the handle actually issued, which may differ from the one
    // requested.
    d->check = (result >> media::core::handle_check_shift) & media::core::handle_check_mask;
    return result;
}

int CreateSoundBuffers(int source, const WAVEFORMATEX* format, int bytes, int stream, int count, int sound)
{
    SOUNDDATA* d = find_sound(sound);
    // The count must be 0..MAX_SOUND_BUFFERS and the stream flag exactly 0 or 1.
    if (d == nullptr || count < 0 || count > MAX_SOUND_BUFFERS || (stream != 0 && stream != 1))
        return -1;
    SOUNDDATA* src = nullptr;
    // With a source sound, its format and PCM size replace the arguments; that is allowed only for
    // non-stream buffers.
    if (source != -1) {
        src = find_sound(source);
        if (src == nullptr || stream != 0)
            return -1;
        format = &src->format;
        bytes = src->pcm_size;
    }
    if (format == nullptr)
        return -1;
    // buffers made again would lose the ones there
    for (const SOUNDBUFFER& b : d->buffers) {
        if (b.in_use != 0)
            return -1;
    }
    // The location flag is chosen once and added to every descriptor below.
    const std::uint32_t soft_flag = sound_system.software_location != 0 ? SBF_LOCSOFTWARE : SBF_STATIC;
    // Flags are filled in per case below; the size defaults to the given byte count.
    SOUNDBUFFERDESC desc{36, 0, static_cast<std::uint32_t>(bytes), format};

    if (stream == 1) {
        // one second of the format, whole blocks
        const std::uint32_t block = format->nBlockAlign;
        // The ring holds one second of the format, rounded up to whole blocks, using the same
        // 24-bit mask as stream_quantities: 22050 bytes per second at block 4 gives 22052.
        const std::uint32_t second = format->nAvgBytesPerSec & 0xFFFFFF;
        desc.dwFlags =
            SBF_GLOBALFOCUS | SBF_GETCURRENTPOSITION2 | SBF_CTRLVOLUME | SBF_CTRLPAN | SBF_CTRLFREQUENCY | soft_flag;
        desc.dwBufferBytes = block == 0 ? second : (second + block - 1) / block * block;
        // A failed ring is passed to ExitWithLogMessage rather than returned.
        if (CreateSoundBufferRecord(&d->buffers[0], &desc) != 0)
            ExitWithLogMessage("ストリーム風サウンドバッファの作成に失敗しました");
        d->buffer_count = 1;
    } else {
        int made = count;
        for (int i = 0; i < count; ++i) {
            // Slot 0 of a sound without a source is created fresh; every later slot, and every
            // slot when there is a source, is first tried as a duplicate.
            if (src != nullptr || i > 0) {
                SOUNDBUFFER* from = src != nullptr ? &src->buffers[0] : &d->buffers[0];
                if (DuplicateSoundBufferRecord(&d->buffers[i], from) == 0) {
                    d->filled[i] = 0;
                    continue;
                }
                // A failed duplicate at slot 0 from a source falls through to a fresh buffer made
                // from the source's format and size.
                if (src == nullptr || i > 0) {
                    made = i;  // fewer buffers, no failure
                    break;
                }
            }
            // The first attempt asks for position and frequency control.
            desc.dwFlags = SBF_GETCURRENTPOSITION2 | SBF_CTRLVOLUME | SBF_CTRLPAN | SBF_CTRLFREQUENCY | soft_flag;
            if (CreateSoundBufferRecord(&d->buffers[i], &desc) != 0) {
                // The retry drops those two flags and keeps volume and pan.
                desc.dwFlags = SBF_CTRLVOLUME | SBF_CTRLPAN | soft_flag;
                if (CreateSoundBufferRecord(&d->buffers[i], &desc) != 0) {
                    // If the retry fails too, buffers already made are released, and the result is
                    // that of LogWrite.
                    for (int j = 0; j < i; ++j) {
                        if (d->buffers[j].in_use != 0)
                            ReleaseSoundBufferRecord(&d->buffers[j]);
                    }
                    return LogWrite("DirectSoundBuffer の作成に失敗しました\n");
                }
            }
            d->filled[i] = 0;
        }
        // Shorter duplicate runs leave buffer_count below count.
        d->buffer_count = made;
    }
    d->stream = stream;
    if (stream == 1)
        InsertHandleChain(&sound_system.stream_head, &d->stream_node, sound, d);
    return 0;
}

// The second argument is ignored.
int DeleteSound(int sound, int)
{
    if (sound_system.device == 0)
        return -1;
    // The lock is recursive because the stop and release calls below take it again.
    std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
    SOUNDDATA* d = sounds.find(sound);
    if (d == nullptr)
        return -1;
    // Playback is stopped before anything it uses is released.
    if (d->stream != 0)
        StopStreamSound(sound);
    else if (d->buffers[0].in_use != 0)
        StopSound(sound);
    // a ring other sounds still borrow keeps its record until the last goes
    if (d->stream != 0 && media::snd::release_stream_sources(d) == 1)
        return 0;
    // Every created buffer is released, not just the first buffer_count.
    for (SOUNDBUFFER& b : d->buffers) {
        if (b.in_use != 0)
            ReleaseSoundBufferRecord(&b);
    }
    // PCM data is shared through a count; the last record using it frees both the data and the
    // count.
    if (d->pcm_refs != nullptr) {
        if (--*d->pcm_refs == 0) {
            ManagedFree(d->pcm);
            ManagedFree(d->pcm_refs);
        }
    }
    d->pcm = nullptr;
    d->pcm_refs = nullptr;
    // The stream node is unlinked before the table entry and the record go away.
    if (d->stream != 0)
        RemoveHandleChain(&d->stream_node);
    sounds.remove(sound);
    ManagedFree(d);
    return 0;
}

int DeleteAllSounds(int)
{
    if (sound_system.device == 0)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
    // The table is walked downward from its high-water slot; each slot is looked up again, so
    // sounds already deleted through borrowing give -1 and are skipped.
    for (int slot = sounds.high_water() - 1; slot >= 0; --slot) {
        const int handle = sounds.handle_at(slot);
        if (handle != -1)
            DeleteSound(handle, 0);
    }
    return 0;
}

int SetSoundCreateType(int type)
{
    // The unsigned cast also refuses negatives, e.g. -1 becomes very large, so only 0..3 pass.
    if (static_cast<unsigned>(type) > 3)
        return -1;
    // Type 1 is stored as 0.
    sound_system.create_type = type == 1 ? 0 : type;
    return 0;
}

int GetSoundCreateType()
{
    return sound_system.create_type;
}

int GetSoundLengthSamples(int sound)
{
    const SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    // Stream sounds report their summed source length in frames.
    if (d->stream != 0)
        return d->stream_total_length;
    if (d->format.nBlockAlign == 0)
        return -1;
    // PCM bytes are divided by the block size: 176400 bytes at block 4 give 44100.
    return d->pcm_size / d->format.nBlockAlign;
}

int GetSoundLengthMs(int sound)
{
    const SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    const int samples = GetSoundLengthSamples(sound);
    if (samples < 0)
        return -1;
    // The length in frames is converted to milliseconds at the format's rate.
    return SamplesToMilliseconds(samples, static_cast<int>(d->format.nSamplesPerSec));
}

int SamplesToMilliseconds(int samples, int rate)
{
    // both sign-extended, then taken as unsigned 64-bit values
    const auto a = static_cast<std::uint64_t>(static_cast<std::int64_t>(samples));
    const auto r = static_cast<std::uint64_t>(static_cast<std::int64_t>(rate));
    // samples × 1000 is formed in 128 bits and divided by the rate, so large counts cannot
    // overflow; 44100 samples at 44100 give 1000.
    const std::uint32_t lhs[2] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32)};
    const std::uint32_t thousand[2] = {1000, 0};
    const std::uint32_t divisor[2] = {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r >> 32)};
    std::uint32_t product[4], quotient[2];
    MulU64ToU128(lhs, thousand, product);
    DivU128ByU64(product, divisor, quotient);  // a rate of 0 gives 0
    // Only the low 32 bits of the quotient are returned.
    return static_cast<int>(quotient[0]);
}

// ---- playback ----

int PlaySoundHandle(int sound, int play_type, int restart)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    // Stream sounds are handled entirely by PlayStreamSound.
    if (d->stream != 0)
        return PlayStreamSound(sound, play_type, restart);
    if (d->buffer_count <= 0)
        return -1;
    std::uint32_t cursor = 0;
    // The cursor of the buffer played last is read before moving on and may become the new
    // buffer's start.
    GetSoundBufferRecordPosition(&d->buffers[d->last_played], &cursor);
    // Buffers are used in turn, e.g. with 3 buffers and last_played 2 the next is 0.
    int slot = d->last_played + 1;
    if (slot >= d->buffer_count)
        slot = 0;
    d->last_played = slot;
    SOUNDBUFFER* b = &d->buffers[slot];

    std::uint32_t status = 0;
    if (GetSoundBufferRecordStatus(b, &status) != 0)
        return -1;
    // A busy buffer is left playing when restart is 0; otherwise it is stopped and reused.
    if ((status & platform::audio::status_playing) != 0) {
        if (restart == 0)
            return 0;
        StopSoundBufferRecord(b);
    }
    // Only restart == 1 starts from 0; any other value starts the new buffer at the previous
    // buffer's cursor.
    SetSoundBufferRecordPosition(b, restart == 1 ? 0 : cursor);

    media::snd::apply_play_values(d, b);

    // Only SOUNDPLAY_LOOP loops; SOUNDPLAY_WAIT then blocks until playback ends.
    if (PlaySoundBufferRecord(b, play_type == SOUNDPLAY_LOOP ? 1 : 0) != 0)
        return -1;
    if (play_type == SOUNDPLAY_WAIT)
        media::snd::wait_while_playing(sound);
    return 0;
}

int StopSound(int sound)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    if (d->stream != 0)
        return StopStreamSound(sound);
    for (int i = 0; i < d->buffer_count; ++i) {
        std::uint32_t status = 0;
        // A status failure returns -1 at once, leaving any later buffers unchecked.
        if (GetSoundBufferRecordStatus(&d->buffers[i], &status) != 0)
            return -1;
        if ((status & platform::audio::status_playing) != 0)
            StopSoundBufferRecord(&d->buffers[i]);
    }
    return 0;
}

int IsSoundPlaying(int sound)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    if (d->stream != 0)
        return IsStreamSoundPlaying(sound);
    for (int i = 0; i < d->buffer_count; ++i) {
        std::uint32_t status = 0;
        // A buffer whose status cannot be read counts as not playing.
        if (GetSoundBufferRecordStatus(&d->buffers[i], &status) == 0 && (status & platform::audio::status_playing) != 0)
            return 1;
    }
    return 0;
}

int GetSoundPlayTime(int sound)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    if (d->stream != 0)
        return GetStreamSoundPlayTime(sound);
    if (d->buffer_count <= 0 || d->format.nBlockAlign == 0)
        return -1;
    std::uint32_t cursor = 0;
    // The time comes from the buffer played last: 88200 bytes at block 4 and 44100 Hz give 22050
    // frames, or 500 ms.
    if (GetSoundBufferRecordPosition(&d->buffers[d->last_played], &cursor) != 0)
        return -1;
    return SamplesToMilliseconds(static_cast<int>(cursor / d->format.nBlockAlign),
                                 static_cast<int>(d->format.nSamplesPerSec));
}
