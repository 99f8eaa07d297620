// A video file format of the tests' own and its source filter, registered
// for RenderFile while a test holds a `test_video_registration`. A file is a
// header ("TVS1", width, height (negative: rows top-down), frame count,
// frame time and the duration the source reports, in 100-ns units), then
// the frames, (width x 3 + 3) & ~3 bytes a row, rows in the header's order.
// The source delivers them as 24-bit RGB video samples with times, seeks
// and reports a duration; a gate lets the test hand out frames one by one.
#pragma once

#include "platform/filter/filter.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text/codepage.hpp"

namespace test_video {

using namespace platform::filter;

inline constexpr CLSID clsid_source{0x7E570040, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr char magic[4] = {'T', 'V', 'S', '1'};

#pragma pack(push, 1)
struct header {
    char magic[4];
    std::int32_t width, height;
    std::int32_t frames;
    std::int64_t frame_time;
    std::int64_t duration;
};
#pragma pack(pop)

inline int pitch_of(int width)
{
    return (width * 3 + 3) & ~3;
}

// The pixel (B, G, R) of frame k at (x, y), y counted from the top.
inline void pixel(int k, int x, int y, std::uint8_t* out)
{
    out[0] = std::uint8_t(k * 40 + x);
    out[1] = std::uint8_t(y * 50 + 1);
    out[2] = std::uint8_t(200 - k);
}

// Frame k top-down, pitch bytes a row, the padding zero.
inline std::vector<std::uint8_t> top_down_frame(int k, int width, int height)
{
    std::vector<std::uint8_t> rows(std::size_t(pitch_of(width)) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(k, x, y, &rows[std::size_t(y) * pitch_of(width) + std::size_t(x) * 3]);
    return rows;
}

// A file of `frames` frames, rows bottom-up unless top_down.
inline std::string make_file(int width, int height, int frames, bool top_down = false, std::int64_t frame_time = 400000,
                             std::int64_t duration = -1)
{
    header h{};
    std::memcpy(h.magic, magic, 4);
    h.width = width;
    h.height = top_down ? -height : height;
    h.frames = frames;
    h.frame_time = frame_time;
    h.duration = duration < 0 ? frames * frame_time : duration;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    const std::size_t pitch = std::size_t(pitch_of(width));
    for (int k = 0; k < frames; ++k) {
        std::vector<std::uint8_t> rows = top_down_frame(k, width, height);
        for (int r = 0; r < height; ++r) {
            const int y = top_down ? r : height - 1 - r;
            bytes.append(reinterpret_cast<const char*>(&rows[std::size_t(y) * pitch]), pitch);
        }
    }
    return bytes;
}

// What the test controls and sees of every source made while it runs.
struct gate_state {
    std::mutex lock;
    std::condition_variable changed;
    int permits = -1;  // frames each source may still deliver; -1 without a limit
    std::atomic<int> delivered{0};

    void open(int frames)
    {
        std::lock_guard<std::mutex> hold(lock);
        permits = frames;
        changed.notify_all();
    }
};
inline gate_state gate;

class source : public CSource, public IFileSourceFilter, public IMediaSeeking {
public:
    class stream : public CSourceStream {
    public:
        stream(source* owner, HRESULT* hr) : CSourceStream("test video stream", hr, owner, L"Video"), owner_(owner) {}

        HRESULT CheckMediaType(const CMediaType* type) override { return *type == owner_->type_ ? S_OK : S_FALSE; }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position < 0)
                return E_INVALIDARG;
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            return type->Set(owner_->type_);
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            ALLOCATOR_PROPERTIES wanted{2, LONG(std::max<std::size_t>(owner_->frame_bytes_, 1)),
                                        request->cbAlign > 0 ? request->cbAlign : 1, 0};
            ALLOCATOR_PROPERTIES granted{};
            return allocator->SetProperties(&wanted, &granted);
        }
        HRESULT OnThreadStartPlay() override
        {
            next_ = owner_->first_frame();
            return S_OK;
        }
        HRESULT FillBuffer(IMediaSample* sample) override
        {
            if (next_ >= owner_->end_frame())
                return S_FALSE;
            // the gate: wait for a permit (or the stop)
            {
                std::unique_lock<std::mutex> hold(gate.lock);
                while (gate.permits == 0) {
                    if (StopRequested())
                        return S_FALSE;
                    gate.changed.wait_for(hold, std::chrono::milliseconds(5));
                }
                if (gate.permits > 0)
                    --gate.permits;
            }
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const std::size_t bytes = owner_->frame_bytes_;
            std::memcpy(data, owner_->data_.data() + sizeof(header) + std::size_t(next_) * bytes, bytes);
            sample->SetActualDataLength(LONG(bytes));
            REFERENCE_TIME start = next_ * owner_->frame_time_, stop = start + owner_->frame_time_;
            sample->SetTime(&start, &stop);
            ++next_;
            ++gate.delivered;
            return S_OK;
        }

    private:
        source* owner_;
        std::int64_t next_ = 0;
    };

    source() : CSource("test video source", nullptr, clsid_source) {}

    ZENTIL_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), out);
        if (iid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CSource::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT Load(const wchar_t* file, const AM_MEDIA_TYPE*) override
    {
        std::ifstream in(platform::text::to_utf8(file), std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        header h{};
        if (data_.size() < sizeof h)
            return VFW_E_UNKNOWN_FILE_TYPE;
        std::memcpy(&h, data_.data(), sizeof h);
        const int height = h.height < 0 ? -h.height : h.height;
        frame_bytes_ = std::size_t(pitch_of(h.width)) * std::size_t(height);
        if (std::memcmp(h.magic, magic, 4) != 0 || h.frames < 0 ||
            data_.size() < sizeof h + frame_bytes_ * std::size_t(h.frames))
            return VFW_E_UNKNOWN_FILE_TYPE;
        frames_ = h.frames;
        frame_time_ = h.frame_time;
        duration_ = h.duration;
        stop_ = frames_ * frame_time_;
        VIDEOINFOHEADER info{};
        info.rcSource = {0, 0, h.width, height};
        info.rcTarget = info.rcSource;
        info.AvgTimePerFrame = frame_time_;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = h.width;
        info.bmiHeader.biHeight = h.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biSizeImage = std::uint32_t(frame_bytes_);
        type_.SetType(&MEDIATYPE_Video);
        type_.SetSubtype(&MEDIASUBTYPE_RGB24);
        type_.SetFormatType(&FORMAT_VideoInfo);
        type_.SetSampleSize(std::uint32_t(frame_bytes_));
        type_.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
        HRESULT hr = S_OK;
        new stream(this, &hr);
        return S_OK;
    }

    HRESULT GetDuration(LONGLONG* duration) override
    {
        *duration = duration_;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* stop) override
    {
        *stop = stop_;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override
    {
        *current = start_;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override
    {
        std::lock_guard<std::mutex> hold(positions_);
        if (current_flags != AM_SEEKING_NoPositioning)
            start_ = std::clamp<LONGLONG>(*current, 0, frames_ * frame_time_);
        if (stop_flags != AM_SEEKING_NoPositioning)
            stop_ = std::clamp<LONGLONG>(*stop, 0, frames_ * frame_time_);
        return S_OK;
    }

private:
    // Not under the filter lock: a stop holds it while it joins the thread.
    std::int64_t first_frame()
    {
        std::lock_guard<std::mutex> hold(positions_);
        return frame_time_ > 0 ? start_ / frame_time_ : 0;
    }
    std::int64_t end_frame()
    {
        std::lock_guard<std::mutex> hold(positions_);
        return frame_time_ > 0 ? std::min<std::int64_t>((stop_ + frame_time_ - 1) / frame_time_, frames_) : frames_;
    }

    std::mutex positions_;  // start_ and stop_
    std::vector<char> data_;
    std::size_t frame_bytes_ = 0;
    std::int64_t frames_ = 0;
    REFERENCE_TIME frame_time_ = 0, duration_ = 0, start_ = 0, stop_ = 0;
    CMediaType type_;
};

inline bool recognises(const BYTE* head, std::size_t length, const std::wstring&)
{
    return length >= 4 && std::memcmp(head, magic, 4) == 0;
}

// The source in the class table and the recognisers while this lives; the
// gate opened wide.
class registration {
public:
    registration()
    {
        gate.open(-1);
        gate.delivered = 0;
        register_class(clsid_source, [] { return static_cast<IBaseFilter*>(new source); });
        register_source({clsid_source, recognises});
    }
    ~registration()
    {
        gate.open(-1);
        unregister_source(clsid_source);
        unregister_class(clsid_source);
    }
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;
};

}  // namespace test_video
