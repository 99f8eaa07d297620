// A memory stream over an exact-size copy of some bytes, for converter
// tests: STREAMOPS over MEMSTREAM, recording the byte count of every read.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/core/stream.hpp"

namespace sound_test {

// The copy has the exact size, so a read past the bytes is caught.
class source {
public:
    explicit source(const std::string& bytes) : size_(static_cast<int>(bytes.size())), bytes_(new char[bytes.size()])
    {
        std::memcpy(bytes_.get(), bytes.data(), bytes.size());
        mem_ = OpenMemStream(bytes_.get(), size_);
        ref_.ops = STREAMOPS{tell, seek, read, at_end, idle, close};
        ref_.data = this;
    }
    ~source()
    {
        CloseMemStream(mem_);
    }
    source(const source&) = delete;
    source& operator=(const source&) = delete;

    const STREAMREF* ref() const
    {
        return &ref_;
    }
    int position() const
    {
        return TellMemStream(mem_);
    }

    std::vector<int> reads;  // bytes asked for by each read

private:
    static source* self(void* data)
    {
        return static_cast<source*>(data);
    }
    static int tell(void* data)
    {
        return TellMemStream(self(data)->mem_);
    }
    static int seek(void* data, int offset, int origin)
    {
        return SeekMemStream(self(data)->mem_, offset, origin);
    }
    static int read(void* buffer, int size, int count, void* data)
    {
        self(data)->reads.push_back(size * count);
        return ReadMemStream(buffer, size, count, self(data)->mem_);
    }
    static int at_end(void* data)
    {
        return IsMemStreamAtEnd(self(data)->mem_);
    }
    static int idle(void* data)
    {
        return IsMemStreamIdle(self(data)->mem_);
    }
    static int close(void*)
    {
        return 0;
    }

    int size_;
    std::unique_ptr<char[]> bytes_;
    MEMSTREAM* mem_;
    STREAMREF ref_;
};

}  // namespace sound_test
