// Movie handles: Ogg Theora files decoded on the decoder's own thread, timed
// by their audio track when it loads and by the microsecond clock when not;
// other files played through a filter graph (movie_graph.cpp).
#include "media/sound/movie.hpp"

#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/number.hpp"
#include "media/core/stream.hpp"
#include "media/core/window_services.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/load.hpp"
#include "media/sound/sound_handle.hpp"
#include "media/sound/theora.hpp"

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
    if (m->stream != nullptr) {
        m->decoder = OpenTheoraDecoder(&media::core::file_ops, m->stream, 10);
        if (m->decoder == nullptr) {
            CloseFileStream(m->stream);
            m->stream = nullptr;
        }
    }
    if (m->decoder != nullptr) {
        // the audio track: a stream sound decoding straight from the movie file
        const int saved_type = GetSoundCreateType();
        media::snd::sound_system.movie_audio = 1;
        SetSoundCreateType(3);
        m->audio = LoadSoundFileForMovie(path, 1, -1);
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
    media::snd::close_graph_movie(m);
    movie_state.table.remove(movie);
    ManagedFree(m);
    return 0;
}

MOVIEDATA* GetMovieData(int movie)
{
    return movie_state.table.find(movie);
}

int UpdateMovieFrame(int movie, int)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return 0;
    if (m->theora == 0) {
        media::snd::update_graph_movie(m);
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
            m->start_time = static_cast<std::int64_t>(GetTickMicros(0)) -
                            DoubleToInt(1000000.0 / info.frame_rate * current);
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

int PlaceMovieOverlay(int, int, int, int movie, int)
{
    MOVIEDATA* m = movie_state.table.find(movie);
    if (m == nullptr)
        return -1;
    // overlay placement needs the presenter's overlay, not built yet
    return 0;
}

int RedrawOverlayMovies()
{
    return 0;
}
