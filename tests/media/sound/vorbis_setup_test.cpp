// The Vorbis header reader: hand-built setup headers (valid, zero
// dimensions, codes that are no complete prefix code, references past
// their lists, truncations, counts longer than the packet), identification
// headers, and the headers of every file the tests' encoders write.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/sound/vorbis_setup.hpp"
#include "support/theora_writer.hpp"
#include "support/vorbis_writer.hpp"

namespace {

using media::snd::read_vorbis_identity;
using media::snd::read_vorbis_setup;
using media::snd::vorbis_header_fault;
using media::snd::vorbis_identity;
using fault = vorbis_header_fault;

// Bits least significant first, as Vorbis packs them.
class bit_writer {
public:
    // Writes the low count bits of value, least significant first, appending a zero byte each time
    // the running bit count reaches a byte boundary. For example, put(5, 3) on an empty writer
    // gives 0x05; a following put(1, 6) sets bit 3 and crosses into a second byte, leaving 0x0D,
    // 0x00.
    void put(std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i, ++bits_) {
            if (bits_ % 8 == 0)
                bytes_.push_back(0);
            // OR only sets bits, which is enough because every byte starts as zero when it is
            // appended.
            bytes_.back() = static_cast<unsigned char>(bytes_.back() | (((value >> i) & 1) << (bits_ % 8)));
        }
    }
    // The common Vorbis header prefix: the packet type byte and then the six ASCII letters, each
    // written as 8 bits.
    void signature(int type)
    {
        put(type, 8);
        for (char c : std::string("vorbis"))
            put(static_cast<unsigned char>(c), 8);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    // Counts every bit written so far, so bits_ % 8 is the next free position in the last byte; a
    // partly filled last byte stays zero-padded.
    int bits_ = 0;
};

// The defaults give a 1-dimensional book of two 1-bit codes, which is a complete prefix code, with
// no lookup.
struct book_spec {
    std::uint32_t dimensions = 1;
    std::uint32_t entries = 2;
    bool sparse = false;
    std::vector<int> lengths = {1, 1};  // 0: unused (sparse books)
    // ordered books: the first length and the run counts
    bool ordered = false;
    int first_length = 0;
    // Entry counts per length, starting at first_length and rising by one for each run.
    std::vector<std::uint32_t> runs;
    int lookup = 0;
    std::uint64_t values = 0;  // multiplicands written (lookup types 1 and 2)
};

// A mono setup: book 0 scalar (classbook, floor book), book 1 a
// 2-dimensional VQ book; one floor 1, one residue, one mapping, one mode.
struct setup_spec {
    // Book 1's lookup type 2 needs one value per scalar: 4 entries times 2 dimensions is 8 values.
    std::vector<book_spec> books = {book_spec{}, [] {
                                        book_spec b;
                                        b.dimensions = 2;
                                        b.entries = 4;
                                        b.lengths = {2, 2, 2, 2};
                                        b.lookup = 2;
                                        b.values = 8;
                                        return b;
                                    }()};
    // The value of the single time-domain entry; the tests expect any nonzero value to be
    // rejected.
    std::uint32_t time_value = 0;
    int floor_type = 1;
    // floor 1: one partition of one class
    int range_bits = 4;
    // Each point is written in range_bits bits, so 3 and 8 fit in 4 bits. The count divided by
    // floor_partitions becomes class 0's dimensions.
    std::vector<std::uint32_t> x = {3, 8};
    int floor_partitions = 1;
    // So the default 1 names book 0, and 3 names a book past a two-book list.
    int floor_subbook = 1;  // stored plus one
    // floor 0
    std::uint32_t floor0_rate = 22050;
    int floor0_book = 1;
    int residue_type = 0;
    int classifications = 2;
    // Indices into books; the VQ book must carry a lookup, which book 0 lacks.
    int classbook = 0;
    int vq_book = 1;
    // Magnitude and angle channel pairs; an empty list writes the coupling flag as 0.
    std::vector<std::pair<int, int>> coupling;
    int reserved = 0;
    int mapping_floor = 0;
    int mode_window = 0;
    int mode_mapping = 0;
    int framing = 1;
};

// The number of bits needed to hold x: ilog(0) is 0, ilog(3) is 2, ilog(4) is 3.
int ilog(std::uint32_t x)
{
    int n = 0;
    for (; x != 0; x >>= 1)
        ++n;
    return n;
}

// Serialises setup_spec field by field in setup-header order. Counts are stored minus one, and
// fields the spec does not vary are hard-coded. channels only sets the width of the coupling
// fields.
std::vector<unsigned char> build_setup(const setup_spec& s, int channels = 1)
{
    bit_writer w;
    w.signature(5);
    w.put(s.books.size() - 1, 8);
    for (const book_spec& b : s.books) {
        // The 24-bit codebook sync pattern that begins each book.
        w.put(0x564342, 24);
        w.put(b.dimensions, 16);
        w.put(b.entries, 24);
        w.put(b.ordered, 1);
        if (b.ordered) {
            // The first length is stored minus one. Each run count takes ilog(entries - current)
            // bits. For ordered(1, {1, 1, 2}) with 4 entries, the widths are 3, 2 and 2 bits,
            // giving lengths 1, 2, 3, 3.
            w.put(b.first_length - 1, 5);
            std::uint32_t current = 0;
            for (std::uint32_t n : b.runs) {
                w.put(n, ilog(b.entries - current));
                current += n;
            }
        } else {
            // The lengths are written as given even when they disagree with entries; this is how
            // the 2^24-entry rows run the reader past the packet's end. Unused sparse entries get
            // only their 0 flag bit.
            w.put(b.sparse, 1);
            for (int length : b.lengths) {
                if (b.sparse)
                    w.put(length != 0, 1);
                if (length != 0)
                    w.put(length - 1, 5);
            }
        }
        w.put(b.lookup, 4);
        // Types 1 and 2 carry the minimum, the delta, the value width, the sequence flag and then
        // the multiplicands; other types carry nothing here.
        if (b.lookup == 1 || b.lookup == 2) {
            w.put(0x60000000, 32);  // minimum
            w.put(0x60000000, 32);  // delta
            w.put(0, 4);            // one bit a value
            w.put(0, 1);
            // One bit per multiplicand, alternating 0 and 1.
            for (std::uint64_t v = 0; v < b.values; ++v)
                w.put(v & 1, 1);
        }
    }
    // The time-domain count is stored minus one, so 0 means one entry of 16 bits.
    w.put(0, 6);
    w.put(s.time_value, 16);
    // One floor, stored minus one, followed by its 16-bit type.
    w.put(0, 6);
    w.put(s.floor_type, 16);
    if (s.floor_type == 0) {
        w.put(8, 8);  // order
        w.put(s.floor0_rate, 16);
        w.put(256, 16);  // bark map size
        // The amplitude bits and the amplitude offset of floor 0.
        w.put(6, 6);
        w.put(60, 8);
        w.put(0, 4);  // one book
        w.put(s.floor0_book, 8);
    } else {
        // Writes the partition count and then a 4-bit class number per partition, all 0, so only
        // class 0 is described.
        w.put(s.floor_partitions, 5);
        for (int p = 0; p < s.floor_partitions; ++p)
            w.put(0, 4);
        // The class dimensions are stored minus one: 2 points over 1 partition writes 1, and 64
        // points over 16 partitions writes 3. Next come a subclass count of 0 (so no masterbook)
        // and the single subclass book.
        w.put(s.x.size() / s.floor_partitions - 1, 3);  // class 0's dimensions
        w.put(0, 2);
        w.put(s.floor_subbook, 8);
        // The multiplier, stored minus one.
        w.put(1, 2);
        // Floor 1 adds two implied points, 0 and 2^range_bits, to the listed ones. This is why a
        // listed 0 duplicates a point and why 64 listed points make 66.
        w.put(s.range_bits, 4);
        for (std::uint32_t x : s.x)
            w.put(x, s.range_bits);
    }
    // One residue. Its begin (0), end (64) and partition size (15 + 1 = 16) follow, each in 24
    // bits.
    w.put(0, 6);
    w.put(s.residue_type, 16);
    w.put(0, 24);
    w.put(64, 24);
    w.put(15, 24);
    w.put(s.classifications - 1, 6);
    w.put(s.classbook, 8);
    // Each classification's cascade is 3 low bits plus a flag for high bits. Every class but 0
    // sets bit 0, so each needs one book, written next as vq_book.
    for (int c = 0; c < s.classifications; ++c) {
        w.put(c == 0 ? 0 : 1, 3);  // class 0 reads nothing, the others one pass
        w.put(0, 1);
    }
    for (int c = 1; c < s.classifications; ++c)
        w.put(s.vq_book, 8);
    // One mapping, of type 0.
    w.put(0, 6);
    w.put(0, 16);
    w.put(0, 1);  // one submap
    w.put(!s.coupling.empty(), 1);
    if (!s.coupling.empty()) {
        w.put(s.coupling.size() - 1, 8);
        for (const auto& [magnitude, angle] : s.coupling) {
            // Channel numbers take ilog(channels - 1) bits: 1 bit for stereo and 2 bits for three
            // channels. So {0, 3} fits the field but names a fourth channel.
            w.put(magnitude, ilog(channels - 1));
            w.put(angle, ilog(channels - 1));
        }
    }
    // With one submap there is no multiplex list. The submap is an 8-bit discarded field, the
    // floor number and the residue number.
    w.put(s.reserved, 2);
    w.put(0, 8);
    w.put(s.mapping_floor, 8);
    w.put(0, 8);
    // One mode, stored minus one, with block flag 0, then the window type, transform type, mapping
    // and the closing framing bit.
    w.put(0, 6);
    w.put(0, 1);
    w.put(s.mode_window, 16);
    w.put(0, 16);
    w.put(s.mode_mapping, 8);
    w.put(s.framing, 1);
    return w.bytes();
}

// Writes version 0, channels, rate, the maximum, nominal and minimum bitrates, then both block
// sizes as 4-bit exponents (8 is 256 samples, 11 is 2048) and the framing bit.
std::vector<unsigned char> build_identity(int channels, std::uint32_t rate, int small_block, int large_block,
                                          int framing = 1)
{
    bit_writer w;
    w.signature(1);
    w.put(0, 32);
    w.put(channels, 8);
    w.put(rate, 32);
    w.put(0, 32);
    w.put(64000, 32);
    w.put(0, 32);
    w.put(small_block, 4);
    w.put(large_block, 4);
    w.put(framing, 1);
    return w.bytes();
}

// Read from an exact-size copy, so that a read past the packet is caught.
fault setup_fault(const std::vector<unsigned char>& packet, int channels = 1)
{
    vorbis_identity identity;
    // Only the channel count is set; the reader takes it from the identity to size the coupling
    // fields.
    identity.channels = channels;
    const std::vector<unsigned char> exact(packet);
    return read_vorbis_setup(exact.data(), exact.size(), identity);
}

TEST(VorbisSetup, HandBuiltHeaders)
{
    struct row {
        const char* name;
        std::function<void(setup_spec&)> change;
        fault expected;
        int channels = 1;
    };
    // Returns an accessor so a row's lambda can change one book of the spec it is given.
    const auto book = [](int i) { return [i](setup_spec& s) -> book_spec& { return s.books[i]; }; };
    // book 0 made sparse with these lengths; book 1 ordered with these runs
    const auto sparse = [](std::vector<int> lengths) {
        return [lengths](setup_spec& s) {
            s.books[0].sparse = true;
            // Setting entries from the list keeps the reader's entry count equal to the lengths
            // written.
            s.books[0].entries = static_cast<std::uint32_t>(lengths.size());
            s.books[0].lengths = lengths;
        };
    };
    const auto ordered = [](int first_length, std::vector<std::uint32_t> runs) {
        return [first_length, runs](setup_spec& s) {
            s.books[1].ordered = true;
            s.books[1].first_length = first_length;
            s.books[1].runs = runs;
        };
    };
    const row rows[] = {
        {"valid", [](setup_spec&) {}, fault::none},
        {"a sparse book with unused entries", sparse({0, 1, 0, 1}), fault::none},
        {"a lone entry of one bit", sparse({0, 1}), fault::none},
        {"no used entry", sparse({0, 0}), fault::none},
        {"an ordered book", ordered(1, {1, 1, 2}), fault::none},
        {"lookup type 1",
         [&](setup_spec& s) {
             book(1)(s).lookup = 1;
             // Lookup type 1 takes values per dimension, so 2 values over 2 dimensions cover the 4
             // entries.
             book(1)(s).values = 2;  // 2 squared is the 4 entries
         },
         fault::none},
        {"floor 0", [](setup_spec& s) { s.floor_type = 0; }, fault::none},
        {"stereo coupling",
         [](setup_spec& s) {
             s.coupling = {{0, 1}};
         },
         fault::none, 2},

        // the decoder's divisors and loop steps
        {"a classbook of dimension 0", [&](setup_spec& s) { book(0)(s).dimensions = 0; }, fault::zero_dimension},
        {"a VQ book of dimension 0",
         [&](setup_spec& s) {
             book(1)(s).dimensions = 0;
             // With 0 values, lookup 2 writes no multiplicands, leaving the zero dimension as the
             // only fault.
             book(1)(s).values = 0;
         },
         fault::zero_dimension},
        {"a floor 1 point twice",
         [](setup_spec& s) {
             // Two listed points at the same x.
             s.x = {8, 8};
         },
         fault::bad_field},
        {"a floor 1 point at 0",
         [](setup_spec& s) {
             // Collides with the implied point at 0.
             s.x = {0, 8};
         },
         fault::bad_field},
        {"floor 1 range bits 0",
         [](setup_spec& s) {
             s.range_bits = 0;
             // Zero-bit fields read as 0, and the implied end point becomes 2^0 = 1.
             s.x = {0, 0};
         },
         fault::bad_field},
        {"floor 0 at rate 0",
         [](setup_spec& s) {
             s.floor_type = 0;
             s.floor0_rate = 0;
         },
         fault::bad_field},

        // codes the decoder cannot build its tables from
        {"over-specified",
         [&](setup_spec& s) {
             // Three 2-bit codes and one 1-bit code claim 3/4 + 1/2 of the code space, which is
             // more than all of it.
             book(1)(s).lengths = {2, 2, 2, 1};
         },
         fault::bad_code},
        {"under-specified",
         [&](setup_spec& s) {
             // Lengths 2, 2, 2, 3 fill only 7/8 of the code space, leaving a gap.
             book(1)(s).lengths = {2, 2, 2, 3};
         },
         fault::bad_code},
        {"a lone entry of two bits", sparse({2, 0}), fault::bad_code},
        {"an ordered run past the entries", ordered(2, {5}), fault::bad_code},
        {"ordered lengths past 32 bits", ordered(32, {2, 2}), fault::bad_code},

        // values and references
        {"VQ reads from a book with no values", [](setup_spec& s) { s.vq_book = 0; }, fault::bad_lookup},
        {"floor 0 reading a book with no values",
         [](setup_spec& s) {
             s.floor_type = 0;
             // Book 0 has lookup type 0, so it holds no values.
             s.floor0_book = 0;
         },
         fault::bad_lookup},
        {"lookup type 3", [&](setup_spec& s) { book(1)(s).lookup = 3; }, fault::bad_lookup},
        {"a classbook past the list", [](setup_spec& s) { s.classbook = 2; }, fault::bad_reference},
        {"a VQ book past the list", [](setup_spec& s) { s.vq_book = 200; }, fault::bad_reference},
        {"a floor book past the list", [](setup_spec& s) { s.floor_subbook = 3; }, fault::bad_reference},
        {"a floor past the list", [](setup_spec& s) { s.mapping_floor = 1; }, fault::bad_reference},
        {"a mapping past the list", [](setup_spec& s) { s.mode_mapping = 1; }, fault::bad_reference},
        {"a channel coupled with itself",
         [](setup_spec& s) {
             // The same channel as both magnitude and angle.
             s.coupling = {{1, 1}};
         },
         fault::bad_reference, 2},
        {"a coupled channel past the channels",
         [](setup_spec& s) {
             // With three channels the valid numbers are 0 to 2.
             s.coupling = {{0, 3}};
         },
         fault::bad_reference, 3},
        {"a time-domain value", [](setup_spec& s) { s.time_value = 1; }, fault::bad_field},
        {"floor type 2", [](setup_spec& s) { s.floor_type = 2; }, fault::bad_field},
        {"residue type 3", [](setup_spec& s) { s.residue_type = 3; }, fault::bad_field},
        {"mapping reserved bits", [](setup_spec& s) { s.reserved = 2; }, fault::bad_field},
        {"a window type", [](setup_spec& s) { s.mode_window = 1; }, fault::bad_field},
        {"66 floor points",
         [](setup_spec& s) {
             // 16 partitions of 4 points give 64 listed points, 1 to 64, all fitting in 8 bits;
             // with the two implied points there are 66.
             s.floor_partitions = 16;
             s.range_bits = 8;
             s.x.clear();
             for (std::uint32_t x = 1; s.x.size() < 64; ++x)
                 s.x.push_back(x);
         },
         fault::bad_field},
        {"no framing bit", [](setup_spec& s) { s.framing = 0; }, fault::not_a_header},

        // counts longer than the packet
        {"2^24 entries", [&](setup_spec& s) { book(0)(s).entries = 0xFFFFFF; }, fault::truncated},
        {"2^24 sparse entries",
         [&](setup_spec& s) {
             book(0)(s).entries = 0xFFFFFF;
             // Sparse entries cost at least one flag bit each, so 16,777,215 entries need far more
             // bits than the packet holds.
             book(0)(s).sparse = true;
         },
         fault::truncated},
        {"lookup values past the packet",
         [&](setup_spec& s) {
             // Lookup 2 then expects 4 × 65,535 = 262,140 one-bit values, but only 8 are written.
             book(1)(s).dimensions = 0xFFFF;
             book(1)(s).entries = 4;
         },
         fault::truncated},
    };
    // Each row starts from a fresh default spec. Its channel count sets both the coupling widths
    // and the identity passed to the reader.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        setup_spec s;
        r.change(s);
        EXPECT_EQ(setup_fault(build_setup(s, r.channels), r.channels), r.expected);
    }
}

TEST(VorbisSetup, EveryCutOfAHeaderIsTruncated)
{
    // Coupling is on so the prefixes cross the coupling fields too, and both floor types are
    // covered.
    for (const bool floor0 : {false, true}) {
        setup_spec s;
        s.floor_type = floor0 ? 0 : 1;
        s.coupling = {{0, 1}};
        const std::vector<unsigned char> whole = build_setup(s, 2);
        ASSERT_EQ(setup_fault(whole, 2), fault::none);
        // Every proper prefix, including the empty one, must read as truncated rather than as any
        // other fault.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            const std::vector<unsigned char> cut(whole.begin(), whole.begin() + size);
            EXPECT_EQ(setup_fault(cut, 2), fault::truncated);
        }
    }
    // A default identity is rejected even with no packet at all.
    EXPECT_EQ(read_vorbis_setup(nullptr, 0, vorbis_identity{}), fault::bad_identity);
}

TEST(VorbisSetup, IdentificationHeaders)
{
    struct row {
        const char* name;
        std::vector<unsigned char> packet;
        fault expected;
        // The channel count expected in the identity after reading; rejected rows expect it to
        // stay 0.
        int channels;
    };
    std::vector<unsigned char> other_type = build_identity(2, 44100, 8, 11);
    // Byte 0 is the packet type, and 3 is not the identification type.
    other_type[0] = 3;
    std::vector<unsigned char> cut = build_identity(2, 44100, 8, 11);
    // The header is 233 bits, so the last of its 30 bytes holds only the framing bit; dropping
    // that byte leaves the packet one bit short.
    cut.pop_back();
    const row rows[] = {
        {"stereo", build_identity(2, 44100, 8, 11), fault::none, 2},
        {"255 channels, equal blocks", build_identity(255, 8000, 13, 13), fault::none, 255},
        {"another packet type", other_type, fault::not_a_header, 0},
        {"cut", cut, fault::truncated, 0},
        {"no channels", build_identity(0, 44100, 8, 11), fault::bad_identity, 0},
        {"no rate", build_identity(1, 0, 8, 11), fault::bad_identity, 0},
        {"blocks of 32", build_identity(1, 44100, 5, 11), fault::bad_identity, 0},
        {"blocks of 16,384", build_identity(1, 44100, 8, 14), fault::bad_identity, 0},
        {"the short block longer", build_identity(1, 44100, 11, 8), fault::bad_identity, 0},
        {"no framing bit", build_identity(1, 44100, 8, 11, 0), fault::not_a_header, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vorbis_identity identity;
        const std::vector<unsigned char> exact(r.packet);
        EXPECT_EQ(read_vorbis_identity(exact.data(), exact.size(), &identity), r.expected);
        EXPECT_EQ(identity.channels, r.channels);
    }
}

// The header packets of every Vorbis stream in an Ogg file.
std::vector<std::vector<std::string>> vorbis_headers(const std::string& file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into one sync buffer, so every page is available to ogg_sync_pageout.
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::copy(file.begin(), file.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<std::pair<ogg_stream_state, std::vector<std::string>>> streams;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // A beginning-of-stream page opens a new logical stream, keyed by that page's serial
        // number.
        if (ogg_page_bos(&page)) {
            streams.emplace_back();
            ogg_stream_init(&streams.back().first, ogg_page_serialno(&page));
        }
        for (auto& [stream, packets] : streams) {
            // Each page is offered to every stream; a nonzero result is treated as the page
            // belonging to another stream.
            if (ogg_stream_pagein(&stream, &page) != 0)
                continue;
            ogg_packet packet;
            // Only the first three packets are kept, which for Vorbis are the identification,
            // comment and setup headers.
            while (packets.size() < 3 && ogg_stream_packetout(&stream, &packet) == 1)
                packets.emplace_back(reinterpret_cast<const char*>(packet.packet), packet.bytes);
        }
    }
    std::vector<std::vector<std::string>> out;
    for (auto& [stream, packets] : streams) {
        // Streams whose first packet does not carry the Vorbis signature at bytes 1 to 6, or that
        // have fewer than three packets, are dropped.
        if (packets.size() == 3 && packets[0].compare(1, 6, "vorbis") == 0)
            out.push_back(packets);
        // Every stream is cleared, kept or not, before its headers are returned.
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    return out;
}

TEST(VorbisSetup, TheEncodersHeadersPass)
{
    std::vector<std::string> files;
    // 2 channel counts × 4 rates × 4 qualities make 32 audio files, plus one movie carrying a
    // Vorbis track.
    for (int channels : {1, 2}) {
        for (int rate : {8000, 22050, 44100, 48000}) {
            for (float quality : {-0.1f, 0.1f, 0.5f, 1.0f}) {
                support::vorbis_options o;
                o.channels = channels;
                o.rate = rate;
                o.quality = quality;
                o.frames = 2048;
                files.push_back(support::write_vorbis(o));
            }
        }
    }
    support::theora_movie_options movie;
    movie.vorbis = true;
    files.push_back(support::write_theora_movie(movie));
    for (const std::string& file : files) {
        const auto streams = vorbis_headers(file);
        // Each file, the movie included, must yield exactly one Vorbis stream.
        ASSERT_EQ(streams.size(), 1u);
        const std::vector<std::string>& h = streams[0];
        vorbis_identity identity;
        // The identity is read first because the setup reader takes its channel count; packet 1,
        // the comment header, is skipped.
        ASSERT_EQ(read_vorbis_identity(reinterpret_cast<const unsigned char*>(h[0].data()), h[0].size(), &identity),
                  fault::none);
        EXPECT_EQ(read_vorbis_setup(reinterpret_cast<const unsigned char*>(h[2].data()), h[2].size(), identity),
                  fault::none);
    }
}

}  // namespace
