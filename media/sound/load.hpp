// Loading sound files: a file named by its path, or held whole in memory,
// made into a sound handle by the current create type (0: decoded whole into
// the sound's buffers, 2 and 3: a stream sound). Every load returns -1 while
// the sound system is not started and leaves nothing behind when it fails.
#pragma once

// A sound handle, or -1. The buffer count is cut to 10.
int LoadSoundFile(const char* path, int buffer_count, int shared_buffer);
// The entry the movie audio is loaded through: LoadSoundFile itself.
int LoadSoundFileForMovie(const char* path, int buffer_count, int shared_buffer);
// A sound handle, or -1 (also for a buffer count above 10). The image stays
// the caller's; the sound keeps no pointer into it.
int LoadSoundFromImage(const void* image, int image_size, int buffer_count, int shared_buffer);
// The whole file in a new block (ManagedFree it): 0, or -1 (logged).
int LoadFileImage(const char* path, void** image, int* image_size);
