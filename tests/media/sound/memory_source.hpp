// Converter tests' pieces: a memory stream over an exact-size copy of some
// bytes (STREAMOPS over MEMSTREAM, recording every read and close) and a
// fixture holding one converter record.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/stream.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"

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
    ~source() { CloseMemStream(mem_); }
    source(const source&) = delete;
    source& operator=(const source&) = delete;

    const STREAMREF* ref() const { return &ref_; }
    MEMSTREAM* mem() const { return mem_; }
    int position() const { return TellMemStream(mem_); }

    std::vector<int> reads;  // bytes asked for by each read
    int closes = 0;          // closes asked of the stream (it stays open)

private:
    static source* self(void* data) { return static_cast<source*>(data); }
    static int tell(void* data) { return TellMemStream(self(data)->mem_); }
    static int seek(void* data, int offset, int origin) { return SeekMemStream(self(data)->mem_, offset, origin); }
    static int read(void* buffer, int size, int count, void* data)
    {
        self(data)->reads.push_back(size * count);
        return ReadMemStream(buffer, size, count, self(data)->mem_);
    }
    static int at_end(void* data) { return IsMemStreamAtEnd(self(data)->mem_); }
    static int idle(void* data) { return IsMemStreamIdle(self(data)->mem_); }
    static int close(void* data)
    {
        ++self(data)->closes;
        return 0;
    }

    int size_;
    std::unique_ptr<char[]> bytes_;
    MEMSTREAM* mem_;
    STREAMREF ref_;
};

// A converter record, zeroed before each test and closed after it.
class converter : public media_test::log_folder {
protected:
    void SetUp() override
    {
        log_folder::SetUp();
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    }

    void TearDown() override
    {
        CloseSoundConverter(&conv);
        log_folder::TearDown();
    }

    // Everything the converter still delivers, read count bytes at a time.
    std::string read_all(int count = 1000)
    {
        std::string out;
        std::vector<char> buffer(static_cast<std::size_t>(count));
        int n;
        while ((n = ReadSoundConverter(&conv, buffer.data(), count)) > 0)
            out.append(buffer.data(), n);
        return out;
    }

    SOUNDCONV conv;
};

}  // namespace sound_test
