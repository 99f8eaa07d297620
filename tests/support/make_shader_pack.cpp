// Writes the committed shader pack: make_shader_pack <path>.
#include <cstdio>

#include "shader_pack_maker.hpp"

int main(int argc, char** argv)
{
    // Anything but exactly one path argument is a usage error, exit status 2, kept apart from the
    // 1 a failed write gives.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shader_pack <path>\n");
        return 2;
    }
    const std::string image = shader_pack::default_shader_pack();
    std::FILE* f = std::fopen(argv[1], "wb");
    // The result of fclose is checked too, since buffered bytes can fail to reach the file only
    // when it closes.
    if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
