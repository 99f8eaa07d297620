// Compressed WAV fixtures made by the sox program (its path comes from the
// build as ZENTIL_SOX) from 16-bit PCM WAVs the tests write, and sox's own
// decoding of them as the reference; plus the tone they start from and the
// pieces of a WAV file the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/riff_writer.hpp"
#include "support/temp_folder.hpp"

namespace support {

// seconds of a tone: 440 Hz on the first channel, 660 Hz on the second, at
// about half of full scale.
inline std::vector<std::int16_t> tone(int channels, int rate, double seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * channels);
    for (int k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(k) * channels + c] =
                static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * (c == 0 ? 440 : 660) * k / rate)));
    return s;
}

inline std::string sample_bytes(const std::vector<std::int16_t>& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// A 16-bit PCM WAV of the samples.
inline std::string pcm16_wav(const std::vector<std::int16_t>& s, int channels, int rate)
{
    return riff_file({chunk("fmt ", wave_format(pcm16_fields(static_cast<std::uint16_t>(channels), rate), 16)),
                      chunk("data", sample_bytes(s))});
}

// The body of the first chunk with the id in a RIFF file ("" when none).
inline std::string riff_chunk_body(const std::string& file, const std::string& id)
{
    std::size_t i = 12;
    while (i + 8 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + i + 4);
        const std::size_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
        if (file.compare(i, 4, id) == 0)
            return file.substr(i + 8, size);
        i += 8 + size + (size & 1);
    }
    return "";
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs sox on the file: sox -R in.wav <arguments> out.wav; the output's
// bytes, or "" (a failure is reported) when sox is missing or fails. -R seeds
// sox's dither the same each run: without it every run encodes other bytes,
// and a fixture's damage could land differently from run to run.
inline std::string run_sox(const std::string& file, const std::string& arguments)
{
#ifdef ZENTIL_SOX
    const std::string sox = ZENTIL_SOX;
#else
    const std::string sox;
#endif
    if (sox.empty()) {
        ADD_FAILURE() << "sox was not found when the tests were built (scripts/install-deps installs it)";
        return "";
    }
    temp_folder folder;
    folder.file("in.wav", file);
    const std::string command =
        "'" + sox + "' -R '" + folder.at("in.wav") + "' " + arguments + " '" + folder.at("out.wav") + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "sox failed: " << command;
        return "";
    }
    return read_file(folder.at("out.wav"));
}

// The WAV sox makes of the samples with the encoding (a-law, u-law,
// ima-adpcm, ms-adpcm), and sox's own 16-bit decoding of that file.
struct sox_pair {
    std::string encoded;
    std::string decoded;  // the PCM bytes only
};

inline sox_pair sox_encode(const std::vector<std::int16_t>& s, int channels, int rate, const std::string& encoding)
{
    sox_pair p;
    p.encoded = run_sox(pcm16_wav(s, channels, rate), "-e " + encoding);
    p.decoded = riff_chunk_body(run_sox(p.encoded, "-b 16 -e signed-integer"), "data");
    return p;
}

// The ADPCM WAV (ima-adpcm or ms-adpcm) sox makes of the samples, its data
// cut after the bytes that hold the last sample, as recorders write a last
// block shorter than the others (sox pads it to a whole block); and sox's
// decoding of the cut file, which takes the samples the short block holds.
inline sox_pair sox_encode_short_last_block(const std::vector<std::int16_t>& s, int channels, int rate,
                                            const std::string& encoding)
{
    const std::string full = run_sox(pcm16_wav(s, channels, rate), "-e " + encoding);
    const std::string format = riff_chunk_body(full, "fmt ");
    if (format.size() < 20) {
        ADD_FAILURE() << "sox made no ADPCM format";
        return {};
    }
    auto le16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(format[at]) |
                                (static_cast<unsigned char>(format[at + 1]) << 8));
    };
    const int block_align = le16(12);
    const int samples_per_block = le16(18);
    const int frames = static_cast<int>(s.size()) / channels;
    const int rest = frames % samples_per_block;
    // the header's samples, then IMA's 4-byte words of 8 samples a channel
    // or MS ADPCM's nibbles
    int tail = 0;
    if (rest > 0)
        tail = encoding == "ima-adpcm" ? 4 * channels + (rest - 1 + 7) / 8 * 4 * channels
                                       : 7 * channels + ((rest - 2) * channels + 1) / 2;
    const std::string data = riff_chunk_body(full, "data")
                                 .substr(0, static_cast<std::size_t>(frames / samples_per_block) * block_align + tail);
    sox_pair p;
    p.encoded = riff_file({chunk("fmt ", format), chunk("data", data)});
    p.decoded = riff_chunk_body(run_sox(p.encoded, "-b 16 -e signed-integer"), "data");
    return p;
}

}  // namespace support
