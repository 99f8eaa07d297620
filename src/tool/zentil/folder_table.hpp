// The folders of a database load by their text as written, in one open-addressed table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tool::zentil {

// Each folder text asked about once, then found at every further link. Open
// addressing in one array, each slot with its text's hash, so a probe reads
// one slot and compares texts only when the hashes match; the slot of a text
// a few links ahead is fetched into the cache early (prefetch), as a large
// database's table is far bigger than the caches.
class folder_table {
 public:
  static constexpr std::uint32_t gone = 0xFFFFFFFF;
  struct slot {
    std::uint64_t hash = 0;  // 0: free (a text's hash always has its low bit set)
    std::string_view text;
    std::uint32_t folder = gone;  // the load's number of its record
  };

  // Room for about `expected` texts; the table grows past half full.
  explicit folder_table(std::size_t expected);

  // A folder text's hash from its length and its last characters: the
  // folders of one database mostly share their beginning (the root folder)
  // and differ at the end, and a collision costs only a comparison more.
  static std::uint64_t hash(std::string_view text) {
    constexpr std::size_t tail = 24;
    const std::string_view end = text.size() > tail ? text.substr(text.size() - tail) : text;
    std::uint64_t h = text.size() * 0x9E3779B97F4A7C15u;
    for (const char c : end) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    return h | 1;
  }

  void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[index(h)]); }

  // The slot holding text, or the free one where it goes (hash 0), valid
  // until the next call.
  slot& find(std::string_view text, std::uint64_t h) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    for (std::size_t i = index(h);; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (s.hash == h && s.text == text) return s;
      if (s.hash == 0) {
        ++used_;  // filled by the caller
        return s;
      }
    }
  }

 private:
  // The first slot to probe: the hash's high bits after a multiplication
  // that spreads every bit of it there.
  std::size_t index(std::uint64_t h) const { return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15u) >> shift_); }

  void grow();

  std::vector<slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;  // 64 less the size's bits
  std::size_t used_ = 0;
};

}  // namespace tool::zentil
