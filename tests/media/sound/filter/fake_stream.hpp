// A byte stream of the tests' own for the read queue and the reader pin,
// with switches for short reads, discontinuities, failures and a gate that
// holds reads until the test opens it; and samples over the tests' memory.
#pragma once

#include "media/sound/filter/read_queue.hpp"
#include "platform/filter/filter.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace graph_test {

using namespace media::snd::graph;

// Only reached when something is broken: a wait that long has failed.
inline constexpr std::uint32_t BOUNDED_MS = 10000;

inline BYTE byte_at(std::int64_t i)
{
    return BYTE(i * 7 + 3);
}

class fake_stream : public D_CReadStream {
public:
    explicit fake_stream(std::int64_t size = 100, std::uint32_t alignment = 4) : size_(size), alignment_(alignment) {}

    HRESULT SetPosition(std::int64_t position) override
    {
        if (position < 0 || position > size_)
            return S_FALSE;
        position_ = position;
        return S_OK;
    }
    HRESULT Read(BYTE* buffer, std::uint32_t count, bool aligned, std::uint32_t* read) override
    {
        wait_at_gate();
        std::lock_guard<std::recursive_mutex> hold(lock_);
        ++reads;
        last_aligned = aligned;
        std::int64_t n = std::min<std::int64_t>({std::int64_t(count), std::int64_t(max_read), size_ - position_});
        for (std::int64_t i = 0; i < n; ++i)
            buffer[i] = byte_at(position_ + i);
        position_ += n;
        *read = std::uint32_t(n);
        if (failure != S_OK)
            return failure;
        return first.exchange(false) ? OLE_S_FIRST : S_OK;
    }
    std::int64_t GetLength(std::int64_t* available) override
    {
        if (available)
            *available = size_;
        return size_;
    }
    std::uint32_t GetAlignment() override { return alignment_; }
    void Lock() override { lock_.lock(); }
    void Unlock() override { lock_.unlock(); }

    // Reads from now on stop at the gate until open_gate.
    void close_gate()
    {
        std::lock_guard<std::mutex> hold(gate_lock_);
        gate_closed_ = true;
        entered_ = false;
    }
    void open_gate()
    {
        std::lock_guard<std::mutex> hold(gate_lock_);
        gate_closed_ = false;
        gate_changed_.notify_all();
    }
    // True once a read waits at the closed gate.
    bool wait_until_entered()
    {
        std::unique_lock<std::mutex> hold(gate_lock_);
        return gate_changed_.wait_for(hold, std::chrono::milliseconds(BOUNDED_MS), [this] { return entered_; });
    }

    std::uint32_t max_read = 0xFFFFFFFF;  // each read gives at most this many bytes
    std::atomic<bool> first{false};       // the next read reports a discontinuity
    HRESULT failure = S_OK;               // what every read reports
    std::atomic<int> reads{0};
    std::atomic<bool> last_aligned{false};

private:
    void wait_at_gate()
    {
        std::unique_lock<std::mutex> hold(gate_lock_);
        if (!gate_closed_)
            return;
        entered_ = true;
        gate_changed_.notify_all();
        gate_changed_.wait(hold, [this] { return !gate_closed_; });
    }

    std::recursive_mutex lock_;
    std::int64_t size_;
    std::uint32_t alignment_;
    std::int64_t position_ = 0;
    std::mutex gate_lock_;
    std::condition_variable gate_changed_;
    bool gate_closed_ = false;
    bool entered_ = false;
};

// A sample over memory of its own, standing for the one a request fills.
class owned_sample {
public:
    explicit owned_sample(LONG size = 64) : bytes_(std::size_t(size))
    {
        HRESULT hr = S_OK;
        sample_ = new CMediaSample("test sample", nullptr, &hr, bytes_.data(), size);
        sample_->AddRef();
    }
    ~owned_sample() { sample_->Release(); }
    owned_sample(const owned_sample&) = delete;
    owned_sample& operator=(const owned_sample&) = delete;

    IMediaSample* get() const { return sample_; }
    BYTE* data() { return bytes_.data(); }
    bool discontinuity() const { return sample_->IsDiscontinuity() == S_OK; }
    void set_times(REFERENCE_TIME start, REFERENCE_TIME stop) { sample_->SetTime(&start, &stop); }
    std::pair<REFERENCE_TIME, REFERENCE_TIME> times() const
    {
        REFERENCE_TIME start = 0, stop = 0;
        sample_->GetTime(&start, &stop);
        return {start, stop};
    }

private:
    std::vector<BYTE> bytes_;
    CMediaSample* sample_;
};

// True when the bytes at `data` are those of the stream from `position` on.
inline bool holds_stream_bytes(const BYTE* data, std::int64_t position, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        if (data[i] != byte_at(position + i))
            return false;
    return true;
}

}  // namespace graph_test
