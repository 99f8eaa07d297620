// The Ogg Vorbis converter kind over memory streams: formats and sizes, the
// whole decode against a plain ov_read loop, seeks, the stream left open,
// closing twice, refusals (not Ogg Vorbis, a PCM size past 32 bits, setup
// headers the decoder faults on), holes, cut files, chained streams and the
// channel order of multichannel files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "malformed.hpp"
#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "memory_source.hpp"
#include "support/riff_writer.hpp"
#include "support/theora_writer.hpp"
#include "support/vorbis_writer.hpp"

namespace {

using sound_test::malformed;
using support::plain_vorbis_decode;
using support::vorbis_options;
using support::write_vorbis;

int live_blocks()
{
    return media::core::alloc_state.count;
}


// The bytes of page index page (0 is the first) and its extent.
struct page_span {
    std::size_t at, header, end;
};

page_span page_of(const std::string& file, std::size_t page)
{
    const std::vector<std::size_t> starts = support::page_starts(file);
    const std::size_t at = starts.at(page);
    const std::size_t header = 27 + static_cast<unsigned char>(file[at + 26]);
    return {at, header, starts.at(page + 1)};
}

std::size_t page_count(const std::string& file)
{
    return support::page_starts(file).size() - 1;
}

// The file with page index page's checksum rewritten.
std::string with_checksum(std::string file, std::size_t index)
{
    const page_span p = page_of(file, index);
    ogg_page page;
    page.header = reinterpret_cast<unsigned char*>(&file[p.at]);
    page.header_len = static_cast<long>(p.header);
    page.body = reinterpret_cast<unsigned char*>(&file[p.at + p.header]);
    page.body_len = static_cast<long>(p.end - p.at - p.header);
    ogg_page_checksum_set(&page);
    return file;
}

// The file with one byte set, its page's checksum rewritten.
std::string with_byte(std::string file, std::size_t at, char value)
{
    file[at] = value;
    const std::vector<std::size_t> starts = support::page_starts(file);
    std::size_t page = 0;
    while (starts.at(page + 1) <= at)
        ++page;
    return with_checksum(file, page);
}

// The file with the last page's granule position set, its checksum rewritten.
std::string with_last_granule(std::string file, std::int64_t granule)
{
    const page_span p = page_of(file, page_count(file) - 1);
    for (int i = 0; i < 8; ++i)
        file[p.at + 6 + i] = static_cast<char>(static_cast<std::uint64_t>(granule) >> (8 * i));
    return with_checksum(file, page_count(file) - 1);
}

class OggConverter : public sound_test::converter {
protected:
    std::string read_bytes(int count)
    {
        std::string out(count, '\0');
        const int n = ReadSoundConverter(&conv, &out[0], count);
        out.resize(n > 0 ? n : 0);
        return out;
    }
};

TEST_F(OggConverter, FormatsSizesAndTheWholeDecode)
{
    struct row {
        int channels, rate, frames;
        WAVEFORMATEX format;
        int pcm_size;
    };
    const row rows[] = {
        {2, 44100, 44100, {1, 2, 44100, 176400, 4, 16, 0}, 176400},
        {1, 22050, 22050, {1, 1, 22050, 44100, 2, 16, 0}, 44100},
        {1, 22050, 1000, {1, 1, 22050, 44100, 2, 16, 0}, 2000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.channels << " channels, " << r.rate << " Hz, " << r.frames);
        vorbis_options o;
        o.channels = r.channels;
        o.rate = r.rate;
        o.frames = r.frames;
        const std::string file = write_vorbis(o);
        const support::plain_decode plain = plain_vorbis_decode(file);
        ASSERT_TRUE(plain.opened);
        ASSERT_EQ(plain.pcm.size(), static_cast<std::size_t>(r.pcm_size));

        sound_test::source src(file);
        ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
        EXPECT_EQ(conv.kind, SOUNDCONV_KIND_OGG);
        EXPECT_EQ(conv.unit_size, 4096);
        EXPECT_EQ(conv.ogg.bytes_per_sample, 2);
        WAVEFORMATEX f;
        GetSoundConverterFormat(&conv, &f);
        EXPECT_EQ(std::memcmp(&f, &r.format, sizeof f), 0);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), r.pcm_size);

        // in pieces of an odd size, then whole after some reading
        EXPECT_EQ(read_all(1001), plain.pcm);
        WAVEFORMATEX whole_format;
        void* pcm = nullptr;
        int pcm_size = 0;
        ASSERT_EQ(DecodeWholeSound(&conv, &whole_format, &pcm, &pcm_size), 0);
        EXPECT_EQ(std::string(static_cast<const char*>(pcm), pcm_size), plain.pcm);
        ManagedFree(pcm);
        ASSERT_EQ(CloseSoundConverter(&conv), 0);
    }
}

TEST_F(OggConverter, SeeksMoveTheDecoderToTheFrame)
{
    const std::string file = write_vorbis();
    const std::string plain = plain_vorbis_decode(file).pcm;
    ASSERT_EQ(plain.size(), 176400u);
    sound_test::source src(file);
    ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);

    // up to 15 bytes either way from the output position does nothing
    ASSERT_EQ(read_bytes(10000), plain.substr(0, 10000));
    for (int sample : {2497, 2500, 2503}) {
        EXPECT_EQ(SeekSoundConverter(&conv, sample), 0);
        EXPECT_EQ(conv.output_position, 10000);
    }
    EXPECT_EQ(read_bytes(4), plain.substr(10000, 4));

    struct row {
        int sample;
        std::size_t byte;  // where the next bytes come from in the plain decode
    };
    const row rows[] = {{30000, 120000}, {0, 0}, {44099, 176396}, {-5, 0}, {44100, 176400}, {1 << 30, 176400}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.sample);
        ASSERT_EQ(SeekSoundConverter(&conv, r.sample), 0);
        EXPECT_EQ(conv.output_position, static_cast<int>(r.byte));
        EXPECT_EQ(read_bytes(5000), plain.substr(r.byte, 5000));
    }

    // after the end: 0 until a seek
    ASSERT_EQ(SeekSoundConverter(&conv, 40000), 0);
    EXPECT_EQ(read_all(), plain.substr(160000));
    EXPECT_EQ(conv.at_end, 1);
    char b[16];
    EXPECT_EQ(ReadSoundConverter(&conv, b, 16), 0);
    ASSERT_EQ(SeekSoundConverter(&conv, 100), 0);
    EXPECT_EQ(read_bytes(16), plain.substr(400, 16));
}

TEST_F(OggConverter, TheStreamStaysOpenAndClosingTwiceClearsOnce)
{
    const std::string file = write_vorbis();
    sound_test::source src(file);
    const int blocks = live_blocks();
    ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
    EXPECT_EQ(conv.ogg.opened, 1);
    // vorbisfile keeps the record's own stream reference
    EXPECT_EQ(conv.ogg.file.datasource, &conv.source);
    read_bytes(5000);
    EXPECT_EQ(CloseSoundConverter(&conv), 0);
    EXPECT_EQ(conv.ogg.opened, 0);
    EXPECT_EQ(src.closes, 0);
    EXPECT_EQ(CloseSoundConverter(&conv), -1);
    EXPECT_EQ(live_blocks(), blocks);
    // the stream is still the owner's and still reads
    char b[4];
    ASSERT_EQ(SeekMemStream(src.mem(), 0, 0), 0);
    EXPECT_EQ(ReadMemStream(b, 1, 4, src.mem()), 4);
    EXPECT_EQ(std::string(b, 4), "OggS");
    // and may carry a converter again
    ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
    EXPECT_EQ(read_bytes(8), plain_vorbis_decode(file).pcm.substr(0, 8));
}

TEST_F(OggConverter, OtherDataFailsTheKindSilently)
{
    support::theora_movie_options video_only;
    const std::string wav =
        support::riff_file({support::chunk("fmt ", support::wave_format(support::pcm16_fields(2, 44100))),
                            support::chunk("data", support::counting_bytes(400))});
    const std::string others[] = {wav, "OggS", std::string(100000, 'x'), support::write_theora_movie(video_only)};
    OpenLogFile();
    const std::string log = read();
    for (const std::string& bytes : others) {
        SCOPED_TRACE(bytes.substr(0, 4));
        sound_test::source src(bytes);
        const int blocks = live_blocks();
        conv.source = *src.ref();
        EXPECT_EQ(OpenOggConverter(&conv), -1);
        EXPECT_EQ(conv.ogg.opened, 0);
        EXPECT_EQ(live_blocks(), blocks);
    }
    EXPECT_EQ(read(), log);
    // the set-up goes on past the kind: a WAV is still PCM
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    sound_test::source src(wav);
    ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_WAVE);
}

TEST_F(OggConverter, HolesAreSkippedAndACutEndsTheData)
{
    vorbis_options o;
    o.frames = 3 * 44100;
    const std::string file = write_vorbis(o);
    const std::string whole = plain_vorbis_decode(file).pcm;
    ASSERT_GT(page_count(file), 12u);

    // one page's body altered: its checksum fails and its packets are lost
    std::string holed = file;
    const page_span p = page_of(file, page_count(file) / 2);
    for (std::size_t i = p.at + p.header; i < p.end; i += 7)
        holed[i] = static_cast<char>(holed[i] ^ 0x5a);
    // cut in the middle of a page
    const page_span q = page_of(file, page_count(file) / 2);
    const std::string cut = file.substr(0, (q.at + q.end) / 2);

    for (const std::string* damaged : {static_cast<const std::string*>(&holed), &cut}) {
        SCOPED_TRACE(damaged == &holed ? "hole" : "cut");
        const std::string plain = plain_vorbis_decode(*damaged).pcm;
        ASSERT_LT(plain.size(), whole.size());
        ASSERT_GT(plain.size(), whole.size() / 3);
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        sound_test::source src(*damaged);
        ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
        void* pcm = nullptr;
        int pcm_size = 0;
        ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &pcm_size), 0);
        EXPECT_EQ(std::string(static_cast<const char*>(pcm), pcm_size), plain);
        ManagedFree(pcm);
        // the data after the hole is the same as the file's
        if (damaged == &holed) {
            EXPECT_EQ(plain.substr(plain.size() - 20000), whole.substr(whole.size() - 20000));
        }
        CloseSoundConverter(&conv);
    }
}

TEST_F(OggConverter, APcmSizePast32BitsIsRefused)
{
    const std::string file = with_last_granule(write_vorbis(), 600000000);
    const support::plain_decode plain = plain_vorbis_decode(file);
    ASSERT_TRUE(plain.opened);
    ASSERT_GT(plain.total_frames * 4, static_cast<std::int64_t>(INT_MAX));
    sound_test::source src(file);
    const int blocks = live_blocks();
    conv.source = *src.ref();
    EXPECT_EQ(OpenOggConverter(&conv), -1);
    EXPECT_EQ(conv.ogg.opened, 0);
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    EXPECT_EQ(OpenSoundConverter(&conv, src.ref()), -1);
    EXPECT_EQ(live_blocks(), blocks);

    // just below the limit the same patch is accepted
    const std::string fits = with_last_granule(write_vorbis(), INT_MAX / 4);
    sound_test::source near(fits);
    ASSERT_EQ(OpenSoundConverter(&conv, near.ref()), 0);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(plain_vorbis_decode(fits).total_frames * 4));
}

// A chained file plays its leading links of the first link's rate and
// channel count: the sound ends where a link of another rate or layout
// begins, and its length, whole decode and seeks keep to what plays.
TEST_F(OggConverter, AChainedStreamPlaysTheLinksOfItsFirstRateAndLayout)
{
    const auto link = [](int channels, int rate, int frames, int serial) {
        vorbis_options o;
        o.channels = channels;
        o.rate = rate;
        o.frames = frames;
        o.serial = serial;
        return write_vorbis(o);
    };
    const std::string first = link(2, 44100, 4410, 0x11), same = link(2, 44100, 2205, 0x22),
                      other_rate = link(2, 48000, 4800, 0x33), mono = link(1, 44100, 4410, 0x44),
                      again = link(2, 44100, 2205, 0x55);
    // all its audio on one page, which vorbisfile's open passes over
    vorbis_options single;
    single.frames = 2000, single.packets_per_page = 1000, single.serial = 0x66;
    const std::string one_page = write_vorbis(single);
    ASSERT_EQ(page_count(one_page), 3u);  // the identification, the other headers, the audio
    const auto pcm = [](const std::string& file) { return plain_vorbis_decode(file).pcm; };
    struct row {
        const char* name;
        std::string file;
        std::string pcm;
    };
    const row rows[] = {
        {"one link", first, pcm(first)},
        {"two links of one layout", first + same, pcm(first) + pcm(same)},
        {"then a link of another rate", first + other_rate, pcm(first)},
        {"then a link of another channel count", first + mono, pcm(first)},
        {"the first layout again after another rate", first + same + other_rate + again, pcm(first) + pcm(same)},
        {"a first link of one audio page", one_page + same, pcm(one_page) + pcm(same)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        sound_test::source src(r.file);
        ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
        EXPECT_EQ(conv.format.nChannels, 2);
        EXPECT_EQ(conv.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(r.pcm.size()));
        EXPECT_TRUE(read_all() == r.pcm);
        void* whole = nullptr;
        int whole_size = 0;
        ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &whole, &whole_size), 0);
        EXPECT_TRUE(std::string(static_cast<const char*>(whole), whole_size) == r.pcm);
        ManagedFree(whole);
        // the last ten frames, and nothing past the end
        const int frames = static_cast<int>(r.pcm.size() / 4);
        ASSERT_EQ(SeekSoundConverter(&conv, frames - 10), 0);
        EXPECT_EQ(read_all(), r.pcm.substr(r.pcm.size() - 40));
        ASSERT_EQ(SeekSoundConverter(&conv, frames + 100), 0);
        EXPECT_EQ(read_all(), "");
        CloseSoundConverter(&conv);
    }
}

// Vorbis orders the channels of 3, 5, 6, 7 and 8 otherwise than WAV (the
// centre second, the low-frequency channel last): the samples come out in
// WAV order, as every other kind gives them.
TEST_F(OggConverter, MultichannelSamplesComeOutInWavOrder)
{
    struct row {
        int channels;
        const char* vorbis;  // the speakers in the file's order
        const char* wav;     // and in the order given out
    };
    const row rows[] = {
        {1, "C", "C"},
        {2, "L R", "L R"},
        {3, "L C R", "L R C"},
        {4, "L R BL BR", "L R BL BR"},
        {5, "L C R BL BR", "L R C BL BR"},
        {6, "L C R BL BR LFE", "L R C LFE BL BR"},
        {7, "L C R SL SR BC LFE", "L R C LFE BC SL SR"},
        {8, "L C R SL SR BL BR LFE", "L R C LFE BL BR SL SR"},
    };
    const auto speakers = [](const char* names) {
        std::istringstream in(names);
        return std::vector<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.wav);
        vorbis_options o;
        o.channels = r.channels;
        // 32 kHz: libvorbisenc 1.3.7 leaks its 5.1 set-up at 44.1 and 48 kHz
        o.rate = 32000;
        o.frames = 1600;
        const std::string file = write_vorbis(o);
        const std::string plain = plain_vorbis_decode(file).pcm;
        const std::vector<std::string> from = speakers(r.vorbis), to = speakers(r.wav);
        ASSERT_EQ(from.size(), static_cast<std::size_t>(r.channels));
        std::string expected;
        for (std::size_t at = 0; at < plain.size(); at += 2 * from.size()) {
            for (const std::string& speaker : to) {
                const auto c = static_cast<std::size_t>(std::find(from.begin(), from.end(), speaker) - from.begin());
                expected += plain.substr(at + 2 * c, 2);
            }
        }
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        sound_test::source src(file);
        ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
        EXPECT_EQ(conv.format.nChannels, r.channels);
        EXPECT_EQ(GetSoundConverterPcmSize(&conv), static_cast<int>(expected.size()));
        EXPECT_TRUE(read_all(1001) == expected);
        CloseSoundConverter(&conv);
    }
}

// A codebook whose lengths make no complete code passes vorbisfile's open,
// fails the decoder's set-up at the first read and leaves a decoder that
// divides by zero at the next; the set-up refuses such a file, and a chain
// holding it as a later link.
TEST_F(OggConverter, SetupHeadersTheDecoderFaultsOnAreRefused)
{
    const std::string damaged = malformed("vorbis-fpe-1byte.ogg");
    const std::string movie = malformed("movie-vorbis-fpe.ogv");
    ASSERT_EQ(damaged.size(), 4289u);
    ASSERT_EQ(movie.size(), 10477u);
    vorbis_options first;
    first.serial = 0x777;
    first.frames = 3000;
    const std::string chained = write_vorbis(first) + damaged;
    for (const std::string* file : {&damaged, &movie, &chained}) {
        SCOPED_TRACE(file == &damaged ? "sound" : file == &movie ? "movie" : "chain");
        ASSERT_TRUE(plain_vorbis_decode(*file).opened);
        sound_test::source src(*file);
        const int blocks = live_blocks();
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        conv.source = *src.ref();
        EXPECT_EQ(OpenOggConverter(&conv), -1);
        EXPECT_EQ(conv.ogg.opened, 0);
        EXPECT_EQ(live_blocks(), blocks);
        // no other kind takes it; were it taken, what a looping sound does
        // (to the end, back to the start, on) is what the decoder dies of
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        if (OpenSoundConverter(&conv, src.ref()) == 0) {
            ADD_FAILURE() << "opened as kind " << conv.kind;
            read_all();
            SeekSoundConverter(&conv, 0);
            read_all();
        }
        EXPECT_EQ(live_blocks(), blocks);
    }

    // the byte the damage changed (a code length), set back, opens and decodes
    const std::string repaired = with_byte(damaged, 214, 0x35);
    const std::string plain = plain_vorbis_decode(repaired).pcm;
    ASSERT_EQ(plain.size(), 12000u);
    sound_test::source src(repaired);
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    ASSERT_EQ(OpenSoundConverter(&conv, src.ref()), 0);
    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_OGG);
    EXPECT_EQ(read_all(), plain);
}

}  // namespace
