// MS ADPCM blocks: per channel a predictor index into the format's
// coefficient table, the first step and two samples; then 4-bit codes, high
// nibble first, the channels taking turns.
#include <climits>
#include <new>
#include <vector>

#include "platform/codec/internal.hpp"
#include "platform/system/error.hpp"

namespace platform::codec {

namespace {

constexpr int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// the step stays where the next adaptation cannot overflow
constexpr int max_delta = INT_MAX / 768;

struct coefficient_pair {
    int c1, c2;
};

struct channel_state {
    coefficient_pair coefficients;
    int delta;
    int sample1, sample2;  // the last sample and the one before

    std::int16_t next(int code)
    {
        const int predicted = (sample1 * coefficients.c1 + sample2 * coefficients.c2) >> 8;
        const int signed_code = code >= 8 ? code - 16 : code;
        // fits: the step is held under INT_MAX / 768
        const int sample = clamp16(predicted + signed_code * delta);
        sample2 = sample1;
        sample1 = sample;
        delta = static_cast<int>(static_cast<long long>(adaptation[code]) * delta >> 8);
        if (delta < 16)
            delta = 16;
        if (delta > max_delta)
            delta = max_delta;
        return static_cast<std::int16_t>(sample);
    }
};

class ms_decoder : public block_decoder {
public:
    ms_decoder(int channels, int block_align, int samples_per_block, std::vector<coefficient_pair> table)
        : channels_(channels), samples_per_block_(samples_per_block), table_(std::move(table))
    {
        block_align_ = block_align;
        block_pcm_ = 2 * channels * samples_per_block;
    }

    bool decode(const std::uint8_t* block, std::int16_t* out) override
    {
        return decode_samples(block, samples_per_block_, out);
    }

    int part_pcm(int bytes) const override { return 2 * channels_ * part_samples(bytes); }

    bool decode_part(const std::uint8_t* block, int bytes, std::int16_t* out) override
    {
        const int samples = part_samples(bytes);
        return samples != 0 && decode_samples(block, samples, out);
    }

private:
    // The samples a block cut to bytes holds: the header's two, then one
    // for each code of the channel.
    int part_samples(int bytes) const
    {
        if (bytes < 7 * channels_)
            return 0;
        const int samples = (bytes - 7 * channels_) * 2 / channels_ + 2;
        return samples < samples_per_block_ ? samples : samples_per_block_;
    }

    // The first samples of a block; reads only the codes they need.
    bool decode_samples(const std::uint8_t* block, int samples, std::int16_t* out) const
    {
        const int ch = channels_;
        channel_state state[2];
        for (int c = 0; c < ch; ++c) {
            const int predictor = block[c];
            if (predictor >= static_cast<int>(table_.size()))
                return false;
            state[c].coefficients = table_[predictor];
            state[c].delta = le16s(block + ch + 2 * c);
            state[c].sample1 = le16s(block + 3 * ch + 2 * c);
            state[c].sample2 = le16s(block + 5 * ch + 2 * c);
            // the older sample comes out first
            out[c] = static_cast<std::int16_t>(state[c].sample2);
            out[ch + c] = static_cast<std::int16_t>(state[c].sample1);
        }
        const std::uint8_t* p = block + 7 * ch;
        const int codes = (samples - 2) * ch;
        std::int16_t* o = out + 2 * ch;
        for (int i = 0; i < codes; ++i) {
            const int code = (i & 1) == 0 ? p[i >> 1] >> 4 : p[i >> 1] & 0x0F;
            o[i] = state[ch == 2 ? i & 1 : 0].next(code);
        }
        return true;
    }

    int channels_;
    int samples_per_block_;
    std::vector<coefficient_pair> table_;
};

}  // namespace

std::unique_ptr<block_decoder> make_ms_adpcm(const source_format& f)
{
    const WAVEFORMATEX& h = f.head;
    const int channels = h.nChannels;
    if (channels < 1 || channels > 2 || h.nSamplesPerSec == 0 || h.nBlockAlign < 7 * channels) {
        set_error("MS ADPCM format values are not usable");
        return nullptr;
    }
    // samples per block, the coefficient count and the pairs
    if (f.extra_size < 4) {
        set_error("MS ADPCM format extension is too short");
        return nullptr;
    }
    const int samples = le16(f.extra);
    const int count = le16(f.extra + 2);
    if (count < 1 || f.extra_size < 4 + 4 * count) {
        set_error("MS ADPCM coefficient table is missing or cut short");
        return nullptr;
    }
    const int most = (h.nBlockAlign - 7 * channels) * 2 / channels + 2;
    if (samples < 2 || samples > most) {
        set_error("MS ADPCM samples per block do not fit the block");
        return nullptr;
    }
    std::vector<coefficient_pair> table;
    try {
        table.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        set_error("out of memory");
        return nullptr;
    }
    for (int i = 0; i < count; ++i)
        table[i] = {le16s(f.extra + 4 + 4 * i), le16s(f.extra + 6 + 4 * i)};
    std::unique_ptr<block_decoder> d(new (std::nothrow) ms_decoder(channels, h.nBlockAlign, samples, std::move(table)));
    if (!d)
        set_error("out of memory");
    return d;
}

}  // namespace platform::codec
