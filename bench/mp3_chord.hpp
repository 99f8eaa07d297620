// The MPEG benchmarks' file: a 3-minute 128 kbit/s MPEG-1 Layer III stereo
// file at 44100 Hz, a chord with some noise so every frame carries data,
// encoded once with libmp3lame (no info frame).
#pragma once

#include <lame.h>
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench_mp3 {

constexpr int seconds = 180;
constexpr int rate = 44100;

inline const std::string& chord_file() {
  static const std::string file = [] {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate) * seconds * 2);
    std::mt19937 random(1);
    for (std::size_t k = 0; k < pcm.size() / 2; ++k) {
      const double t = static_cast<double>(k) / rate;
      const double v = 9000 * std::sin(2 * M_PI * 440 * t) + 5000 * std::sin(2 * M_PI * 554 * t) +
                       static_cast<int>(random() % 2000) - 1000;
      pcm[2 * k] = static_cast<std::int16_t>(v);
      pcm[2 * k + 1] = static_cast<std::int16_t>(-v);
    }
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, 2);
    lame_set_in_samplerate(gf, rate);
    lame_set_brate(gf, 128);
    lame_set_bWriteVbrTag(gf, 0);
    lame_init_params(gf);
    std::vector<unsigned char> out(pcm.size() / 2 * 5 / 4 + 7200);
    int n = lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(pcm.size() / 2), out.data(),
                                           static_cast<int>(out.size()));
    std::string bytes(reinterpret_cast<char*>(out.data()), n);
    n = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    bytes.append(reinterpret_cast<char*>(out.data()), n);
    lame_close(gf);
    return bytes;
  }();
  return file;
}

// The benchmarks' anchor: the file decoded by libmpg123 directly (feed mode,
// signed 16-bit stereo, no gapless trimming), everything fed at once and read
// into block; the PCM bytes read.
inline std::size_t plain_decode(const std::string& file, std::vector<unsigned char>& block) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
  mpg123_format_none(h);
  mpg123_format(h, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(h);
  mpg123_feed(h, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  std::size_t size = 0;
  for (;;) {
    std::size_t n = 0;
    const int r = mpg123_read(h, block.data() + size, block.size() - size, &n);
    size += n;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
  }
  mpg123_delete(h);
  return size;
}

}  // namespace bench_mp3
