// The leak checker's list of blocks not to report in this program: those
// libx265's encoder (3.5) never frees, which the movie tests' H.265
// fixtures open it for.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
