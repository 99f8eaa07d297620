// MPEG audio layers I to III decoded by libmpg123 in feed mode: bytes in as
// they come, signed 16-bit PCM out at a fixed rate and channel count.
// Decoding is gapless: an info frame (the Xing or LAME header an encoder
// writes first) gives no samples, and the encoder's delay and padding it
// names are cut from the start and the end, so the PCM is what was encoded.
// Where the delay and padding leave nothing of the frames the info frame
// counts, what fits is cut, the delay first: a valid stream never decodes
// to nothing.
#pragma once

#include <cstddef>
#include <memory>

namespace platform::wave {

class mpeg_decoder {
public:
    // A decoder whose output is rate Hz, channels (1 or 2) 16-bit samples;
    // null (error set) when libmpg123 refuses them.
    static std::unique_ptr<mpeg_decoder> open(long rate, int channels);
    ~mpeg_decoder();
    mpeg_decoder(const mpeg_decoder&) = delete;
    mpeg_decoder& operator=(const mpeg_decoder&) = delete;

    // Hands size bytes to the decoder (it keeps a copy). false on failure.
    // The first frame is held until it is whole (or the data ends), so that
    // an info frame in it is read before the decoder sees it.
    bool feed(const void* data, std::size_t size);
    // Decodes into out until it is full or the bytes fed are used up: the
    // bytes given, or -1 (error set) when the decoder fails with nothing
    // given. What does not fit stays for the next read. A frame of another
    // rate ends the decoding: from there every read gives 0.
    long read(void* out, std::size_t size);
    // No bytes follow those fed: the decoder stops waiting for a header
    // after a frame before it gives the frame (a lone frame, or the last
    // after a resynchronisation), so the next read decodes it.
    void end_of_data();

private:
    mpeg_decoder(void* handle, long rate) : handle_(handle), rate_(rate) {}
    // The held first bytes handed on, their info frame fitted.
    bool give_head();
    void* handle_;
    long rate_;
    bool ended_ = false;
    static constexpr std::size_t head_room = 1441;  // the most a Layer III frame holds
    unsigned char head_[head_room];                 // the first bytes, up to the first frame's end

    std::size_t head_size_ = 0;
    bool head_given_ = false;
    bool head_failed_ = false;  // the decoder refused them at the end of the data
};

// The sample frames a decoder at rate Hz and channels (1 or 2) gives for
// the whole of an MPEG audio stream (size bytes at data, from its first
// frame to its last, all of one rate): libmpg123's length after a scan of
// every frame, the info frame and the delay and padding it names left out
// (as the decoder fits them);
// where the info frame's count is not the frames there are (a stream cut
// short), or the length comes out negative, the frames a decode gives. -1
// (error set) when the bytes hold no frame.
long mpeg_frames(const void* data, std::size_t size, long rate, int channels);

}  // namespace platform::wave
