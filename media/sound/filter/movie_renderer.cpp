// The movie renderer: format checks, the frame buffer, its allocator and the handover to the movie.
#include "media/sound/filter/movie_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "media/core/alloc.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/sound/filter/alloc.hpp"

namespace media::snd::graph {

namespace {

// The largest frame buffer made: ManagedAlloc takes an int and adds its header.
constexpr std::int64_t max_frame_bytes = 0x7FFF0000;

// Samples whose buffers are blocks of their own (ManagedAlloc, no prefix),
// so that a block can change hands with the renderer's buffer: whatever
// block a sample points at when the allocator lets it go is freed with it.
// The blocks stay through a decommit (a stop, a seek) for the next commit.
class frame_allocator : public CBaseAllocator {
public:
    explicit frame_allocator(HRESULT* result) : CBaseAllocator("movie frame allocator", nullptr, result) {}
    ~frame_allocator() override { free_samples(); }

    // No prefix; an alignment the blocks' 16 bytes already give.
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        if (!request || !actual)
            return E_POINTER;
        if (request->cbAlign <= 0 || 16 % request->cbAlign != 0)
            return VFW_E_BADALIGN;
        if (request->cbPrefix != 0 || request->cbBuffer < 0 || request->cBuffers < 0)
            return E_INVALIDARG;
        return CBaseAllocator::SetProperties(request, actual);
    }

protected:
    HRESULT Alloc() override
    {
        std::lock_guard<std::recursive_mutex> hold(m_cs);
        HRESULT hr = CBaseAllocator::Alloc();
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE && m_lAllocated == m_lCount)
            return S_OK;  // the samples of these properties are still there
        free_samples();
        for (; m_lAllocated < m_lCount; ++m_lAllocated) {
            void* block = ManagedAlloc(int(m_lSize), "movie_renderer.cpp", __LINE__);
            HRESULT made = S_OK;
            auto* sample = block != nullptr
                               ? new (std::nothrow)
                                     CMediaSample("movie frame", this, &made, static_cast<BYTE*>(block), m_lSize)
                               : nullptr;
            if (sample == nullptr) {
                ManagedFree(block);
                free_samples();
                return E_OUTOFMEMORY;
            }
            m_lFree.Add(sample);
        }
        m_bChanged = false;
        return S_OK;
    }
    void Free() override {}

private:
    // Every sample is back whenever this runs (the properties change only
    // then, and each sample out holds the allocator).
    void free_samples()
    {
        while (CMediaSample* sample = m_lFree.RemoveHead()) {
            BYTE* block = nullptr;
            sample->GetPointer(&block);
            ManagedFree(block);
            delete sample;
        }
        m_lAllocated = 0;
    }
};

}  // namespace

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
    const std::int64_t pitch = (width * 3 + 3) & ~std::int64_t(3);
    if (width < 1 || height == 0 || pitch > max_frame_bytes || pitch * height > max_frame_bytes)
        return E_INVALIDARG;
    auto* made = static_cast<std::uint8_t*>(ManagedAlloc(int(pitch * height), "movie_renderer.cpp", __LINE__));
    if (made == nullptr)
        return E_OUTOFMEMORY;
    std::lock_guard<std::mutex> hold(frame_lock_);
    ManagedFree(buffer_);
    buffer_ = made;
    width_ = int(width);
    height_ = int(height);
    pitch_ = int(pitch);
    bottom_up_ = signed_height >= 0;
    new_frame_ = false;
    handed_ = nullptr;
    return S_OK;
}

bool D_CMovieRenderer::exchange_locked(IMediaSample* sample, std::size_t size)
{
    auto* own = dynamic_cast<CMediaSample*>(sample);
    if (own == nullptr || dynamic_cast<frame_allocator*>(own->Allocator()) == nullptr)
        return false;
    const LONG block = own->GetSize();
    if (block < 0 || std::size_t(block) < size || std::size_t(std::max<LONG>(own->GetActualDataLength(), 0)) != size)
        return false;
    // the sample gets a block of its own size back: a buffer of another size
    // (the type's, where the source asks for room after the frame) is made
    // again at the sample's, once; its bytes are not needed, the whole frame
    // replacing them
    if (ManagedBlockSize(buffer_) != block) {
        void* fitting = ManagedAlloc(int(block), "movie_renderer.cpp", __LINE__);
        if (fitting == nullptr)
            return false;
        ManagedFree(buffer_);
        buffer_ = static_cast<std::uint8_t*>(fitting);
    }
    BYTE* data = nullptr;
    own->GetPointer(&data);
    own->SetPointer(buffer_, block);
    buffer_ = data;
    return true;
}

void D_CMovieRenderer::take_locked(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr)
        return;
    const std::size_t size = std::size_t(pitch_) * std::size_t(height_);
    if (!exchange_locked(sample, size)) {
        const std::size_t length =
            std::min<std::size_t>(std::size_t(std::max<LONG>(sample->GetActualDataLength(), 0)), size);
        // a short sample fills only the rows (and the part of the last) its
        // bytes reach, the rest staying the last frame: where that went to
        // the movie's image (top-down), it comes back in the source's order
        if (handed_ != nullptr && length < size)
            copy_rows(buffer_, handed_);
        std::memcpy(buffer_, data, length);
    }
    handed_ = nullptr;
    new_frame_ = true;
    ++copied_;
    frame_changed_.notify_all();
}

void D_CMovieRenderer::copy_rows(std::uint8_t* to, const std::uint8_t* from) const
{
    const std::size_t pitch = std::size_t(pitch_), height = std::size_t(height_);
    if (!bottom_up_) {
        std::memcpy(to, from, pitch * height);
        return;
    }
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(to + (height - 1 - row) * pitch, from + row * pitch, pitch);
}

HRESULT D_CMovieRenderer::DoRenderSample(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> hold(frame_lock_);
    if (sample == shown_while_paused_) {
        shown_while_paused_ = nullptr;
        return S_OK;
    }
    if (buffer_ != nullptr)
        take_locked(sample);
    return S_OK;
}

void D_CMovieRenderer::OnReceiveFirstSample(IMediaSample* sample)
{
    std::lock_guard<std::mutex> hold(frame_lock_);
    if (buffer_ == nullptr)
        return;
    take_locked(sample);
    shown_while_paused_ = sample;
}

HRESULT D_CMovieRenderer::EndOfStream()
{
    {
        std::lock_guard<std::mutex> hold(frame_lock_);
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
    if (!new_frame_)
        return 0;
    new_frame_ = false;
    if (image == nullptr)
        return 1;
    // The image gets the buffer and the renderer the image's block in its
    // place, made again when its size differs: the next frame needs a block
    // of the buffer's size, to fill or to give a sample.
    const long long bytes = std::max<long long>(ManagedBlockSize(buffer_), std::int64_t(pitch_) * height_);
    void* spare = image->pixels;
    if (spare == nullptr || ManagedBlockSize(spare) != bytes) {
        ManagedFree(spare);
        image->pixels = nullptr;
        spare = ManagedAlloc(int(bytes), "movie_renderer.cpp", __LINE__);
        if (spare == nullptr) {
            image->width = image->height = image->pitch = 0;
            return -1;
        }
    }
    if (bottom_up_) {
        // source row r is image row height - 1 - r: the rows turned over in place
        const std::size_t pitch = std::size_t(pitch_);
        for (std::size_t top = 0, bottom = std::size_t(height_) - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(buffer_ + top * pitch, buffer_ + (top + 1) * pitch, buffer_ + bottom * pitch);
    }
    image->pixels = buffer_;
    handed_ = buffer_;
    buffer_ = static_cast<std::uint8_t*>(spare);
    image->width = width_;
    image->height = height_;
    image->pitch = pitch_;
    return 1;
}

bool D_CMovieRenderer::WaitForFrame(std::uint32_t ms)
{
    std::unique_lock<std::mutex> hold(frame_lock_);
    frame_changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return new_frame_ || ended_; });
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

HRESULT D_CMovieRenderer::CreateInputAllocator(IMemAllocator** allocator)
{
    *allocator = nullptr;
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) frame_allocator(&hr);
    if (made == nullptr)
        return E_OUTOFMEMORY;
    made->AddRef();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *allocator = made;
    return S_OK;
}

D_CMovieRenderer* CreateMovieRenderer(IUnknown* outer, HRESULT* result)
{
    if (result != nullptr)
        *result = S_OK;
    return make_object<D_CMovieRenderer>(outer, result);
}

}  // namespace media::snd::graph
