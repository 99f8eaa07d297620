// The MPEG audio decoder's gapless decoding: the frames it gives for a stream
// fed in steps (smaller than a frame, or larger) equal the length its scan
// reports, which for a stream opening with an info frame is what was
// encoded, for one without every frame's samples, for one cut short what
// the decoder gives, and for one whose info frame names more delay and
// padding than its frames hold what is left once what fits is cut, the
// delay first; bytes without a frame have no length; a joined stream ends
// quietly at a frame of another rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/wave/mpeg.hpp"
#include "support/mpeg_audio.hpp"
#include "support/sox.hpp"
#include "support/tagged_mp3.hpp"

namespace {

namespace wave = platform::wave;

// Every frame the decoder gives for the bytes fed step bytes at a time.
long decoded_frames(const std::string& bytes, long rate, int channels, std::size_t step)
{
    const std::unique_ptr<wave::mpeg_decoder> d = wave::mpeg_decoder::open(rate, channels);
    if (!d) return -1;
    std::vector<char> out(65536);
    long given = 0;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (!d->feed(bytes.data() + at, std::min(step, bytes.size() - at))) return -1;
        for (long n; (n = d->read(out.data(), out.size())) > 0;) given += n;
    }
    d->end_of_data();
    for (long n; (n = d->read(out.data(), out.size())) > 0;) given += n;
    return given / (2 * channels);
}

TEST(MpegDecoder, GivesTheLengthItsScanReports)
{
    const std::vector<std::int16_t> stereo = support::onset_tone(44100, 2, 44100, 441);
    const std::vector<std::int16_t> mono = support::onset_tone(22050, 1, 22050, 0);
    const std::string untagged = support::encode_mp3(support::tone(2, 44100, 1), 2, 44100, 128);
    // a download cut short: the info frame counts frames that are not there,
    // and the decoder, which never scans, cuts by that count
    const std::string cbr = support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::cbr));
    const std::string cut = cbr.substr(0, cbr.size() / 2);
    const std::vector<std::int16_t> short_stereo = support::onset_tone(229, 2, 24000, 0);
    struct row {
        const char* name;
        std::string bytes;
        long rate;
        int channels;
        long frames;
    };
    const row rows[] = {
        {"CBR with an info frame",
         support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::cbr)), 44100, 2, 44100},
        {"VBR with an info frame",
         support::encode_mp3(stereo, 2, 44100, support::with_info_frame(support::lame_mode::vbr)), 44100, 2, 44100},
        {"mono VBR at 22,050 Hz",
         support::encode_mp3(mono, 1, 22050, support::with_info_frame(support::lame_mode::vbr)), 22050, 1, 22050},
        // no info frame: every frame gives its samples, the encoder's delay
        // and padding included
        {"no info frame", untagged, 44100, 2,
         static_cast<long>(support::plain_mpg123_decode(untagged, 44100, 2).size() / 4)},
        {"cut after an info frame counting more frames", cut, 44100, 2, decoded_frames(cut, 44100, 2, cut.size())},
        {"320 kbit/s CBR with an info frame", support::encode_mp3(stereo, 2, 44100, support::cbr_with_info_frame(320)),
         44100, 2, 44100},
        // 3 frames of 576: the delay and the decoder's 529 cut, the padding
        // left; then neither fits, and only the decoder's 529 are cut
        {"three frames, padded past what the delay leaves", support::short_mpeg2_with_xing(short_stereo, 2, 1452),
         24000, 2, 3 * 576 - 576 - 529},
        {"three frames, delay and padding each past their end",
         support::short_mpeg2_with_xing(short_stereo, 2, 4000, 4000), 24000, 2, 3 * 576 - 529},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(wave::mpeg_frames(r.bytes.data(), r.bytes.size(), r.rate, r.channels), r.frames);
        for (const std::size_t step : {std::size_t{50}, std::size_t{1000}, r.bytes.size()})
            EXPECT_EQ(decoded_frames(r.bytes, r.rate, r.channels, step), r.frames) << step;
    }
    EXPECT_GT(rows[3].frames, 44100);
    EXPECT_GT(rows[4].frames, 0);
}

// A 44.1 kHz stream joined to a 22.05 kHz one: the decoder gives the first
// and ends at the second, with nothing on standard error (libmpg123 reports
// a format it cannot set up there, quiet flag or not).
TEST(MpegDecoder, AJoinedStreamEndsAtTheOtherRateQuietly)
{
    const std::string first = support::encode_mp3(support::tone(2, 44100, 0.5), 2, 44100, 128);
    const std::string second = support::encode_mp3(support::tone(2, 22050, 0.5), 2, 22050, 64);
    const long frames = static_cast<long>(support::plain_mpg123_decode(first, 44100, 2).size() / 4);
    ASSERT_GT(frames, 22050);
    for (const std::size_t step : {std::size_t{1000}, first.size() + second.size()}) {
        SCOPED_TRACE(step);
        testing::internal::CaptureStderr();
        const long given = decoded_frames(first + second, 44100, 2, step);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(given, frames);
    }
}

TEST(MpegDecoder, BytesWithoutAFrameHaveNoLength)
{
    const std::string junk(5000, 'j');
    EXPECT_EQ(wave::mpeg_frames(junk.data(), junk.size(), 44100, 2), -1);
    EXPECT_STRNE(platform::error(), "");
    EXPECT_EQ(wave::mpeg_frames(nullptr, 0, 44100, 2), -1);
}

}  // namespace
