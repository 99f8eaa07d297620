// The loaders' log lines: a bitmap whose 24-bit copy cannot be allocated;
// the JPEG library's messages, only for data that opens as JPEG.
#include <string>

#include "image_files.hpp"
#include "library_files.hpp"
#include "media/core/alloc.hpp"
#include "media/core/log_folder.hpp"
#include "media/graphics/loaders/loader.hpp"

namespace graphics_test {
namespace {

class LoaderLog : public media_test::log_folder {};

TEST_F(LoaderLog, TwentyFourBitCopyThatCannotBeAllocatedIsLogged)
{
    OpenLogFile();
    bmp_spec s;
    s.width = 2, s.height = 2, s.bits = 32;
    s.data.assign(16, 0x40);
    const bytes file = bmp_file(s);
    // the stream record and the rows read pass; the 24-bit block fails
    media::core::fail_heap_requests_after(2, 1);
    IMGBUF image{};
    EXPECT_EQ(LoadImageBuffer(nullptr, file.data(), static_cast<int>(file.size()), 1, 0, 0, &image, nullptr, nullptr),
              -1);
    media::core::fail_heap_requests_after(0, 0);
    EXPECT_NE(read().find("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました"),
              std::string::npos);
    EXPECT_EQ(media::core::alloc_state.count, 0);
}

// Every format loads through the chain, the JPEG loader tried first on all
// but bitmaps, without a line; damaged JPEG data logs the library's message.
TEST_F(LoaderLog, OnlyJpegDataLogsTheJpegLibrarysMessages)
{
    OpenLogFile();
    auto load = [](const bytes& file) {
        IMGBUF image{};
        const int result =
            LoadImageBuffer(nullptr, file.data(), static_cast<int>(file.size()), 1, 0, 0, &image, nullptr, nullptr);
        ReleaseImageBuffer(&image);
        return result;
    };
    for (const named_file& row : loader_fixtures()) {
        SCOPED_TRACE(row.name);
        const std::size_t before = read().size();
        EXPECT_EQ(load(row.file), 0);
        EXPECT_EQ(read().substr(before), "");
    }
    // data no loader takes, neither
    std::size_t before = read().size();
    EXPECT_EQ(load(bytes{0x89, 0x50, 0x4E, 0x47, 1, 2, 3}), -1);
    EXPECT_EQ(read().substr(before), "");

    jpeg_options o;
    o.width = 64, o.height = 64;
    const bytes file = jpeg_file(o);
    // cut short: the library's warning, and the picture with its end supplied
    before = read().size();
    EXPECT_EQ(load(bytes(file.begin(), file.begin() + static_cast<long>(file.size() * 2 / 3))), 0);
    EXPECT_NE(read().find("Premature end of JPEG file", before), std::string::npos) << read().substr(before);
    // a second start of image: the library's error
    bytes damaged = file;
    damaged[2] = 0xFF;
    damaged[3] = 0xD8;
    before = read().size();
    EXPECT_EQ(load(damaged), -1);
    EXPECT_NE(read().substr(before), "");
    EXPECT_EQ(media::core::alloc_state.count, 0);
}

}  // namespace
}  // namespace graphics_test
