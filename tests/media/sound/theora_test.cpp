// The Theora decoder: open and its refusals, the current frame's moves, the
// stock the thread keeps, conversion, close, and damaged files. Pictures
// are checked against a plain decode of the same file.
#include <dirent.h>

#include <fstream>
#include <sstream>

#include "movie_fixture.hpp"
#include "support/beside_program.hpp"
#include "support/heap_peak.hpp"

namespace {

using movie_test::byte_stream;
using movie_test::image_of;
using movie_test::picture;
using movie_test::reference_frames;
using movie_test::wait_until;
using namespace media::snd;

const char* const MSG_RECORD = "Theora ムービーデコード処理用のメモリ確保に失敗しました\n";
const char* const MSG_INDEX = "Theora ページ情報格納用メモリの確保に失敗しました\n";
const char* const MSG_KEYFRAMES = "Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
const char* const MSG_IMAGE = "Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n";
const char* const MSG_SLOTS = "Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n";

// The fixtures, made once per program.
const std::string& movie_420()
{
    static const std::string file = support::write_theora_movie();
    return file;
}

const std::vector<picture>& frames_420()
{
    static const std::vector<picture> frames = reference_frames(movie_420());
    return frames;
}

std::string malformed(const char* name)
{
    std::ifstream in(support::beside_program(SOUND_TEST_DIR) + "/malformed/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file with the identification header's frame size (in macroblocks)
// changed; the packets stay those of the fixture's size.
std::string with_frame_size(std::string file, int width, int height)
{
    const std::size_t header = file.find("\x80theora");
    file[header + 10] = static_cast<char>(width / 16 >> 8);
    file[header + 11] = static_cast<char>(width / 16);
    file[header + 12] = static_cast<char>(height / 16 >> 8);
    file[header + 13] = static_cast<char>(height / 16);
    support::set_page_checksums(file);
    return file;
}

// A video-only file with one page per frame: where its first picture's page
// starts and ends.
std::pair<std::size_t, std::size_t> first_picture_page(const std::string& file)
{
    const std::vector<std::size_t> starts = support::page_starts(file);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const auto* at = reinterpret_cast<const unsigned char*>(&file[starts[i]]);
        const bool continued = (at[5] & 1) != 0;
        if (!continued && (at[27 + at[26]] & 0x80) == 0)
            return {starts[i], starts[i + 1]};
    }
    return {file.size(), file.size()};
}

// The first keyframe with the three reserved bits of its header set, after
// its one to three quality indices: the library refuses it.
std::string with_first_keyframe_refused(std::string file)
{
    const auto page = first_picture_page(file);
    auto* packet =
        reinterpret_cast<unsigned char*>(&file[page.first]) + 27 + static_cast<unsigned char>(file[page.first + 26]);
    const auto bit_at = [packet](int at) { return packet[at / 8] >> (7 - at % 8) & 1; };
    int bit = 8;  // past the data flag, the frame type and the first index
    if (bit_at(bit++)) {
        bit += 6;
        if (bit_at(bit++))
            bit += 6;
    }
    for (int k = 0; k < 3; ++k, ++bit)
        packet[bit / 8] |= static_cast<unsigned char>(0x80 >> bit % 8);
    support::set_page_checksums(file);
    return file;
}

// The first picture's packet made empty (a repeat of a frame never decoded).
std::string with_first_picture_empty(std::string file)
{
    const auto page = first_picture_page(file);
    std::string empty = file.substr(page.first, 26) + std::string("\x01\x00", 2);
    file.replace(page.first, page.second - page.first, empty);
    support::set_page_checksums(file);
    return file;
}

// The process's threads. ThreadSanitizer starts a helper thread of its own
// with the first thread made, so one is made and ended before the first count.
int thread_count()
{
    static const bool helper_started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)helper_started;
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

class Theora : public movie_test::movie {
protected:
    THEORADECODER* open(byte_stream& stream, int slots = 10, int max_side = 0, int* too_large = nullptr)
    {
        const FILEOPS ops = stream.ops();
        return OpenTheoraDecoder(&ops, &stream, slots, max_side, too_large);
    }
    // Converts the current frame and checks it against the plain decode.
    void expect_current_picture(THEORADECODER* d, int frame, const char* what)
    {
        ASSERT_EQ(GetTheoraCurrentFrame(d), frame) << what;
        ConvertTheoraFrame(d, 1, 0);
        EXPECT_TRUE(image_of(d) == frames_420()[frame]) << what << ": frame " << frame;
    }
};

TEST_F(Theora, FixtureHasTheFramesItWasAskedFor)
{
    ASSERT_EQ(frames_420().size(), 16u);
    EXPECT_EQ(frames_420()[0].size(), 64u * 48 * 4);
    EXPECT_FALSE(frames_420()[0] == frames_420()[1]);
}

TEST_F(Theora, OpenReadsInfoKeyframesAndFrameZero)
{
    support::theora_movie_options vorbis_first, vorbis_after;
    vorbis_first.vorbis = true;
    vorbis_after.vorbis = true;
    vorbis_after.vorbis_first = false;
    support::theora_movie_options gathered;
    gathered.page_per_frame = false;
    const struct {
        const char* name;
        std::string file;
    } rows[] = {{"video alone", movie_420()},
                {"pages of several frames", support::write_theora_movie(gathered)},
                {"audio stream first", support::write_theora_movie(vorbis_first)},
                {"audio stream after", support::write_theora_movie(vorbis_after)}};
    for (const auto& row : rows) {
        byte_stream stream(row.file);
        THEORADECODER* d = open(stream);
        ASSERT_NE(d, nullptr) << row.name;
        THEORA_MOVIEINFO info{};
        EXPECT_EQ(GetTheoraInfo(d, &info), 0);
        EXPECT_EQ(info.frame_rate, 8.0) << row.name;
        EXPECT_EQ(info.frame_count, 16) << row.name;
        EXPECT_EQ(info.width, 64) << row.name;
        EXPECT_EQ(info.height, 48) << row.name;
        for (int f = 0; f < 16; ++f)
            EXPECT_EQ(d->keyframes[f], f % 4 == 0 ? 1 : 0) << row.name << " frame " << f;
        EXPECT_EQ(GetTheoraCurrentFrame(d), 0) << row.name;
        EXPECT_EQ(d->rgb_fresh, 1) << row.name;
        EXPECT_TRUE(image_of(d) == frames_420()[0]) << row.name;
        EXPECT_EQ(GetTheoraYuvSurface(d), nullptr);
        EXPECT_EQ(d->surface_format, 0u);
        CloseTheoraDecoder(d);
    }
}

// 4:2:2 and 4:4:4 movies take the floating-point rule, chroma at their own
// ratios: within a step of the fixed-point rule everywhere.
TEST_F(Theora, OtherChromaLayoutsShowTheirOwnColours)
{
    for (th_pixel_fmt format : {TH_PF_422, TH_PF_444}) {
        support::theora_movie_options o;
        o.format = format;
        const std::string file = support::write_theora_movie(o);
        const std::vector<picture> reference = reference_frames(file);
        byte_stream stream(file);
        THEORADECODER* d = open(stream);
        ASSERT_NE(d, nullptr) << format;
        const picture got = image_of(d);
        ASSERT_EQ(got.size(), reference[0].size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - reference[0][i]));
        EXPECT_LE(worst, 2) << format;
        CloseTheoraDecoder(d);
    }
}

TEST_F(Theora, Refusals)
{
    support::theora_movie_options audio_only, headers_only;
    audio_only.theora = false;
    audio_only.vorbis = true;
    headers_only.frames = 0;
    const struct {
        const char* name;
        std::string file;
        const char* logged;  // null: nothing
    } rows[] = {
        {"not Ogg", "RIFF....WAVEfmt " + movie_420(), nullptr},
        {"Ogg later in the file", "OgXS" + movie_420().substr(4), nullptr},
        {"empty", "", nullptr},
        {"three bytes", "Ogg", nullptr},
        {"Ogg without Theora", support::write_theora_movie(audio_only),
         "End of file while searching for codec headers."},
        {"headers and no picture", support::write_theora_movie(headers_only), ""},
    };
    for (const auto& row : rows) {
        const std::string before = read();
        byte_stream stream(row.file);
        int too_large = -1;
        EXPECT_EQ(open(stream, 10, 0, &too_large), nullptr) << row.name;
        EXPECT_EQ(too_large, 0) << row.name;
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << row.name;
        const std::string logged = read().substr(before.size());
        if (!row.logged)
            EXPECT_EQ(logged, "") << row.name;
        else
            EXPECT_NE(logged.find(row.logged), std::string::npos) << row.name << ": " << logged;
    }
}

// Each managed allocation of the open failing in turn, on a movie long
// enough that the page index and the keyframe flags must grow.
TEST_F(Theora, EachAllocationFailureFailsTheOpen)
{
    support::theora_movie_options o;
    o.frames = 1010;
    o.frame_width = o.picture_width = 16;
    o.frame_height = o.picture_height = 16;
    byte_stream stream(support::write_theora_movie(o));
    const int threads = thread_count();
    std::vector<std::string> seen;
    for (int k = 0;; ++k) {
        ASSERT_LT(k, 20) << "the open never succeeded";
        const std::string before = read();
        byte_stream::seek(&stream, 0, 0);
        media::core::fail_heap_requests_after(k, 1);
        THEORADECODER* d = open(stream);
        media::core::fail_next_heap_requests(0);
        if (d) {
            // the allocations after the open's own are the thread's picture copies
            CloseTheoraDecoder(d);
            EXPECT_EQ(media::core::alloc_state.count, blocks_);
            break;
        }
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << "allocation " << k;
        EXPECT_EQ(thread_count(), threads) << "allocation " << k;
        seen.push_back(read().substr(before.size()));
    }
    const std::vector<std::string> expected = {MSG_RECORD,    MSG_INDEX, MSG_KEYFRAMES, MSG_INDEX,
                                               MSG_KEYFRAMES, MSG_IMAGE, MSG_SLOTS};
    // the index grows at its 1001st page, the flags at frame 1000, in the same step
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_NE(seen[i].find(expected[i].substr(0, expected[i].size() - 1) + "\r\n"), std::string::npos)
            << "allocation " << i << ": " << seen[i];
}

TEST_F(Theora, AdvanceWrapsIntoTheMovie)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    const struct {
        int step, expected;
    } rows[] = {{9, 9}, {9, 2}, {0, 2}, {-3, 2}, {40, 10}, {15, 9}, {1, 10}};
    for (const auto& row : rows) {
        AdvanceTheoraFrame(d, row.step);
        expect_current_picture(d, row.expected, "advance");
    }
    CloseTheoraDecoder(d);
}

TEST_F(Theora, SeekMatchesSequentialDecoding)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    const struct {
        int target, expected;
    } rows[] = {{10, 10}, {3, 3}, {13, 13}, {16, 15}, {0, 0}, {-4, 0}, {7, 7}, {15, 15}};
    for (const auto& row : rows) {
        SeekTheoraDecoder(d, row.target);
        expect_current_picture(d, row.expected, "seek");
    }
    // the wrap: on through frame 15 to frame 1
    AdvanceTheoraFrame(d, 2);
    expect_current_picture(d, 1, "wrap");
    CloseTheoraDecoder(d);
}

TEST_F(Theora, FullStockWaitsForAStaleSlot)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    const auto frames_held = [d] {
        std::vector<int> held;
        for (int i = 0; i < d->slot_count; ++i)
            if (d->slots[i].valid.load())
                held.push_back(d->slots[i].frame.load());
        std::sort(held.begin(), held.end());
        return held;
    };
    const std::vector<int> first_ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    wait_until([&] { return d->state.load() == THEORA_STATE_FULL && frames_held() == first_ten; });
    const int position = d->decode_position.load();
    const int passes = d->passes.load();
    wait_until([&] { return d->passes.load() > passes + 3; });
    EXPECT_EQ(d->state.load(), THEORA_STATE_FULL);
    EXPECT_EQ(d->decode_position.load(), position);
    EXPECT_EQ(frames_held(), first_ten);

    AdvanceTheoraFrame(d, 1);
    const std::vector<int> next_ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    wait_until([&] { return d->state.load() == THEORA_STATE_FULL && frames_held() == next_ten; });
    expect_current_picture(d, 1, "after the move");
    CloseTheoraDecoder(d);
}

TEST_F(Theora, ConvertOncePerFrame)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    std::memset(d->rgb.pixels, 0x5A, 16);
    EXPECT_EQ(ConvertTheoraFrame(d, 1, 1), 0) << "the same frame with the same flags";
    EXPECT_EQ(static_cast<std::uint8_t*>(d->rgb.pixels)[0], 0x5A) << "nothing changed";
    EXPECT_EQ(ConvertTheoraFrame(d, 0, 0), 0);
    AdvanceTheoraFrame(d, 1);
    EXPECT_EQ(d->rgb_fresh, 0);
    EXPECT_EQ(ConvertTheoraFrame(d, 0, 1), 0) << "a surface wanted, none present";
    EXPECT_EQ(ConvertTheoraFrame(d, 1, 1), 1) << "the RGB image alone";
    EXPECT_TRUE(image_of(d) == frames_420()[1]);
    EXPECT_EQ(ConvertTheoraFrame(d, 1, 0), 0);
    CloseTheoraDecoder(d);
}

// Data that ends after the scan: a frame the stock lacks is not waited for.
TEST_F(Theora, FrameMissingAfterTheEndOfDataIsNotWaitedFor)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    wait_until([&] { return d->state.load() == THEORA_STATE_FULL; });
    stream.limit.store(d->pages[1].offset);
    SeekTheoraDecoder(d, 13);
    EXPECT_EQ(ConvertTheoraFrame(d, 1, 0), 0);
    EXPECT_EQ(d->end_of_data.load(), 1);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 13);
    CloseTheoraDecoder(d);
}

TEST_F(Theora, CloseEndsTheThreadFirst)
{
    const int threads = thread_count();
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(thread_count(), threads + 1);
    // held by hand, as the open holds it
    d->hold_request.store(77);
    wait_until([&] { return d->held_ack.load() == 77; });
    EXPECT_EQ(d->state.load(), THEORA_STATE_HELD);
    CloseTheoraDecoder(d);
    EXPECT_EQ(thread_count(), threads);

    for (int i = 0; i < 50; ++i) {
        byte_stream s(movie_420());
        THEORADECODER* each = open(s);
        ASSERT_NE(each, nullptr);
        if (i % 3 == 0)
            AdvanceTheoraFrame(each, i % 16 + 1);
        CloseTheoraDecoder(each);
    }
    EXPECT_EQ(thread_count(), threads);
}

// The owner moves, seeks and converts while the thread decodes; every
// picture matches the plain decode (and the race detector stays quiet).
TEST_F(Theora, OwnerAndThreadShareTheRecord)
{
    byte_stream stream(movie_420());
    THEORADECODER* d = open(stream, 4);
    ASSERT_NE(d, nullptr);
    int frame = 0;
    for (int i = 0; i < 120; ++i) {
        const int before = frame;
        if (i % 11 == 5) {
            frame = (i * 7) % 16;
            SeekTheoraDecoder(d, frame);
        } else {
            const int step = 1 + i % 3;
            AdvanceTheoraFrame(d, step);
            frame = (frame + step) % 16;
        }
        ASSERT_EQ(ConvertTheoraFrame(d, 1, 1), frame != before ? 1 : 0) << i;
        ASSERT_TRUE(image_of(d) == frames_420()[frame]) << "step " << i << " frame " << frame;
    }
    CloseTheoraDecoder(d);
}

// The fixture cut at every page boundary and inside pages, and with a byte
// of each page's body changed: no decoder, or one that plays what it has.
TEST_F(Theora, DamagedFiles)
{
    support::theora_movie_options o;
    o.vorbis = true;
    const std::string whole = support::write_theora_movie(o);
    const std::vector<std::size_t> starts = support::page_starts(whole);
    ASSERT_GT(starts.size(), 10u);
    struct row {
        std::string name;
        std::string file;
    };
    std::vector<row> rows;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::size_t begin = starts[i], end = starts[i + 1];
        rows.push_back({"cut before page " + std::to_string(i), whole.substr(0, begin)});
        rows.push_back({"cut in the header of page " + std::to_string(i), whole.substr(0, begin + 13)});
        rows.push_back({"cut in the body of page " + std::to_string(i), whole.substr(0, (begin + end) / 2 + 1)});
        std::string altered = whole;
        altered[(begin + end) / 2] ^= 0x41;
        rows.push_back({"body of page " + std::to_string(i) + " changed", altered});
    }
    int opened = 0;
    for (const row& r : rows) {
        byte_stream stream(r.file);
        THEORADECODER* d = open(stream);
        if (d) {
            ++opened;
            THEORA_MOVIEINFO info{};
            GetTheoraInfo(d, &info);
            EXPECT_GT(info.frame_count, 0) << r.name;
            for (int k = 0; k < 6; ++k) {
                AdvanceTheoraFrame(d, 3);
                ConvertTheoraFrame(d, 1, 1);
            }
            SeekTheoraDecoder(d, info.frame_count - 1);
            ConvertTheoraFrame(d, 1, 1);
            SeekTheoraDecoder(d, 1);
            ConvertTheoraFrame(d, 1, 1);
            CloseTheoraDecoder(d);
        }
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << r.name;
    }
    EXPECT_GT(opened, 0);
}

// A frame the library gave no picture for is shown black, never copied from
// what the library's output record held: the first keyframe refused, or
// empty, in a movie opened after another decoder was made and freed (the
// blocks that record would point into); again after a seek back to it. The
// fuzzer's file (a 4:2:0 movie whose header says 4:2:2) in the same loop.
TEST_F(Theora, FrameWithoutPictureIsBlack)
{
    const picture black = [] {
        picture p(64 * 48 * 4, 0);
        for (std::size_t i = 3; i < p.size(); i += 4)
            p[i] = 255;
        return p;
    }();
    const auto open_and_close_another = [this] {
        byte_stream stream(movie_420());
        THEORADECODER* other = open(stream);
        ASSERT_NE(other, nullptr);
        AdvanceTheoraFrame(other, 5);
        ConvertTheoraFrame(other, 1, 0);
        CloseTheoraDecoder(other);
    };
    const struct {
        const char* name;
        std::string file;
    } rows[] = {{"first keyframe refused", with_first_keyframe_refused(movie_420())},
                {"first picture empty", with_first_picture_empty(movie_420())}};
    for (const auto& row : rows) {
        for (int round = 0; round < 5; ++round) {
            open_and_close_another();
            byte_stream stream(row.file);
            THEORADECODER* d = open(stream);
            ASSERT_NE(d, nullptr) << row.name;
            EXPECT_EQ(d->rgb_fresh, 1) << row.name;
            EXPECT_TRUE(image_of(d) == black) << row.name << ", round " << round;
            SeekTheoraDecoder(d, 4);
            expect_current_picture(d, 4, row.name);
            SeekTheoraDecoder(d, 0);
            ConvertTheoraFrame(d, 1, 0);
            EXPECT_TRUE(image_of(d) == black) << row.name << ": back at frame 0";
            CloseTheoraDecoder(d);
        }
    }
    const std::string fuzzed = malformed("theora-crash.ogv");
    ASSERT_FALSE(fuzzed.empty());
    for (int round = 0; round < 20; ++round) {
        open_and_close_another();
        byte_stream stream(fuzzed);
        THEORADECODER* d = open(stream);
        ASSERT_NE(d, nullptr);
        for (int k = 0; k < 4; ++k) {
            AdvanceTheoraFrame(d, 1);
            ConvertTheoraFrame(d, 1, 0);
        }
        CloseTheoraDecoder(d);
    }
}

// Frames above 4,096 pixels a side (the device's side where smaller), the
// movie roads' frame budget, are refused and logged before any block of
// their size; frames at the side's limit open. The rows of damaged sizes
// keep the fixture's small packets.
TEST_F(Theora, FrameSizeBudget)
{
    support::theora_movie_options wide;
    wide.frame_width = wide.picture_width = 4096;
    wide.frame_height = wide.picture_height = 16;
    wide.frames = 4;
    const std::string widest = support::write_theora_movie(wide);
    const struct {
        const char* name;
        std::string file;
        int max_side;
        const char* size;  // null: opens
    } rows[] = {
        {"4,096 x 16", widest, 0, nullptr},
        {"the fixture on a device of its width", movie_420(), 64, nullptr},
        {"the fixture on a device of its height", movie_420(), 48, "64 x 48"},
        {"4,112 wide", with_frame_size(movie_420(), 4112, 48), 0, "4112 x 48"},
        {"4,096 x 4,112", with_frame_size(movie_420(), 4096, 4112), 0, "4096 x 4112"},
        {"4,096 x 16 on a device of 4,080", widest, 4080, "4096 x 16"},
        {"8,192 x 8,208", with_frame_size(movie_420(), 8192, 8208), 0, "8192 x 8208"},
        {"16,384 x 4,112", with_frame_size(movie_420(), 16384, 4112), 0, "16384 x 4112"},
        {"8,192 x 8,192 in a 64 x 48 movie", malformed("frame-8192.ogv"), 0, "8192 x 8192"},
        {"a height of 65,027 macroblocks", malformed("tall-2byte.ogv"), 0, "64 x 1040432"},
        {"the same in 4:4:4 beside a sound", malformed("tall-frame.ogv"), 0, "64 x 1040432"},
    };
    for (const auto& row : rows) {
        const std::string before = read();
        byte_stream stream(row.file);
        int too_large = -1;
        const support::heap_peak peak;
        THEORADECODER* d = open(stream, 10, row.max_side, &too_large);
        EXPECT_EQ(too_large, row.size ? 1 : 0) << row.name;
        if (!row.size) {
            ASSERT_NE(d, nullptr) << row.name;
            THEORA_MOVIEINFO info{};
            GetTheoraInfo(d, &info);
            const std::vector<picture> reference = reference_frames(row.file);
            EXPECT_TRUE(image_of(d) == reference[0]) << row.name;
            CloseTheoraDecoder(d);
            continue;
        }
        EXPECT_EQ(d, nullptr) << row.name;
        const std::string logged = read().substr(before.size());
        EXPECT_NE(logged.find(std::string("フレームサイズ ") + row.size + " が大きすぎる"), std::string::npos)
            << row.name << ": " << logged;
        if (peak.available()) {
            EXPECT_LT(peak.rise(), 4u << 20) << row.name;
        }
    }
}

// A large frame gets fewer slots, so that the stock's planes stay within
// 64 MiB: 2,048 x 1,536 in 4:4:4 takes about 9.6 MB a frame.
TEST_F(Theora, LargeFramesGetAStockWithinItsBudget)
{
    support::theora_movie_options o;
    o.format = TH_PF_444;
    o.frame_width = o.picture_width = 2048;
    o.frame_height = o.picture_height = 1536;
    o.frames = 8;
    byte_stream stream(support::write_theora_movie(o));
    THEORADECODER* d = open(stream);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->slot_count, 7);
    wait_until([&] { return d->state.load() == THEORA_STATE_FULL; });
    long long bytes = 0;
    for (int i = 0; i < d->slot_count; ++i) {
        ASSERT_EQ(d->slots[i].valid.load(), 1) << i;
        for (const std::uint8_t* plane : {d->slots[i].y, d->slots[i].u, d->slots[i].v})
            bytes += ManagedBlockSize(plane);
    }
    EXPECT_LE(bytes, 64 << 20);
    AdvanceTheoraFrame(d, 8);
    EXPECT_EQ(ConvertTheoraFrame(d, 1, 0), 1);
    CloseTheoraDecoder(d);
}

}  // namespace
