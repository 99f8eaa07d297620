// Movie handles: Ogg Theora files decoded on the decoder's own thread, timed
// by their audio track when it loads and by the microsecond clock when not;
// other files played through a filter graph (movie_filter_graph.cpp).
#include "media/sound/movie.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/math.hpp"
#include "media/core/number.hpp"
#include "media/core/stream.hpp"
#include "media/core/window_services.hpp"
#include "media/pixels/display_caps.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/load.hpp"
#include "media/sound/sound_handle.hpp"
#include "media/sound/theora.hpp"
#include "platform/platform.hpp"

using media::snd::movie_state;

namespace {

// Ends the decoder (and its thread) before closing the stream it reads, then
// deletes the audio.
void close_theora(MOVIEDATA* m)
{
    CloseTheoraDecoder(m->decoder);
    m->decoder = nullptr;
    if (m->stream != nullptr)
        CloseFileStream(m->stream);
    m->stream = nullptr;
    if (m->audio != -1)
        DeleteSound(m->audio, 0);
    m->audio = -1;
    m->theora = 0;
}

// The movie's overlay in the presenter: its slot.
int overlay_id(int movie)
{
    return movie & 0xFFFF;
}

bool empty(const std::int32_t* r)
{
    return r[2] <= r[0] || r[3] <= r[1];
}

// The current image's source part shown as the movie's overlay at the
// destination (screen coordinates, the stored ones); a 24-bit image is
// widened to 32 bits on the way.
void show_overlay_picture(const MOVIEDATA* m, int movie)
{
    const IMGBUF* image = m->current_image;
    if (image == nullptr || image->pixels == nullptr)
        return;
    platform::pixel_view view;
    view.pixels = image->pixels;
    view.width = image->width;
    view.height = image->height;
    view.pitch = image->pitch;
    view.bits = 32;
    view.red_mask = image->format.red_mask;
    view.green_mask = image->format.green_mask;
    view.blue_mask = image->format.blue_mask;
    std::vector<std::uint8_t> wide;
    if (image->format.pixel_bytes == 3) {
        wide.resize(static_cast<std::size_t>(image->width) * image->height * 4);
        for (int y = 0; y < image->height; ++y) {
            const auto* in =
                static_cast<const std::uint8_t*>(image->pixels) + static_cast<std::ptrdiff_t>(y) * image->pitch;
            std::uint8_t* out = wide.data() + static_cast<std::size_t>(y) * image->width * 4;
            for (int x = 0; x < image->width; ++x) {
                std::memcpy(out + x * 4, in + x * 3, 3);
                out[x * 4 + 3] = 0;
            }
        }
        view.pixels = wide.data();
        view.pitch = image->width * 4;
    } else if (image->format.pixel_bytes != 4) {
        return;
    }
    // screen to the presenter's client coordinates, where the tool bar
    // lies above the drawing area
    RECT client{};
    GetClientRectOnScreen(&client);
    const int dx = client.left, dy = client.top - GetToolBarHeight();
    const std::int32_t* s = m->overlay_source;
    const std::int32_t* d = m->overlay_destination;
    platform::show_overlay(overlay_id(movie), view, {s[0], s[1], s[2], s[3]},
                           {d[0] - dx, d[1] - dy, d[2] - dx, d[3] - dy});
}

// The left edge onto the next multiple of boundary and the width down to a
// multiple of size; 0 or 1: no constraint.
void align_rect(RECT& r, std::uint32_t boundary, std::uint32_t size)
{
    if (boundary > 1) {
        const std::int64_t b = boundary;
        const std::int64_t left =
            r.left >= 0 ? (r.left + b - 1) / b * b : -(-static_cast<std::int64_t>(r.left) / b * b);
        r.left = static_cast<std::int32_t>(std::min<std::int64_t>(left, r.right));
    }
    if (size > 1)
        r.right = r.left + static_cast<std::int32_t>((static_cast<std::int64_t>(r.right) - r.left) / size * size);
}

// The device's largest texture side, which a movie's frame must fit into;
// 0 without a device.
int largest_texture()
{
    platform::device::caps caps;
    if (!platform::device::device_exists() || platform::device::get_caps(caps) < 0)
        return 0;
    const int side = std::min(caps.max_texture_width, caps.max_texture_height);
    return side > 0 ? side : 0;
}

std::int32_t clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

namespace media::snd {

void close_all_movies()
{
    for (int slot = 0; slot < MAX_MOVIES; ++slot) {
        const int handle = movie_state.table.handle_at(slot);
        if (handle != -1)
            CloseMovie(handle);
    }
}

void end_movie_threads()
{
    for (int slot = 0; slot < MAX_MOVIES; ++slot) {
        MOVIEDATA* m = movie_state.table.at(slot);
        if (m == nullptr)
            continue;
        if (m->theora != 0)
            EndTheoraDecoding(m->decoder);
        else
            stop_graph_movie(m);
        m->stopped = 1;
    }
    // a movie whose open ends the process on the way has no handle yet
    if (movie_state.opening != nullptr)
        EndTheoraDecoding(movie_state.opening->decoder);
}

}  // namespace media::snd

int OpenMovie(const char* path, int* width, int* height, int option)
{
    if (path == nullptr || movie_state.table.count() >= media::snd::MAX_MOVIES)
        return -1;
    auto* m = static_cast<MOVIEDATA*>(ManagedCalloc(sizeof(MOVIEDATA), "movie.cpp", __LINE__));
    if (m == nullptr) {
        LogWrite("メモリの確保に失敗しました in OpenMovie\n");
        return -1;
    }
    m->audio = -1;
    m->alpha_half = movie_state.alpha_movie;
    std::strncpy(m->path, path, sizeof m->path - 1);

    m->stream = OpenFileStream(path, 0, 1, 0);
    int too_large = 0;
    if (m->stream != nullptr) {
        m->decoder = OpenTheoraDecoder(&media::core::file_ops, m->stream, 10, largest_texture(), &too_large);
        if (m->decoder == nullptr) {
            CloseFileStream(m->stream);
            m->stream = nullptr;
        }
    }
    // a frame too large for the decoder is too large for the graph's too
    if (too_large != 0) {
        ManagedFree(m);
        LogWrite("ムービーファイルオープン処理時にエラーが発生しました\n");
        return -1;
    }
    if (m->decoder != nullptr) {
        // the audio track: a stream sound decoding straight from the movie file
        const int saved_type = GetSoundCreateType();
        media::snd::sound_system.movie_audio = 1;
        SetSoundCreateType(3);
        movie_state.opening = m;
        m->audio = LoadSoundFileForMovie(path, 1, -1);
        movie_state.opening = nullptr;
        media::snd::sound_system.movie_audio = 0;
        SetSoundCreateType(saved_type);
        THEORA_MOVIEINFO info{};
        GetTheoraInfo(m->decoder, &info);
        m->width = info.width;
        m->height = info.height;
        if (width != nullptr)
            *width = info.width;
        if (height != nullptr)
            *height = info.height;
        m->theora = 1;
        m->current_image = GetTheoraFrameImage(m->decoder);
        m->overlay = 0;
    } else {
        m->temporary_file = 0;
        if (media::snd::OpenDirectShowMovie(nullptr, m, path, width, height, option) == -1) {
            ManagedFree(m);
            LogWrite("ムービーファイルオープン処理時にエラーが発生しました\n");
            return -1;
        }
        m->current_image = &m->frame_image;
    }
    m->stopped = 1;
    m->wanted = 0;
    m->play_type = 1;
    m->check = movie_state.table.counter();
    return movie_state.table.create(m);
}

int CloseMovie(int movie)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return -1;
    if (m->theora != 0)
        close_theora(m);
    if (m->overlay == 1)
        platform::hide_overlay(overlay_id(movie));
    media::snd::close_graph_movie(m);
    movie_state.table.remove(movie);
    ManagedFree(m);
    return 0;
}

MOVIEDATA* GetMovieData(int movie)
{
    return movie_state.table.find(movie);
}

IMGBUF* GetMovieFrameToDraw(MOVIEDATA* m)
{
    if (m == nullptr)
        return nullptr;
    // the first call takes the frame as new: the open converted frame 0
    // already, so the decoder has nothing new to report for it
    if (m->theora != 0 && ConvertTheoraFrame(m->decoder, 1, 0) == 0 && m->frame_shown != 0)
        return nullptr;
    IMGBUF* frame = m->current_image;
    return frame != nullptr && frame->pixels != nullptr ? frame : nullptr;
}

int UpdateMovieFrame(int movie, int)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return 0;
    if (m->theora == 0) {
        media::snd::update_graph_movie(m);
        // a shown overlay follows the frames, as the graph does
        if (m->overlay == 1 && !empty(m->overlay_destination))
            show_overlay_picture(m, movie);
        return 0;
    }
    THEORA_MOVIEINFO info{};
    GetTheoraInfo(m->decoder, &info);
    const int n = info.frame_count;
    const double rate = info.frame_rate;
    if (m->stopped == 0 && n > 0) {
        const bool loop = (m->play_type & 2) != 0;
        int due;
        if (m->audio != -1) {
            // audio that has ended (not paused: a pause stops the movie too)
            // leaves the movie on its last frame
            if (IsSoundPlaying(m->audio) != 1) {
                due = n - 1;
            } else {
                const std::int64_t v = static_cast<std::int64_t>(GetSoundPlayTime(m->audio)) * 1000;
                due = DoubleToInt(static_cast<double>(v) * rate / 1000000.0);
                if (due >= n)
                    due = n - 1;
            }
        } else {
            const std::int64_t v = static_cast<std::int64_t>(GetTickMicros(0)) - m->start_time;
            due = DoubleToInt(static_cast<double>(v) * rate / 1000000.0);
            if (due < 0)
                due = 0;
            if (due >= n)
                due = loop ? due % n : n - 1;
        }
        const int current = GetTheoraCurrentFrame(m->decoder);
        if (due > current)
            AdvanceTheoraFrame(m->decoder, due - current);
        else if (due < current)
            AdvanceTheoraFrame(m->decoder, n - current + due);
        else if (due == n - 1 && !loop && m->audio == -1) {
            m->wanted = 0;
            m->stopped = 1;
        }
    }
    if (m->callback != nullptr) {
        m->callback(m, m->user);
        m->frame_shown = 1;
    }
    if (m->overlay == 1 && !empty(m->overlay_destination))
        show_overlay_picture(m, movie);
    return 0;
}

int SetMovieFrameCallback(int movie, int (*callback)(MOVIEDATA*, int), int user)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return -1;
    m->callback = callback;
    m->user = user;
    return 0;
}

int PauseMovie(int movie, int keep_wanted)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return -1;
    if (m->stopped != 0)
        return 0;
    if (m->theora == 0) {
        if (!media::snd::pause_graph_movie(m))
            return 0;
    } else {
        // the shown frame catches up with the clock first: with the audio
        // stopped the update would take the movie for ended
        UpdateMovieFrame(movie, 0);
        if (m->audio != -1)
            StopSound(m->audio);
    }
    m->stopped = 1;
    if (keep_wanted == 0)
        m->wanted = 0;
    return 0;
}

int PauseAllMovies()
{
    for (int slot = 0; slot < media::snd::MAX_MOVIES; ++slot) {
        const int handle = movie_state.table.handle_at(slot);
        if (handle != -1)
            PauseMovie(handle, 1);
    }
    return 0;
}

int ResumeDeactivatedMovies()
{
    for (int slot = 0; slot < media::snd::MAX_MOVIES; ++slot) {
        MOVIEDATA* m = movie_state.table.at(slot);
        if (m == nullptr || m->stopped == 0 || m->wanted == 0)
            continue;
        const int play_type = m->play_type == 0 ? 1 : m->play_type;
        if (m->theora != 0) {
            THEORA_MOVIEINFO info{};
            GetTheoraInfo(m->decoder, &info);
            const int current = GetTheoraCurrentFrame(m->decoder);
            m->start_time =
                static_cast<std::int64_t>(GetTickMicros(0)) - DoubleToInt(1000000.0 / info.frame_rate * current);
            if (m->audio != -1)
                PlaySoundHandle(m->audio, play_type, 0);
        } else {
            media::snd::run_graph_movie(m);
        }
        m->stopped = 0;
        m->play_type = play_type;
        m->wanted = 1;
    }
    return 0;
}

int PlaceMovieOverlay(int x, int y, int scale, int movie, int show)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return -1;
    if (m->overlay != 1 || m->frame_shown == 0)
        return 0;
    const int wanted = show;
    // the frame's size: the other back end keeps it in its frame image only
    const IMGBUF* image = m->current_image;
    const int width = m->width > 0 ? m->width : image != nullptr ? image->width : 0;
    const int height = m->height > 0 ? m->height : image != nullptr ? image->height : 0;
    RECT source{0, 0, width, height};
    RECT destination{x, y, clamp32(x + static_cast<std::int64_t>(scale) * width),
                     clamp32(y + static_cast<std::int64_t>(scale) * height)};
    RECT clipped = destination;
    RECT client{};
    GetClientRectOnScreen(&client);
    if (IsWindowMode() != 0) {
        // the window's visible part: none while minimised, else its client area
        if (platform::window_minimised()) {
            show = 0;
        } else {
            const RECT box{0, 0, client.right - client.left, client.bottom - client.top};
            ClipRectToRect(&clipped, &box);
        }
    }
    for (RECT* r : {&destination, &clipped}) {
        r->left = clamp32(static_cast<std::int64_t>(r->left) + client.left);
        r->right = clamp32(static_cast<std::int64_t>(r->right) + client.left);
        r->top = clamp32(static_cast<std::int64_t>(r->top) + client.top);
        r->bottom = clamp32(static_cast<std::int64_t>(r->bottom) + client.top);
    }
    ClipRectToRect(&clipped, &client);
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top || scale <= 0)
        show = 0;
    if (show != 0) {
        // the source loses what the clip cut from each side, in frame pixels
        source.left += (clipped.left - destination.left) / scale;
        source.top += (clipped.top - destination.top) / scale;
        source.right -= (destination.right - clipped.right) / scale;
        source.bottom -= (destination.bottom - clipped.bottom) / scale;
    }
    destination = clipped;
    DISPLAYCAPS caps;
    ClearDisplayCapsBlock(&caps);
    align_rect(source, caps.align_boundary_source, caps.align_size_source);
    align_rect(destination, caps.align_boundary_destination, caps.align_size_destination);

    std::int32_t* stored_source = m->overlay_source;
    std::int32_t* stored_destination = m->overlay_destination;
    if (destination.right <= destination.left || source.right <= source.left || source.bottom <= source.top ||
        show == 0) {
        platform::hide_overlay(overlay_id(movie));
        std::fill(stored_source, stored_source + 4, 0);
        std::fill(stored_destination, stored_destination + 4, 0);
    } else {
        const std::int32_t s[4] = {source.left, source.top, source.right, source.bottom};
        const std::int32_t d[4] = {destination.left, destination.top, destination.right, destination.bottom};
        const bool moved = !std::equal(s, s + 4, stored_source) || !std::equal(d, d + 4, stored_destination);
        std::copy(s, s + 4, stored_source);
        std::copy(d, d + 4, stored_destination);
        if (moved || m->overlay_show == 0)
            show_overlay_picture(m, movie);
    }
    // the caller's show, so a re-placement shows again what the window's
    // state hid for a while
    m->overlay_x = x;
    m->overlay_y = y;
    m->overlay_scale = scale;
    m->overlay_show = wanted;
    return 0;
}

int RedrawOverlayMovies()
{
    for (int slot = 0; slot < media::snd::MAX_MOVIES; ++slot) {
        const MOVIEDATA* m = movie_state.table.at(slot);
        if (m != nullptr && m->overlay == 1)
            PlaceMovieOverlay(m->overlay_x, m->overlay_y, m->overlay_scale, movie_state.table.handle_at(slot),
                              m->overlay_show);
    }
    return 0;
}
