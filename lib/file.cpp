// Whole-file reading: the bytes at once, line ends as text mode reads them,
// then a strict code-page decode.
#include "lib/file.hpp"
#include "lib/error.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"

namespace lib::file {
namespace {

// decode_one gives wide_default_char for a sequence that is not code-page
// text; that character also has a code of its own, which tells the two apart.
bool decoded_cleanly(const char* src, std::size_t used, wchar_t ch) {
  if (used == 0) return false;  // a lead byte with no trail before the end
  if (ch != platform::text::wide_default_char) return true;
  const int code = platform::text::narrow_code(ch);
  return used == 2 && code == (static_cast<unsigned char>(src[0]) << 8 | static_cast<unsigned char>(src[1]));
}

// What decoding gives for each byte below 0x80, found once: those bytes are
// never lead bytes, and most of any file is made of them.
// plain: the character, or -1 for a byte that is not decoded alone (a CR,
// which may start CR LF, or one that is no code-page text).
// as_itself: every such byte but CR decodes to the character of its own
// value, so runs of them can be widened eight at a time.
struct single_bytes {
  wchar_t plain[0x80];
  bool as_itself = true;
  single_bytes() {
    for (int b = 0; b < 0x80; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t ch;
      const std::size_t used = platform::text::decode_one(&byte, 1, ch);
      plain[b] = used == 1 && b != '\r' && decoded_cleanly(&byte, used, ch) ? ch : wchar_t(-1);
      if (b != '\r' && plain[b] != b) as_itself = false;
    }
  }
};

// Whether none of the eight bytes of w is 0x80 or above, or a CR.
inline bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const std::uint64_t cr = w ^ (ones * '\r');
  return ((w | ((cr - ones) & ~cr)) & highs) == 0;
}

// Walks the bytes from p, a character at a time, until p reaches stop (the
// last character may end past stop, never past end): each run of eight bytes
// below 0x80 that decode as themselves goes to sink.run8, every other
// character to sink.put, CR LF as one LF. Gives where it stopped, or nullptr
// at a sequence that is not code-page text.
template <class Sink>
const char* walk(const char* p, const char* stop, const char* end, Sink& sink) {
  static const single_bytes single;
  while (p < stop) {
    if (single.as_itself) {
      for (std::uint64_t w; stop - p >= 8 && (std::memcpy(&w, p, 8), plain_word(w)); p += 8) sink.run8(p);
      if (p >= stop) break;
    }
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80 && single.plain[b] != wchar_t(-1)) {
      sink.put(single.plain[b]);
      ++p;
      continue;
    }
    // A CR byte is never the trail of a pair, so the bytes can be looked at
    // before decoding.
    if (*p == '\r' && end - p >= 2 && p[1] == '\n') {
      sink.put(L'\n');
      p += 2;
      continue;
    }
    wchar_t ch;
    const std::size_t used = platform::text::decode_one(p, std::size_t(end - p), ch);
    if (!decoded_cleanly(p, used, ch)) return nullptr;
    sink.put(ch);
    p += used;
  }
  return p;
}

struct no_output {
  void run8(const char*) {}
  void put(wchar_t) {}
};

struct to_buffer {
  wchar_t* out;
  void run8(const char* p) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(p[i]));
    out += 8;
  }
  void put(wchar_t ch) { *out++ = ch; }
};

}  // namespace

std::string open_bytes(const std::wstring& name) {
  std::string bytes;
  no_output check;
  if (!platform::fs::read_file(name, bytes) ||
      !walk(bytes.data(), bytes.data() + bytes.size(), bytes.data() + bytes.size(), check))
    fail("lib/file/open");
  return bytes;
}

std::wstring open(const std::wstring& name) {
  std::string bytes;
  if (!platform::fs::read_file(name, bytes)) fail("lib/file/open");
  // One character at most for each byte. The bytes are decoded a piece at a
  // time into a small buffer appended to room reserved for the whole, so the
  // large result is written once rather than zero-filled first. A piece's
  // last character may run past its end by one byte. The buffer stays under
  // 2 KB, a size the C library copies by vector loads and stores.
  std::wstring text;
  text.reserve(bytes.size());
  constexpr std::size_t piece = 448;
  wchar_t buffer[piece + 1];
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    const char* const stop = end - p > static_cast<std::ptrdiff_t>(piece) ? p + piece : end;
    to_buffer sink{buffer};
    p = walk(p, stop, end, sink);
    if (!p) fail("lib/file/open");
    text.append(buffer, static_cast<std::size_t>(sink.out - buffer));
  }
  return text;
}

}  // namespace lib::file
