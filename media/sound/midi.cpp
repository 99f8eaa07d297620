// MIDI handles, the MCI play notice, the current music and the end of a
// sound capture. Nothing in the system makes a MIDI handle, opens the MCI
// device, records a music or starts a capture; these operations end what
// such operations would leave behind.
#include "media/sound/midi.hpp"

#include <cstring>
#include <string>

#include "media/core/alloc.hpp"
#include "media/core/pump.hpp"
#include "media/core/window_services.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/sound_device.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/sound_handle.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"
#include "platform/wave/format.hpp"

using media::snd::midi_state;
using media::snd::midis;
using media::snd::sound_system;

namespace {

// the pump passes a stop gives a closing device
constexpr int stop_pump_passes = 5;

// The sound device being nonzero is what marks the sound system as started; each lookup below goes
// through this test, so every call before the start fails with -1.
bool started()
{
    return sound_system.device != 0;
}

// Null both before the start and for a handle that is not live in the MIDI table.
MIDIDATA* find_midi(int midi)
{
    return started() ? midis.find(midi) : nullptr;
}

// Asks the music engine whether a segment plays. There is no engine on this
// platform: a segment never plays.
bool segment_playing(const MIDIDATA&)
{
    return false;
}

}  // namespace

namespace media::snd {

void delete_midi_temp_file()
{
    // The length is bounded by the buffer's size, so a path that fills the buffer without a
    // terminator is still read within it; an empty path removes nothing.
    const std::size_t n = strnlen(midi_state.temp_path, sizeof midi_state.temp_path);
    if (n == 0)
        return;
    std::wstring path;
    platform::text::append_wide(midi_state.temp_path, n, path);
    platform::fs::remove_file(path);
}

// Always returns 0. With test hooks, each call is recorded with a copy of its parameters, or with
// empty parameters and a false flag when none are given.
int SendMciCommand(std::uint32_t device, std::uint32_t command, std::uint32_t flags, const MCIPARAMS* params)
{
#if ZENTIL_TEST_HOOKS
    MCICALL call{device, command, flags, params != nullptr, params != nullptr ? *params : MCIPARAMS{}};
    midi_state.mci_calls.push_back(call);
#else
    (void)device;
    (void)command;
    (void)flags;
    (void)params;
#endif
    return 0;
}

#if ZENTIL_TEST_HOOKS
std::vector<MCICALL> take_mci_calls()
{
    std::vector<MCICALL> calls;
    // The swap hands over the recorded calls and leaves the list empty, so each call is taken only
    // once.
    calls.swap(midi_state.mci_calls);
    return calls;
}

int put_midi_for_test(int slot, int data_size)
{
    // Frees whatever it has made when a step fails, so -1 leaves no record and no block behind.
    auto* m = static_cast<MIDIDATA*>(ManagedCalloc(sizeof(MIDIDATA), "", 0));
    if (m == nullptr)
        return -1;
    if (data_size > 0) {
        m->data = ManagedAlloc(data_size, "", 0);
        if (m->data == nullptr) {
            ManagedFree(m);
            return -1;
        }
        // Every data byte is set to 0x5A, which differs from the zeros DeleteMidi writes before
        // freeing.
        std::memset(m->data, 0x5A, static_cast<std::size_t>(data_size));
        m->data_size = data_size;
    }
    const int handle = midis.create_in(m, slot, -1);
    if (handle < 0) {
        ManagedFree(m->data);
        ManagedFree(m);
        return -1;
    }
    // The record's check is the handle's check field, taken out by its shift and mask.
    m->check = (handle >> media::core::handle_check_shift) & media::core::handle_check_mask;
    return handle;
}

bool start_capture_for_test(const std::wstring& path, int frames)
{
    // open_always opens the file or creates it; capture_frames sets the data size that
    // EndSoundCapture writes.
    if (!midi_state.capture_file.open(path, platform::fs::open_mode::open_always))
        return false;
    midi_state.capture_active = 1;
    midi_state.capture_frames = frames;
    return true;
}
#endif

}  // namespace media::snd

int GetMidiPlayState(int midi)
{
    const MIDIDATA* m = find_midi(midi);
    if (m == nullptr)
        return -1;
    // Back end 0 reads the single MCI flag, which every MIDI handle shares; other back ends read
    // the handle's own flag.
    return sound_system.back_end == 0 ? midi_state.mci_playing : m->playing;
}

int PollMidiPlayState()
{
    if (!started())
        return -1;
    // Only back end 1 polls its segments; the others return 0 untouched.
    if (sound_system.back_end != 1)
        return 0;
    for (int slot = 0; slot < midis.high_water(); ++slot) {
        MIDIDATA* m = midis.at(slot);
        if (m == nullptr || m->playing == 0)
            continue;
        const bool playing = segment_playing(*m);
        // the flag drops only once the segment has been seen playing
        if (m->started == 0) {
            if (playing)
                m->started = 1;
        } else {
            m->playing = playing ? 1 : 0;
        }
    }
    return 0;
}

int HandleMidiMciNotify()
{
    // Loop 1 plays again, with the notice going to the main window; otherwise a playing device is
    // closed, and an idle one is left as it is.
    if (midi_state.mci_loop == 1) {
        const media::snd::MCIPARAMS params{GetMainWindow(), 0};
        media::snd::SendMciCommand(midi_state.mci_device, MCI_PLAY, MCI_NOTIFY | MCI_FROM, &params);
        midi_state.mci_playing = 1;
    } else if (midi_state.mci_playing == 1) {
        media::snd::SendMciCommand(midi_state.mci_device, MCI_CLOSE, 0, nullptr);
        midi_state.mci_playing = 0;
    }
    return 0;
}

int StopMidi(int midi)
{
    MIDIDATA* m = find_midi(midi);
    if (m == nullptr)
        return -1;
    // The loop is cleared first, so the notify handler closes the device rather than playing it
    // again.
    midi_state.mci_loop = 0;
    if (sound_system.back_end == 0) {
        HandleMidiMciNotify();
        for (int i = 0; i < stop_pump_passes; ++i)
            PumpWindowMessages();
    }
    // the music engine's stop has no engine to go to here
    if (midi_state.temp_exists != 0) {
        // The temporary file is deleted at most once, since its flag is cleared here.
        media::snd::delete_midi_temp_file();
        midi_state.temp_exists = 0;
    }
    m->playing = 0;
    m->started = 0;
    return 0;
}

int DeleteMidi(int midi)
{
    MIDIDATA* m = find_midi(midi);
    if (m == nullptr)
        return -1;
    // A stop runs only when the play state is exactly 1; -1 or 0 skip it.
    if (GetMidiPlayState(midi) == 1)
        StopMidi(midi);
    // the pump inside the stop may have run anything: look again
    m = find_midi(midi);
    if (m == nullptr)
        return 0;
    m->segment = nullptr;
    if (m->data != nullptr) {
        // The data is zeroed before it is freed; a size of zero or less zeroes nothing.
        std::memset(m->data, 0, static_cast<std::size_t>(m->data_size > 0 ? m->data_size : 0));
        ManagedFree(m->data);
        m->data = nullptr;
    }
    // The handle leaves the table before its record is freed.
    midis.remove(midi);
    ManagedFree(m);
    return 0;
}

int DeleteAllMidi()
{
    if (!started())
        return -1;
    // Empty slots give -1 and are skipped.
    for (int slot = 0; slot < MAX_MIDI; ++slot) {
        const int handle = midis.handle_at(slot);
        if (handle != -1)
            DeleteMidi(handle);
    }
    return 0;
}

int StopAndDeleteMusic()
{
    // A music of 0 means there is none, so this returns at once.
    if (midi_state.music == 0)
        return 0;
    const int music = midi_state.music;
    // Kind 1 holds a sound handle; any other kind holds a MIDI handle.
    if (midi_state.music_kind == 1) {
        StopSound(music);
        DeleteSound(music, 0);
    } else {
        StopMidi(music);
        DeleteMidi(music);
    }
    midi_state.music = 0;
    midi_state.music_kind = 0;
    return 0;
}

int EndSoundCapture()
{
    if (midi_state.capture_active == 0)
        return -1;
    // Each frame is 4 bytes (2 channels of 2 bytes), so 44100 frames give 176400 bytes, one
    // second.
    const std::uint32_t data_size = 4u * static_cast<std::uint32_t>(midi_state.capture_frames);
    // the capture's fixed format: 16-bit stereo at 44100 Hz
    WAVEFORMATEX format{};
    format.wFormatTag = platform::wave::format_tag_pcm;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // 44100 frames a second times 4 bytes a frame.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    std::uint8_t header[CAPTURE_HEADER_SIZE];
    WriteWaveHeader(header, &format, sizeof format, data_size);
    platform::fs::file& f = midi_state.capture_file;
    // The header is written at the file's start, over its first CAPTURE_HEADER_SIZE bytes.
    f.seek(0, platform::fs::seek_origin::begin);
    f.write(header, sizeof header);
    f.close();
    // Cleared, so a second call returns -1.
    midi_state.capture_active = 0;
    return 0;
}
