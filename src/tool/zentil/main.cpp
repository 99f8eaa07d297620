// The program's entry: the locale, the start-up process, the shared object,
// the tag database, the root screen's frame loop until the window closes, the
// database written back; an error that ends the run goes to the crash log.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <locale>
#include <string>

#include "platform/text/locale.hpp"
#include "tool/zentil/crash_log.hpp"
#include "tool/zentil/p_root.hpp"
#include "tool/zentil/shared.hpp"

#if ZENTIL_TEST_HOOKS
#include "media/graphics/string_draw.hpp"
#include "platform/headless/scenario.hpp"
#include "platform/text/codepage.hpp"
#endif

namespace tool::zentil {
namespace {

// The tag database, in the current folder.
constexpr char database_file[] = "system.txt";

#if ZENTIL_TEST_HOOKS
// The strings drawn since the last frame boundary, for a scenario's "strings"
// step: "x y text" lines in UTF-8.
std::string take_frame_strings() {
  std::string out;
  for (const media::gfx::drawn_string& s : media::gfx::drawn_strings()) {
    std::wstring wide;
    platform::text::append_wide(s.text.data(), s.text.size(), wide);
    out += std::to_string(s.x) + " " + std::to_string(s.y) + " " + platform::text::to_utf8_text(wide) + "\n";
  }
  media::gfx::clear_drawn_strings();
  return out;
}
#endif

// Wide file streams convert through code page 932; wide numbers keep the
// classic punctuation.
void install_locale() {
  const std::locale& japanese = platform::text::japanese_locale();
  std::locale::global(std::locale(japanese, &std::use_facet<std::numpunct<wchar_t>>(std::locale::classic())));
}

// The heap grows once by about what the start will use, and keeps what it
// frees, so the start's blocks (the database's bytes and store, the
// listing, the pictures, the screens) reuse its pages instead of having
// fresh ones mapped again. Untouched pages stay unmapped. Only a small
// range (a small database) is asked for large pages: where they are given on
// request, a fault may first compact memory, and over a large range that
// stalled starts on a busy machine more than the pages saved (worst of 20
// runs, bench/README.md); a hint only, the heap works the same without.
void reserve_start_heap(std::size_t bytes, bool large_pages) {
  constexpr std::uintptr_t large_page = std::uintptr_t(2) << 20;
  constexpr std::size_t probe_size = std::size_t(4) << 20;  // more than the heap holds free yet
  bytes = std::min<std::size_t>(bytes, std::size_t(1) << 30);
  // the range stays the heap's: only a free top larger than it goes back
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::max<std::size_t>(bytes + (64 << 20), 256 << 20)));
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  void* probe = std::malloc(probe_size);
  if (probe != nullptr && large_pages) {
    // the range is advised while the probe holds it; freeing it keeps the top
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // a probe the heap could not hold came from its own mapping: no range
    if (at < top && top - at <= bytes + probe_size + large_page) {
      const std::uintptr_t from = (at + large_page - 1) & ~(large_page - 1), to = top & ~(large_page - 1);
#ifdef MADV_HUGEPAGE
      if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    }
  }
  std::free(probe);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default, for any later growth
}

// The size of the tag database file, 0 when there is none.
std::size_t database_size(const char* database) {
  struct stat file;
  return ::stat(database, &file) == 0 ? static_cast<std::size_t>(file.st_size) : 0;
}

// What the start's heap holds: a fixed part (the media layer, the screens,
// the pictures) and about three bytes per byte of the tag database while it
// loads (its bytes, what they name, the store).
std::size_t start_heap_size(std::size_t database_bytes) { return (std::size_t(24) << 20) + 3 * database_bytes; }

// Databases up to this size start on large pages.
constexpr std::size_t large_page_database = std::size_t(1) << 20;

// Runs the root screen until the window closes. An error that ends the loop
// after the store was changed saves the store first, so a script error does
// not lose the run's tag work; a failure of that save joins the error's text.
void run_root(shared& app, p_root& root, const std::wstring& database) {
  try {
    gprocess::run(root);
  } catch (const std::exception& e) {
    if (!app.changed) throw;
    try {
      app.save_tag_database(database);
    } catch (const std::exception& save) {
      throw std::runtime_error(std::string(e.what()) + "\n" + save.what());
    }
    throw;
  }
}

}  // namespace

// 0 after the window was closed and the store saved; -1 after the crash log.
int entry() {
  // The large blocks of the start (the database's text, a folder's listing)
  // come from the heap and stay there once freed, so what follows reuses
  // their pages instead of having fresh ones mapped and faulted in.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  const std::size_t database_bytes = database_size(database_file);
  reserve_start_heap(start_heap_size(database_bytes), database_bytes < large_page_database);
  try {
    install_locale();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zentil: the locale cannot be built: %s\n", e.what());
    return -1;
  }
#if ZENTIL_TEST_HOOKS
  platform::headless::set_frame_strings_source(take_frame_strings);
#endif
  try {
    const std::wstring database(database_file, database_file + sizeof database_file - 1);
    p_init init;
    shared app;
    app.load_tag_database(database);
    {
      p_root root(app);
      run_root(app, root, database);
    }
    // the screens' memory (the listing, the rows) is free again for the
    // file's bytes
    app.save_tag_database(database);
  } catch (const std::exception& e) {
    return write_crash_log(e.what());
  } catch (...) {
    // nothing of ours throws other types; should one escape, it still ends
    // in the log rather than in an abort
    return write_crash_log("unknown exception");
  }
  return 0;
}

}  // namespace tool::zentil

// The command line, the environment and the arguments play no part; -1
// leaves the process with status 255.
int main() { return tool::zentil::entry(); }
