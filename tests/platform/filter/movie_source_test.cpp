// The movie source RenderFile picks for files the codec libraries know: a
// tiny movie made here by their encoders plays to its end in test renderers,
// seeks, and damaged copies of it fail cleanly or show what decodes.
#include "support/beside_program.hpp"
#include "support/channel_change_movie.hpp"
#include "support/graph_filters.hpp"
#include "support/heap_peak.hpp"
#include "support/layout_change_movie.hpp"
#include "support/painted_picture.hpp"
#include "support/remux_movie.hpp"
#include "support/stream_movie.hpp"
#include "support/temp_folder.hpp"
#include "support/tiny_movie.hpp"
#include "support/tiny_mp4.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace platform::filter;
using namespace support::filters;

const GUID clsid_video_renderer{0x7E570020, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID clsid_audio_renderer{0x7E570021, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The movie source loaded on a file as a graph loads it, its pins pulled on
// this thread as their streaming threads pull them: each sample lies in a
// buffer of the size the pin asks its allocator for, followed by guard
// bytes that no fill may change.
class pulled_source {
public:
    static constexpr std::size_t guard_bytes = 256;
    static constexpr std::uint8_t guard = 0xA5;

    explicit pulled_source(const std::string& path)
    {
        if (CoCreateInstance(CLSID_MovieSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter_.put_void()) !=
            S_OK)
            return;
        auto file = filter_.as<IFileSourceFilter>(IID_IFileSourceFilter);
        loaded_ = file ? file->Load(wide(path).c_str(), nullptr) : E_NOINTERFACE;
    }
    HRESULT loaded() const { return loaded_; }

    // The pin of the kind ("Video" or "Audio"), or null.
    CSourceStream* pin(const wchar_t* name) const
    {
        auto* source = dynamic_cast<CSource*>(filter_.get());
        for (int i = 0; source && i < source->GetPinCount(); ++i)
            if (source->GetPin(i)->Name() == name) return dynamic_cast<CSourceStream*>(source->GetPin(i));
        return nullptr;
    }

    struct pulled {
        std::vector<seen_sample> samples;
        bool guard_kept = true;
        HRESULT last = S_OK;  // the fill that ended the pull
    };
    // Up to `most` samples from the start, each filled into a fresh guarded
    // buffer.
    pulled pull(CSourceStream* pin, std::size_t most) const
    {
        pulled out;
        auto allocator = com_ptr<IMemAllocator>::share(new CMemAllocator("sized", nullptr, nullptr));
        ALLOCATOR_PROPERTIES request{}, granted{};
        out.last = pin->DecideBufferSize(allocator.get(), &request);
        if (out.last != S_OK || allocator->GetProperties(&granted) != S_OK) return out;
        pin->OnThreadStartPlay();
        while (out.samples.size() < most) {
            std::vector<BYTE> buffer(std::size_t(granted.cbBuffer) + guard_bytes, guard);
            HRESULT made = S_OK;
            auto sample = com_ptr<IMediaSample>::share(
                new CMediaSample("guarded", nullptr, &made, buffer.data(), granted.cbBuffer));
            out.last = pin->FillBuffer(sample.get());
            out.guard_kept = out.guard_kept && std::all_of(buffer.end() - long(guard_bytes), buffer.end(),
                                                           [](BYTE b) { return b == guard; });
            if (out.last != S_OK) break;
            out.samples.push_back(describe(sample.get()));
        }
        return out;
    }

private:
    com_ptr<IBaseFilter> filter_;
    HRESULT loaded_ = E_FAIL;
};

// The tiny movie with sound, and counting renderers for its two types in
// the filter table (the sound one above the default audio renderer).
class MovieSource : public filter_test {
protected:
    MovieSource()
        : video_(
              clsid_video_renderer, [] { return static_cast<IBaseFilter*>(new counting_renderer(MEDIATYPE_Video)); },
              filter_entry{L"Video renderer", {}, MERIT_NORMAL, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}),
          audio_(
              clsid_audio_renderer, [] { return static_cast<IBaseFilter*>(new counting_renderer(MEDIATYPE_Audio)); },
              filter_entry{L"Audio renderer", {}, MERIT_PREFERRED + 1, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}})
    {
    }
    void SetUp() override
    {
        movie = folder.at("tiny.avi");
        ASSERT_TRUE(support::make_tiny_movie(movie, 10, true));
    }
    com_ptr<IGraphBuilder> new_graph()
    {
        com_ptr<IGraphBuilder> g;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.put_void()),
                  S_OK);
        return g;
    }
    counting_renderer* renderer_named(IGraphBuilder* g, const wchar_t* name)
    {
        for (com_ptr<IBaseFilter>& f : filters_in(g))
            if (name_of(f.get()) == name) return dynamic_cast<counting_renderer*>(f.get());
        return nullptr;
    }
    LONG run_to_end(IGraphBuilder* g, HRESULT* wait_result)
    {
        auto control = com_ptr<IGraphBuilder>::share(g).as<IMediaControl>(IID_IMediaControl);
        auto events = com_ptr<IGraphBuilder>::share(g).as<IMediaEvent>(IID_IMediaEvent);
        LONG code = 0;
        *wait_result = control->Run();
        if (SUCCEEDED(*wait_result)) *wait_result = events->WaitForCompletion(20000, &code);
        control->Stop();
        return code;
    }

    registration video_, audio_;
    support::temp_folder folder;
    std::string movie;
};

TEST_F(MovieSource, RendersPlaysAndSeeksTheTinyMovie)
{
    auto graph = new_graph();
    ASSERT_EQ(graph->RenderFile(wide(movie).c_str(), nullptr), S_OK);
    std::vector<com_ptr<IBaseFilter>> filters = filters_in(graph.get());
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(name_of(filters[0].get()), wide(movie));
    counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
    counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
    ASSERT_TRUE(video && audio);

    // The video pin's type: bottom-up 24-bit RGB of the movie's size.
    CMediaType vt = video->InputPin()->CurrentMediaType();
    ASSERT_EQ(vt.formattype, FORMAT_VideoInfo);
    ASSERT_GE(vt.FormatLength(), sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER info{};
    std::memcpy(&info, vt.Format(), sizeof info);
    EXPECT_EQ(info.bmiHeader.biWidth, support::tiny_movie_width);
    EXPECT_EQ(info.bmiHeader.biHeight, support::tiny_movie_height);
    EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(info.AvgTimePerFrame, 400000);
    CMediaType at = audio->InputPin()->CurrentMediaType();
    ASSERT_GE(at.FormatLength(), sizeof(WAVEFORMATEX));
    WAVEFORMATEX wave{};
    std::memcpy(&wave, at.Format(), sizeof wave);
    EXPECT_EQ(wave.nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.nChannels, 1);
    EXPECT_EQ(wave.wBitsPerSample, 16);

    auto seeking = graph.as<IMediaSeeking>(IID_IMediaSeeking);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), 4'000'000.0, 400'000.0);

    HRESULT hr = E_FAIL;
    EXPECT_EQ(run_to_end(graph.get(), &hr), EC_COMPLETE);
    EXPECT_EQ(hr, S_OK);
    std::vector<seen_sample> frames = video->seen();
    ASSERT_EQ(frames.size(), 10u);
    const std::size_t stride = (support::tiny_movie_width * 3 + 3) & ~3u;
    ASSERT_EQ(frames[0].bytes.size(), stride * support::tiny_movie_height);
    // Bottom-up: the dark lower half comes first, the bright upper half last.
    EXPECT_LT(frames[0].bytes[0], 90);
    EXPECT_GT(frames[0].bytes[frames[0].bytes.size() - stride], 170);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].start, REFERENCE_TIME(i) * 400000) << i;

    // The sound, sample for sample.
    std::vector<std::int16_t> pcm;
    for (const seen_sample& s : audio->seen())
        for (std::size_t b = 0; b + 1 < s.bytes.size(); b += 2)
            pcm.push_back(std::int16_t(s.bytes[b] | (s.bytes[b + 1] << 8)));
    ASSERT_EQ(pcm.size(), std::size_t(10 * support::tiny_movie_sound_per_picture));
    int wrong = 0;
    for (std::size_t n = 0; n < pcm.size(); ++n) wrong += pcm[n] != support::tiny_movie_sound(int(n));
    EXPECT_EQ(wrong, 0);

    LONGLONG current = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 3'600'000);

    // From the sixth picture on.
    LONGLONG middle = 2'000'000;
    ASSERT_EQ(seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(run_to_end(graph.get(), &hr), EC_COMPLETE);
    frames = video->seen();
    ASSERT_EQ(frames.size(), 15u);
    EXPECT_EQ(frames[10].start, 2'000'000);
    EXPECT_EQ(frames[14].start, 3'600'000);
}

TEST_F(MovieSource, DamagedMoviesFailCleanlyOrShowWhatDecodes)
{
    const std::string whole = read_all(movie);
    ASSERT_GT(whole.size(), 1000u);
    struct row {
        const char* what;
        std::string bytes;
        int least_shown;  // pictures shown at least; negative: failing to open is as good
    };
    auto zeroed = [&](std::size_t from, std::size_t to) {
        std::string s = whole;
        std::fill(s.begin() + long(from), s.begin() + long(std::min(to, s.size())), '\0');
        return s;
    };
    auto scrambled = [&] {
        std::string s = whole;
        for (std::size_t i = 300; i < s.size(); i += 37) s[i] = char(s[i] ^ 0x5A);
        return s;
    };
    const row rows[] = {
        {"cut to its first 64 bytes", whole.substr(0, 64), -1},
        {"cut to a quarter", whole.substr(0, whole.size() / 4), -1},
        {"cut in half", whole.substr(0, whole.size() / 2), -1},
        {"cut short by one byte", whole.substr(0, whole.size() - 1), 9},
        {"middle third zeroed", zeroed(whole.size() / 3, 2 * whole.size() / 3), 1},
        {"header zeroed after the signature", zeroed(16, 400), -1},
        {"every 37th byte flipped", scrambled(), 0},
        {"garbage appended", whole + std::string(5000, '\x7F'), 10},
        // fuzzed from a movie like this one: its pictures' own headers
        // declare 8,191 x 8,191, above the frame budget
        {"slow-probe.avi", read_all(support::beside_program(BAD_MEDIA_DIR) + "/slow-probe.avi"), -1},
    };
    int index = 0;
    for (const row& r : rows) {
        std::string name = "damaged" + std::to_string(index++) + ".avi";
        folder.file(name, r.bytes);
        auto graph = new_graph();
        HRESULT rendered = graph->RenderFile(wide(folder.at(name)).c_str(), nullptr);
        if (FAILED(rendered)) {
            EXPECT_TRUE(rendered == VFW_E_UNKNOWN_FILE_TYPE || rendered == VFW_E_CANNOT_RENDER) << r.what;
            EXPECT_TRUE(filters_in(graph.get()).empty()) << r.what;
            EXPECT_LT(r.least_shown, 0) << r.what << " should have shown what decodes";
            continue;
        }
        HRESULT waited = E_FAIL;
        LONG code = run_to_end(graph.get(), &waited);
        EXPECT_EQ(waited, S_OK) << r.what;
        EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << r.what;
        if (counting_renderer* video = renderer_named(graph.get(), L"Video renderer")) {
            EXPECT_LE(video->count(), 10u) << r.what;
            EXPECT_GE(int(video->count()), r.least_shown) << r.what;
        }
    }
    // damaged movies of other kinds: refused cleanly, or played to an end
    // (matrix-39.mpg, fuzzed: an MPEG-2 program stream whose pictures are
    // tagged with colour matrix 39, a number no matrix has)
    for (const char* damaged : {"frame-8192.ogv", "movie-vorbis-fpe.ogv", "tall-2byte.ogv", "tall-frame.ogv",
                                "theora-crash.ogv", "vorbis-fpe-1byte.ogg", "matrix-39.mpg"}) {
        folder.file(damaged, read_all(support::beside_program(BAD_MEDIA_DIR) + "/" + damaged));
        auto graph = new_graph();
        HRESULT rendered = graph->RenderFile(wide(folder.at(damaged)).c_str(), nullptr);
        if (FAILED(rendered)) {
            EXPECT_TRUE(rendered == VFW_E_UNKNOWN_FILE_TYPE || rendered == VFW_E_CANNOT_RENDER) << damaged;
            EXPECT_TRUE(filters_in(graph.get()).empty()) << damaged;
            continue;
        }
        HRESULT waited = E_FAIL;
        LONG code = run_to_end(graph.get(), &waited);
        EXPECT_EQ(waited, S_OK) << damaged;
        EXPECT_TRUE(code == EC_COMPLETE || code == EC_ERRORABORT) << damaged;
    }
}

// A movie whose header declares a picture above the frame budget (4,096 a
// side), or whose pictures' own headers do, is refused as an unreadable one
// is, before the stream probe: the rows of declared sizes hold 64 x 48
// pictures, which the probe alone would have found and opened. One at the
// budget's side opens.
TEST_F(MovieSource, PicturesAboveTheFrameBudgetAreRefusedBeforeTheProbe)
{
    const struct {
        int width, height;
        bool declared;  // only the header says so
        bool opens;
    } rows[] = {
        {8192, 8192, true, false},
        {16384, 2048, true, false},
        {4112, 64, false, false},
        {4096, 64, false, true},
    };
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.width) + " x " + std::to_string(row.height);
        const std::string name = folder.at("large" + std::to_string(row.width) + ".mp4");
        support::tiny_mp4_options options;
        options.width = row.declared ? 64 : row.width;
        options.height = row.declared ? 48 : row.height;
        options.pictures = 2;
        ASSERT_TRUE(support::make_tiny_mp4(name, options)) << what;
        if (row.declared) {
            ASSERT_TRUE(support::declare_mp4_size(name, row.width, row.height)) << what;
        }
        auto graph = new_graph();
        const HRESULT rendered = graph->RenderFile(wide(name).c_str(), nullptr);
        if (row.opens) {
            EXPECT_EQ(rendered, S_OK) << what;
            counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
            ASSERT_TRUE(video) << what;
            VIDEOINFOHEADER info{};
            std::memcpy(&info, video->InputPin()->CurrentMediaType().Format(), sizeof info);
            EXPECT_EQ(info.bmiHeader.biWidth, row.width) << what;
            continue;
        }
        EXPECT_TRUE(rendered == VFW_E_UNKNOWN_FILE_TYPE || rendered == VFW_E_CANNOT_RENDER) << what;
        EXPECT_TRUE(filters_in(graph.get()).empty()) << what;
    }
    // 32 x 24 in the file's header, 8,191 x 8,191 in its pictures'
    auto graph = new_graph();
    EXPECT_EQ(graph->RenderFile(wide(support::beside_program(BAD_MEDIA_DIR) + "/slow-probe.avi").c_str(), nullptr),
              VFW_E_UNKNOWN_FILE_TYPE);
    EXPECT_TRUE(filters_in(graph.get()).empty());
}

// A file listing more streams than a movie needs (32) is refused as an
// unreadable one is; one within opens its first picture stream and its first
// sound stream, whatever else it lists.
TEST_F(MovieSource, AFileListingMoreThan32StreamsIsRefused)
{
    const struct {
        const char* what;
        const char* container;
        int width, video, sound, subtitles;
        bool opens;
    } rows[] = {
        {"33 picture streams", "mp4", 64, 33, 0, 0, false},
        {"999 picture streams", "mp4", 16, 999, 0, 0, false},
        {"a picture and 998 sound streams", "mp4", 64, 1, 998, 0, false},
        {"a picture and 32 sound streams", "matroska", 64, 1, 32, 0, false},
        {"32 picture streams", "mp4", 64, 32, 0, 0, true},
        {"a picture, 8 sound and 20 subtitle streams (MP4)", "mp4", 64, 1, 8, 20, true},
        {"a picture, 8 sound and 20 subtitle streams (Matroska)", "matroska", 64, 1, 8, 20, true},
        {"a picture and 31 sound streams (MPEG-TS)", "mpegts", 64, 1, 31, 0, true},
    };
    int index = 0;
    for (const auto& row : rows) {
        support::stream_movie_options options;
        options.container = row.container;
        options.width = options.height = row.width;
        options.pictures = 5;
        options.video_streams = row.video;
        options.sound_streams = row.sound;
        options.subtitle_streams = row.subtitles;
        const std::string name = folder.at("streams" + std::to_string(index++) + ".movie");
        ASSERT_TRUE(support::make_stream_movie(name, options)) << row.what;
        auto graph = new_graph();
        const HRESULT rendered = graph->RenderFile(wide(name).c_str(), nullptr);
        if (!row.opens) {
            EXPECT_EQ(rendered, VFW_E_UNKNOWN_FILE_TYPE) << row.what;
            EXPECT_TRUE(filters_in(graph.get()).empty()) << row.what;
            continue;
        }
        ASSERT_EQ(rendered, S_OK) << row.what;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
        ASSERT_TRUE(video) << row.what;
        EXPECT_EQ(audio != nullptr, row.sound > 0) << row.what;
        HRESULT waited = E_FAIL;
        EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << row.what;
        EXPECT_EQ(video->count(), 5u) << row.what;
        if (audio) {
            EXPECT_GT(audio->count(), 0u) << row.what;
        }
    }
}

// Only the streams the pins read are probed and decoded: a file of 32
// picture streams of 1,024 x 1,024 costs the heap about what the same file of
// one such stream costs, where every stream's decoder used to hold its
// pictures until the probe ended.
TEST_F(MovieSource, OnlyThePinsStreamsAreProbed)
{
    const auto rise = [&](int streams) {
        support::stream_movie_options options;
        options.container = "matroska";
        options.width = options.height = 1024;
        options.pictures = 2;
        options.video_streams = streams;
        const std::string name = folder.at("wide" + std::to_string(streams) + ".mkv");
        EXPECT_TRUE(support::make_stream_movie(name, options));
        const support::heap_peak peak;
        auto graph = new_graph();
        EXPECT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK);
        HRESULT waited = E_FAIL;
        EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE);
        return peak.rise();
    };
    if (!support::heap_peak().available())
        GTEST_SKIP() << "the heap's high-water mark is measured under a sanitizer only";
    const std::size_t one = rise(1);
    const std::size_t many = rise(32);
    EXPECT_LT(many, one + one / 2) << "one stream " << one << " bytes, 32 streams " << many;
}

// A short MPEG-2 movie has one key picture, its first; in MPEG-TS and MPEG-PS
// its first picture's decode time comes before its showing time, so the seek
// to the start is the one that reaches it. Every picture is shown from the
// first, the second round's as well.
TEST_F(MovieSource, AOneSecondMpeg2MovieShowsEveryPicture)
{
    for (const char* container : {"mpegts", "mpeg"}) {
        support::stream_movie_options options;
        options.container = container;
        options.video = AV_CODEC_ID_MPEG2VIDEO;
        options.width = 320;
        options.height = 240;
        options.pictures = 10;
        options.rate = 10;
        options.bands = true;
        const std::string name = folder.at(std::string("short.") + container);
        ASSERT_TRUE(support::make_stream_movie(name, options)) << container;
        auto graph = new_graph();
        ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << container;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        ASSERT_TRUE(video) << container;
        for (int round = 1; round <= 2; ++round) {
            HRESULT waited = E_FAIL;
            EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << container;
            const std::vector<seen_sample> frames = video->seen();
            ASSERT_EQ(frames.size(), 10u * round) << container << " round " << round;
            EXPECT_EQ(frames[10 * (round - 1)].start, 0) << container << " round " << round;
            EXPECT_EQ(frames.back().start, 9'000'000) << container << " round " << round;
            LONGLONG start = 0;
            ASSERT_EQ(graph.as<IMediaSeeking>(IID_IMediaSeeking)
                          ->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                      S_OK);
        }
    }
}

// Sound whose frames decode with fewer channels than its stream opened with
// (stereo, then mono) plays what it opened with and ends: the resampler set
// up for two channels would read a second plane the mono frames lack.
TEST_F(MovieSource, SoundThatChangesItsChannelsPlaysWhatMatchesItsStart)
{
    const std::string name = folder.at("channels.ts");
    ASSERT_TRUE(support::make_channel_change_movie(name, 20, 20));
    auto graph = new_graph();
    ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK);
    counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
    ASSERT_TRUE(audio);
    HRESULT waited = E_FAIL;
    EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE);
    EXPECT_EQ(waited, S_OK);
    const std::vector<seen_sample> sound = audio->seen();
    ASSERT_FALSE(sound.empty());
    // the stereo part: 20 frames of 1,152 at 48000 Hz, 0.48 s
    EXPECT_LE(sound.back().stop, 5'000'000);
    EXPECT_GE(sound.back().stop, 4'000'000);
}

// Pictures of widths whose rows the scaler's vector loops overrun (every
// one but a multiple of 16 pixels), H.264 and VP9: each fill writes only the
// sample it is given, bottom-up, the movie's colour from the first row to the
// last.
TEST_F(MovieSource, PicturesOfAnyWidthStayWithinTheirSample)
{
    const struct {
        const char* container;
        AVCodecID codec;
        int width, height;
    } rows[] = {
        {"mp4", AV_CODEC_ID_H264, 60, 40},   {"mp4", AV_CODEC_ID_H264, 328, 240}, {"mp4", AV_CODEC_ID_H264, 330, 242},
        {"mp4", AV_CODEC_ID_H264, 426, 240}, {"mp4", AV_CODEC_ID_H264, 636, 360}, {"mp4", AV_CODEC_ID_H264, 1918, 1080},
        {"webm", AV_CODEC_ID_VP9, 426, 240}, {"webm", AV_CODEC_ID_VP9, 330, 242}, {"mp4", AV_CODEC_ID_H264, 320, 240},
    };
    for (const auto& row : rows) {
        const std::string what =
            std::string(row.container) + " " + std::to_string(row.width) + " x " + std::to_string(row.height);
        support::stream_movie_options options;
        options.container = row.container;
        options.video = row.codec;
        options.width = row.width;
        options.height = row.height;
        options.pictures = 3;
        options.colour = 0x30A0E0;
        const std::string name = folder.at("wide" + std::to_string(row.width) + "." + row.container);
        ASSERT_TRUE(support::make_stream_movie(name, options)) << what;
        const pulled_source source(name);
        ASSERT_EQ(source.loaded(), S_OK) << what;
        CSourceStream* video = source.pin(L"Video");
        ASSERT_TRUE(video) << what;
        const pulled_source::pulled got = source.pull(video, 3);
        EXPECT_TRUE(got.guard_kept) << what;
        ASSERT_EQ(got.samples.size(), 3u) << what;
        const std::size_t stride = (std::size_t(row.width) * 3 + 3) & ~std::size_t{3};
        for (const seen_sample& picture : got.samples) {
            ASSERT_EQ(picture.bytes.size(), stride * std::size_t(row.height)) << what;
            for (std::size_t at : {std::size_t{0}, std::size_t(row.width - 1) * 3, stride * std::size_t(row.height - 1),
                                   picture.bytes.size() - stride + 3}) {
                EXPECT_NEAR(picture.bytes[at], 0xE0, 12) << what << " at " << at;  // blue
                EXPECT_NEAR(picture.bytes[at + 1], 0xA0, 12) << what << " at " << at;
                EXPECT_NEAR(picture.bytes[at + 2], 0x30, 12) << what << " at " << at;
            }
        }
    }
}

// MPEG-PS as the command-line tool writes it by default (MPEG-1 system
// packs of 2,048 bytes) and as a DVD holds it (MPEG-2 packs of 2,048 bytes):
// the first 4 KB hold two packs, on which the libraries' content probe alone
// scores too low to tell it from any file. A head that opens with a pack
// header is a movie, shown from its first picture.
TEST_F(MovieSource, MpegPsInPacksOf2048BytesIsAMovie)
{
    support::stream_movie_options options;
    options.container = "mpegts";
    options.video = AV_CODEC_ID_MPEG2VIDEO;
    options.width = 320;
    options.height = 240;
    options.pictures = 10;
    options.rate = 10;
    const std::string ts = folder.at("source.ts");
    ASSERT_TRUE(support::make_stream_movie(ts, options));
    for (const char* muxer : {"mpeg", "vob"}) {
        const std::string name = folder.at(std::string("packs.") + muxer);
        ASSERT_TRUE(support::remux_movie(ts, name, muxer)) << muxer;
        const std::string head = read_all(name).substr(0, 4096);
        ASSERT_EQ(head.substr(0, 4), std::string("\0\0\x01\xBA", 4)) << muxer;
        EXPECT_TRUE(movie_source_recognises(reinterpret_cast<const BYTE*>(head.data()), head.size(), wide(name)))
            << muxer;
        auto graph = new_graph();
        ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << muxer;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        ASSERT_TRUE(video) << muxer;
        HRESULT waited = E_FAIL;
        EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << muxer;
        const std::vector<seen_sample> pictures = video->seen();
        ASSERT_FALSE(pictures.empty()) << muxer;
        EXPECT_EQ(pictures.front().start, 0) << muxer;
        EXPECT_NEAR(pictures.front().bytes[0], 0xE0, 12) << muxer;  // 0x30A0E0, blue first
        EXPECT_NEAR(pictures.front().bytes[1], 0xA0, 12) << muxer;
        EXPECT_NEAR(pictures.front().bytes[2], 0x30, 12) << muxer;
    }
    // a pack header's start code followed by no pack is no movie
    const std::string fake = std::string("\0\0\x01\xBA", 4) + std::string(4092, '\xFF');
    EXPECT_FALSE(movie_source_recognises(reinterpret_cast<const BYTE*>(fake.data()), fake.size(), L"fake.mpg"));
}

// An H.264 and AAC MPEG-TS that begins between two key pictures, as a
// recording started mid-stream or a file cut on a packet boundary does: the
// sound plays from the start, and the pictures from the next key picture,
// whose parameter sets come with it, though it lies past the probe's 2 s (the
// encoder's default of 250 pictures apart) or within it (50).
TEST_F(MovieSource, AnMpegTsCutBetweenKeyPicturesPlaysBothPins)
{
    for (const int key_every : {0, 50}) {
        const std::string what = "key pictures " + std::to_string(key_every == 0 ? 250 : key_every) + " apart";
        support::stream_movie_options options;
        options.container = "mpegts";
        options.width = 160;
        options.height = 120;
        options.pictures = 300;  // 12 s
        options.key_every = key_every;
        options.sound_streams = 1;
        const std::string whole = folder.at("whole.ts");
        ASSERT_TRUE(support::make_stream_movie(whole, options)) << what;
        // from a TS packet at 3.6 s on
        const std::string bytes = read_all(whole);
        const std::string name = folder.at("cut" + std::to_string(key_every) + ".ts");
        folder.file("cut" + std::to_string(key_every) + ".ts", bytes.substr(bytes.size() * 3 / 10 / 188 * 188));
        auto graph = new_graph();
        ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << what;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
        ASSERT_TRUE(video && audio) << what;
        HRESULT waited = E_FAIL;
        EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << what;
        const std::vector<seen_sample> pictures = video->seen(), sound = audio->seen();
        // from the next key picture on: the one at 10 s, or one of those 2 s
        // apart
        if (key_every == 0) {
            EXPECT_EQ(pictures.size(), 50u) << what;
        } else {
            EXPECT_EQ(pictures.size() % 50, 0u) << what;
            EXPECT_GE(pictures.size(), 150u) << what;
        }
        ASSERT_FALSE(pictures.empty()) << what;
        const std::vector<BYTE>& first = pictures.front().bytes;
        ASSERT_GE(first.size(), 3u) << what;
        EXPECT_NEAR(first[0], 0xE0, 12) << what;  // 0x30A0E0, blue first
        EXPECT_NEAR(first[1], 0xA0, 12) << what;
        EXPECT_NEAR(first[2], 0x30, 12) << what;
        ASSERT_FALSE(sound.empty()) << what;
        EXPECT_LT(sound.front().start, 1'000'000) << what;
        EXPECT_NEAR(double(sound.back().stop), 84'000'000.0, 3'000'000.0) << what;
    }
}

// MP4 and Matroska cut at 3.6 s of a movie whose only key pictures lie at 0
// and 10 s, the packets before the next key picture kept (as a cutter that
// copies them does): the header gives the size and the parameter sets, so
// the pictures before the key picture decode to damaged ones the decoder
// drops. The pictures show from the key picture on, the first at once on
// the first play and again when played from the start; the sound plays from
// the start.
TEST_F(MovieSource, AFileCutBeforeItsFirstKeyPictureShowsFromThatPictureOn)
{
    support::stream_movie_options options;
    options.width = 160;
    options.height = 120;
    options.pictures = 300;  // 12 s, key pictures at 0 and 10 s
    options.sound_streams = 1;
    const std::string whole = folder.at("whole.mp4");
    ASSERT_TRUE(support::make_stream_movie(whole, options));
    for (const char* container : {"mp4", "matroska"}) {
        const std::string name = folder.at(std::string("cut.") + container);
        ASSERT_TRUE(support::remux_movie(whole, name, container, {}, 3.6)) << container;
        auto graph = new_graph();
        ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << container;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
        ASSERT_TRUE(video && audio) << container;
        for (std::size_t round = 1; round <= 2; ++round) {
            const std::string what = std::string(container) + " round " + std::to_string(round);
            const std::size_t shown = video->count(), heard = audio->count();
            HRESULT waited = E_FAIL;
            EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << what;
            const std::vector<seen_sample> pictures = video->seen(), sound = audio->seen();
            ASSERT_EQ(pictures.size() - shown, 50u) << what;  // 10 s to 12 s
            const seen_sample& first = pictures[shown];
            EXPECT_NEAR(double(first.start), 64'000'000.0, 400'000.0) << what;
            ASSERT_GE(first.bytes.size(), 3u) << what;
            EXPECT_NEAR(first.bytes[0], 0xE0, 12) << what;  // 0x30A0E0, blue first
            EXPECT_NEAR(first.bytes[1], 0xA0, 12) << what;
            EXPECT_NEAR(first.bytes[2], 0x30, 12) << what;
            ASSERT_GT(sound.size(), heard) << what;
            EXPECT_LT(sound[heard].start, 1'000'000) << what;
            LONGLONG start = 0;
            ASSERT_EQ(graph.as<IMediaSeeking>(IID_IMediaSeeking)
                          ->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                      S_OK)
                << what;
        }
    }
}

// MPEG-PS of 2,048-byte packs (MPEG-2, as a DVD holds it) or of 2,048-byte
// packets with fewer packs (MPEG-1, the command-line tool's default), cut at
// a byte inside a pack or a packet: the movie is recognised by its units
// back to back from the first that starts in the head, and shows from the
// next key picture on. A head whose units stop meeting is not.
TEST_F(MovieSource, MpegPsCutInsideAPackIsAMovie)
{
    support::stream_movie_options options;
    options.container = "mpegts";
    options.video = AV_CODEC_ID_MPEG2VIDEO;
    options.width = 320;
    options.height = 240;
    options.pictures = 60;
    options.rate = 10;
    options.key_every = 10;  // a key picture a second
    const std::string ts = folder.at("source.ts");
    ASSERT_TRUE(support::make_stream_movie(ts, options));
    for (const char* muxer : {"vob", "mpeg"}) {
        for (const std::size_t into : {std::size_t{5}, std::size_t{1}, std::size_t{1000}, std::size_t{2047}}) {
            const std::string what = std::string(muxer) + " cut " + std::to_string(into) + " bytes into a pack";
            const std::string made = folder.at(std::string("whole.") + muxer);
            ASSERT_TRUE(support::remux_movie(ts, made, muxer)) << what;
            const std::string whole = read_all(made);
            const std::size_t at = whole.size() / 2048 / 3 * 2048 + into;
            const std::string name = folder.at(std::string("cut.") + muxer);
            folder.file(std::string("cut.") + muxer, whole.substr(at));
            const std::string head = whole.substr(at, 4096);
            ASSERT_NE(head.substr(0, 4), std::string("\0\0\x01\xBA", 4)) << what;
            EXPECT_TRUE(movie_source_recognises(reinterpret_cast<const BYTE*>(head.data()), head.size(), wide(name)))
                << what;
            auto graph = new_graph();
            ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << what;
            counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
            ASSERT_TRUE(video) << what;
            HRESULT waited = E_FAIL;
            EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << what;
            const std::vector<seen_sample> pictures = video->seen();
            ASSERT_FALSE(pictures.empty()) << what;
            EXPECT_NEAR(pictures.front().bytes[0], 0xE0, 12) << what;
            EXPECT_NEAR(pictures.front().bytes[1], 0xA0, 12) << what;
            EXPECT_NEAR(pictures.front().bytes[2], 0x30, 12) << what;
            // its second half zeroed: no chain of units from the first half
            // reaches the head's end
            const std::string broken = head.substr(0, 2048) + std::string(head.size() - 2048, '\0');
            EXPECT_FALSE(
                movie_source_recognises(reinterpret_cast<const BYTE*>(broken.data()), broken.size(), L"broken.bin"))
                << what;
        }
    }
}

// A stream of the kind that gives nothing to decode gives way to the file's
// next of the kind: the first listed picture or sound stream of an MPEG-TS
// that carries no packet (as broadcast recordings list), and the first
// picture or sound track of a Matroska file of a codec nobody decodes.
TEST_F(MovieSource, AStreamThatDoesNotDecodeGivesWayToTheNextOfItsKind)
{
    const auto renamed = [](std::string bytes, const std::string& codec, const std::string& unknown) {
        const std::size_t at = bytes.find(codec);
        if (at != std::string::npos) bytes.replace(at, unknown.size(), unknown);
        return bytes;
    };
    const struct {
        const char* what;
        const char* container;
        int video, sound;
        int empty;          // the stream left without packets, or -1
        const char* codec;  // renamed to one of the same length nobody decodes
        const char* unknown;
    } rows[] = {
        {"MPEG-TS, first picture stream empty", "mpegts", 2, 1, 0, nullptr, nullptr},
        {"MPEG-TS, first sound stream empty", "mpegts", 1, 2, 1, nullptr, nullptr},
        {"Matroska, first picture track unknown", "matroska", 2, 1, -1, "V_MPEG4/ISO/AVC", "V_UNKNOWN/CODEC"},
        {"Matroska, first sound track unknown", "matroska", 1, 2, -1, "A_AAC", "A_ZZZ"},
    };
    int index = 0;
    for (const auto& row : rows) {
        support::stream_movie_options options;
        options.container = row.container;
        options.pictures = 10;
        options.video_streams = row.video;
        options.sound_streams = row.sound;
        const std::string made = folder.at("made" + std::to_string(index));
        const std::string name = folder.at("kinds" + std::to_string(index++) + ".movie");
        ASSERT_TRUE(support::make_stream_movie(made, options)) << row.what;
        if (row.empty >= 0) {
            ASSERT_TRUE(support::remux_movie(made, name, row.container, [&](int stream) {
                return stream != row.empty;
            })) << row.what;
        } else {
            const std::string bytes = read_all(made);
            const std::string changed = renamed(bytes, row.codec, row.unknown);
            ASSERT_NE(changed, bytes) << row.what;
            std::ofstream(name, std::ios::binary) << changed;
        }
        auto graph = new_graph();
        ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK) << row.what;
        counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
        counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
        ASSERT_TRUE(video && audio) << row.what;
        HRESULT waited = E_FAIL;
        EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE) << row.what;
        EXPECT_EQ(video->count(), 10u) << row.what;
        EXPECT_GT(audio->count(), 0u) << row.what;
    }
}

// Sound whose middle part has another layout than its start (stereo, mono,
// stereo, 2 s each): the mono part is not played, and the third part starts
// at its own time, so the sound ends with the pictures.
TEST_F(MovieSource, SoundAfterASkippedPartPlaysAtItsOwnTime)
{
    const std::string name = folder.at("parts.ts");
    const support::layout_change_options options;
    ASSERT_TRUE(support::make_layout_change_movie(name, options));
    const REFERENCE_TIME part = REFERENCE_TIME(options.part_frames) * 1152 * 10'000'000 / 48000;
    auto graph = new_graph();
    ASSERT_EQ(graph->RenderFile(wide(name).c_str(), nullptr), S_OK);
    counting_renderer* video = renderer_named(graph.get(), L"Video renderer");
    counting_renderer* audio = renderer_named(graph.get(), L"Audio renderer");
    ASSERT_TRUE(video && audio);
    HRESULT waited = E_FAIL;
    EXPECT_EQ(run_to_end(graph.get(), &waited), EC_COMPLETE);
    const std::vector<seen_sample> pictures = video->seen(), sound = audio->seen();
    ASSERT_FALSE(pictures.empty());
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(double(pictures.back().stop), double(3 * part), 500'000.0);
    EXPECT_NEAR(double(sound.back().stop), double(pictures.back().stop), 3'000'000.0);
    // no sample within the mono part; the third part's first at its start
    const auto third = std::find_if(sound.begin(), sound.end(), [&](const seen_sample& s) { return s.stop > part; });
    ASSERT_NE(third, sound.end());
    EXPECT_NEAR(double(third->start), double(2 * part), 500'000.0);
    // the stereo parts whole: 2 x 2.016 s of 2-channel 16-bit sound
    std::size_t bytes = 0;
    for (const seen_sample& s : sound) bytes += s.bytes.size();
    EXPECT_NEAR(double(bytes), 2.0 * double(options.part_frames) * 1152 * 4, 1152 * 4 * 2);
}

// The pin's picture of a pulled sample: the 0xRRGGBB colour at (x, y) of
// its shown picture, counted from the top.
std::uint32_t colour_at(const seen_sample& picture, int width, int height, int x, int y)
{
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
    const BYTE* p = picture.bytes.data() + std::size_t(height - 1 - y) * stride + std::size_t(x) * 3;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The largest difference of the two colours' channels.
int colour_distance(std::uint32_t a, std::uint32_t b)
{
    int most = 0;
    for (int shift : {16, 8, 0}) most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return most;
}

std::string hex(std::uint32_t colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06X", unsigned(colour));
    return text;
}

// Movies whose header asks their pictures be turned (as a phone writes its
// portrait videos) or mirrored, decoded W x H in four quadrants of their own
// colour: the pin's type and samples have the shown size, and each shown
// pixel has the colour of the decoded one the turn brings there, as the
// command-line tools turn them. H.264 and H.265, 4:2:0, 4:4:4 and 10-bit;
// a phone's 1920 x 1080 shown 1080 x 1920.
TEST_F(MovieSource, TurnedPicturesAreShownAsTheirDisplayMatrixAsks)
{
    enum class shown { upright, clockwise, half, anticlockwise, mirrored, transposed };
    const struct {
        AVCodecID codec;
        AVPixelFormat format;
        int width, height;
        shown turn;
    } rows[] = {
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::upright},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::clockwise},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::half},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::anticlockwise},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::mirrored},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 96, 64, shown::transposed},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, 96, 64, shown::clockwise},
        {AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, 96, 64, shown::anticlockwise},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV444P, 96, 64, shown::clockwise},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P10LE, 98, 66, shown::anticlockwise},
        {AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 1920, 1080, shown::clockwise},
    };
    const std::uint32_t quadrants[4] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E0E0};  // top left, right; bottom
    int index = 0;
    for (const auto& row : rows) {
        const int w = row.width, h = row.height;
        const std::string what = std::string(avcodec_get_name(row.codec)) + " " + av_get_pix_fmt_name(row.format) +
                                 " " + std::to_string(w) + " x " + std::to_string(h) + " turn " +
                                 std::to_string(int(row.turn));
        support::stream_movie_options options;
        options.video = row.codec;
        options.format = row.format;
        options.width = w;
        options.height = h;
        options.pictures = 2;
        options.matrix = AVCOL_SPC_SMPTE170M;
        const auto decoded = [&](int x, int y) { return quadrants[(y >= h / 2) * 2 + (x >= w / 2)]; };
        options.paint = [&](AVFrame& frame) { support::paint_picture(frame, support::bt601, decoded); };
        std::int32_t matrix[9];
        switch (row.turn) {
        case shown::upright: break;
        case shown::clockwise: av_display_rotation_set(matrix, 90); break;
        case shown::half: av_display_rotation_set(matrix, 180); break;
        case shown::anticlockwise: av_display_rotation_set(matrix, -90); break;
        case shown::mirrored:
            av_display_rotation_set(matrix, 0);
            av_display_matrix_flip(matrix, 1, 0);
            break;
        case shown::transposed:
            av_display_rotation_set(matrix, 90);
            av_display_matrix_flip(matrix, 1, 0);
            break;
        }
        if (row.turn != shown::upright) options.display.assign(matrix, matrix + 9);
        const std::string name = folder.at("turned" + std::to_string(index++) + ".mp4");
        ASSERT_TRUE(support::make_stream_movie(name, options)) << what;

        const pulled_source source(name);
        ASSERT_EQ(source.loaded(), S_OK) << what;
        CSourceStream* video = source.pin(L"Video");
        ASSERT_TRUE(video) << what;
        const bool crossed =
            row.turn == shown::clockwise || row.turn == shown::anticlockwise || row.turn == shown::transposed;
        const int sw = crossed ? h : w, sh = crossed ? w : h;  // the shown size
        CMediaType type;
        ASSERT_EQ(video->GetMediaType(0, &type), S_OK) << what;
        VIDEOINFOHEADER info{};
        std::memcpy(&info, type.Format(), sizeof info);
        EXPECT_EQ(info.bmiHeader.biWidth, sw) << what;
        EXPECT_EQ(info.bmiHeader.biHeight, sh) << what;
        const pulled_source::pulled got = source.pull(video, 2);
        EXPECT_TRUE(got.guard_kept) << what;
        ASSERT_EQ(got.samples.size(), 2u) << what;
        const std::size_t stride = (std::size_t(sw) * 3 + 3) & ~std::size_t{3};
        ASSERT_EQ(got.samples[0].bytes.size(), stride * std::size_t(sh)) << what;
        // the decoded pixel shown at (x, y)
        const auto source_of = [&](int x, int y) -> std::pair<int, int> {
            switch (row.turn) {
            case shown::upright: return {x, y};
            case shown::clockwise: return {y, h - 1 - x};
            case shown::half: return {w - 1 - x, h - 1 - y};
            case shown::anticlockwise: return {w - 1 - y, x};
            case shown::mirrored: return {w - 1 - x, y};
            case shown::transposed: return {y, x};
            }
            return {x, y};
        };
        // each shown quadrant's middle and the shown corners, a few pixels in
        for (int x : {3, sw / 4, sw * 3 / 4, sw - 4})
            for (int y : {3, sh / 4, sh * 3 / 4, sh - 4}) {
                const auto [u, v] = source_of(x, y);
                const std::uint32_t want = decoded(u, v), seen = colour_at(got.samples[1], sw, sh, x, y);
                EXPECT_LE(colour_distance(seen, want), 12)
                    << what << " at " << x << "," << y << ": " << hex(seen) << " for " << hex(want);
            }
    }
}

// Pictures of one colour, of each width over a span of 64 (where the
// converted rows' alignment comes round again), of the widths whose rows the
// scaler's vector loops convert short in a row of the sample's width (the
// web's 854 x 480, a 1,366-wide screen, 642, screen recordings 1,125, 1,170
// and 1,284 wide, 850 in 4:2:2) and shown a quarter turn round (each
// decoded column a shown row): every shown pixel has the colour, each row's
// last included. Odd widths are VP9's (H.264's 4:2:0 has even ones).
TEST_F(MovieSource, EveryColumnOfEveryPictureIsConverted)
{
    struct row {
        int width;
        AVPixelFormat format;
        bool turned;
    };
    std::vector<row> rows;
    for (int width = 96; width <= 160; ++width) rows.push_back({width, AV_PIX_FMT_YUV420P, false});
    for (int width : {642, 854, 1125, 1170, 1284, 1366}) rows.push_back({width, AV_PIX_FMT_YUV420P, false});
    rows.push_back({850, AV_PIX_FMT_YUV422P, false});
    for (int width : {17, 18, 19, 20, 21, 81, 82, 83, 84, 85}) rows.push_back({width, AV_PIX_FMT_YUV420P, true});
    const std::uint32_t colour = 0x30A0E0;
    const int height = 16;
    for (const row& r : rows) {
        const std::string what = std::to_string(r.width) + " x " + std::to_string(height) + " " +
                                 av_get_pix_fmt_name(r.format) + (r.turned ? " turned" : "");
        support::stream_movie_options options;
        options.video = r.width % 2 ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264;
        options.format = r.format;
        options.width = r.width;
        options.height = height;
        options.matrix = AVCOL_SPC_SMPTE170M;
        options.paint = [&](AVFrame& frame) {
            support::paint_picture(frame, support::bt601, [&](int, int) { return colour; });
        };
        if (r.turned) {
            options.display.resize(9);
            av_display_rotation_set(options.display.data(), 90);
        }
        const std::string name = folder.at("columns" + std::to_string(r.width) + (r.turned ? "t" : "") + ".mp4");
        ASSERT_TRUE(support::make_stream_movie(name, options)) << what;
        const pulled_source source(name);
        ASSERT_EQ(source.loaded(), S_OK) << what;
        CSourceStream* video = source.pin(L"Video");
        ASSERT_TRUE(video) << what;
        const pulled_source::pulled got = source.pull(video, 1);
        EXPECT_TRUE(got.guard_kept) << what;
        ASSERT_EQ(got.samples.size(), 1u) << what;
        const int sw = r.turned ? height : r.width, sh = r.turned ? r.width : height;  // the shown size
        const std::size_t stride = (std::size_t(sw) * 3 + 3) & ~std::size_t{3};
        ASSERT_EQ(got.samples[0].bytes.size(), stride * std::size_t(sh)) << what;
        // the pixels of another colour, and the first of them from the top
        int off = 0;
        std::string first;
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                const std::uint32_t seen = colour_at(got.samples[0], sw, sh, x, y);
                if (colour_distance(seen, colour) > 12 && off++ == 0)
                    first = hex(seen) + " at " + std::to_string(x) + "," + std::to_string(y);
            }
        EXPECT_EQ(off, 0) << what << ": the first " << first;
    }
}

// MP4s whose sync-sample table names only samples past the last, so that no
// picture packet carries a key flag: each shows from its first picture, as
// its twin with the table intact does. A short one (the read ahead for a key
// picture would stop at its end) and one of more packets than that read
// ahead takes.
TEST_F(MovieSource, AMovieWhosePacketsCarryNoKeyFlagShowsFromItsFirstPicture)
{
    const struct {
        AVCodecID codec;
        int pictures;
        int sound_streams;
    } rows[] = {
        {AV_CODEC_ID_HEVC, 30, 1},
        {AV_CODEC_ID_MPEG4, 30, 0},
        {AV_CODEC_ID_H264, 30, 1},
        {AV_CODEC_ID_MPEG4, 4500, 0},
    };
    int index = 0;
    for (const auto& row : rows) {
        support::stream_movie_options options;
        options.video = row.codec;
        options.width = 32;
        options.height = 32;
        options.pictures = row.pictures;
        options.key_every = 25;
        options.sound_streams = row.sound_streams;
        const std::string keyed = folder.at("keyed" + std::to_string(index) + ".mp4");
        const std::string keyless = folder.at("keyless" + std::to_string(index++) + ".mp4");
        const std::string what = std::string(avcodec_get_name(row.codec)) + " " + std::to_string(row.pictures);
        ASSERT_TRUE(support::make_stream_movie(keyed, options)) << what;
        {
            std::ofstream(keyless, std::ios::binary) << read_all(keyed);
        }
        ASSERT_TRUE(support::move_mp4_sync_samples_past_end(keyless)) << what;
        for (const std::string& name : {keyed, keyless}) {
            const std::string which = what + (name == keyed ? " keyed" : " keyless");
            const pulled_source source(name);
            ASSERT_EQ(source.loaded(), S_OK) << which;
            CSourceStream* video = source.pin(L"Video");
            ASSERT_TRUE(video) << which;
            const std::size_t most = std::size_t(std::min(row.pictures, 40));
            const pulled_source::pulled got = source.pull(video, most);
            ASSERT_EQ(got.samples.size(), most) << which;
            for (std::size_t n = 0; n < got.samples.size(); ++n)
                EXPECT_NEAR(double(got.samples[n].start), double(n) * 400'000.0, 1'000.0) << which << " picture " << n;
            const std::uint32_t seen = colour_at(got.samples[0], 32, 32, 16, 16);
            EXPECT_LE(colour_distance(seen, options.colour), 12) << which << ": " << hex(seen);
        }
    }
}

// Colour bars of 75 % (grey, yellow, cyan, green, magenta, red, blue) and a
// dark grey, made by the formulas of the matrix and range a stream is tagged
// with, or of those players assume for an untagged one (BT.709 from 1,280
// columns or 720 rows, BT.601 below; limited levels): each bar comes back to
// RGB within a few steps of its colour. Converted with the other matrix,
// cyan would come back about 20 steps off in green; full levels read as
// limited, the grey 13 steps too bright.
TEST_F(MovieSource, ColoursAreConvertedWithTheMatrixAndRangeOfTheStream)
{
    const struct {
        AVCodecID codec;
        int width, height;
        AVPixelFormat format;
        AVColorSpace matrix;
        AVColorRange range;
        support::yuv_formula formula;
        const char* what;
    } rows[] = {
        {AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, support::bt709,
         "HD tagged BT.709"},
        {AV_CODEC_ID_H264, 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, support::bt709,
         "SD tagged BT.709"},
        {AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, support::bt601,
         "HD tagged BT.601"},
        {AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         support::bt709, "HD untagged"},
        {AV_CODEC_ID_H264, 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, support::bt601,
         "SD untagged"},
        {AV_CODEC_ID_H264, 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG,
         support::full_range(support::bt601), "SD full range"},
        {AV_CODEC_ID_H264, 320, 240, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
         support::full_range(support::bt601), "SD JPEG levels"},
        {AV_CODEC_ID_H264, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG,
         support::full_range(support::bt709), "HD full range BT.709"},
        {AV_CODEC_ID_H264, 640, 360, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, support::bt2020,
         "BT.2020"},
        {AV_CODEC_ID_HEVC, 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG,
         support::full_range(support::bt601), "H.265 full range"},
        {AV_CODEC_ID_HEVC, 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, support::bt709,
         "H.265 BT.709"},
    };
    const std::uint32_t bars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000, 0xC000C0, 0xC00000, 0x0000C0, 0x404040};
    int index = 0;
    for (const auto& row : rows) {
        const int w = row.width, h = row.height;
        support::stream_movie_options options;
        options.video = row.codec;
        options.format = row.format;
        options.width = w;
        options.height = h;
        options.matrix = row.matrix;
        options.range = row.range;
        options.paint = [&](AVFrame& frame) {
            support::paint_picture(frame, row.formula, [&](int x, int) { return bars[x * 8 / w]; });
        };
        const std::string name = folder.at("bars" + std::to_string(index++) + ".mp4");
        ASSERT_TRUE(support::make_stream_movie(name, options)) << row.what;
        const pulled_source source(name);
        ASSERT_EQ(source.loaded(), S_OK) << row.what;
        CSourceStream* video = source.pin(L"Video");
        ASSERT_TRUE(video) << row.what;
        const pulled_source::pulled got = source.pull(video, 1);
        ASSERT_EQ(got.samples.size(), 1u) << row.what;
        for (int bar = 0; bar < 8; ++bar) {
            const std::uint32_t seen = colour_at(got.samples[0], w, h, (2 * bar + 1) * w / 16, h / 2);
            EXPECT_LE(colour_distance(seen, bars[bar]), 4)
                << row.what << " bar " << bar << ": " << hex(seen) << " for " << hex(bars[bar]);
        }
    }
}

}  // namespace
