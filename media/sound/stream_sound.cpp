// Stream sounds: their sources, the ring refill the stream thread runs every
// 30 ms, the walk from source to source with repeats and loop jumps, the
// played position, play, stop and the stream part of deleting.
#include "media/sound/stream_sound.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/core/alloc.hpp"
#include "media/core/handle.hpp"
#include "media/core/log.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/sound_handle.hpp"
#include "platform/audio/buffer.hpp"

using media::snd::sound_system;
using media::snd::sounds;

namespace {

using lock_guard = std::lock_guard<std::recursive_mutex>;

// The write position before the first fill.
constexpr std::int32_t NOT_FILLED = -800;

// Returns null while the device field is 0, as sound_handle.cpp does.
SOUNDDATA* find_sound(int handle)
{
    if (sound_system.device == 0)
        return nullptr;
    return sounds.find(handle);
}

std::uint32_t block_of(const SOUNDDATA* d)
{
    // A block size of 0 counts as 1, so the divisions and roundings below never divide by zero.
    return d->format.nBlockAlign != 0 ? d->format.nBlockAlign : 1;
}

bool ring_playing(SOUNDBUFFER* slot)
{
    std::uint32_t status = 0;
    // A status that cannot be read counts as not playing.
    return GetSoundBufferRecordStatus(slot, &status) == 0 && (status & platform::audio::status_playing) != 0;
}

std::uint32_t play_cursor(SOUNDBUFFER* slot)
{
    // A failed query leaves 0 as the cursor.
    std::uint32_t cursor = 0;
    GetSoundBufferRecordPosition(slot, &cursor);
    return cursor;
}

// The ring's size: the sound's own, or its owner's for a borrowed ring.
std::uint32_t ring_size_of(const SOUNDDATA* d)
{
    // If the owner is gone, the sound's own ring_size is used.
    if (d->buffer_owner != -1) {
        if (const SOUNDDATA* o = find_sound(d->buffer_owner))
            return o->ring_size;
    }
    return d->ring_size;
}

// Back to source 0, position 0, inactive (the next play primes again).
void reset_stream(SOUNDDATA* d)
{
    // The write position, window and stop state are left as they are; PrimeStreamSound resets
    // those.
    d->all_done = 0;
    d->source_position = 0;
    d->played_bytes = 0;
    d->loop_jump = 0;
    d->repeat_counter = 0;
    d->current_source = 0;
    d->stream_active = 0;
}

// The ring a sound plays through, taking it for the sound when it is free
// (or, with take_over, from the sound using it): 0, or -1.
int ClaimStreamBuffer(int sound, SOUNDDATA* d, SOUNDBUFFER** slot, int take_over)
{
    *slot = &d->buffers[0];
    // Non-stream sounds use their own buffer 0 and record no user.
    if (d->stream == 0)
        return 0;
    SOUNDDATA* holder = d;
    // A borrower plays through its owner's buffer 0, and a vanished owner fails the claim.
    if (d->buffer_owner != -1) {
        holder = find_sound(d->buffer_owner);
        if (holder == nullptr)
            return -1;
        *slot = &holder->buffers[0];
    }
    // A free ring, or one this sound already holds, is recorded for this sound.
    if (holder->buffer_user == -1 || holder->buffer_user == sound) {
        holder->buffer_user = sound;
        return 0;
    }
    if (take_over == 0)
        return -1;
    // Taking over stops the sound that holds the ring before recording the new user.
    StopStreamSound(holder->buffer_user);
    holder->buffer_user = sound;
    return 0;
}

// The ring offset the regions have been written up to.
std::uint32_t region_write_position(const LOCKREGION& r, std::uint32_t ring)
{
    // While the first region still has room, or there is no second region, the position is the
    // start plus the bytes written, wrapped: start 170000 with 6400 written and ring 176400 gives
    // 0.
    if (r.first_left > 0 || r.second_size == 0) {
        const std::uint32_t p = r.start + r.first_size - r.first_left;
        return ring != 0 ? p % ring : p;
    }
    // Once writing has reached the second region, which begins at offset 0, the position is its
    // written count: size 3000 with 1000 left gives 2000.
    return r.second_size - r.second_left;
}

// Where the next bytes go in the locked regions (the first region before the
// second) and how many, at most `count`: none once both are full.
struct region_span {
    std::uint8_t* base;
    std::uint32_t size;
};

region_span next_span(const LOCKREGION& r, std::uint32_t count)
{
    if (r.first_left > 0)
        return {r.first + (r.first_size - r.first_left), std::min(count, r.first_left)};
    if (r.second_left > 0)
        return {r.second + (r.second_size - r.second_left), std::min(count, r.second_left)};
    return {nullptr, 0};
}

// Counts n bytes written at the span next_span gave, and takes them from
// count.
void span_written(LOCKREGION* r, std::uint32_t n, std::uint32_t& count)
{
    // The region is chosen by first_left before it is reduced, the same test next_span uses.
    const bool first = r->first_left > 0;
    (first ? r->first_written : r->second_written) += n;
    (first ? r->first_left : r->second_left) -= n;
    count -= n;
}

void FillLockedRegionsWithSilence(const SOUNDDATA* d, LOCKREGION* r, std::uint32_t count)
{
    // 127 is the silence of 8-bit data here, not 128
    const int value = d->format.wBitsPerSample == 8 ? 127 : 0;
    // The loop ends when both regions are full or count reaches 0, since a span is never larger
    // than count.
    for (region_span span = next_span(*r, count); span.size > 0; span = next_span(*r, count)) {
        std::memset(span.base, value, span.size);
        span_written(r, span.size, count);
    }
}

int FillLockedRegionsFromConverter(LOCKREGION* r, SOUNDCONV* conv, std::uint32_t count)
{
    int total = 0;
    for (region_span span = next_span(*r, count); span.size > 0; span = next_span(*r, count)) {
        // A read that returns 0 or less stops filling; the total is the number of bytes actually
        // copied.
        const int got = ReadSoundConverter(conv, span.base, static_cast<int>(span.size));
        if (got <= 0)
            break;
        span_written(r, static_cast<std::uint32_t>(got), count);
        total += got;
    }
    return total;
}

// Records a loop jump written at ring offset `ring` to played position
// `output`, after those not heard yet.
void note_jump(SOUNDDATA* d, std::uint32_t ring, std::int32_t output)
{
    // The index is capped, so a full queue overwrites its last entry and its count stays at the
    // maximum.
    const int i = std::min<int>(d->loop_jump, MAX_PENDING_JUMPS - 1);
    d->jump_ring[i] = ring;
    d->jump_output[i] = output;
    d->loop_jump = static_cast<std::uint8_t>(i + 1);
}

// The current source delivered nothing: its next repeat, a loop jump (1),
// the next source, or the end (silence follows, -1).
int AdvanceStreamSource(SOUNDDATA* d, LOCKREGION* r, std::uint32_t cursor)
{
    const std::uint32_t ring = ring_size_of(d);
    const std::uint32_t write = region_write_position(*r, ring);
    const int k = static_cast<int>(block_of(d));
    STREAMSOURCE& s = d->sources[d->current_source];
    // The counter counts how many times this source has ended.
    ++d->repeat_counter;
    // A repeat of -1 loops forever from loop_start, given in frames; the jump records the byte
    // position loop_start × k for the play position.
    if (s.repeat == -1) {
        d->source_position = s.loop_start * k;
        note_jump(d, write, s.loop_start * k);
        SeekSoundConverter(&s.conv, s.loop_start);
        return 1;
    }
    // A source with repeat r is played r+1 times: with r 2 the counter reaches 1 and 2 and
    // replays, and at 3 play moves on.
    if (d->repeat_counter <= s.repeat) {
        d->source_position = 0;
        SeekSoundConverter(&s.conv, 0);
        return 0;
    }
    // Bit 2 of the play type selects looping of the whole source list.
    const bool loop = (d->play_type & 2) != 0;
    d->repeat_counter = 0;
    // Moving to the next source records no jump, so the played position keeps counting on.
    if (d->current_source + 1 < d->source_count) {
        ++d->current_source;
        d->source_position = 0;
        SeekSoundConverter(&d->sources[d->current_source].conv, 0);
        return 0;
    }
    // all_done is set at the last source's end, whether or not the list loops.
    d->all_done = 1;
    if (loop) {
        d->current_source = 0;
        d->source_position = 0;
        // Looping back records a jump to played position 0.
        note_jump(d, write, 0);
        SeekSoundConverter(&d->sources[0].conv, 0);
        return 1;
    }
    // the index stays on the last source, so it never names a missing one
    d->stop_pending = 1;
    // stop_ring is where the audio ends in the ring and stop_cursor is the cursor now;
    // RefillStreamSound compares them to find when the end has been heard.
    d->stop_ring = write;
    d->stop_cursor = cursor;
    // One eighth of a second of silence follows the end.
    FillLockedRegionsWithSilence(d, r, media::snd::stream_quantities(d->format).eighth);
    return -1;
}

// Runs call(d) on the sound's record under the sound lock: -1 for a handle
// that names no sound.
template <typename Call>
int with_sound(int sound, Call call)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    // The handle is looked up before the lock is taken; the call runs holding it.
    lock_guard hold(media::snd::sound_lock);
    return call(d);
}

void log_with_path(const char* format, const char* path)
{
    char text[1024];
    // Messages longer than the buffer are cut to 1023 characters.
    std::snprintf(text, sizeof text, format, path);
    LogWrite(text);
}

// Adds a source over a stream opened for it, which the sound owns from then
// on: closed at once unless the source reads it while playing, and closed
// too when the source cannot be added (-1).
int add_owned_stream(SOUNDDATA* d, const STREAMREF& ref, int repeat, int sound, int create_type, int buffer_owner)
{
    int keep = 1;
    // A failed add closes the stream here, since the caller has handed it over.
    if (AddSreamSound(&ref, repeat, sound, create_type, &keep, buffer_owner) != 0) {
        ref.ops.close(ref.data);
        return -1;
    }
    // keep is 1 when the source made its own image, so the opened stream is no longer needed.
    if (keep == 1)
        ref.ops.close(ref.data);
    // Marks the new source as owning its stream, so release_stream_sources closes a create-type-3
    // source's stream.
    d->source_owned[d->source_count - 1] = 1;
    return 0;
}

// Frees what a source that failed to be added holds.
void drop_source(STREAMSOURCE* s)
{
    // The converter is closed before the stream and the stream before the image it may read from;
    // the record is then zeroed.
    CloseSoundConverter(&s->conv);
    if (s->stream.data != nullptr)
        s->stream.ops.close(s->stream.data);
    ManagedFree(s->image);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
}

// Sets s's converter up on a memory stream over its image: 0, or -1 logged
// with the stream closed and the image freed.
int open_over_image(STREAMSOURCE* s)
{
    if (MEMSTREAM* mem = OpenMemStream(s->image, s->image_size)) {
        // The source's stream is a memory stream over its own image.
        s->stream.ops = *GetMemStreamOps();
        s->stream.data = mem;
        if (OpenSoundConverter(&s->conv, &s->stream) == 0)
            return 0;
        // On failure the memory stream is closed and the reference cleared before the image is
        // freed.
        CloseMemStream(mem);
        s->stream = STREAMREF{};
    }
    ManagedFree(s->image);
    s->image = nullptr;
    // Returns LogPrintf's result after logging.
    return LogPrintf("音声データのオープンに失敗しました");
}

// Create type 0: the source decoded whole, kept as a WAV image.
int add_decoded(const STREAMREF* stream, STREAMSOURCE* s)
{
    void* file = nullptr;
    int file_size = 0;
    // The whole source is loaded as an image first and then decoded through a temporary converter.
    if (LoadStreamImage(stream, &file, &file_size) != 0)
        return LogPrintf("音声データの読み込みに失敗しました");
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    int pcm_size = 0;
    int decoded = -1;
    if (MEMSTREAM* mem = OpenMemStream(file, file_size)) {
        STREAMREF ref{*GetMemStreamOps(), mem};
        SOUNDCONV temp;
        // The temporary converter starts zeroed before it is opened.
        std::memset(static_cast<void*>(&temp), 0, sizeof temp);
        if (OpenSoundConverter(&temp, &ref) == 0) {
            decoded = DecodeWholeSound(&temp, &format, &pcm, &pcm_size);
            CloseSoundConverter(&temp);
        }
        CloseMemStream(mem);
    }
    // The loaded file image is freed whether decoding worked or not.
    ManagedFree(file);
    if (decoded != 0)
        return LogPrintf("音声データの変換に失敗しました");
    // The decoded PCM is wrapped in a WAV image, which the source reads from then on; the PCM
    // buffer itself is freed.
    const int built = BuildWaveImage(&s->image, &s->image_size, &format, sizeof format, pcm, pcm_size);
    ManagedFree(pcm);
    if (built != 0)
        return LogPrintf("音声データの変換に失敗しました");
    return open_over_image(s);
}

// Create type 2: the file image kept.
int add_image(const STREAMREF* stream, STREAMSOURCE* s)
{
    // The file is kept as it is, undecoded, and read through its converter.
    if (LoadStreamImage(stream, &s->image, &s->image_size) != 0)
        return LogPrintf("音声データの読み込みに失敗しました");
    return open_over_image(s);
}

}  // namespace

namespace media::snd {

STREAMQUANTITIES stream_quantities(const WAVEFORMATEX& format)
{
    const std::uint32_t a = format.nAvgBytesPerSec;
    const std::uint32_t k = format.nBlockAlign != 0 ? format.nBlockAlign : 1;
    // the product in 32 bits, as the ring arithmetic has it
    const std::uint32_t three_quarters = a * 192u / 256u;
    STREAMQUANTITIES q;
    // The ring uses the same 24-bit mask and rounding as CreateSoundBuffers' stream case, so both
    // give the same size.
    q.ring = ((a & 0xFFFFFF) + k - 1) / k * k;
    q.eighth = a / 8 / k * k;
    q.first_fill = three_quarters / k * k;
    q.window = (three_quarters + k - 1) / k * k;
    return q;
}

int release_stream_sources(SOUNDDATA* d)
{
    // A borrower first leaves its owner; an owner waiting to be deleted is deleted once its last
    // borrower has gone.
    if (d->buffer_owner != -1) {
        const int owner = d->buffer_owner;
        SOUNDDATA* o = find_sound(owner);
        d->buffer_owner = -1;
        if (o != nullptr) {
            --o->borrowers;
            if (o != d && o->delete_pending != 0 && o->borrowers <= 0)
                DeleteSound(owner, 0);
        }
    }
    // A sound still lent to others keeps its record: it is marked for deletion and returns 1.
    if (d->borrowers > 0) {
        d->delete_pending = 1;
        return 1;
    }
    for (int i = 0; i < d->source_count; ++i) {
        STREAMSOURCE& s = d->sources[i];
        CloseSoundConverter(&s.conv);
        ManagedFree(s.image);
        s.image = nullptr;
        // Owned create-type-3 sources read their stream directly, so it is closed through the
        // converter's source reference.
        if (d->source_owned[i] != 0 && s.create_type == 3 && s.conv.source.data != nullptr) {
            s.conv.source.ops.close(s.conv.source.data);
            s.conv.source.data = nullptr;
        }
        if (s.stream.data != nullptr) {
            s.stream.ops.close(s.stream.data);
            s.stream.data = nullptr;
        }
    }
    // With no sources left and the stream inactive, the record can be released.
    d->source_count = 0;
    d->stream_active = 0;
    return 0;
}

}  // namespace media::snd

int AddSreamSound(const STREAMREF* stream, int repeat, int sound, int create_type, int* keep_stream, int buffer_owner)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr || stream == nullptr)
        return -1;
    // The sound lock is held for the whole add.
    lock_guard hold(media::snd::sound_lock);
    // a PCM sound would get a ring over its buffers
    if (d->stream == 0 && (d->source_count > 0 || d->buffers[0].in_use != 0 || d->pcm != nullptr))
        return LogWrite("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
    // A sound that already has sources may not grow while its ring plays, nor past
    // MAX_STREAM_SOURCES.
    if (d->source_count > 0) {
        SOUNDBUFFER* slot;
        if (ClaimStreamBuffer(sound, d, &slot, 0) == 0 && ring_playing(slot))
            return LogWrite("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        if (d->source_count >= MAX_STREAM_SOURCES)
            return LogWrite("ストリーム風サウンドの制御データ領域がいっぱいです\n");
    }
    // The next source record is zeroed before use.
    STREAMSOURCE* s = &d->sources[d->source_count];
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->create_type = create_type;
    // A loop_end of -1 means the source has no loop end.
    s->loop_end = -1;
    // The stream is read from its start.
    stream->ops.seek(stream->data, 0, 0);
    // keep stays 1 for types 0 and 2, whose source keeps its own image; type 3 sets it to 0
    // because its converter reads the stream itself.
    int keep = 1;
    switch (create_type) {
    case 0:
        if (add_decoded(stream, s) != 0)
            return -1;
        break;
    case 2:
        if (add_image(stream, s) != 0)
            return -1;
        break;
    case 3:
        if (OpenSoundConverter(&s->conv, stream) != 0)
            return LogPrintf("音声データのオープンに失敗しました");
        keep = 0;
        break;
    // Any other type, including 1, is refused.
    default: return -1;
    }

    WAVEFORMATEX format;
    GetSoundConverterFormat(&s->conv, &format);
    // The first source decides the ring. It borrows an owner's ring only when the owner is another
    // stream sound that is not itself a borrower and has a byte-identical format.
    if (d->source_count == 0) {
        SOUNDDATA* o = buffer_owner != -1 ? find_sound(buffer_owner) : nullptr;
        if (o != nullptr && o != d && o->stream != 0 && o->buffer_owner == -1 &&
            std::memcmp(&o->format, &format, sizeof format) == 0) {
            d->format = format;
            d->stream = 1;
            // A borrower joins the stream chain here because CreateSoundBuffers, which does that
            // otherwise, is not called for it.
            d->buffer_count = 1;
            InsertHandleChain(&sound_system.stream_head, &d->stream_node, sound, d);
            d->buffer_owner = buffer_owner;
            ++o->borrowers;
        } else {
            // Otherwise the sound gets its own one-second ring.
            const std::uint32_t ring = media::snd::stream_quantities(format).ring;
            if (CreateSoundBuffers(-1, &format, static_cast<int>(ring), 1, 1, sound) != 0) {
                drop_source(s);
                return -1;
            }
            d->format = format;
            d->buffer_owner = -1;
            d->ring_size = ring;
            // The stored frequency starts at the native rate.
            d->frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
        }
        d->borrowers = 0;
        d->buffer_user = -1;
        d->delete_pending = 0;
        d->write_position = NOT_FILLED;
        d->window_start = -1;
    } else if (std::memcmp(&format, &d->format, sizeof format) != 0) {
        drop_source(s);
        return LogPrintf("フォーマットの違う音声データは同時に使うことは出来ません");
    }
    s->repeat = static_cast<std::int8_t>(repeat);
    d->source_owned[d->source_count] = 0;
    ++d->source_count;
    // The total length in frames is recomputed over all sources: 88200 and 44100 bytes at k 4 give
    // 33075.
    const int k = static_cast<int>(block_of(d));
    int total = 0;
    for (int i = 0; i < d->source_count; ++i)
        total += GetSoundConverterPcmSize(&d->sources[i].conv) / k;
    d->stream_total_length = total;
    if (keep_stream != nullptr)
        *keep_stream = keep;
    return 0;
}

int AddStreamSoundFromFile(const char* path, int repeat, int sound, int create_type, int buffer_owner)
{
    if (path == nullptr)
        return -1;
    return with_sound(sound, [&](SOUNDDATA* d) {
        // A failed open is logged with the path and returns -1.
        void* file = OpenFileStream(path, 0, 1, 0);
        if (file == nullptr) {
            log_with_path("右記のＷＡＶファイルのロードに失敗しました：%s \n", path);
            return -1;
        }
        if (add_owned_stream(d, {*GetFileStreamOps(), file}, repeat, sound, create_type, buffer_owner) != 0) {
            log_with_path("右記のＷＡＶファイルのセットアップに失敗しました：%s \n", path);
            return -1;
        }
        return 0;
    });
}

int AddStreamSoundFromImage(const void* image, int image_size, int repeat, int sound, int create_type, int buffer_owner)
{
    // the image stays the caller's, so the source keeps a copy of it
    if (create_type == 3)
        create_type = 2;
    return with_sound(sound, [&](SOUNDDATA* d) {
        // The memory stream reads the caller's image; the source keeps a copy of it, since type 3
        // became 2 above.
        MEMSTREAM* mem = OpenMemStream(const_cast<void*>(image), image_size);
        if (mem == nullptr)
            return LogWrite("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        if (add_owned_stream(d, {*GetMemStreamOps(), mem}, repeat, sound, create_type, buffer_owner) != 0)
            return LogWrite("ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return 0;
    });
}

int PrimeStreamSound(int sound)
{
    return with_sound(sound, [sound](SOUNDDATA* d) {
        SOUNDBUFFER* slot;
        // Each of these cases returns 0 without priming: not a stream, no sources, already
        // playing, ring held by another sound, or already active.
        if (d->stream == 0 || d->source_count == 0 || IsStreamSoundPlaying(sound) == 1 ||
            ClaimStreamBuffer(sound, d, &slot, 0) != 0 || d->stream_active != 0)
            return 0;
        // Setting the write position to NOT_FILLED makes the refill below do the first fill from
        // offset 0.
        SetSoundBufferRecordPosition(slot, 0);
        d->write_position = NOT_FILLED;
        d->window_start = -1;
        d->last_cursor = 0;
        d->stop_pending = 0;
        // The converter is seeked to the saved source position in frames, so a stopped stream
        // resumes where it stopped.
        SeekSoundConverter(&d->sources[d->current_source].conv, d->source_position / static_cast<int>(block_of(d)));
        d->stream_active = 1;
        // The ring is not playing yet, so this refill takes the first-fill path.
        RefillStreamSound(sound);
        return 0;
    });
}

int RefillStreamSound(int sound)
{
    return with_sound(sound, [sound](SOUNDDATA* d) {
        SOUNDBUFFER* slot;
        if (d->stream == 0 || d->source_count == 0 || ClaimStreamBuffer(sound, d, &slot, 0) != 0 ||
            d->stream_active == 0)
            return 0;
        // The played position is updated first, so jumps the cursor has passed are taken off the
        // queue.
        UpdateStreamPlayPosition(sound, -1);
        const media::snd::STREAMQUANTITIES q = media::snd::stream_quantities(d->format);
        // Signed 64-bit values keep the lead and window arithmetic from wrapping.
        const std::int64_t ring = ring_size_of(d);
        const std::int64_t w = d->write_position;
        const std::int64_t x = d->window_start;
        const std::uint32_t cursor = play_cursor(slot);
        const std::int64_t p = cursor;
        const std::uint32_t k = block_of(d);
        const bool playing = ring_playing(slot);

        // The window runs from x to w and may wrap: with x 170000 and w 20000, p 175000 and 10000
        // are inside and 50000 is not.
        const auto in_window = [&] { return x <= w ? (x <= p && p <= w) : (p >= x || p <= w); };
        std::uint32_t n;
        bool silence = false;
        bool first = false;
        if (d->stop_pending != 0) {
            // Example: stop_ring 1000, stop_cursor 500 and cursor 1200 mean the end has been
            // played, so the ring is stopped.
            if (d->stop_ring < cursor && (d->stop_cursor < d->stop_ring || d->stop_cursor > cursor)) {
                // the end has been heard
                StopSoundBufferRecord(slot);
                d->stop_pending = 0;
                reset_stream(d);
                return 0;
            }
            // A cursor outside the window returns -1 with nothing written.
            if (!in_window())
                return -1;
            n = q.eighth;
            silence = true;
        } else if (!playing) {
            // A ring that is not playing is filled only once, before it starts.
            if (w != NOT_FILLED)
                return 0;
            first = true;
            n = q.first_fill;
        } else {
            if (!in_window())
                return -1;
            // lead is the number of bytes written ahead of the cursor, taking a wrap into account.
            const std::int64_t lead = x <= w ? w - p : (p < w ? w - p : w + ring - p);
            const std::int64_t rate = d->format.nAvgBytesPerSec != 0 ? d->format.nAvgBytesPerSec : 1;
            // share is the lead in 1/512ths of a second.
            const std::int64_t share = lead * 512 / rate;
            // The fill tops the lead up to 192/512 of a second, or adds an eighth once that is
            // reached: at 176400 bytes per second a lead of 44100 gives share 128 and n 22048.
            n = share < 192 ? static_cast<std::uint32_t>((192 - share) * rate / 512 / k * k) : q.eighth;
        }
        if (n == 0)
            return 0;

        // Later fills continue at the write position.
        const std::uint32_t offset = first ? 0 : static_cast<std::uint32_t>(w);
        void *a, *b;
        std::uint32_t an, bn;
        if (LockSoundBufferRecord(slot, offset, n, &a, &an, &b, &bn) != 0)
            return 0;
        LOCKREGION r{offset, static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(b), an, bn, 0, 0, an, bn};
        std::uint32_t written;
        if (silence) {
            FillLockedRegionsWithSilence(d, &r, n);
            written = n;
        } else {
            std::uint32_t rest = n;
            // a source's end is found in the pass that copies its last bytes, so
            // a sound shorter than a pass still ends or loops in it; two jumps
            // back with nothing between (sources that give nothing) end the pass
            int empty_jumps = 0;
            while (rest > 0 && d->stop_pending == 0 && empty_jumps < 2) {
                STREAMSOURCE& s = d->sources[d->current_source];
                // loop_end is given in frames and compared in bytes.
                const std::int64_t loop_end = static_cast<std::int64_t>(s.loop_end) * k;
                std::uint32_t ask = rest;
                // Reads stop at loop_end; at or past it the request is 0, so the source counts as
                // ended and AdvanceStreamSource takes over.
                if (s.loop_end != -1 && d->source_position + static_cast<std::int64_t>(rest) > loop_end)
                    ask = static_cast<std::uint32_t>(std::max<std::int64_t>(loop_end - d->source_position, 0));
                const int got = FillLockedRegionsFromConverter(&r, &s.conv, ask);
                if (got == 0) {
                    // Only jumps back count as empty; moving on to a next source does not.
                    empty_jumps += AdvanceStreamSource(d, &r, cursor) == 1 ? 1 : 0;
                } else {
                    rest -= static_cast<std::uint32_t>(got);
                    d->source_position += got;
                    empty_jumps = 0;
                }
            }
            // written counts only the bytes the converters delivered.
            written = n - rest;
        }
        // For software slots, unlocking is what copies the new bytes to the voice.
        UnlockSoundBufferRecord(slot, a, an, b, bn);

        if (first) {
            // After the first fill the window runs from 0 to the write position.
            d->write_position = static_cast<std::int32_t>(written);
            d->window_start = 0;
            return 0;
        }
        std::int64_t next = w + written;
        // The write position wraps at the ring size.
        if (next >= ring)
            next -= ring;
        // The window trails the write position by q.window: ring 176400, next 10000 and window
        // 132300 give a start of 54100.
        std::int64_t start = next - q.window;
        if (start < 0)
            start += ring;
        d->write_position = static_cast<std::int32_t>(next);
        d->window_start = static_cast<std::int32_t>(start);
        return 0;
    });
}

int UpdateStreamPlayPosition(int sound, int cursor)
{
    return with_sound(sound, [sound, cursor](SOUNDDATA* d) {
        SOUNDBUFFER* slot;
        if (d->stream == 0 || ClaimStreamBuffer(sound, d, &slot, 0) != 0 || d->stream_active == 0)
            return 0;
        // A cursor of -1 means the ring's own play cursor is read.
        const std::uint32_t p = cursor == -1 ? play_cursor(slot) : static_cast<std::uint32_t>(cursor);
        const std::uint32_t l = d->last_cursor;
        if (p == l)
            return 0;
        const std::uint32_t ring = ring_size_of(d);
        // the latest of the jumps the cursor has passed gives the position
        bool jumped = false;
        // Jumps are taken in order while the cursor has passed them; each sets the played bytes to
        // its output plus the distance beyond it: l 1000, p 5000, j 3000 and o 0 give 2000.
        while (d->loop_jump != 0) {
            const std::uint32_t j = d->jump_ring[0];
            const std::uint32_t o = static_cast<std::uint32_t>(d->jump_output[0]);
            if (l < p && l < j && j <= p)
                d->played_bytes = p - j + o;
            else if (l > p && j > l)
                d->played_bytes = ring - j + p + o;
            else if (l > p && j <= p)  // a jump at the cursor's wrap to 0 counts too
                d->played_bytes = p - j + o;
            else
                break;
            jumped = true;
            --d->loop_jump;
            // The remaining jumps shift down to the front of the queue.
            std::memmove(d->jump_ring, d->jump_ring + 1, d->loop_jump * sizeof d->jump_ring[0]);
            std::memmove(d->jump_output, d->jump_output + 1, d->loop_jump * sizeof d->jump_output[0]);
        }
        if (jumped) {
            d->last_cursor = p;
            return 0;
        }
        // Without a jump the distance moved is added, wrapping: l 170000 and p 2000 on ring 176400
        // add 8400.
        d->played_bytes += l < p ? p - l : ring - l + p;
        d->last_cursor = p;
        return 0;
    });
}

int PlayStreamSound(int sound, int play_type, int restart)
{
    SOUNDDATA* d = find_sound(sound);
    if (d == nullptr)
        return -1;
    {
        lock_guard hold(media::snd::sound_lock);
        SOUNDBUFFER* slot;
        // Take-over claims the ring even from another sound that is playing it, stopping that
        // sound.
        if (d->stream == 0 || ClaimStreamBuffer(sound, d, &slot, 1) != 0)
            return -1;
        if (restart == 0 && IsStreamSoundPlaying(sound) == 1)
            return 0;
        // Stopping first records the played position and stops the ring.
        StopStreamSound(sound);
        // A stream that has already reached its end starts over when the loop bit of the play type
        // changes.
        if (((d->play_type ^ play_type) & 2) != 0 && d->all_done != 0)
            reset_stream(d);
        if (restart != 0) {
            d->all_done = 0;
            // A restart rewinds only if something has already been played.
            if (d->played_bytes != 0)
                reset_stream(d);
        }
        d->play_type = play_type;
        PrimeStreamSound(sound);
        // the stop left the ring free: claimed again for this sound
        ClaimStreamBuffer(sound, d, &slot, 1);
        media::snd::apply_play_values(d, slot);
        // The ring always plays looping; the end of the stream is handled through stop_pending
        // instead.
        if (slot->in_use != 0)
            PlaySoundBufferRecord(slot, 1);
    }
    // The wait runs after the lock's scope has ended, so other threads can take the sound lock
    // while it polls.
    if (play_type == SOUNDPLAY_WAIT)
        media::snd::wait_while_playing(sound);
    return 0;
}

int StopStreamSound(int sound)
{
    return with_sound(sound, [sound](SOUNDDATA* d) {
        // The position is updated first so played_bytes holds the point where the stream stopped.
        UpdateStreamPlayPosition(sound, -1);
        SOUNDBUFFER* slot;
        if (ClaimStreamBuffer(sound, d, &slot, 0) != 0)
            return 0;
        // A borrower frees its owner's ring for other sounds.
        if (d->buffer_owner != -1) {
            if (SOUNDDATA* o = find_sound(d->buffer_owner))
                o->buffer_user = -1;
        }
        std::uint32_t status = 0;
        // A status failure returns -1 only while the slot is in use.
        if (GetSoundBufferRecordStatus(slot, &status) != 0)
            return slot->in_use != 0 ? -1 : 0;
        if ((status & platform::audio::status_playing) != 0)
            StopSoundBufferRecord(slot);
        return 0;
    });
}

int IsStreamSoundPlaying(int sound)
{
    // the claim records the ring's user, which the stream thread reads
    return with_sound(sound, [sound](SOUNDDATA* d) {
        SOUNDBUFFER* slot;
        if (ClaimStreamBuffer(sound, d, &slot, 0) != 0)
            return 0;
        // Reports whether the claimed ring is playing, or 0 when the claim fails.
        return ring_playing(slot) ? 1 : 0;
    });
}

int GetStreamSoundPlayTime(int sound)
{
    return with_sound(sound, [sound](SOUNDDATA* d) {
        UpdateStreamPlayPosition(sound, -1);
        // Played bytes are converted to frames and then milliseconds, capped at the sound's
        // length: 176400 bytes at k 4 and 44100 Hz give 1000 ms, or 800 if the sound is 800 ms
        // long.
        const int t = SamplesToMilliseconds(static_cast<int>(d->played_bytes / block_of(d)),
                                            static_cast<int>(d->format.nSamplesPerSec));
        return std::min(t, GetSoundLengthMs(sound));
    });
}
