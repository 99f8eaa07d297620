// Movies played through a filter graph: the graph built over the file (or
// over a temporary copy when the graph cannot read it where it lies), the
// first frame shown at the open, and the graph's part of updating, pausing,
// resuming and closing a movie.
#include <algorithm>
#include <cstring>
#include <string>

#include "media/core/alloc.hpp"
#include "media/core/file_path.hpp"
#include "media/core/log.hpp"
#include "media/core/stream.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/sound/filter/movie_renderer.hpp"
#include "media/sound/internal.hpp"
#include "platform/fs/filesystem.hpp"

namespace media::snd {

namespace {

namespace pf = platform::filter;
using pf::FAILED;
using pf::SUCCEEDED;
using graph::D_CMovieRenderer;

// The file copy moves this many bytes at a time.
constexpr int copy_block = 0x100000;
// The graph's duration when it reports none: one frame at 60 a second.
constexpr std::int64_t default_duration = 166666;

template <typename T>
T* slot(const MOVIEDATA* m, int index)
{
    return static_cast<T*>(static_cast<pf::IUnknown*>(m->interfaces[index]));
}

D_CMovieRenderer* renderer_of(const MOVIEDATA* m)
{
    return static_cast<D_CMovieRenderer*>(m->interfaces[MOVIE_SLOT_RENDERER]);
}

// Releases and clears one slot.
void release_slot(MOVIEDATA* m, int index)
{
    if (m->interfaces[index] != nullptr)
        static_cast<pf::IUnknown*>(m->interfaces[index])->Release();
    m->interfaces[index] = nullptr;
}

// Every slot in the order the graph's objects let go of one another: the
// overlay surface, basic audio, seeking, control, the graph (taking the
// renderer with it), then any other slot set.
void release_all(MOVIEDATA* m)
{
    for (int index : {MOVIE_SLOT_OVERLAY, MOVIE_SLOT_AUDIO, MOVIE_SLOT_SEEKING, MOVIE_SLOT_CONTROL, MOVIE_SLOT_GRAPH})
        release_slot(m, index);
    m->interfaces[MOVIE_SLOT_RENDERER] = nullptr;
    for (int index = 0; index < 16; ++index)
        release_slot(m, index);
}

// The interface `iid` of the graph into the slot; false when it has none.
bool query_into(MOVIEDATA* m, int index, const pf::IID& iid)
{
    void* out = nullptr;
    if (FAILED(slot<pf::IGraphBuilder>(m, MOVIE_SLOT_GRAPH)->QueryInterface(iid, &out)) || out == nullptr)
        return false;
    m->interfaces[index] = out;
    return true;
}

// The record's path (CP932) rendered by the graph.
bool render(MOVIEDATA* m)
{
    std::wstring wide;
    if (!media::core::to_platform_path(m->path, wide))
        return false;
    return SUCCEEDED(slot<pf::IGraphBuilder>(m, MOVIE_SLOT_GRAPH)->RenderFile(wide.c_str(), nullptr));
}

void delete_temporary(MOVIEDATA* m)
{
    std::wstring wide;
    if (media::core::to_platform_path(m->path, wide))
        platform::fs::remove_file(wide);
    m->temporary_file = 0;
}

// Copies the file at the record's path, read through the media layer's file
// access, to a new temporary file, whose path replaces the record's. False
// when the file cannot be read, no memory or no temporary file (nothing left).
bool copy_to_temporary(MOVIEDATA* m)
{
    void* stream = OpenFileStream(m->path, 0, 1, 0);
    if (stream == nullptr)
        return false;
    SeekFileStream(stream, 0, 2);
    const int size = TellFileStream(stream);
    SeekFileStream(stream, 0, 0);
    void* buffer = size >= 0 ? ManagedAlloc(copy_block, "movie_filter_graph.cpp", __LINE__) : nullptr;
    if (buffer == nullptr) {
        CloseFileStream(stream);
        return false;
    }
    char path[media::core::path_buffer_size];
    platform::fs::file copy = OpenNewTempFile(path);
    if (!copy.is_open()) {
        ManagedFree(buffer);
        CloseFileStream(stream);
        return false;
    }
    std::memcpy(m->path, path, sizeof m->path);
    m->temporary_file = 1;
    // only the bytes read are written: a short read ends the copy
    for (int left = size; left > 0;) {
        const int block = std::min(left, copy_block);
        const int got = ReadFileStream(buffer, 1, block, stream);
        if (got <= 0 || copy.write(buffer, std::size_t(got)) != got || got < block)
            break;
        left -= got;
    }
    CloseFileStream(stream);
    copy.close();
    ManagedFree(buffer);
    return true;
}

// Pauses the graph once and waits for the first frame, so that the first
// update shows it; the graph stays paused (nothing is heard).
void preroll(MOVIEDATA* m)
{
    D_CMovieRenderer* renderer = renderer_of(m);
    auto* control = slot<pf::IMediaControl>(m, MOVIE_SLOT_CONTROL);
    if (renderer == nullptr || !renderer->InputPin()->IsConnected() || FAILED(control->Pause()))
        return;
    renderer->WaitForFrame(movie_state.preroll_wait_ms);
}

}  // namespace

int OpenDirectShowMovie(void*, MOVIEDATA* m, const char* path, int* width, int* height, int)
{
    m->frame_image.pixels = nullptr;
    m->frame_shown = 0;
    m->overlay_x = m->overlay_y = m->overlay_scale = m->overlay_show = 0;
    std::memset(m->overlay_source, 0, sizeof m->overlay_source);
    std::memset(m->overlay_destination, 0, sizeof m->overlay_destination);

    std::string failure;
    void* made = nullptr;
    if (FAILED(pf::CoCreateInstance(pf::CLSID_FilterGraph, nullptr,
                                    pf::CLSCTX_INPROC_SERVER | pf::CLSCTX_INPROC_HANDLER, pf::IID_IGraphBuilder,
                                    &made)) ||
        made == nullptr) {
        failure = "CLSID_FilterGraph の作成に失敗しました";
    } else {
        m->interfaces[MOVIE_SLOT_GRAPH] = made;
        pf::HRESULT result = pf::S_OK;
        D_CMovieRenderer* renderer = graph::CreateMovieRenderer(nullptr, &result);
        m->interfaces[MOVIE_SLOT_RENDERER] = renderer;
        if (FAILED(slot<pf::IGraphBuilder>(m, MOVIE_SLOT_GRAPH)->AddFilter(renderer, L"MovieRenderer"))) {
            // no graph holds it: it has no other owner
            delete renderer;
            m->interfaces[MOVIE_SLOT_RENDERER] = nullptr;
            failure = "Could not add renderer filter to graph!";
        } else if (!query_into(m, MOVIE_SLOT_AUDIO, pf::IID_IBasicAudio)) {
            failure = "BasicAudio インターフェースの取得に失敗しました";
        } else if (!query_into(m, MOVIE_SLOT_CONTROL, pf::IID_IMediaControl)) {
            failure = "IID_IMediaControlインターフェイスの取得に失敗しました";
        } else if (!query_into(m, MOVIE_SLOT_SEEKING, pf::IID_IMediaSeeking)) {
            failure = "IID_IMediaSeekingインターフェイスの取得に失敗しました";
        } else {
            // a path that does not fit the record is not opened cut short
            const bool fits = std::strlen(path) < sizeof m->path;
            std::strncpy(m->path, path, sizeof m->path - 1);
            m->path[sizeof m->path - 1] = '\0';
            if (!fits || !render(m)) {
                failure = std::string("ファイル:") + path + " が開けませんでした";
                if (fits && m->temporary_file == 0 && copy_to_temporary(m)) {
                    if (render(m))
                        failure.clear();
                    else
                        delete_temporary(m);
                }
            }
        }
    }
    if (!failure.empty()) {
        release_all(m);
        LogWrite(failure.c_str());
        return -1;
    }

    auto* seeking = slot<pf::IMediaSeeking>(m, MOVIE_SLOT_SEEKING);
    pf::LONGLONG duration = 0, stop = 0;
    seeking->GetDuration(&duration);
    m->duration = duration != 0 ? duration : default_duration;
    seeking->GetStopPosition(&stop);
    m->stop_position = stop;
    preroll(m);
    int w = 0, h = 0, pitch = 0;
    renderer_of(m)->FrameSize(&w, &h, &pitch);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return 0;
}

void update_graph_movie(MOVIEDATA* m)
{
    if (D_CMovieRenderer* renderer = renderer_of(m)) {
        IMGBUF* image = m->callback != nullptr ? &m->frame_image : nullptr;
        if (renderer->TakeFrame(image) == 1 && image != nullptr) {
            InitFullColorFormat(&image->format);
            m->current_image = image;
            m->callback(m, m->user);
        }
    }
    auto* seeking = slot<pf::IMediaSeeking>(m, MOVIE_SLOT_SEEKING);
    auto* control = slot<pf::IMediaControl>(m, MOVIE_SLOT_CONTROL);
    // only a playing movie ends or loops (a paused one stays paused), and
    // only at a stop position the graph knows
    if (seeking == nullptr || control == nullptr || m->stopped != 0 || m->stop_position <= 0)
        return;
    pf::LONGLONG current = 0;
    if (FAILED(seeking->GetCurrentPosition(&current)) || current < m->stop_position)
        return;
    if ((m->play_type & 2) != 0) {
        pf::LONGLONG start = 0;
        seeking->SetPositions(&start, pf::AM_SEEKING_AbsolutePositioning, nullptr, pf::AM_SEEKING_NoPositioning);
        control->Run();
    } else {
        m->wanted = 0;
        m->stopped = 1;
    }
}

bool pause_graph_movie(MOVIEDATA* m)
{
    auto* control = slot<pf::IMediaControl>(m, MOVIE_SLOT_CONTROL);
    if (control == nullptr)
        return false;
    control->Pause();
    return true;
}

void run_graph_movie(MOVIEDATA* m)
{
    if (auto* control = slot<pf::IMediaControl>(m, MOVIE_SLOT_CONTROL))
        control->Run();
}

void stop_graph_movie(MOVIEDATA* m)
{
    if (auto* control = slot<pf::IMediaControl>(m, MOVIE_SLOT_CONTROL))
        control->Stop();
}

void close_graph_movie(MOVIEDATA* m)
{
    if (m->temporary_file == 1)
        delete_temporary(m);
    // the graph first: its renderer may read the frame image's block until
    // it has stopped
    release_all(m);
    ManagedFree(m->frame_image.pixels);
    m->frame_image.pixels = nullptr;
}

}  // namespace media::snd
