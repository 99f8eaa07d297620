// Movie handles (kind 3): files played as movies and their frames.
#pragma once

struct MOVIEDATA;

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
// Brings a playing movie to its due frame, then calls the frame callback;
// 0 (also for a bad handle). flag is not used.
int UpdateMovieFrame(int movie, int flag);
// Sets the callback called with the record and user after each update
// (null: none); 0, or -1 for a bad handle.
int SetMovieFrameCallback(int movie, int (*callback)(MOVIEDATA* movie, int user), int user);
// Places an overlay movie at (x, y) at scale times its size; 0, or -1 for a
// bad handle.
int PlaceMovieOverlay(int x, int y, int scale, int movie, int show);
