// The crash log: "log.txt" written and shown, standard error when it cannot be.
#include "tool/zentil/crash_log.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "lib/basic_filesystem.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/standard_error.hpp"
#include "platform/text/codepage.hpp"

namespace tool::zentil {
namespace {

constexpr int show_normal = 1;

// Code page 932 text, for the person at the terminal.
void to_standard_error(const std::string& text) {
  std::wstring wide;
  platform::text::append_wide(text.data(), text.size(), wide);
  platform::write_standard_error(wide);
}

// The path the listing of the current folder finds for "log.txt", or empty.
std::wstring find_log() {
  try {
    const std::vector<std::wstring> found = lib::basic_filesystem<wchar_t>::ls(
        lib::basic_filesystem<wchar_t>::current_directory(), std::wstring(L"log.txt"));
    return found.empty() ? std::wstring() : found.front();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

int write_crash_log(const std::string& text) {
  // complete on disk before the shell's program reads it; a full disk leaves
  // no empty or cut log behind
  if (!platform::fs::replace_file(L"log.txt", text)) {
    to_standard_error(text);
    return -1;
  }
  const std::wstring path = find_log();
  if (path.empty() || platform::shell::current().open(L"open", path, L"", show_normal) != 0) to_standard_error(text);
  return -1;
}

}  // namespace tool::zentil
