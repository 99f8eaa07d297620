// The movie source RenderFile picks for files the codec libraries know: a
// tiny movie made here by their encoders plays to its end in test renderers,
// seeks, and damaged copies of it fail cleanly or show what decodes.
#include "support/channel_change_movie.hpp"
#include "support/graph_filters.hpp"
#include "support/heap_peak.hpp"
#include "support/beside_program.hpp"
#include "support/stream_movie.hpp"
#include "support/temp_folder.hpp"
#include "support/tiny_movie.hpp"
#include "support/tiny_mp4.hpp"

#include <gtest/gtest.h>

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
    static std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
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
    for (const char* damaged : {"frame-8192.ogv", "movie-vorbis-fpe.ogv", "tall-2byte.ogv", "tall-frame.ogv",
                                "theora-crash.ogv", "vorbis-fpe-1byte.ogg"}) {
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

}  // namespace
