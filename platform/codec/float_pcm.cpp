// IEEE float samples (32 and 64-bit) and the extensible form with a PCM or
// float sub-format, each sample to 16 bits: floats scaled by 32768, rounded
// to nearest (ties to even) and clamped; wider PCM keeps its top 16 bits.
#include <cmath>
#include <cstring>
#include <new>

#include "platform/codec/internal.hpp"
#include "platform/system/error.hpp"

namespace platform::codec {

namespace {

// The sub-format's bytes after its first two (the tag), as on disk.
constexpr std::uint8_t sub_format_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::int16_t from_float(double x)
{
    const double v = x * 32768.0;
    if (v != v)
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<std::int16_t>(std::nearbyint(v));
}

class sample_decoder : public block_decoder {
public:
    sample_decoder(int channels, int block_align, int bits, bool is_float)
        : channels_(channels), bytes_(bits / 8), float_(is_float)
    {
        block_align_ = block_align;
        block_pcm_ = 2 * channels;
    }

    bool decode(const std::uint8_t* block, std::int16_t* out) override
    {
        for (int c = 0; c < channels_; ++c)
            out[c] = sample(block + c * bytes_);
        return true;
    }

private:
    std::int16_t sample(const std::uint8_t* p) const
    {
        if (float_) {
            if (bytes_ == 4) {
                float f;
                std::memcpy(&f, p, 4);
                return from_float(f);
            }
            double d;
            std::memcpy(&d, p, 8);
            return from_float(d);
        }
        switch (bytes_) {
        case 1: return static_cast<std::int16_t>((p[0] - 128) * 256);
        case 2: return le16s(p);
        default: return le16s(p + bytes_ - 2);  // the top 16 bits
        }
    }

    int channels_;
    int bytes_;
    bool float_;
};

}  // namespace

std::unique_ptr<block_decoder> make_float_pcm(const source_format& f)
{
    const WAVEFORMATEX& h = f.head;
    bool is_float = h.wFormatTag == format_tag_ieee_float;
    if (h.wFormatTag == format_tag_extensible) {
        // valid bits, channel mask, then the sub-format
        if (f.extra_size < 22) {
            set_error("extensible format extension is too short");
            return nullptr;
        }
        const std::uint8_t* sub = f.extra + 6;
        const int tag = le16(sub);
        if ((tag != format_tag_pcm && tag != format_tag_ieee_float) ||
            std::memcmp(sub + 2, sub_format_tail, sizeof sub_format_tail) != 0) {
            set_error("extensible sub-format is neither PCM nor float");
            return nullptr;
        }
        is_float = tag == format_tag_ieee_float;
    }
    const int bits = h.wBitsPerSample;
    const bool bits_ok = is_float ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (!bits_ok || h.nChannels < 1 || h.nChannels > 8 || h.nSamplesPerSec == 0 ||
        h.nBlockAlign < h.nChannels * bits / 8) {
        set_error("float or extensible format values are not usable");
        return nullptr;
    }
    std::unique_ptr<block_decoder> d(new (std::nothrow) sample_decoder(h.nChannels, h.nBlockAlign, bits, is_float));
    if (!d)
        set_error("out of memory");
    return d;
}

}  // namespace platform::codec
