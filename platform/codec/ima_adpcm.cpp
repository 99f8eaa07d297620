// IMA ADPCM blocks: per channel a 4-byte header (first sample, step index),
// then 4-byte words of one channel at a time, eight 4-bit codes each, low
// nibble first.
#include <new>

#include "platform/codec/internal.hpp"
#include "platform/system/error.hpp"

namespace platform::codec {

namespace {

constexpr int step_table[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int clamp_index(int i)
{
    // Keeps the step index within the 89 entries of step_table.
    return i < 0 ? 0 : i > 88 ? 88 : i;
}

struct channel_state {
    int predictor;
    int index;

    // Worked through at index 0, where the step is 7: code 5 gives diff = 0 + 7 + 1 = 8, the
    // predictor rises by 8, and the index rises by 4.
    std::int16_t next(int code)
    {
        const int step = step_table[index];
        int diff = step >> 3;
        if ((code & 4) != 0)
            diff += step;
        if ((code & 2) != 0)
            diff += step >> 1;
        if ((code & 1) != 0)
            diff += step >> 2;
        predictor = clamp16((code & 8) != 0 ? predictor - diff : predictor + diff);
        index = clamp_index(index + index_table[code]);
        return static_cast<std::int16_t>(predictor);
    }
};

class ima_decoder : public block_decoder {
public:
    ima_decoder(int channels, int block_align, int samples_per_block)
        : channels_(channels), samples_per_block_(samples_per_block)
    {
        block_align_ = block_align;
        // block_pcm_ counts bytes: two per sample for each channel.
        block_pcm_ = 2 * channels * samples_per_block;
    }

    bool decode(const std::uint8_t* block, std::int16_t* out) override
    {
        decode_samples(block, samples_per_block_, out);
        return true;
    }

    int part_pcm(int bytes) const override { return 2 * channels_ * part_samples(bytes); }

    bool decode_part(const std::uint8_t* block, int bytes, std::int16_t* out) override
    {
        const int samples = part_samples(bytes);
        // A tail too short to hold every channel's header decodes nothing and is refused.
        if (samples == 0)
            return false;
        decode_samples(block, samples, out);
        return true;
    }

private:
    // The samples a block cut to bytes holds: the header's, then eight for
    // each whole word of every channel.
    int part_samples(int bytes) const
    {
        if (bytes < 4 * channels_)
            return 0;
        // Worked through for stereo: 20 bytes leave 12 after the two headers, which is one whole
        // 8-byte group, so the block holds 8 + 1 = 9 samples. The result never exceeds
        // samples_per_block_.
        const int samples = (bytes - 4 * channels_) / (4 * channels_) * 8 + 1;
        return samples < samples_per_block_ ? samples : samples_per_block_;
    }

    // The first samples of a block; reads only the words they need.
    void decode_samples(const std::uint8_t* block, int samples, std::int16_t* out) const
    {
        // Has room for two channels only; make_ima_adpcm refuses more than two.
        channel_state state[2];
        for (int c = 0; c < channels_; ++c) {
            const std::uint8_t* h = block + 4 * c;
            state[c].predictor = le16s(h);
            // an index beyond the table is taken as its last entry
            state[c].index = clamp_index(h[2]);
            out[c] = static_cast<std::int16_t>(state[c].predictor);
        }
        const std::uint8_t* word = block + 4 * channels_;
        // Each pass covers up to eight samples per channel from one 4-byte word per channel, then
        // moves past the words of all channels.
        for (int n = 1; n < samples; n += 8, word += 4 * channels_) {
            const int count = samples - n < 8 ? samples - n : 8;
            for (int c = 0; c < channels_; ++c) {
                const std::uint8_t* w = word + 4 * c;
                for (int k = 0; k < count; ++k) {
                    // Code k sits in byte k/2 of the word, in the low nibble when k is even.
                    const int code = (w[k >> 1] >> ((k & 1) * 4)) & 0x0F;
                    // The output is interleaved: sample n+k of channel c goes to index
                    // (n+k)*channels + c.
                    out[(n + k) * channels_ + c] = state[c].next(code);
                }
            }
        }
    }

    int channels_;
    int samples_per_block_;
};

}  // namespace

std::unique_ptr<block_decoder> make_ima_adpcm(const source_format& f)
{
    const WAVEFORMATEX& h = f.head;
    const int channels = h.nChannels;
    // The block must be longer than the channels' headers together.
    if (channels < 1 || channels > 2 || h.nSamplesPerSec == 0 || h.nBlockAlign <= 4 * channels) {
        set_error("IMA ADPCM format values are not usable");
        return nullptr;
    }
    // the extension's samples per block, within what the block's words hold
    if (f.extra_size < 2) {
        set_error("IMA ADPCM format extension is too short");
        return nullptr;
    }
    // Worked through: a stereo block of 2048 bytes holds (2048 - 8) / 8 * 8 + 1 = 2041 samples per
    // channel, and a mono block of 512 bytes holds 1017.
    const int most = (h.nBlockAlign - 4 * channels) / (4 * channels) * 8 + 1;
    // Read from the first two extension bytes, whose presence is checked above.
    const int samples = le16(f.extra);
    // Bounding samples by most keeps decode_samples from reading past the end of a whole block.
    if (samples < 1 || samples > most) {
        set_error("IMA ADPCM samples per block do not fit the block");
        return nullptr;
    }
    std::unique_ptr<block_decoder> d(new (std::nothrow) ima_decoder(channels, h.nBlockAlign, samples));
    if (!d)
        set_error("out of memory");
    return d;
}

}  // namespace platform::codec
