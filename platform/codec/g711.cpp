// G.711 A-law and mu-law: one byte a sample, expanded through a table.
#include <array>
#include <new>

#include "platform/codec/internal.hpp"
#include "platform/system/error.hpp"

namespace platform::codec {

namespace {

// The segment's base and step, then the sign (a set top bit is positive).
int alaw_value(std::uint8_t a)
{
    // Worked through: the byte 0xD5 becomes 0x80, segment 0 gives t = 8, and the set top bit keeps
    // the result positive, so it is 8.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return (a & 0x80) != 0 ? t : -t;
}

// Stored inverted and biased by 0x84 (132).
int mulaw_value(std::uint8_t u)
{
    // Worked through: 0xFF inverts to 0, t is 0x84 with no shift, and with the top bit clear 0x84
    // is subtracted back to give 0.
    u = static_cast<std::uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) != 0 ? 0x84 - t : t - 0x84;
}

using table = std::array<std::int16_t, 256>;

const table& expansion(bool alaw)
{
    // Both tables are built once, on the first call, by the lambdas, and local static
    // initialization is thread-safe. Index 0 holds the mu-law expansion and index 1 the A-law one,
    // which is why alaw picks 1.
    static const table tables[2] = {[] {
                                        table t{};
                                        for (int i = 0; i < 256; ++i)
                                            t[i] = static_cast<std::int16_t>(mulaw_value(static_cast<std::uint8_t>(i)));
                                        return t;
                                    }(),
                                    [] {
                                        table t{};
                                        for (int i = 0; i < 256; ++i)
                                            t[i] = static_cast<std::int16_t>(alaw_value(static_cast<std::uint8_t>(i)));
                                        return t;
                                    }()};
    return tables[alaw ? 1 : 0];
}

class g711_decoder : public block_decoder {
public:
    // Holds a reference to one of the static tables, which outlive every decoder.
    g711_decoder(int channels, bool alaw) : table_(expansion(alaw))
    {
        // One byte per channel goes in and one 16-bit sample per channel comes out, so decode
        // walks block_align_ bytes.
        block_align_ = channels;
        block_pcm_ = 2 * channels;
    }

    bool decode(const std::uint8_t* block, std::int16_t* out) override
    {
        for (int i = 0; i < block_align_; ++i)
            out[i] = table_[block[i]];
        return true;
    }

private:
    const table& table_;
};

}  // namespace

std::unique_ptr<block_decoder> make_g711(const source_format& f)
{
    const WAVEFORMATEX& h = f.head;
    // The block align must equal the channel count, since the decoder reads one byte per sample
    // per channel.
    if (h.nChannels < 1 || h.nChannels > 8 || h.nSamplesPerSec == 0 || h.nBlockAlign != h.nChannels) {
        set_error("G.711 format values are not usable");
        return nullptr;
    }
    std::unique_ptr<block_decoder> d(new (std::nothrow) g711_decoder(h.nChannels, h.wFormatTag == format_tag_alaw));
    if (!d)
        set_error("out of memory");
    return d;
}

}  // namespace platform::codec
