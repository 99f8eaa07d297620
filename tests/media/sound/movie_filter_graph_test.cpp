// Movies through a filter graph, with the tests' own video source: the open
// and its first frame, frames while running, the end with and without loop,
// pausing, the temporary copy, the failures of each step, and a tiny MP4
// with sound kept silent while it stays stopped.
#include "sound_fixture.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/stream.hpp"
#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/movie_renderer.hpp"
#include "media/sound/movie.hpp"
#include "platform/filter/stock.hpp"
#include "support/counted_files.hpp"
#include "support/painted_picture.hpp"
#include "support/stream_movie.hpp"
#include "support/theora_writer.hpp"
#include "support/tiny_mp4.hpp"
#include "test_video_source.hpp"

extern "C" {
#include <libavutil/display.h>
}

namespace {

namespace pf = platform::filter;
using pf::SUCCEEDED;
using media::snd::movie_state;
using media::snd::graph::D_CMovieRenderer;

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

D_CMovieRenderer* renderer_of(int movie)
{
    return static_cast<D_CMovieRenderer*>(GetMovieData(movie)->interfaces[media::snd::MOVIE_SLOT_RENDERER]);
}

template <typename T>
T* slot(int movie, int index)
{
    return static_cast<T*>(static_cast<pf::IUnknown*>(GetMovieData(movie)->interfaces[index]));
}

// Yields until the condition holds; ctest's timeout bounds a wait that never ends.
template <class Condition>
void wait_until(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

// What the frame callback saw: each frame image, top-down rows of width x 3 bytes.
struct frames_seen {
    struct frame {
        int bits, width, height, pitch, user;
        std::vector<std::uint8_t> rows;
    };
    std::vector<frame> frames;
    static frames_seen* current;
    static int record(MOVIEDATA* movie, int user)
    {
        const IMGBUF* image = movie->current_image;
        frame f{image->format.color_bits, image->width, image->height, image->pitch, user, {}};
        const auto* p = static_cast<const std::uint8_t*>(image->pixels);
        for (int y = 0; y < image->height; ++y)
            f.rows.insert(f.rows.end(), p + std::ptrdiff_t(y) * image->pitch,
                          p + std::ptrdiff_t(y) * image->pitch + image->width * 3);
        current->frames.push_back(std::move(f));
        return 0;
    }
    explicit frames_seen(int movie)
    {
        current = this;
        SetMovieFrameCallback(movie, record, 7);
    }
    ~frames_seen() { current = nullptr; }
};
frames_seen* frames_seen::current = nullptr;

// Frame k of the test video as the frame image holds it (no row padding).
std::vector<std::uint8_t> expected_rows(int k, int width, int height)
{
    std::vector<std::uint8_t> padded = test_video::top_down_frame(k, width, height), rows;
    for (int y = 0; y < height; ++y) {
        const auto* row = padded.data() + std::size_t(y) * test_video::pitch_of(width);
        rows.insert(rows.end(), row, row + width * 3);
    }
    return rows;
}

// Makes the movie wanted (nothing in the system does) and resumes it now.
void start(int movie, int play_type = 1)
{
    MOVIEDATA* m = GetMovieData(movie);
    m->wanted = 1;
    m->play_type = play_type;
    ResumeDeactivatedMovies();
}

// Waits until the graph has played its stream out.
void wait_for_the_end(int movie)
{
    auto* seeking = slot<pf::IMediaSeeking>(movie, media::snd::MOVIE_SLOT_SEEKING);
    wait_until([&] {
        pf::LONGLONG at = 0;
        return SUCCEEDED(seeking->GetCurrentPosition(&at)) && at >= GetMovieData(movie)->stop_position;
    });
}

// The sound fixture with the test video source registered, temporary files
// made in a folder of the test's own, and nothing of the graphs, the
// allocator or the open files left at the end.
class MovieGraph : public sound_test::sound {
protected:
    void SetUp() override
    {
        sound::SetUp();
        const char* previous = std::getenv("TMPDIR");
        had_tmpdir_ = previous != nullptr;
        if (had_tmpdir_)
            saved_tmpdir_ = previous;
        ::setenv("TMPDIR", temporaries_.path().c_str(), 1);
        blocks_ = media::core::alloc_state.count;
    }
    void TearDown() override
    {
        media::snd::close_all_movies();
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << "blocks left allocated";
        EXPECT_EQ(pf::live_objects(), 0) << "graph objects left alive";
        EXPECT_TRUE(temporaries().empty()) << "temporary files left";
        if (had_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        sound::TearDown();
    }

    // The names in the temporary folder.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporaries_.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test_video::registration video_;
    support::temp_folder temporaries_;
    int blocks_ = 0;

private:
    bool had_tmpdir_ = false;
    std::string saved_tmpdir_;
};

// ---- the open and the first frame ----

TEST_F(MovieGraph, OpensStoppedWithFrameZeroInTheRendererAndNothingMoreUntilResumed)
{
    support::counted_files files;
    write_file("m.tvs", test_video::make_file(5, 3, 3));
    test_video::gate.open(1);
    int w = 0, h = 0;
    const int movie = OpenMovie("m.tvs", &w, &h, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    MOVIEDATA* m = GetMovieData(movie);
    EXPECT_EQ(m->theora, 0);
    EXPECT_EQ(m->duration, 3 * 400000);
    EXPECT_EQ(m->stop_position, 3 * 400000);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 0);
    EXPECT_EQ(m->temporary_file, 0);
    EXPECT_STREQ(m->path, "m.tvs");
    EXPECT_EQ(support::open_files, 0);  // the stream tried for Theora is closed

    // frame 0 arrived at the open; the first update hands it over, once
    D_CMovieRenderer* renderer = renderer_of(movie);
    EXPECT_EQ(renderer->FramesCopied(), 1);
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(seen.frames.size(), 1u);
    const frames_seen::frame& first = seen.frames[0];
    EXPECT_EQ(first.bits, 24);
    EXPECT_EQ(first.width, 5);
    EXPECT_EQ(first.height, 3);
    EXPECT_EQ(first.pitch, 16);
    EXPECT_EQ(first.user, 7);
    EXPECT_EQ(first.rows, expected_rows(0, 5, 3));
    EXPECT_EQ(m->current_image, &m->frame_image);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(seen.frames.size(), 1u);

    // stopped: the graph holds frame 1 back even with the gate open
    test_video::gate.open(-1);
    EXPECT_TRUE(renderer->HaveQueuedSample());
    EXPECT_EQ(test_video::gate.delivered.load(), 1);
    EXPECT_EQ(renderer->FramesCopied(), 1);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(m->stopped, 1);

    // resumed one frame at a time: frame 0 is not shown twice, each new
    // frame once, then the end without loop stops the movie
    test_video::gate.open(0);
    start(movie);
    EXPECT_EQ(m->stopped, 0);
    for (int k = 1; k < 3; ++k) {
        test_video::gate.open(1);
        wait_until([&] { return renderer->FramesCopied() == k + 1; });
        UpdateMovieFrame(movie, 0);
        UpdateMovieFrame(movie, 0);
        ASSERT_EQ(seen.frames.size(), std::size_t(k + 1));
        EXPECT_EQ(seen.frames[std::size_t(k)].rows, expected_rows(k, 5, 3)) << k;
        if (k == 1) {
            EXPECT_EQ(m->stopped, 0);  // the last frame brings the end with it
        }
    }
    wait_for_the_end(movie);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 0);
    EXPECT_EQ(seen.frames.size(), 3u);

    EXPECT_EQ(CloseMovie(movie), 0);
    EXPECT_EQ(support::open_files, 0);
    EXPECT_EQ(pf::live_objects(), 0);
    EXPECT_EQ(movie_state.table.count(), 0);
}

// Stands in a movie's slot for the interface it held: passes a release on,
// then notes its name and the graph objects still alive.
class release_witness : public pf::IUnknown {
public:
    release_witness(const char* name, void* held, std::vector<std::string>* order)
        : name_(name), held_(static_cast<pf::IUnknown*>(held)), order_(order)
    {
    }
    pf::HRESULT QueryInterface(const pf::IID&, void** out) override
    {
        *out = nullptr;
        return pf::E_NOINTERFACE;
    }
    pf::ULONG AddRef() override { return 2; }
    pf::ULONG Release() override
    {
        const pf::ULONG left = held_->Release();
        order_->push_back(name_ + " " + std::to_string(pf::live_objects() > 0 ? 1 : 0));
        return left;
    }

private:
    std::string name_;
    pf::IUnknown* held_;
    std::vector<std::string>* order_;
};

TEST_F(MovieGraph, CloseReleasesBasicAudioSeekingControlThenTheGraphWhichTakesTheRenderer)
{
    write_file("c.tvs", test_video::make_file(5, 3, 3));
    const int movie = OpenMovie("c.tvs", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(seen.frames.size(), 1u);  // the movie's own frame block is made

    MOVIEDATA* m = GetMovieData(movie);
    std::vector<std::string> order;
    const std::pair<int, const char*> slots[] = {
        {media::snd::MOVIE_SLOT_GRAPH, "graph"},       {media::snd::MOVIE_SLOT_CONTROL, "control"},
        {media::snd::MOVIE_SLOT_SEEKING, "seeking"},   {media::snd::MOVIE_SLOT_AUDIO, "basic audio"},
        {media::snd::MOVIE_SLOT_RENDERER, "renderer"},
    };
    std::vector<std::unique_ptr<release_witness>> witnesses;
    for (const auto& [index, name] : slots) {
        ASSERT_NE(m->interfaces[index], nullptr) << name;
        witnesses.push_back(std::make_unique<release_witness>(name, m->interfaces[index], &order));
        m->interfaces[index] = static_cast<pf::IUnknown*>(witnesses.back().get());
    }
    EXPECT_EQ(CloseMovie(movie), 0);
    // each name with 1 while graph objects are still alive: the interfaces
    // are one object's, the renderer is never released on its own, and the
    // graph's release takes the renderer and the source along
    EXPECT_EQ(order, (std::vector<std::string>{"basic audio 1", "seeking 1", "control 1", "graph 0"}));
    EXPECT_EQ(pf::live_objects(), 0);
    EXPECT_EQ(media::core::alloc_state.count, blocks_) << "the frame block or the renderer's left";
    EXPECT_EQ(movie_state.table.count(), 0);
}

TEST_F(MovieGraph, TheSoundSystemsEndEndsEveryMoviesThreadsAndKeepsTheRecords)
{
    write_file("s.tvs", test_video::make_file(5, 3, 3));
    write_file("s.ogv", support::write_theora_movie(support::theora_movie_options{}));
    const int graph_movie = OpenMovie("s.tvs", nullptr, nullptr, 0);
    const int theora_movie = OpenMovie("s.ogv", nullptr, nullptr, 0);
    ASSERT_NE(graph_movie, -1) << stamped_log();
    ASSERT_NE(theora_movie, -1) << stamped_log();
    start(graph_movie);
    start(theora_movie);

    EXPECT_EQ(ShutdownSoundSystem(), 0);
    // the records and their frames stay (for the close, or the layer's
    // allocation dump); no thread of theirs runs any more
    MOVIEDATA* g = GetMovieData(graph_movie);
    MOVIEDATA* t = GetMovieData(theora_movie);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->decoder->thread, nullptr);
    pf::OAFilterState state = -1;
    EXPECT_EQ(slot<pf::IMediaControl>(graph_movie, media::snd::MOVIE_SLOT_CONTROL)->GetState(0, &state), pf::S_OK);
    EXPECT_EQ(state, pf::State_Stopped);
    EXPECT_EQ(g->stopped, 1);
    EXPECT_EQ(t->stopped, 1);
    // updates after it neither wait for a frame nor take one
    const long copied = renderer_of(graph_movie)->FramesCopied();
    UpdateMovieFrame(graph_movie, 0);
    UpdateMovieFrame(theora_movie, 0);
    EXPECT_EQ(renderer_of(graph_movie)->FramesCopied(), copied);
    EXPECT_EQ(ShutdownSoundSystem(), -1);  // once
}

TEST_F(MovieGraph, TopDownFilesAndAReportedDurationOfZero)
{
    write_file("t.tvs", test_video::make_file(4, 2, 2, true, 400000, 0));
    const int movie = OpenMovie("t.tvs", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    EXPECT_EQ(GetMovieData(movie)->duration, 166666);
    EXPECT_EQ(GetMovieData(movie)->stop_position, 2 * 400000);
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames[0].pitch, 12);
    EXPECT_EQ(seen.frames[0].rows, expected_rows(0, 4, 2));
}

TEST_F(MovieGraph, ASourceWithNoFrameInTimeLeavesTheOpenSuccessfulWithNoFrame)
{
    write_file("m.tvs", test_video::make_file(5, 3, 3));
    test_video::gate.open(0);
    movie_state.preroll_wait_ms = 50;
    int w = 0, h = 0;
    const int movie = OpenMovie("m.tvs", &w, &h, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_EQ(renderer_of(movie)->FramesCopied(), 0);
    EXPECT_EQ(GetMovieData(movie)->frame_image.pixels, nullptr);
}

// ---- loop, pause and resume ----

TEST_F(MovieGraph, LoopPlaySeeksBackAndRunsAgainAndPauseHoldsTheGraph)
{
    write_file("m.tvs", test_video::make_file(5, 3, 3));
    const int movie = OpenMovie("m.tvs", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    MOVIEDATA* m = GetMovieData(movie);
    D_CMovieRenderer* renderer = renderer_of(movie);
    frames_seen seen(movie);
    start(movie, 3);  // loop play
    wait_for_the_end(movie);
    EXPECT_EQ(renderer->FramesCopied(), 3);
    UpdateMovieFrame(movie, 0);  // frame 2, then the seek back to 0 and the run
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->wanted, 1);
    // the first frame comes again
    wait_until([&] { return renderer->FramesCopied() >= 4; });
    PauseMovie(movie, 0);
    UpdateMovieFrame(movie, 0);
    ASSERT_GE(seen.frames.size(), 2u);
    EXPECT_EQ(seen.frames[0].rows, expected_rows(2, 5, 3));
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 0);

    // paused: the graph too
    pf::OAFilterState state = -1;
    slot<pf::IMediaControl>(movie, media::snd::MOVIE_SLOT_CONTROL)->GetState(0, &state);
    EXPECT_EQ(state, pf::State_Paused);

    // paused for deactivation and resumed: running again
    start(movie, 3);
    PauseAllMovies();
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->wanted, 1);
    ResumeDeactivatedMovies();
    EXPECT_EQ(m->stopped, 0);
    slot<pf::IMediaControl>(movie, media::snd::MOVIE_SLOT_CONTROL)->GetState(0, &state);
    EXPECT_EQ(state, pf::State_Running);

    // without a control interface, pausing keeps the flags
    static_cast<pf::IUnknown*>(m->interfaces[media::snd::MOVIE_SLOT_CONTROL])->Release();
    m->interfaces[media::snd::MOVIE_SLOT_CONTROL] = nullptr;
    EXPECT_EQ(PauseMovie(movie, 0), 0);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(m->wanted, 1);
}

// ---- the temporary copy ----

struct memory_file {
    static std::string name, bytes;
    struct stream {
        std::size_t position = 0;
        bool end = false;
    };
    static void* open(const char* path, int, int, int) { return name == path ? new stream : nullptr; }
    static int close(void* s)
    {
        delete static_cast<stream*>(s);
        return 0;
    }
    static int tell(void* s) { return int(static_cast<stream*>(s)->position); }
    static int seek(void* s, int offset, int origin)
    {
        auto* f = static_cast<stream*>(s);
        const long base = origin == 0 ? 0 : origin == 1 ? long(f->position) : long(bytes.size());
        f->position = std::size_t(std::clamp<long>(base + offset, 0, long(bytes.size())));
        f->end = false;
        return 0;
    }
    static int read(void* buffer, int size, int count, void* s)
    {
        auto* f = static_cast<stream*>(s);
        if (size <= 0 || count <= 0)
            return 0;
        const std::size_t n = std::min(std::size_t(count), (bytes.size() - f->position) / std::size_t(size));
        std::memcpy(buffer, bytes.data() + f->position, n * std::size_t(size));
        f->position += n * std::size_t(size);
        f->end = n == 0;
        return int(n);
    }
    static int at_end(void* s) { return static_cast<stream*>(s)->end ? -1 : 0; }
    static int idle(void*) { return 1; }
};
std::string memory_file::name, memory_file::bytes;

TEST_F(MovieGraph, AFileOnlyTheLayerCanReadIsRenderedFromATemporaryCopyThatTheCloseDeletes)
{
    memory_file::name = "packed/m.tvs";
    memory_file::bytes = test_video::make_file(5, 3, 3) + std::string(2 * 0x100000 + 7, '\x5A');  // several blocks
    const FILEOPS saved = media::core::file_ops;
    FILEOPS table = saved;
    table.open = memory_file::open;
    table.close = memory_file::close;
    table.tell = memory_file::tell;
    table.seek = memory_file::seek;
    table.read = memory_file::read;
    table.at_end = memory_file::at_end;
    table.idle = memory_file::idle;
    SelectFileAccessOps(&table);
    int w = 0, h = 0;
    const int movie = OpenMovie("packed/m.tvs", &w, &h, 0);
    SelectFileAccessOps(&saved);
    ASSERT_NE(movie, -1) << stamped_log();
    EXPECT_FALSE(std::filesystem::exists("packed/m.tvs"));
    MOVIEDATA* m = GetMovieData(movie);
    EXPECT_EQ(m->temporary_file, 1);
    const std::string copy = m->path;
    EXPECT_EQ(copy.rfind(temporaries_.path() + "/tmp", 0), 0u) << copy;
    EXPECT_EQ(read_file(copy), memory_file::bytes);
    EXPECT_EQ(w, 5);
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames[0].rows, expected_rows(0, 5, 3));
    EXPECT_EQ(CloseMovie(movie), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));

    // a file the graph renders where it lies gets no copy
    write_file("m.tvs", test_video::make_file(5, 3, 3));
    const int direct = OpenMovie("m.tvs", nullptr, nullptr, 0);
    ASSERT_NE(direct, -1);
    EXPECT_EQ(GetMovieData(direct)->temporary_file, 0);
    EXPECT_STREQ(GetMovieData(direct)->path, "m.tvs");
    EXPECT_TRUE(temporaries().empty());
}

// ---- failures ----

TEST_F(MovieGraph, AFileNoSourceKnowsFailsOnceThroughTheCopyAndLeavesNothing)
{
    std::string noise(5000, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    write_file("noise.avi", noise);
    EXPECT_EQ(OpenMovie("noise.avi", nullptr, nullptr, 0), -1);
    const std::string log = stamped_log();
    // the message stands as given, with no line break: the open's own
    // failure runs on after it
    const std::string cannot = "ファイル:noise.avi が開けませんでした";
    const std::string failed = "ムービーファイルオープン処理時にエラーが発生しました\r\n";
    const std::size_t at = log.find(cannot);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(cannot, at + 1), std::string::npos) << log;
    EXPECT_EQ(log.find(failed, at), at + cannot.size()) << log;
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(pf::live_objects(), 0);
    EXPECT_EQ(movie_state.table.count(), 0);
}

// A graph over the stock one that refuses AddFilter or one interface.
class refusing_graph : public pf::CUnknown, public pf::IGraphBuilder {
public:
    refusing_graph(bool refuse_add, pf::GUID refused)
        : CUnknown("refusing graph", nullptr), refuse_add_(refuse_add), refused_(refused)
    {
        pf::IUnknown* made = pf::make_filter_graph();
        made->AddRef();
        made->QueryInterface(pf::IID_IGraphBuilder, inner_.put_void());
        made->Release();
    }
    ZENTIL_DECLARE_IUNKNOWN
    pf::HRESULT NonDelegatingQueryInterface(pf::REFIID iid, void** out) override
    {
        if (!out)
            return pf::E_POINTER;
        *out = nullptr;
        if (iid == refused_)
            return pf::E_NOINTERFACE;
        if (iid == pf::IID_IGraphBuilder || iid == pf::IID_IFilterGraph)
            return pf::GetInterface(static_cast<pf::IGraphBuilder*>(this), out);
        if (iid == pf::IID_IUnknown)
            return CUnknown::NonDelegatingQueryInterface(iid, out);
        return inner_->QueryInterface(iid, out);
    }
    pf::HRESULT AddFilter(pf::IBaseFilter* filter, const wchar_t* name) override
    {
        return refuse_add_ ? pf::E_FAIL : inner_->AddFilter(filter, name);
    }
    pf::HRESULT RemoveFilter(pf::IBaseFilter* filter) override { return inner_->RemoveFilter(filter); }
    pf::HRESULT ConnectDirect(pf::IPin* out, pf::IPin* in, const pf::AM_MEDIA_TYPE* type) override
    {
        return inner_->ConnectDirect(out, in, type);
    }
    pf::HRESULT Disconnect(pf::IPin* pin) override { return inner_->Disconnect(pin); }
    pf::HRESULT EnumFilters(pf::IEnumFilters** filters) override { return inner_->EnumFilters(filters); }
    pf::HRESULT Connect(pf::IPin* out, pf::IPin* in) override { return inner_->Connect(out, in); }
    pf::HRESULT Render(pf::IPin* out) override { return inner_->Render(out); }
    pf::HRESULT RenderFile(const wchar_t* file, const wchar_t* list) override { return inner_->RenderFile(file, list); }

private:
    pf::com_ptr<pf::IGraphBuilder> inner_;
    bool refuse_add_;
    pf::GUID refused_;
};

TEST_F(MovieGraph, EachFailingStepLogsItsMessageAndReleasesEverything)
{
    write_file("m.tvs", test_video::make_file(5, 3, 3));
    struct row {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    auto refusing = [](bool add, pf::GUID iid) {
        return [add, iid] {
            pf::register_class(pf::CLSID_FilterGraph,
                               [add, iid] { return static_cast<pf::IGraphBuilder*>(new refusing_graph(add, iid)); });
        };
    };
    const row rows[] = {
        {"no graph class", [] { pf::unregister_class(pf::CLSID_FilterGraph); },
         "CLSID_FilterGraph の作成に失敗しました"},
        {"the renderer refused", refusing(true, pf::GUID_NULL), "Could not add renderer filter to graph!"},
        {"no memory for the renderer", [] { media::snd::graph::fail_allocations(1); },
         "Could not add renderer filter to graph!"},
        {"no basic audio", refusing(false, pf::IID_IBasicAudio), "BasicAudio インターフェースの取得に失敗しました"},
        {"no control", refusing(false, pf::IID_IMediaControl), "IID_IMediaControlインターフェイスの取得に失敗しました"},
        {"no seeking", refusing(false, pf::IID_IMediaSeeking), "IID_IMediaSeekingインターフェイスの取得に失敗しました"},
    };
    for (const row& r : rows) {
        const std::size_t before = stamped_log().size();
        r.arrange();
        EXPECT_EQ(OpenMovie("m.tvs", nullptr, nullptr, 0), -1) << r.what;
        pf::register_class(pf::CLSID_FilterGraph, pf::make_filter_graph);
        media::snd::graph::fail_allocations(0);
        const std::string log = stamped_log().substr(before);
        // the message as given, no line break: the open's failure runs on
        EXPECT_NE(log.find(r.message + "ムービーファイルオープン処理時にエラーが発生しました\r\n"), std::string::npos)
            << r.what << "\n"
            << log;
        EXPECT_EQ(pf::live_objects(), 0) << r.what;
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << r.what;
        EXPECT_EQ(movie_state.table.count(), 0) << r.what;
    }
}

// ---- a movie of the codec libraries ----

TEST_F(MovieGraph, ATinyMp4WithSoundShowsFrameZeroAndStaysSilentUntilResumed)
{
    support::tiny_mp4_options options;
    options.pictures = 25;
    ASSERT_TRUE(support::make_tiny_mp4("tiny.mp4", options));
    int w = 0, h = 0;
    const int movie = OpenMovie("tiny.mp4", &w, &h, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_NEAR(double(GetMovieData(movie)->duration), 1e7, 1e6);
    frames_seen seen(movie);
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(seen.frames.size(), 1u);
    const std::vector<std::uint8_t>& rows = seen.frames[0].rows;
    ASSERT_EQ(rows.size(), 32u * 24 * 3);
    for (std::size_t i = 0; i < rows.size(); i += 3) {  // B, G, R of 0x10E010
        ASSERT_NEAR(rows[i], 0x10, 12) << i;
        ASSERT_NEAR(rows[i + 1], 0xE0, 12) << i;
        ASSERT_NEAR(rows[i + 2], 0x10, 12) << i;
    }

    auto loudest = [](const std::vector<int>& samples) {
        int most = 0;
        for (int s : samples)
            most = std::max(most, std::abs(s));
        return most;
    };
    // stopped: half a second passes in silence
    EXPECT_EQ(loudest(play_for(500)), 0);
    // resumed: the tone is heard once the graph has written it
    start(movie);
    int heard = 0;
    for (int pass = 0; pass < 2000 && heard < 1000; ++pass) {
        heard = std::max(heard, loudest(play_for(10)));
        std::this_thread::yield();
    }
    EXPECT_GE(heard, 1000);
}

// A phone's movie, 64 x 48 in four quadrants of their own colour, its header
// asking it be turned a quarter clockwise or anticlockwise: the open reports
// the turned size and frame 0 shows each quadrant where the turn puts it.
TEST_F(MovieGraph, ATurnedMp4OpensTurned)
{
    const std::uint32_t quadrants[4] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E0E0};  // top left, right; bottom
    for (const int clockwise : {90, 270}) {
        support::stream_movie_options options;
        options.width = 64;
        options.height = 48;
        options.paint = [&](AVFrame& frame) {
            support::paint_picture(frame, support::bt601,
                                   [&](int x, int y) { return quadrants[(y >= 24) * 2 + (x >= 32)]; });
        };
        std::int32_t matrix[9];
        av_display_rotation_set(matrix, clockwise);  // turned clockwise by that
        options.display.assign(matrix, matrix + 9);
        ASSERT_TRUE(support::make_stream_movie("turned.mp4", options));
        int w = 0, h = 0;
        const int movie = OpenMovie("turned.mp4", &w, &h, 0);
        ASSERT_NE(movie, -1) << stamped_log();
        EXPECT_EQ(w, 48) << clockwise;
        EXPECT_EQ(h, 64) << clockwise;
        frames_seen seen(movie);
        UpdateMovieFrame(movie, 0);
        ASSERT_EQ(seen.frames.size(), 1u) << clockwise;
        const std::vector<std::uint8_t>& rows = seen.frames[0].rows;
        ASSERT_EQ(rows.size(), 48u * 64 * 3) << clockwise;
        // shown at the top left: the decoded bottom left turned clockwise,
        // the top right anticlockwise; and so round
        const int order[4] = {clockwise == 90 ? 2 : 1, clockwise == 90 ? 0 : 3, clockwise == 90 ? 3 : 0,
                              clockwise == 90 ? 1 : 2};  // shown top left, top right, bottom left, bottom right
        for (int q = 0; q < 4; ++q) {
            const int x = q % 2 ? 36 : 12, y = q / 2 ? 48 : 16;
            const std::uint8_t* p = rows.data() + (std::size_t(y) * 48 + std::size_t(x)) * 3;
            const std::uint32_t want = quadrants[order[q]];
            EXPECT_NEAR(p[2], int(want >> 16 & 0xFF), 12) << clockwise << " quadrant " << q;
            EXPECT_NEAR(p[1], int(want >> 8 & 0xFF), 12) << clockwise << " quadrant " << q;
            EXPECT_NEAR(p[0], int(want & 0xFF), 12) << clockwise << " quadrant " << q;
        }
        CloseMovie(movie);
    }
}

// ---- the streaming thread against the reader ----

TEST_F(MovieGraph, UpdatesReadAPlayingMovieWhileTheGraphStreams)
{
    write_file("long.tvs", test_video::make_file(33, 17, 40, false, 10000));
    const int movie = OpenMovie("long.tvs", nullptr, nullptr, 0);
    ASSERT_NE(movie, -1) << stamped_log();
    D_CMovieRenderer* renderer = renderer_of(movie);
    std::map<std::vector<std::uint8_t>, int> known;
    for (int k = 0; k < 40; ++k)
        known[expected_rows(k, 33, 17)] = k;
    frames_seen seen(movie);
    start(movie, 3);
    while (renderer->FramesCopied() < 200)
        UpdateMovieFrame(movie, 0);
    CloseMovie(movie);
    // every frame handed over is one whole frame of the file
    ASSERT_FALSE(seen.frames.empty());
    for (const frames_seen::frame& f : seen.frames)
        ASSERT_TRUE(known.count(f.rows)) << "a torn frame";
}

}  // namespace
