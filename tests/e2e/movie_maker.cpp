// Writes a small Ogg Theora movie with a Vorbis track, for the journey whose
// wallpaper is a movie.
#include "support/theora_writer.hpp"

#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    support::theora_movie_options options;
    options.vorbis = true;
    const std::string movie = support::write_theora_movie(options);
    std::ofstream out(argv[1], std::ios::binary);
    out << movie;
    return out ? 0 : 1;
}
