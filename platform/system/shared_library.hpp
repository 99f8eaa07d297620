// Shared libraries opened at run time by file name, for the libraries the
// program can do without (the movie and Theora decoders): looked for at their
// first use, their functions found by name.
#pragma once

namespace platform {

// An open library; only ever handled by pointer.
struct shared_library;

// Opens the library of this file name (a soname, searched as the dynamic
// loader searches), its symbols bound at once and kept out of the global
// scope: a library whose own dependencies are missing fails here, and its
// names never serve another library. Null when it does not open, and for a
// null or empty name. A library opened again is the same one, counted.
shared_library* open_library(const char* file_name);
// The address of the library's symbol of that name; null when it has none,
// and for a null library (never a search of the whole process).
void* find_symbol(shared_library* library, const char* name);
// Drops one open of the library (null: nothing); the addresses found in it
// may go with its last.
void close_library(shared_library* library);

}  // namespace platform
