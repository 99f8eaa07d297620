// The movie renderer: the video end of a movie's graph. It takes 24-bit RGB
// frames on the streaming thread, keeps the newest one in a buffer of its own
// under a lock, and hands that buffer, rows turned top-down, to the movie on
// the main thread, taking the movie's previous block as its next buffer.
// Upstream it proposes an allocator whose samples each own a block like the
// buffer, so that a whole frame is taken by exchanging the sample's block
// with the buffer instead of copying it, and reaches the movie uncopied.
#pragma once

#include "platform/filter/filter.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct IMGBUF;

namespace media::snd::graph {

using namespace platform::filter;

// {71771540-2017-11CF-AE26-0020AFD79767}
inline constexpr CLSID CLSID_MovieRenderer{0x71771540,
                                           0x2017,
                                           0x11CF,
                                           {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

class D_CMovieRenderer : public CBaseVideoRenderer {
public:
    D_CMovieRenderer(IUnknown* outer, HRESULT* result);
    // Frees the frame buffer.
    ~D_CMovieRenderer() override;

    // In this order: null E_POINTER, a format other than VIDEOINFO
    // E_INVALIDARG, not video E_FAIL, not RGB24 E_FAIL; else S_OK.
    HRESULT CheckMediaType(const CMediaType* type) override;
    // Takes the size and row order from the VIDEOINFO block and makes the
    // buffer (pitch x height bytes) again, the new-frame flag cleared.
    // E_INVALIDARG for a short block, a width below 1, a height of 0 or a
    // frame of 2 GiB or more (nothing changed); E_OUTOFMEMORY.
    HRESULT SetMediaType(const CMediaType* type) override;
    // Takes the sample's frame, then raises the new-frame flag: a whole
    // frame in a sample of the renderer's allocator by exchanging blocks,
    // else by copying at most the sample's data (the rest of the frame stays
    // the last one, also when that was handed to the movie's image).
    // The buffer keeps the source's row order; TakeFrame hands the rows over
    // top-down. Null E_POINTER; without a buffer S_OK and nothing taken.
    HRESULT DoRenderSample(IMediaSample* sample) override;
    // Shows the sample a paused graph holds (its still picture) at once.
    void OnReceiveFirstSample(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT OnStopStreaming() override;
    // An allocator of frames in blocks of their own (see above).
    HRESULT CreateInputAllocator(IMemAllocator** allocator) override;

    // When a frame came since the last call: clears the new-frame flag and,
    // with an image, hands the frame's block over to it, rows turned top-down
    // in place, setting the image's width, height and pitch. The image's
    // previous block (ManagedAlloc, the caller's until then) becomes the
    // renderer's buffer, or is freed and a block made when its size differs.
    // The block handed over is the caller's to free (ManagedFree); it may be
    // larger than pitch x height. The renderer reads it (never writes it)
    // until the next frame or media type, to complete a short sample: the
    // caller keeps it until the graph has stopped. 1 with a frame, 0 without
    // one, -1 when the block cannot be made (the image emptied).
    int TakeFrame(IMGBUF* image);
    // Waits up to ms for a frame or the end of the stream: true with a
    // frame not yet taken.
    bool WaitForFrame(std::uint32_t ms);
    // The negotiated frame size; 0 before a media type is set.
    void FrameSize(int* width, int* height, int* pitch);
    // The samples taken into the buffer since the renderer was made.
    long FramesCopied();

private:
    // Takes the sample's frame into the buffer; the caller holds frame_lock_.
    void take_locked(IMediaSample* sample);
    // Exchanges a whole frame's block (size bytes) in a sample of the
    // renderer's allocator with the buffer; false, nothing changed, for
    // any other sample or when no block of the sample's size can be made.
    bool exchange_locked(IMediaSample* sample, std::size_t size);
    // A frame in the image's order (top-down) into the source's order.
    void copy_rows(std::uint8_t* to, const std::uint8_t* from) const;

    std::mutex frame_lock_;  // guards every field below
    std::condition_variable frame_changed_;
    // pitch_ x height_ bytes or more (ManagedAlloc), rows as the source sends them
    std::uint8_t* buffer_ = nullptr;
    bool new_frame_ = false;
    // The block handed to the movie's image while it holds the newest frame
    // (the buffer then does not); not owned.
    const std::uint8_t* handed_ = nullptr;
    bool bottom_up_ = false;
    int width_ = 0, height_ = 0, pitch_ = 0;
    bool ended_ = false;
    long copied_ = 0;
    // The held sample already shown while paused: its render at Run copies
    // nothing again. Cleared where a held sample may be dropped.
    IMediaSample* shown_while_paused_ = nullptr;
};

// A new renderer with no reference yet, or null when memory runs out; the
// result is set to S_OK.
D_CMovieRenderer* CreateMovieRenderer(IUnknown* outer, HRESULT* result);

}  // namespace media::snd::graph
