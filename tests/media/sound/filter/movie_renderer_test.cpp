// The movie renderer alone: the media types it takes and refuses, the frame
// size each gives, the row order of what it hands over, whole frames that
// change blocks, short samples and frame sizes that cannot be made.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/sound/filter/movie_renderer.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace media::snd::graph;
using namespace support::filters;

const GUID subtype_rgb32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID subtype_yuy2{0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

CMediaType video_type(int width, int height, const GUID& subtype = MEDIASUBTYPE_RGB24)
{
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 24;
    std::vector<BYTE> block(sizeof info);
    std::memcpy(block.data(), &info, sizeof info);
    return make_type(MEDIATYPE_Video, subtype, FORMAT_VideoInfo, block);
}

// A sample over the bytes given (the sample keeps a pointer to them).
class sample_of {
public:
    explicit sample_of(std::vector<BYTE>& bytes, LONG actual = -1)
    {
        HRESULT hr = S_OK;
        sample_ = new CMediaSample("test sample", nullptr, &hr, bytes.data(), LONG(bytes.size()));
        sample_->AddRef();
        sample_->SetActualDataLength(actual < 0 ? LONG(bytes.size()) : actual);
    }
    ~sample_of() { sample_->Release(); }
    sample_of(const sample_of&) = delete;
    sample_of& operator=(const sample_of&) = delete;
    IMediaSample* get() const { return sample_; }

private:
    CMediaSample* sample_;
};

// Bytes numbered from base.
std::vector<BYTE> numbered(std::size_t size, int base)
{
    std::vector<BYTE> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = BYTE(base + i);
    return bytes;
}

// A renderer held for one test; the frame the movie took, freed at the end.
class MovieRenderer : public filter_test {
protected:
    MovieRenderer()
    {
        HRESULT hr = E_FAIL;
        renderer = CreateMovieRenderer(nullptr, &hr);
        EXPECT_EQ(hr, S_OK);
        renderer->AddRef();
        blocks = media::core::alloc_state.count;
    }
    ~MovieRenderer() override
    {
        ManagedFree(taken.pixels);
        renderer->Release();
        EXPECT_EQ(media::core::alloc_state.count, blocks) << "blocks left allocated";
    }
    HRESULT set(int width, int height)
    {
        CMediaType type = video_type(width, height);
        return renderer->SetMediaType(&type);
    }
    // The frame the renderer holds, top-down, pitch bytes a row.
    std::vector<BYTE> frame()
    {
        EXPECT_EQ(renderer->TakeFrame(&taken), 1);
        const auto* p = static_cast<const BYTE*>(taken.pixels);
        return std::vector<BYTE>(p, p + std::size_t(taken.pitch) * std::size_t(taken.height));
    }

    D_CMovieRenderer* renderer = nullptr;
    IMGBUF taken{};
    int blocks = 0;
};

TEST_F(MovieRenderer, RefusesEveryTypeButRgb24VideoWithAVideoInfoBlockInOrder)
{
    EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
    struct row {
        const char* what;
        GUID format, major, sub;
        HRESULT expected;
    };
    const row rows[] = {
        {"RGB24 video", FORMAT_VideoInfo, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, S_OK},
        {"a wave format block", FORMAT_WaveFormatEx, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, E_INVALIDARG},
        {"no format block", GUID_NULL, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, E_INVALIDARG},
        {"audio in a wave block: the format first", FORMAT_WaveFormatEx, MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
         E_INVALIDARG},
        {"audio with a video block", FORMAT_VideoInfo, MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, E_FAIL},
        {"32-bit RGB", FORMAT_VideoInfo, MEDIATYPE_Video, subtype_rgb32, E_FAIL},
        {"YUY2", FORMAT_VideoInfo, MEDIATYPE_Video, subtype_yuy2, E_FAIL},
        {"the audio renderer's type", FORMAT_WaveFormatEx, MEDIATYPE_Audio, subtype_rgb32, E_INVALIDARG},
    };
    for (const row& r : rows) {
        CMediaType type = make_type(r.major, r.sub, r.format);
        EXPECT_EQ(renderer->CheckMediaType(&type), r.expected) << r.what;
    }

    // A source offering only 32-bit RGB and YUY2 gets no connection; with
    // RGB24 among them, RGB24 is the one made.
    auto* refused = new push_source({video_type(4, 2, subtype_rgb32), video_type(4, 2, subtype_yuy2)});
    refused->AddRef();
    EXPECT_TRUE(FAILED(refused->pin()->Connect(renderer->GetPin(0), nullptr)));
    EXPECT_FALSE(renderer->GetPin(0)->IsConnected());
    refused->Release();
    auto* taken_type = new push_source({video_type(4, 2, subtype_rgb32), video_type(4, 2)});
    taken_type->AddRef();
    ASSERT_EQ(taken_type->pin()->Connect(renderer->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(renderer->InputPin()->CurrentMediaType().subtype, MEDIASUBTYPE_RGB24);
    taken_type->pin()->Disconnect();
    renderer->GetPin(0)->Disconnect();
    taken_type->Release();
}

TEST_F(MovieRenderer, MediaTypesGiveThePitchRowOrderAndAFreshBuffer)
{
    struct row {
        int width, height, pitch, rows;
        bool bottom_up;
    };
    const row rows[] = {
        {1, 2, 4, 2, true}, {4, 3, 12, 3, true}, {5, 3, 16, 3, true}, {5, -3, 16, 3, false}, {7, -1, 24, 1, false},
    };
    for (const row& r : rows) {
        ASSERT_EQ(set(r.width, r.height), S_OK) << r.width;
        int w = 0, h = 0, pitch = 0;
        renderer->FrameSize(&w, &h, &pitch);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.rows);
        EXPECT_EQ(pitch, r.pitch) << r.width;
        // pitch x height bytes: a whole frame fills it; its first source row
        // lands last when the rows run bottom-up
        std::vector<BYTE> bytes = numbered(std::size_t(r.pitch) * r.rows, 3);
        sample_of sample(bytes);
        EXPECT_EQ(renderer->DoRenderSample(sample.get()), S_OK);
        std::vector<BYTE> got = frame();
        ASSERT_EQ(got.size(), bytes.size()) << r.width;
        EXPECT_EQ(got[0], r.bottom_up ? bytes[std::size_t(r.rows - 1) * r.pitch] : bytes[0]) << r.width;
        // a new type clears the new-frame flag
        EXPECT_EQ(renderer->DoRenderSample(sample.get()), S_OK);
        ASSERT_EQ(set(r.width, r.height), S_OK);
        EXPECT_EQ(renderer->TakeFrame(&taken), 0) << r.width;
    }
}

TEST_F(MovieRenderer, SamplesArriveTopDownAndOnlyTheirBytesAreCopied)
{
    EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);
    std::vector<BYTE> early = numbered(48, 0);
    sample_of before_type(early);
    EXPECT_EQ(renderer->DoRenderSample(before_type.get()), S_OK);  // no buffer yet: nothing
    EXPECT_EQ(renderer->TakeFrame(&taken), 0);

    const int pitch = 16, height = 3;  // width 5
    struct row {
        const char* what;
        int height;  // as the format gives it
        LONG actual;
        // buffer row -> (source row, bytes of it copied); -1: still the previous frame
        std::vector<std::pair<int, int>> rows;
    };
    const row rows[] = {
        {"bottom-up", height, 48, {{2, 16}, {1, 16}, {0, 16}}},
        {"top-down", -height, 48, {{0, 16}, {1, 16}, {2, 16}}},
        {"bottom-up, a row and a half", height, 24, {{-1, 0}, {1, 8}, {0, 16}}},
        {"top-down, a row and a half", -height, 24, {{0, 16}, {1, 8}, {-1, 0}}},
        {"bottom-up, one byte", height, 1, {{-1, 0}, {-1, 0}, {0, 1}}},
        {"top-down, empty", -height, 0, {{-1, 0}, {-1, 0}, {-1, 0}}},
        {"bottom-up, longer than the frame", height, 64, {{2, 16}, {1, 16}, {0, 16}}},
    };
    for (const row& r : rows) {
        ASSERT_EQ(set(5, r.height), S_OK);
        std::vector<BYTE> first = numbered(48, 100);
        sample_of whole(first, 48);
        std::vector<BYTE> previous;
        {
            // a whole frame first, top-down as held
            ASSERT_EQ(renderer->DoRenderSample(whole.get()), S_OK);
            previous = frame();
        }
        std::vector<BYTE> bytes = numbered(64, 0);
        sample_of sample(bytes, r.actual);
        EXPECT_EQ(renderer->DoRenderSample(sample.get()), S_OK) << r.what;
        std::vector<BYTE> got = frame();
        for (int b = 0; b < height; ++b) {
            for (int i = 0; i < pitch; ++i) {
                const auto [source_row, copied] = r.rows[std::size_t(b)];
                const BYTE expected = source_row >= 0 && i < copied ? bytes[std::size_t(source_row * pitch + i)]
                                                                    : previous[std::size_t(b * pitch + i)];
                ASSERT_EQ(got[std::size_t(b * pitch + i)], expected) << r.what << " row " << b << " byte " << i;
            }
        }
    }
}

TEST_F(MovieRenderer, WholeFramesFromItsAllocatorChangeBlocksAndReachTheImageUncopied)
{
    const int pitch = 16, height = 3;  // width 5
    // the frame as the image gets it: top-down
    const auto top_down = [&](const std::vector<BYTE>& bytes, bool bottom_up) {
        std::vector<BYTE> rows(bytes.size());
        for (int r = 0; r < height; ++r)
            std::memcpy(&rows[std::size_t(r * pitch)], &bytes[std::size_t((bottom_up ? height - 1 - r : r) * pitch)],
                        std::size_t(pitch));
        return rows;
    };
    struct row {
        bool bottom_up;
        int room;  // what the source asks for after the frame in each sample
    };
    for (const row& r : {row{true, 0}, row{false, 0}, row{true, 64}, row{false, 64}}) {
        const std::string what =
            std::string(r.bottom_up ? "bottom-up" : "top-down") + ", room " + std::to_string(r.room);
        auto* source = new push_source({video_type(5, r.bottom_up ? height : -height)});
        source->AddRef();
        source->set_buffers({2, pitch * height + r.room, 1, 0});
        ASSERT_EQ(source->pin()->Connect(renderer->GetPin(0), nullptr), S_OK);
        ASSERT_EQ(renderer->Run(0), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);

        std::set<IMediaSample*> samples_seen;
        std::set<BYTE*> blocks_seen;
        std::set<const void*> images_seen;
        for (int n = 0; n < 4; ++n) {
            std::vector<BYTE> bytes = numbered(48, 10 * n);
            ASSERT_EQ(source->push(bytes), S_OK);
            EXPECT_EQ(frame(), top_down(bytes, r.bottom_up)) << what << " frame " << n;
            images_seen.insert(taken.pixels);
            BYTE* block = nullptr;
            samples_seen.insert(source->delivered().back());
            source->delivered().back()->GetPointer(&block);
            blocks_seen.insert(block);
            EXPECT_GE(source->delivered().back()->GetSize(), pitch * height + r.room) << what;
        }
        // whole frames were taken by exchange: a sample came back holding
        // another block than it was filled in (copies keep one block each);
        // and the image was handed the block a sample was filled in: the
        // block it gave back in exchange went on to a sample
        EXPECT_GT(blocks_seen.size(), samples_seen.size()) << what;
        bool image_block_in_a_sample = false;
        for (BYTE* block : blocks_seen)
            image_block_in_a_sample |= images_seen.count(block) != 0;
        EXPECT_TRUE(image_block_in_a_sample) << what;

        // the frame taken stays as it was while more frames pass
        const std::vector<BYTE> kept(static_cast<const BYTE*>(taken.pixels),
                                     static_cast<const BYTE*>(taken.pixels) + 48);
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(source->push(numbered(48, 200 + n)), S_OK);
        EXPECT_EQ(std::memcmp(taken.pixels, kept.data(), kept.size()), 0) << what;

        // a short sample of the same allocator: its bytes over the last frame
        std::vector<BYTE> last = numbered(48, 150);
        ASSERT_EQ(source->push(last), S_OK);
        std::vector<BYTE> part = numbered(24, 50);
        ASSERT_EQ(source->push(part), S_OK);
        std::vector<BYTE> expected = last;
        std::memcpy(expected.data(), part.data(), part.size());
        EXPECT_EQ(frame(), top_down(expected, r.bottom_up)) << what;

        // the same when the last frame has gone to the image already, and a
        // whole frame after it is whole again
        ASSERT_EQ(source->push(last), S_OK);
        EXPECT_EQ(frame(), top_down(last, r.bottom_up)) << what;
        ASSERT_EQ(source->push(part), S_OK);
        EXPECT_EQ(frame(), top_down(expected, r.bottom_up)) << what;
        std::vector<BYTE> after = numbered(48, 90);
        ASSERT_EQ(source->push(after), S_OK);
        EXPECT_EQ(frame(), top_down(after, r.bottom_up)) << what;

        EXPECT_EQ(source->Stop(), S_OK);
        EXPECT_EQ(renderer->Stop(), S_OK);
        source->pin()->Disconnect();
        renderer->GetPin(0)->Disconnect();
        source->Release();
    }
}

TEST_F(MovieRenderer, FrameSizesThatCannotBeMadeAreRefusedAndChangeNothing)
{
    ASSERT_EQ(set(5, 3), S_OK);
    struct row {
        const char* what;
        int width, height;
    };
    const row rows[] = {
        {"width 0", 0, 3},
        {"a negative width", -5, 3},
        {"height 0", 5, 0},
        {"a pitch past 32 bits", INT_MAX, 1},
        {"a frame of 2 GiB or more", 0x10000000, 3},
        {"the lowest height", 5, INT_MIN},
    };
    for (const row& r : rows)
        EXPECT_EQ(set(r.width, r.height), E_INVALIDARG) << r.what;
    CMediaType short_block = make_type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, std::vector<BYTE>(40));
    EXPECT_EQ(renderer->SetMediaType(&short_block), E_INVALIDARG);
    CMediaType no_block = make_type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    EXPECT_EQ(renderer->SetMediaType(&no_block), E_INVALIDARG);

    // the 5 x 3 frame stands
    int w = 0, h = 0, pitch = 0;
    renderer->FrameSize(&w, &h, &pitch);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(pitch, 16);

    // a height of 1: one row, whichever the order
    ASSERT_EQ(set(1, 1), S_OK);
    std::vector<BYTE> bytes = numbered(4, 9);
    sample_of sample(bytes);
    EXPECT_EQ(renderer->DoRenderSample(sample.get()), S_OK);
    EXPECT_EQ(frame(), bytes);
}

}  // namespace
