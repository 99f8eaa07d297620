// The movie renderer: format checks, the frame buffer and its copies.
#include "media/sound/graph/movie_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/graphics/pixfmt.hpp"
#include "media/sound/graph/alloc.hpp"

namespace media::snd::graph {

namespace {

// The largest frame buffer made: ManagedAlloc takes an int and adds its header.
constexpr std::int64_t max_frame_bytes = 0x7FFF0000;

}  // namespace

// Keeps the latest RGB24 video frame for a caller that polls for it. SetMediaType sizes a buffer
// from the VIDEOINFOHEADER. Each rendered sample is copied into that buffer, with rows reversed
// when the source is bottom-up, so the buffer holds rows top-down. TakeFrame copies the buffer out
// once per new frame, and WaitForFrame blocks until a frame arrives or the stream ends. All frame
// state is guarded by frame_lock_, and frame_changed_ is signalled on each copy and at end of
// stream.
D_CMovieRenderer::D_CMovieRenderer(IUnknown* outer, HRESULT* result)
    : CBaseVideoRenderer(CLSID_MovieRenderer, nullptr, outer, result)
{
}

D_CMovieRenderer::~D_CMovieRenderer()
{
    ManagedFree(buffer_);
}

HRESULT D_CMovieRenderer::CheckMediaType(const CMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    // A format other than VIDEOINFO is reported as E_INVALIDARG; a wrong major type or subtype as
    // E_FAIL.
    if (*type->FormatType() != FORMAT_VideoInfo)
        return E_INVALIDARG;
    if (*type->Type() != MEDIATYPE_Video)
        return E_FAIL;
    if (*type->Subtype() != MEDIASUBTYPE_RGB24)
        return E_FAIL;
    return S_OK;
}

HRESULT D_CMovieRenderer::SetMediaType(const CMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    if (type->Format() == nullptr || type->FormatLength() < sizeof(VIDEOINFOHEADER))
        return E_INVALIDARG;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->Format(), sizeof info);
    const std::int64_t width = info.bmiHeader.biWidth;
    const std::int64_t signed_height = info.bmiHeader.biHeight;
    const std::int64_t height = signed_height < 0 ? -signed_height : signed_height;
    // Each row holds 3 bytes per pixel, rounded up to a multiple of 4: width 101 gives 303, then
    // 304.
    const std::int64_t pitch = (width * 3 + 3) & ~std::int64_t(3);
    // Both limits are checked in 64 bits, so the int passed to ManagedAlloc cannot overflow.
    if (width < 1 || height == 0 || pitch > max_frame_bytes || pitch * height > max_frame_bytes)
        return E_INVALIDARG;
    // Allocated before taking the lock; the old buffer is freed and replaced under it, so a frame
    // copy never sees a half-set size.
    auto* made = static_cast<std::uint8_t*>(ManagedAlloc(int(pitch * height), "movie_renderer.cpp", __LINE__));
    if (made == nullptr)
        return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> hold(frame_lock_);
    ManagedFree(buffer_);
    buffer_ = made;
    width_ = int(width);
    height_ = int(height);
    pitch_ = int(pitch);
    // A negative height marks a top-down source, which is copied as is; a positive one is reversed
    // row by row.
    bottom_up_ = signed_height >= 0;
    // Any frame from the old format is dropped.
    new_frame_ = false;
    return S_OK;
}

// The caller holds frame_lock_, and buffer_ is non-null.
void D_CMovieRenderer::copy_locked(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr)
        return;
    const std::size_t size = std::size_t(pitch_) * std::size_t(height_);
    // The copy is capped at the buffer's size; a negative length copies nothing.
    const std::size_t length = std::min<std::size_t>(std::size_t(std::max<LONG>(sample->GetActualDataLength(), 0)), size);
    if (!bottom_up_) {
        std::memcpy(buffer_, data, length);
    } else {
        // source row r is buffer row height - 1 - r; a short sample fills
        // only the rows (and the part of the last) its bytes reach
        for (std::size_t at = 0, row = 0; at < length; at += std::size_t(pitch_), ++row) {
            const std::size_t bytes = std::min<std::size_t>(std::size_t(pitch_), length - at);
            std::memcpy(buffer_ + (std::size_t(height_) - 1 - row) * std::size_t(pitch_), data + at, bytes);
        }
    }
    new_frame_ = true;
    ++copied_;
    frame_changed_.notify_all();
}

HRESULT D_CMovieRenderer::DoRenderSample(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(frame_lock_);
    // The sample OnReceiveFirstSample already copied is skipped once, matched by pointer, so it is
    // not counted twice.
    if (sample == shown_while_paused_) {
        shown_while_paused_ = nullptr;
        return S_OK;
    }
    if (buffer_ != nullptr)
        copy_locked(sample);
    return S_OK;
}

void D_CMovieRenderer::OnReceiveFirstSample(IMediaSample* sample)
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    if (buffer_ == nullptr)
        return;
    copy_locked(sample);
    // Remembered so that the DoRenderSample call for this same sample does not copy it again.
    shown_while_paused_ = sample;
}

HRESULT D_CMovieRenderer::EndOfStream()
{
    {
        std::lock_guard<std::mutex> hold(frame_lock_);
        // Wakes WaitForFrame callers, which would otherwise wait out their timeout after the last
        // frame.
        ended_ = true;
        frame_changed_.notify_all();
    }
    return CBaseVideoRenderer::EndOfStream();
}

HRESULT D_CMovieRenderer::BeginFlush()
{
    {
        std::lock_guard<std::mutex> hold(frame_lock_);
        shown_while_paused_ = nullptr;
        // A flush restarts the stream, so a later WaitForFrame blocks again.
        ended_ = false;
    }
    return CBaseVideoRenderer::BeginFlush();
}

HRESULT D_CMovieRenderer::EndFlush()
{
    HRESULT hr = CBaseVideoRenderer::EndFlush();
    std::lock_guard<std::mutex> hold(frame_lock_);
    shown_while_paused_ = nullptr;
    return hr;
}

HRESULT D_CMovieRenderer::OnStopStreaming()
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    shown_while_paused_ = nullptr;
    ended_ = false;
    return S_OK;
}

int D_CMovieRenderer::TakeFrame(IMGBUF* image)
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    // Each frame is handed out at most once; a null image just marks it taken and returns 1.
    if (!new_frame_)
        return 0;
    new_frame_ = false;
    if (image == nullptr)
        return 1;
    const int size = pitch_ * height_;
    // The target is reallocated only when its byte size differs; on failure its sizes are zeroed
    // and -1 is returned, with the frame already marked taken.
    if (image->pixels == nullptr || image->pitch * image->height != size) {
        ManagedFree(image->pixels);
        image->pixels = ManagedAlloc(size, "movie_renderer.cpp", __LINE__);
        if (image->pixels == nullptr) {
            image->width = image->height = image->pitch = 0;
            return -1;
        }
    }
    std::memcpy(image->pixels, buffer_, std::size_t(size));
    image->width = width_;
    image->height = height_;
    image->pitch = pitch_;
    return 1;
}

bool D_CMovieRenderer::WaitForFrame(std::uint32_t ms)
{
    std::unique_lock<std::mutex> hold(frame_lock_);
    frame_changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return new_frame_ || ended_; });
    // A timeout, or end of stream with no new frame, returns false.
    return new_frame_;
}

void D_CMovieRenderer::FrameSize(int* width, int* height, int* pitch)
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    *width = width_;
    *height = height_;
    *pitch = pitch_;
}

long D_CMovieRenderer::FramesCopied()
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    return copied_;
}

D_CMovieRenderer* CreateMovieRenderer(IUnknown* outer, HRESULT* result)
{
    // Set before construction, so the base constructor starts from success.
    if (result != nullptr)
        *result = S_OK;
    return make_object<D_CMovieRenderer>(outer, result);
}

}  // namespace media::snd::graph
