// Movie handles (kind 3): files played as movies and their frames.
#pragma once

#include <cstdint>

#include "media/pixels/pixfmt.hpp"

struct THEORADECODER;

// A movie handle's record: what graphics reads of a movie (its frame, its
// size and alpha layout, its decoder) and the player's own fields.
struct MOVIEDATA {
    std::int32_t check;
    std::int32_t play_type;  // SoundPlayType numbering: 1 at open; loop play when & 2
    std::int32_t theora;     // 1: decoded by the Theora decoder
    THEORADECODER* decoder;
    std::int64_t start_time;  // GetTickMicros value at which frame 0 is due (no audio)
    void* stream;             // the file the decoder reads, or null
    std::int32_t audio;       // the audio track's sound handle, or -1
    void* interfaces[16];     // the graph back end's objects (MOVIE_SLOT_...)
    std::int64_t duration;    // 100-ns units (other back end)
    std::int64_t stop_position;
    std::int32_t width, height;
    std::int32_t alpha_half;   // colour in the left half of each row, alpha in the right
    std::int32_t wanted;       // meant to play: kept through a deactivation pause
    std::int32_t stopped;      // 1 while the movie does not advance
    std::int32_t frame_shown;  // the frame callback has run
    std::int32_t overlay;      // 1: shown through the presenter's overlay
    std::int32_t temporary_file;
    char path[260];
    void* event;
    IMGBUF frame_image;     // the other back end's frame
    IMGBUF* current_image;  // what the graph side draws
    std::int32_t overlay_x, overlay_y, overlay_scale, overlay_show;
    std::int32_t overlay_source[4];  // left, top, right, bottom; zero when hidden
    std::int32_t overlay_destination[4];
    int (*callback)(MOVIEDATA* movie, int user);
    std::int32_t user;
    std::int32_t surface_mode;  // 2: frames go to a YUV surface; nothing sets it
};

// Re-places the overlay movies at their window positions; 0.
int RedrawOverlayMovies();
// Restarts the movies that the window's deactivation paused (stopped and
// still wanted); 0.
int ResumeDeactivatedMovies();
// Pauses every open movie, keeping that it was wanted; 0.
int PauseAllMovies();
// Stops the movie where it stands (its audio keeps its position); the
// wanted flag stays only with keep_wanted. 0, or -1 for a bad handle.
int PauseMovie(int movie, int keep_wanted);
// Opens a file as a movie, stopped at frame 0: its handle with the frame
// size (either out pointer may be null), or -1.
int OpenMovie(const char* path, int* width, int* height, int option);
// 0, or -1 for a handle that is not a live movie.
int CloseMovie(int movie);
// The movie's record, or null for a bad handle.
MOVIEDATA* GetMovieData(int movie);
// The frame a graph that shows the movie draws: a Theora movie's current
// frame, converted to RGB when it is new. Null when there is no frame, and
// when the callback has shown the frame already and the decoder has nothing
// new.
IMGBUF* GetMovieFrameToDraw(MOVIEDATA* movie);
// Brings a playing movie to its due frame, then calls the frame callback;
// 0 (also for a bad handle). flag is not used.
int UpdateMovieFrame(int movie, int flag);
// Sets the callback called with the record and user after each update
// (null: none); 0, or -1 for a bad handle.
int SetMovieFrameCallback(int movie, int (*callback)(MOVIEDATA* movie, int user), int user);
// Places an overlay movie at (x, y) at scale times its size; 0, or -1 for a
// bad handle.
int PlaceMovieOverlay(int x, int y, int scale, int movie, int show);
