// Vorbis headers read ahead of the decoder. The decoder takes a codebook's
// dimension as a divisor and as the step of its vector reads, and a
// codebook whose lengths make no complete prefix code fails its set-up
// after the file has opened, leaving a decoder that divides by zero at the
// next read; such headers are refused here, with every value the format
// itself calls an error.
#include "media/sound/vorbis_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include "media/core/stream.hpp"

namespace media::snd {

namespace {

using fault = vorbis_header_fault;

// The format's limits: 65 floor 1 points, codewords of at most 32 bits.
constexpr int MAX_FLOOR1_VALUES = 65;
constexpr int MAX_CODE_LENGTH = 32;
// An Ogg page's largest size: the header reading stops this far past the
// first audio page vorbisfile found.
constexpr std::int64_t MAX_PAGE_BYTES = 27 + 255 + 255 * 255;

// Bits taken least significant first, as the packets store them; a read
// past the end gives 0 and marks the reader as short.
class bit_reader {
public:
    bit_reader(const unsigned char* data, std::size_t size) : data_(data), bits_(std::uint64_t{size} * 8) {}

    std::uint32_t read(int count)
    {
        if (static_cast<std::uint64_t>(count) > left()) {
            short_ = true;
            position_ = bits_;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++position_)
            value |= static_cast<std::uint32_t>((data_[position_ >> 3] >> (position_ & 7)) & 1) << i;
        return value;
    }
    void skip(std::uint64_t count)
    {
        if (count > left()) {
            short_ = true;
            position_ = bits_;
            return;
        }
        position_ += count;
    }
    std::uint64_t left() const { return bits_ - position_; }
    bool is_short() const { return short_; }

private:
    const unsigned char* data_;
    std::uint64_t bits_;
    std::uint64_t position_ = 0;
    bool short_ = false;
};

// The bits of the highest set bit (0 for 0).
int ilog(std::uint32_t x)
{
    int n = 0;
    for (; x != 0; x >>= 1)
        ++n;
    return n;
}

// The largest r with r to the power dimensions at most entries.
std::uint32_t lookup1_values(std::uint32_t entries, std::uint32_t dimensions)
{
    const auto fits = [&](std::uint64_t r) {
        if (r <= 1)
            return r <= entries;
        std::uint64_t power = 1;
        for (std::uint32_t i = 0; i < dimensions; ++i) {
            power *= r;
            if (power > entries)
                return false;
        }
        return true;
    };
    auto r = static_cast<std::uint32_t>(std::floor(std::pow(static_cast<double>(entries), 1.0 / dimensions)));
    while (fits(std::uint64_t{r} + 1))
        ++r;
    while (r > 0 && !fits(r))
        --r;
    return r;
}

bool signature_follows(bit_reader& r)
{
    for (const char c : {'v', 'o', 'r', 'b', 'i', 's'}) {
        if (r.read(8) != static_cast<unsigned char>(c))
            return false;
    }
    return true;
}

// One pass over a setup header; the first fault stays.
class setup_reader {
public:
    setup_reader(const unsigned char* packet, std::size_t size, int channels) : r_(packet, size), channels_(channels) {}

    fault read()
    {
        if (r_.read(8) != 5 || !signature_follows(r_))
            return r_.is_short() ? fault::truncated : fault::not_a_header;
        codebooks();
        time_domain();
        floors();
        residues();
        mappings();
        modes();
        if (ok() && r_.read(1) != 1)
            fail(fault::not_a_header);
        return result_;
    }

private:
    bool ok() const { return result_ == fault::none; }

    void fail(fault f)
    {
        if (ok())
            result_ = r_.is_short() ? fault::truncated : f;
    }

    // a book number read as count bits; vector reads need the book's values
    void vector_book(int bits)
    {
        const std::uint32_t book = r_.read(bits);
        if (book >= book_count_)
            fail(fault::bad_reference);
        else if (!has_values_[book])
            fail(fault::bad_lookup);
    }

    void codebooks()
    {
        book_count_ = r_.read(8) + 1;
        for (std::uint32_t i = 0; i < book_count_ && ok(); ++i)
            codebook(i);
    }

    // codebook -> sync dimensions entries ordered (lengths) lookup
    void codebook(std::uint32_t index)
    {
        if (r_.read(24) != 0x564342)
            return fail(fault::not_a_header);
        const std::uint32_t dimensions = r_.read(16);
        const std::uint32_t entries = r_.read(24);
        if (dimensions == 0)
            return fail(fault::zero_dimension);
        // the code's Kraft sum in units of 2^-32: a complete code sums to 2^32
        std::uint64_t sum = 0;
        std::uint32_t used = 0, last_length = 0;
        const auto add = [&](std::uint32_t length, std::uint32_t count) {
            if (length > MAX_CODE_LENGTH)
                return false;
            sum += std::uint64_t{count} << (MAX_CODE_LENGTH - length);
            used += count;
            last_length = length;
            return true;
        };
        if (r_.read(1) == 0) {
            const bool sparse = r_.read(1) == 1;
            // every entry takes at least one bit: a short packet ends the loop
            for (std::uint32_t e = 0; e < entries; ++e) {
                if (r_.is_short())
                    return fail(fault::truncated);
                if (sparse && r_.read(1) == 0)
                    continue;
                add(r_.read(5) + 1, 1);
            }
        } else {
            std::uint32_t length = r_.read(5) + 1;
            for (std::uint32_t current = 0; current < entries; ++length) {
                if (r_.is_short())
                    return fail(fault::truncated);
                const std::uint32_t number = r_.read(ilog(entries - current));
                if (number > entries - current)
                    return fail(fault::bad_code);
                if (number > 0 && !add(length, number))
                    return fail(fault::bad_code);
                current += number;
            }
        }
        // a lone used entry takes the one-bit code; more make a complete code
        const bool complete = used == 0 || (used == 1 ? last_length == 1 : sum == std::uint64_t{1} << 32);
        if (!complete)
            return fail(fault::bad_code);

        const std::uint32_t lookup = r_.read(4);
        has_values_[index] = lookup != 0;
        if (lookup == 0)
            return;
        if (lookup > 2)
            return fail(fault::bad_lookup);
        r_.skip(64);  // minimum and delta
        const std::uint32_t value_bits = r_.read(4) + 1;
        r_.skip(1);  // sequence flag
        const std::uint64_t values =
            lookup == 1 ? lookup1_values(entries, dimensions) : std::uint64_t{entries} * dimensions;
        if (values > r_.left() / value_bits)
            return fail(fault::truncated);
        r_.skip(values * value_bits);
    }

    // time domain transforms: placeholders that must be 0
    void time_domain()
    {
        const std::uint32_t count = ok() ? r_.read(6) + 1 : 0;
        for (std::uint32_t i = 0; i < count && ok(); ++i) {
            if (r_.read(16) != 0)
                fail(fault::bad_field);
        }
    }

    void floors()
    {
        floor_count_ = ok() ? r_.read(6) + 1 : 0;
        for (std::uint32_t i = 0; i < floor_count_ && ok(); ++i) {
            const std::uint32_t type = r_.read(16);
            if (type == 0)
                floor0();
            else if (type == 1)
                floor1();
            else
                fail(fault::bad_field);
        }
    }

    // floor 0 -> order rate bark_map_size amplitude_bits amplitude_offset books
    void floor0()
    {
        const std::uint32_t order = r_.read(8);
        const std::uint32_t rate = r_.read(16);
        const std::uint32_t bark_map_size = r_.read(16);
        r_.skip(6 + 8);
        // the rate and the bark map's size scale the map's frequencies
        if (order == 0 || rate == 0 || bark_map_size == 0)
            return fail(fault::bad_field);
        const std::uint32_t books = r_.read(4) + 1;
        for (std::uint32_t b = 0; b < books && ok(); ++b)
            vector_book(8);
    }

    // floor 1 -> partitions classes multiplier range X list
    void floor1()
    {
        const std::uint32_t partitions = r_.read(5);
        std::uint32_t partition_class[31];
        int classes = 0;
        for (std::uint32_t p = 0; p < partitions; ++p) {
            partition_class[p] = r_.read(4);
            classes = std::max(classes, static_cast<int>(partition_class[p]) + 1);
        }
        std::uint32_t class_dimensions[16];
        for (int c = 0; c < classes && ok(); ++c) {
            class_dimensions[c] = r_.read(3) + 1;
            const std::uint32_t subclasses = r_.read(2);
            if (subclasses != 0 && r_.read(8) >= book_count_)
                return fail(fault::bad_reference);
            for (std::uint32_t s = 0; s < (1u << subclasses); ++s) {
                // stored plus one: 0 is no book
                const std::uint32_t book = r_.read(8);
                if (book != 0 && book - 1 >= book_count_)
                    return fail(fault::bad_reference);
            }
        }
        r_.skip(2);  // multiplier
        const int range_bits = static_cast<int>(r_.read(4));
        if (!ok() || r_.is_short())
            return fail(fault::truncated);
        int values = 2;
        for (std::uint32_t p = 0; p < partitions; ++p)
            values += static_cast<int>(class_dimensions[partition_class[p]]);
        if (values > MAX_FLOOR1_VALUES)
            return fail(fault::bad_field);
        // the curve is drawn between points in X order: two at one X divide by 0
        std::uint32_t x[MAX_FLOOR1_VALUES] = {0, 1u << range_bits};
        for (int v = 2; v < values; ++v) {
            x[v] = r_.read(range_bits);
            if (std::find(x, x + v, x[v]) != x + v)
                return fail(fault::bad_field);
        }
    }

    // residue -> type begin end partition_size classifications classbook cascade books
    void residues()
    {
        residue_count_ = ok() ? r_.read(6) + 1 : 0;
        for (std::uint32_t i = 0; i < residue_count_ && ok(); ++i) {
            if (r_.read(16) > 2)
                return fail(fault::bad_field);
            r_.skip(24 + 24 + 24);  // begin, end, partition size less one
            const std::uint32_t classifications = r_.read(6) + 1;
            if (r_.read(8) >= book_count_)
                return fail(fault::bad_reference);
            std::uint32_t cascade[64];
            for (std::uint32_t c = 0; c < classifications; ++c) {
                const std::uint32_t low = r_.read(3);
                cascade[c] = (r_.read(1) == 1 ? r_.read(5) << 3 : 0) | low;
            }
            for (std::uint32_t c = 0; c < classifications && ok(); ++c) {
                for (int pass = 0; pass < 8 && ok(); ++pass) {
                    if ((cascade[c] >> pass) & 1)
                        vector_book(8);
                }
            }
        }
    }

    // mapping -> type submaps coupling reserved mux (time floor residue)*
    void mappings()
    {
        mapping_count_ = ok() ? r_.read(6) + 1 : 0;
        const int channel_bits = ilog(static_cast<std::uint32_t>(channels_ - 1));
        for (std::uint32_t i = 0; i < mapping_count_ && ok(); ++i) {
            if (r_.read(16) != 0)
                return fail(fault::bad_field);
            const std::uint32_t submaps = r_.read(1) == 1 ? r_.read(4) + 1 : 1;
            if (r_.read(1) == 1) {
                const std::uint32_t steps = r_.read(8) + 1;
                for (std::uint32_t s = 0; s < steps; ++s) {
                    const std::uint32_t magnitude = r_.read(channel_bits);
                    const std::uint32_t angle = r_.read(channel_bits);
                    if (magnitude == angle || magnitude >= static_cast<std::uint32_t>(channels_) ||
                        angle >= static_cast<std::uint32_t>(channels_))
                        return fail(fault::bad_reference);
                }
            }
            if (r_.read(2) != 0)
                return fail(fault::bad_field);
            if (submaps > 1) {
                for (int c = 0; c < channels_; ++c) {
                    if (r_.read(4) >= submaps)
                        return fail(fault::bad_reference);
                }
            }
            for (std::uint32_t s = 0; s < submaps; ++s) {
                r_.skip(8);  // time configuration, unused
                if (r_.read(8) >= floor_count_ || r_.read(8) >= residue_count_)
                    return fail(fault::bad_reference);
            }
        }
    }

    // mode -> blockflag windowtype transformtype mapping
    void modes()
    {
        const std::uint32_t count = ok() ? r_.read(6) + 1 : 0;
        for (std::uint32_t i = 0; i < count && ok(); ++i) {
            r_.skip(1);
            if (r_.read(16) != 0 || r_.read(16) != 0)
                return fail(fault::bad_field);
            if (r_.read(8) >= mapping_count_)
                return fail(fault::bad_reference);
        }
    }

    bit_reader r_;
    int channels_;
    fault result_ = fault::none;
    std::uint32_t book_count_ = 0, floor_count_ = 0, residue_count_ = 0, mapping_count_ = 0;
    bool has_values_[256] = {};
};

// The stream's three header packets, from the page at start until the
// byte end: the first checked as the identification, the third as the setup.
class link_headers {
public:
    explicit link_headers(long serial) : serial_(static_cast<int>(serial))
    {
        ogg_sync_init(&sync_);
        ogg_stream_init(&stream_, serial_);
    }
    ~link_headers()
    {
        ogg_stream_clear(&stream_);
        ogg_sync_clear(&sync_);
    }
    link_headers(const link_headers&) = delete;
    link_headers& operator=(const link_headers&) = delete;

    bool check(const STREAMREF& s, std::int64_t start, std::int64_t end)
    {
        if (start < 0 || start > INT32_MAX || s.ops.seek(s.data, static_cast<int>(start), SEEK_SET) != 0)
            return false;
        for (std::int64_t at = start;;) {
            ogg_page page;
            const int got = ogg_sync_pageout(&sync_, &page);
            if (got < 0)
                continue;  // bytes skipped to the next page
            if (got == 0) {
                if (at >= end)
                    return false;
                const int want = static_cast<int>(std::min<std::int64_t>(4096, end - at));
                char* buffer = ogg_sync_buffer(&sync_, want);
                const int n = buffer == nullptr ? 0 : s.ops.read(buffer, 1, want, s.data);
                if (n <= 0)
                    return false;
                ogg_sync_wrote(&sync_, n);
                at += n;
                continue;
            }
            if (ogg_page_serialno(&page) != serial_ || ogg_stream_pagein(&stream_, &page) != 0)
                continue;
            ogg_packet packet;
            for (int r; (r = ogg_stream_packetout(&stream_, &packet)) != 0;) {
                if (r < 0 || packet.bytes < 0)
                    return false;  // a gap among the headers
                const auto* bytes = static_cast<const unsigned char*>(packet.packet);
                const auto size = static_cast<std::size_t>(packet.bytes);
                if (packets_ == 0 && read_vorbis_identity(bytes, size, &identity_) != fault::none)
                    return false;
                if (packets_ == 2)
                    return read_vorbis_setup(bytes, size, identity_) == fault::none;
                ++packets_;
            }
        }
    }

private:
    int serial_;
    ogg_sync_state sync_;
    ogg_stream_state stream_;
    vorbis_identity identity_;
    int packets_ = 0;
};

}  // namespace

// identification -> type "vorbis" version channels rate bitrates blocksizes framing
vorbis_header_fault read_vorbis_identity(const unsigned char* packet, std::size_t size, vorbis_identity* identity)
{
    bit_reader r(packet, size);
    if (r.read(8) != 1 || !signature_follows(r) || r.read(32) != 0)
        return r.is_short() ? fault::truncated : fault::not_a_header;
    const std::uint32_t channels = r.read(8);
    const std::uint32_t rate = r.read(32);
    r.skip(96);  // bit rates
    const std::uint32_t small_block = r.read(4), large_block = r.read(4);
    const std::uint32_t framing = r.read(1);
    if (r.is_short())
        return fault::truncated;
    if (framing != 1)
        return fault::not_a_header;
    // blocks of 64 to 8,192 samples, the short no longer than the long
    if (channels == 0 || rate == 0 || small_block < 6 || large_block > 13 || small_block > large_block)
        return fault::bad_identity;
    identity->channels = static_cast<int>(channels);
    return fault::none;
}

vorbis_header_fault read_vorbis_setup(const unsigned char* packet, std::size_t size, const vorbis_identity& identity)
{
    if (identity.channels < 1 || identity.channels > 255)
        return fault::bad_identity;
    return setup_reader(packet, size, identity.channels).read();
}

int CheckVorbisLinks(const STREAMREF* source, const OggVorbis_File* file)
{
    if (source == nullptr || file == nullptr || file->links < 1 || file->offsets == nullptr ||
        file->dataoffsets == nullptr || file->serialnos == nullptr)
        return -1;  // a stream vorbisfile could not seek: its headers cannot be read again
    const int back = source->ops.tell(source->data);
    if (back < 0)
        return -1;
    bool good = true;
    for (int link = 0; link < file->links && good; ++link) {
        link_headers headers(file->serialnos[link]);
        good = headers.check(*source, file->offsets[link], file->dataoffsets[link] + MAX_PAGE_BYTES);
    }
    // vorbisfile reads on from where it left the stream
    if (source->ops.seek(source->data, back, SEEK_SET) != 0)
        return -1;
    return good ? 0 : -1;
}

}  // namespace media::snd
