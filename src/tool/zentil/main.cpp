// The program's entry: the locale, the start-up process, the shared object,
// the tag database, the root screen's frame loop until the window closes, the
// database written back; an error that ends the run goes to the crash log.
#include <cstddef>
#include <cstring>
#include <exception>
#include <locale>
#include <string>

#include "lib/error.hpp"
#include "lib/string.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/memory/start_heap.hpp"
#include "platform/platform.hpp"
#include "platform/system/standard_error.hpp"
#include "platform/text/codepage.hpp"
#include "platform/text/locale.hpp"
#include "tool/zentil/crash_log.hpp"
#include "tool/zentil/p_root.hpp"
#include "tool/zentil/shared.hpp"

#if ZENTIL_TEST_HOOKS
#include "media/graphics/string_draw.hpp"
#include "platform/headless/scenario.hpp"
#endif

namespace tool::zentil {
namespace {

// The tag database, in the current folder.
constexpr wchar_t database_file[] = L"system.txt";

#if ZENTIL_TEST_HOOKS
// The strings drawn since the last frame boundary, for a scenario's "strings"
// step: "x y text" lines.
std::wstring take_frame_strings() {
  std::wstring out;
  for (const media::gfx::drawn_string& s : media::gfx::drawn_strings()) {
    out += std::to_wstring(s.x) + L" " + std::to_wstring(s.y) + L" ";
    platform::text::append_wide(s.text.data(), s.text.size(), out);
    out += L"\n";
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

// What the start's heap holds: a fixed part (the media layer, the screens,
// the pictures) and about three bytes per byte of the tag database while it
// loads (its bytes, what they name, the store). Growing the heap by that much
// at once, on large pages where the kernel has them free, halves the start
// at every size (bench/README.md).
constexpr std::size_t start_heap_fixed = std::size_t(24) << 20, start_heap_per_database_byte = 3;

// Said at the start, before any tag work, when the save at the end cannot
// write the store where it stands (a folder the user may not write, a
// read-only file system).
void warn_when_unsaveable(const std::wstring& database) {
  if (platform::fs::replaceable(database)) return;
  platform::write_standard_error(L"zentil: \"" + database + L"\" cannot be written here (" +
                                 lib::string::to_wide(platform::error()) +
                                 L"): the tag changes of this run will not be saved");
}

// Writes the store back; a failure after the store was changed says that
// the run's changes are lost.
void save(const shared& app, const std::wstring& database) {
  try {
    app.save_tag_database(database);
  } catch (const std::exception& e) {
    if (!app.changed) throw;
    lib::fail_joined(e.what(), "the tag changes of this run were not saved");
  }
}

// Runs the root screen until the window closes. An error that ends the loop
// after the store was changed saves the store first, so a script error does
// not lose the run's tag work; a failure of that save joins the error's text.
void run_root(shared& app, p_root& root, const std::wstring& database) {
  try {
    gprocess::run(root);
  } catch (const std::exception& e) {
    if (!app.changed) throw;
    try {
      save(app, database);
    } catch (const std::exception& failed) {
      lib::fail_joined(e.what(), failed.what());
    }
    throw;
  }
}

}  // namespace

// 0 after the window was closed and the store saved; -1 after the crash log.
int entry() {
  platform::reserve_start_heap(database_file, start_heap_fixed, start_heap_per_database_byte);
  try {
    install_locale();
  } catch (const std::exception& e) {
    platform::write_standard_error(L"zentil: the locale cannot be built: " + lib::string::to_wide(e.what()));
    return -1;
  }
#if ZENTIL_TEST_HOOKS
  platform::headless::set_frame_strings_source(take_frame_strings);
#endif
  try {
    const std::wstring database(database_file);
    p_init init;
    shared app;
    app.load_tag_database(database);
    warn_when_unsaveable(database);
    {
      p_root root(app);
      run_root(app, root, database);
    }
    // the screens' memory (the listing, the rows) is free again for the
    // file's bytes
    save(app, database);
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
