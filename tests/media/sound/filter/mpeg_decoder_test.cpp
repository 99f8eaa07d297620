// The stock MPEG audio decoder behind the memory reader: rendering inserts
// it, and the PCM it delivers, with its times, equals a plain libmpg123
// decode of the file (MPEG 2.5, MPEG 1, tagged and cut files); data without
// two consecutive frames is refused while connecting, and leaves no decoder
// in the graph.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/sound/filter/mem_reader.hpp"
#include "platform/filter/mpeg_audio_decoder.hpp"
#include "platform/headless/headless.hpp"
#include "support/graph_filters.hpp"
#include "support/mpeg_audio.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace media::snd::graph;
using namespace support::filters;

// Passed to WaitForCompletion in run(), so a graph that never signals completion ends the wait
// after 20 seconds and fails the test instead of hanging it.
constexpr LONG BOUNDED_MS = 20000;  // only reached when something is broken

// Builds interleaved 16-bit samples, frames × channels entries, with channel c at 440 + 110c Hz
// and amplitude 8000; for example, tone(16000, 1, 8000) gives 16000 samples, two seconds of 440 Hz
// mono.
std::vector<std::int16_t> tone(int frames, int channels, int rate)
{
    // The element count is multiplied in std::size_t, so frames × channels is not computed in int.
    std::vector<std::int16_t> samples(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i * channels + c)] =
                std::int16_t(8000 * std::sin(2 * 3.14159265 * (440.0 + 110 * c) * i / rate));
    return samples;
}

// 8000 Hz mono at 8 kbit/s: an MPEG 2.5 layer III stream.
const std::string& mpeg25_file()
{
    // The function-local static encodes once, on the first call, and every test and row after that
    // reuses the same bytes: 16000 mono samples, two seconds at 8000 Hz.
    static const std::string bytes = support::encode_mp3(tone(8000 * 2, 1, 8000), 1, 8000, 8);
    return bytes;
}

// One second of 44100 Hz stereo, with channels at 440 and 550 Hz, encoded at 128 kbit/s; like the
// stream above, it is built once and shared.
const std::string& mpeg1_file()
{
    static const std::string bytes = support::encode_mp3(tone(44100, 2, 44100), 2, 44100, 128);
    return bytes;
}

// Builds an ID3v2 header (version byte 3, revision 0, flags 0) followed by body bytes, so the
// whole tag is 10 + body bytes long.
std::string id3v2_tag(std::size_t body)
{
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    // The body length is written as four 7-bit groups, high to low; for body 300 = 2 × 128 + 44,
    // the bytes are 0, 0, 2, 44, and id3v2_length must give 310.
    tag += char((body >> 21) & 0x7F);
    tag += char((body >> 14) & 0x7F);
    tag += char((body >> 7) & 0x7F);
    tag += char(body & 0x7F);
    // A body that looks like frames would fool a probe that ignored the tag.
    tag += std::string(body, '\xFF');
    return tag;
}

// A memory stream whose reads fail from a position on.
class failing_stream : public D_CMemStream {
public:
    // Wraps the memory stream at unlimited rate and records where reads were last positioned, so a
    // test can make the reader fail partway through a file.
    failing_stream(const BYTE* data, std::int64_t length, std::int64_t fail_from)
        : D_CMemStream(data, length, UNLIMITED_RATE), fail_from_(fail_from)
    {
    }
    // Records the position before passing it on, because Read alone decides failure from this
    // value.
    HRESULT SetPosition(std::int64_t position) override
    {
        position_ = position;
        return D_CMemStream::SetPosition(position);
    }
    // Read never advances position_, so a read fails only when the latest SetPosition was at or
    // past fail_from_; a read that starts before fail_from_ is served in full even if it runs past
    // it.
    HRESULT Read(BYTE* buffer, std::uint32_t count, bool aligned, std::uint32_t* read) override
    {
        if (position_ >= fail_from_) {
            *read = 0;
            return E_FAIL;
        }
        return D_CMemStream::Read(buffer, count, aligned, read);
    }

private:
    std::int64_t fail_from_;
    std::int64_t position_ = 0;
};

// Each test gets a new filter graph on the headless backend with a counting audio renderer added
// first; render() adds the reader second, so the decoder that the graph inserts comes third.
class MpegDecoder : public filter_test {
protected:
    void SetUp() override
    {
        // The backend is selected and reset before the graph is created, so each graph starts from
        // a reset headless state.
        ASSERT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
        // The renderer accepts audio and records every sample it receives, its times and its
        // end-of-stream calls, which the tests read through seen(), count() and ends().
        renderer = com_ptr<counting_renderer>::share(new counting_renderer(MEDIATYPE_Audio));
        ASSERT_EQ(graph->AddFilter(renderer.get(), L"Renderer"), S_OK);
    }
    // The graph is stopped first so streaming ends, then it is released before the reader. The
    // stream goes last because the reader was created over its raw pointer. Tests that loop over
    // rows call this and then SetUp to get a fresh graph.
    void TearDown() override
    {
        if (auto control = graph.as<IMediaControl>(IID_IMediaControl))
            control->Stop();
        graph.reset();
        renderer.reset();
        reader.reset();
        stream.reset();
    }

    // The reader over the bytes, added to the graph, and the result of
    // rendering its pin; reads from fail_from on fail.
    HRESULT render(const std::string& bytes, std::int64_t fail_from = INT64_MAX)
    {
        // The stream reads straight from file.data(), so the bytes are copied into this member to
        // stay alive while the graph streams. With the default fail_from of INT64_MAX, no read
        // ever fails.
        file.assign(bytes.begin(), bytes.end());
        stream = std::make_unique<failing_stream>(file.data(), std::int64_t(file.size()), fail_from);
        // The reader offers an MPEG audio byte stream, so Render must insert a decoder between it
        // and the PCM renderer.
        CMediaType type = make_type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio);
        HRESULT hr = S_OK;
        reader = com_ptr<D_CMemReader>::share(D_CMemReader::Create(stream.get(), &type, &hr));
        EXPECT_TRUE(reader);
        // If creation fails, the failing HRESULT is returned and nothing is added to the graph.
        if (!reader)
            return hr;
        EXPECT_EQ(graph->AddFilter(reader.get(), L"MemFile"), S_OK);
        return graph->Render(reader->GetPin(0));
    }

    // Runs the graph to its end: the event code.
    LONG run()
    {
        // With no reference clock, the renderer does not wait for sample times, so the whole file
        // plays as fast as it is decoded.
        auto filter = graph.as<IMediaFilter>(IID_IMediaFilter);
        filter->SetSyncSource(nullptr);
        auto control = graph.as<IMediaControl>(IID_IMediaControl);
        auto events = graph.as<IMediaEvent>(IID_IMediaEvent);
        EXPECT_EQ(control->Run(), S_OK);
        // This stays -1 if the wait fails or times out.
        LONG code = -1;
        EXPECT_EQ(events->WaitForCompletion(BOUNDED_MS, &code), S_OK);
        return code;
    }

    // The class of each filter in the graph, in the order added.
    std::vector<CLSID> classes()
    {
        std::vector<CLSID> out;
        com_ptr<IEnumFilters> filters;
        if (FAILED(graph->EnumFilters(filters.put())))
            return out;
        IBaseFilter* filter = nullptr;
        // Each filter the enumerator hands over holds a reference, so it is released once its
        // class has been read.
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            CLSID clsid{};
            filter->GetClassID(&clsid);
            out.push_back(clsid);
            filter->Release();
        }
        return out;
    }

    std::vector<BYTE> file;
    std::unique_ptr<D_CMemStream> stream;
    com_ptr<D_CMemReader> reader;
    com_ptr<IGraphBuilder> graph;
    com_ptr<counting_renderer> renderer;
};

TEST_F(MpegDecoder, DeliversThePlainDecodeWithItsTimes)
{
    struct row {
        const char* name;
        std::string bytes;
        long rate;
        int channels;
        std::string expected_source;  // what the plain decode is given
    };
    // The tagged row still expects the decode of the untagged file, so the decoder must skip the
    // tag. The cut row ends 17 bytes past two thirds of the file, inside a frame, and the plain
    // decode is given the same cut bytes.
    const std::string tagged = id3v2_tag(300) + mpeg25_file();
    const std::string cut = mpeg1_file().substr(0, mpeg1_file().size() * 2 / 3 + 17);
    const row rows[] = {
        {"MPEG 2.5 mono", mpeg25_file(), 8000, 1, mpeg25_file()},
        {"MPEG 1 stereo", mpeg1_file(), 44100, 2, mpeg1_file()},
        {"behind an ID3v2 tag", tagged, 8000, 1, mpeg25_file()},
        {"cut inside a frame", cut, 44100, 2, cut},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // TearDown then SetUp gives each row a fresh graph; the fixture's own TearDown still runs
        // after the last row.
        TearDown();
        SetUp();
        ASSERT_EQ(render(r.bytes), S_OK);
        const std::vector<CLSID> in_graph = classes();
        // Three filters: the renderer, the reader and the inserted decoder, in that order.
        ASSERT_EQ(in_graph.size(), 3u);
        EXPECT_EQ(in_graph[2], CLSID_MpegAudioDecoder);

        AM_MEDIA_TYPE connected{};
        com_ptr<IPin> in = find_pin(renderer.get(), PINDIR_INPUT);
        ASSERT_EQ(in->ConnectionMediaType(&connected), S_OK);
        EXPECT_EQ(connected.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(connected.subtype, MEDIASUBTYPE_PCM);
        ASSERT_EQ(connected.formattype, FORMAT_WaveFormatEx);
        ASSERT_EQ(connected.cbFormat, sizeof(WAVEFORMATEX));
        WAVEFORMATEX wave{};
        std::memcpy(&wave, connected.pbFormat, sizeof wave);
        FreeMediaType(connected);
        // 16-bit PCM: for 44100 Hz stereo, nAvgBytesPerSec is 176400 and nBlockAlign is 4; cbSize
        // is 0 because the format block is exactly a WAVEFORMATEX.
        const WAVEFORMATEX expected{format_tag_pcm,
                                    std::uint16_t(r.channels),
                                    std::uint32_t(r.rate),
                                    std::uint32_t(r.rate * 2 * r.channels),
                                    std::uint16_t(2 * r.channels),
                                    16,
                                    0};
        EXPECT_EQ(std::memcmp(&wave, &expected, sizeof wave), 0);

        EXPECT_EQ(run(), EC_COMPLETE);
        EXPECT_EQ(renderer->ends(), 1);
        std::string pcm;
        REFERENCE_TIME next = 0;
        for (const seen_sample& s : renderer->seen()) {
            // Every sample holds whole sample frames, never part of one.
            EXPECT_EQ(s.bytes.size() % wave.nBlockAlign, 0u);
            ASSERT_TRUE(s.has_times);
            // Times must run contiguously from 0, with each start equal to the previous stop.
            EXPECT_EQ(s.start, next);
            next = s.stop;
            pcm.append(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
        }
        const std::string plain = support::plain_mpg123_decode(r.expected_source, r.rate, r.channels);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(pcm.size(), plain.size());
        EXPECT_TRUE(pcm == plain);
        // The last stop is the duration in 100 ns units; for example, 176400 bytes of 44100 Hz
        // stereo give 176400 × 10,000,000 / 176400 = 10,000,000, one second.
        EXPECT_EQ(next, REFERENCE_TIME(plain.size()) * 10'000'000 / wave.nAvgBytesPerSec);
    }
}

TEST_F(MpegDecoder, AReadFailingWhileStreamingAbortsTheRun)
{
    // Four seconds at 128 kbit/s is about 64000 bytes; the assertion keeps the failure point at
    // byte 10000 well inside the file.
    static const std::string bytes = support::encode_mp3(tone(44100 * 4, 2, 44100), 2, 44100, 128);
    ASSERT_GT(bytes.size(), 40000u);
    // The probe reads from 0; streaming fails at its second chunk.
    ASSERT_EQ(render(bytes, 10000), S_OK);
    // The run aborts, and the PCM delivered before the failure must be a strict prefix of the
    // plain decode.
    EXPECT_EQ(run(), EC_ERRORABORT);
    const std::string plain = support::plain_mpg123_decode(bytes, 44100, 2);
    std::string pcm;
    for (const seen_sample& s : renderer->seen())
        pcm.append(reinterpret_cast<const char*>(s.bytes.data()), s.bytes.size());
    EXPECT_LT(pcm.size(), plain.size());
    EXPECT_EQ(plain.compare(0, pcm.size(), pcm), 0);
}

TEST_F(MpegDecoder, StopsWhereverTheStreamIsAndRunsAgainFromTheStart)
{
    // Ten seconds of audio keeps streaming busy when Stop arrives right after Run.
    static const std::string bytes = support::encode_mp3(tone(44100 * 10, 2, 44100), 2, 44100, 128);
    ASSERT_EQ(render(bytes), S_OK);
    auto control = graph.as<IMediaControl>(IID_IMediaControl);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);  // the streaming thread is joined, wherever it was
    // Samples from the stopped run are skipped; those after before must be the whole decode, so
    // the second run starts from the first byte.
    const std::size_t before = renderer->count();
    EXPECT_EQ(run(), EC_COMPLETE);
    std::string pcm;
    const std::vector<seen_sample> seen = renderer->seen();
    for (std::size_t i = before; i < seen.size(); ++i)
        pcm.append(reinterpret_cast<const char*>(seen[i].bytes.data()), seen[i].bytes.size());
    EXPECT_TRUE(pcm == support::plain_mpg123_decode(bytes, 44100, 2));
}

TEST_F(MpegDecoder, RefusesDataWithoutTwoConsecutiveFrames)
{
    // A fixed seed makes the noise identical on every run.
    std::mt19937 random(116);
    std::string noise(50000, '\0');
    for (char& c : noise)
        c = char(random());
    // One real frame, then nothing that continues it.
    mpeg_frame_header first{};
    // The first frame's own length marks where the single frame ends; the zeros after it carry no
    // second header.
    ASSERT_TRUE(parse_mpeg_frame_header(reinterpret_cast<const BYTE*>(mpeg1_file().data()), &first));
    const std::string one_frame = mpeg1_file().substr(0, first.frame_bytes) + std::string(5000, '\0');
    // Frames that start past the first 64 KiB.
    const std::string late = std::string(MPEG_PROBE_BYTES, '\0') + mpeg25_file();
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"random bytes", noise},
        {"a single frame", one_frame},
        {"frames past the probe", late},
        {"only a tag", id3v2_tag(2000)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        EXPECT_TRUE(FAILED(render(r.bytes)));
        const std::vector<CLSID> in_graph = classes();
        // Only the renderer and the reader remain, and the renderer received nothing.
        EXPECT_EQ(in_graph.size(), 2u);  // the decoder tried was taken out again
        EXPECT_EQ(renderer->count(), 0u);
    }
}

TEST(MpegFrameHeader, Fields)
{
    // Each row holds four header bytes and the fields they must parse to; invalid rows check only
    // that parsing fails.
    const struct {
        BYTE bytes[4];
        bool valid;
        int version, layer;
        long rate;
        int channels;
        std::size_t frame_bytes;
    } rows[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, true, 1, 3, 44100, 2, 417},  // 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0xC4}, true, 1, 3, 44100, 1, 418},  // padded, mono
        {{0xFF, 0xFD, 0x80, 0x00}, true, 1, 2, 44100, 2, 417},  // layer II 128 kbit/s
        {{0xFF, 0xFF, 0x80, 0x00}, true, 1, 1, 44100, 2, 276},  // layer I 256 kbit/s
        {{0xFF, 0xF3, 0x84, 0xC4}, true, 2, 3, 24000, 1, 192},  // MPEG 2 64 kbit/s
        {{0xFF, 0xE3, 0x18, 0xC4}, true, 25, 3, 8000, 1, 72},   // MPEG 2.5 8 kbit/s
        {{0xFF, 0xEB, 0x90, 0x44}, false, 0, 0, 0, 0, 0},       // reserved version
        {{0xFF, 0xF9, 0x90, 0x44}, false, 0, 0, 0, 0, 0},       // reserved layer
        {{0xFF, 0xFB, 0x00, 0x44}, false, 0, 0, 0, 0, 0},       // free bitrate
        {{0xFF, 0xFB, 0xF0, 0x44}, false, 0, 0, 0, 0, 0},       // bad bitrate
        {{0xFF, 0xFB, 0x9C, 0x44}, false, 0, 0, 0, 0, 0},       // reserved rate
        {{0xFF, 0xFB, 0x90, 0x46}, false, 0, 0, 0, 0, 0},       // reserved emphasis
        {{0xFE, 0xFB, 0x90, 0x44}, false, 0, 0, 0, 0, 0},       // no sync
    };
    for (const auto& r : rows) {
        // Byte 0 differs only in the no-sync row, so the trace prints bytes 1 to 3 in hex.
        SCOPED_TRACE(testing::Message() << std::hex << int(r.bytes[1]) << ' ' << int(r.bytes[2]) << ' '
                                        << int(r.bytes[3]));
        mpeg_frame_header h{};
        ASSERT_EQ(parse_mpeg_frame_header(r.bytes, &h), r.valid);
        if (!r.valid)
            continue;
        EXPECT_EQ(h.version, r.version);
        EXPECT_EQ(h.layer, r.layer);
        EXPECT_EQ(h.rate, r.rate);
        EXPECT_EQ(h.channels, r.channels);
        EXPECT_EQ(h.frame_bytes, r.frame_bytes);
    }
}

TEST(MpegFrameHeader, ConsecutiveFramesMustAgree)
{
    auto frames = [](std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string& p : parts)
            s += p;
        return s;
    };
    // 72 and 192 are the frame lengths the Fields test expects for these two headers.
    const std::string mp25 = support::silent_frames(std::string("\xFF\xE3\x18\xC4", 4), 72, 1);
    const std::string mp2 = support::silent_frames(std::string("\xFF\xF3\x84\xC4", 4), 192, 1);
    const struct {
        const char* name;
        std::string bytes;
        bool found;
        std::size_t offset;
    } rows[] = {
        {"two MPEG 2.5 frames", frames({mp25, mp25}), true, 0},
        {"after junk", frames({"abc", mp25, mp25}), true, 3},
        {"the second header cut", frames({mp25, mp25.substr(0, 3)}), false, 0},
        {"versions differ", frames({mp25, mp2}), false, 0},
        {"a false sync before", frames({std::string("\xFF\xFB\x90\x44", 4), mp2, mp2}), true, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        mpeg_frame_header h{};
        // Preset to 99 so a found result must really write the offset.
        std::size_t offset = 99;
        ASSERT_EQ(find_mpeg_frames(reinterpret_cast<const BYTE*>(r.bytes.data()), r.bytes.size(), &h, &offset),
                  r.found);
        if (r.found) {
            EXPECT_EQ(offset, r.offset);
        }
    }
    const std::string tag = id3v2_tag(300);
    // A 300-byte body plus the 10-byte header is 310; data that begins with a frame header has no
    // tag, which gives 0.
    EXPECT_EQ(id3v2_length(reinterpret_cast<const BYTE*>(tag.data()), tag.size()), 310u);
    EXPECT_EQ(id3v2_length(reinterpret_cast<const BYTE*>(mp25.data()), mp25.size()), 0u);
}

}  // namespace
