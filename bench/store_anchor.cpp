// The anchor of the start's size-dependent work, in plain C++ over the
// standard containers, iconv and POSIX, run in a tool fixture's working
// folder: "system.txt" read whole and scanned for its tags and folders; each
// distinct folder text converted (code page 932 to UTF-8 and to wide text),
// asked about once (stat) and given a record; every link made both ways with
// its duplicate test; "root" listed (readdir), each entry's path made wide,
// the paths sorted. No drawing, no escapes, no checks of the XML: a plain
// loop doing the same work on the same data, so its growth from 10,000 to
// 100,000 entries shows what the machine gives any program of that size.
// Exits 0 when it read and listed something, 1 otherwise.
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct converter {
  iconv_t cd;
  converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // The converted bytes of in (empty when it cannot be converted).
  std::string operator()(std::string_view in) const {
    std::string out(in.size() * 4 + 4, '\0');
    char* from = const_cast<char*>(in.data());
    std::size_t left = in.size(), room = out.size();
    char* to = out.data();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - room);
    return out;
  }
};

std::wstring wide_of(const converter& to_wide, std::string_view in) {
  const std::string bytes = to_wide(in);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

struct folder {
  std::wstring name;
  std::vector<int> tags;
};
struct tag {
  std::wstring name;
  std::vector<int> folders;
  std::unordered_set<int> index;  // once the list is long
};

// The text between open and close at or after from; npos when none.
std::size_t element_text(const std::string& doc, std::size_t from, const char* open, const char* close,
                         std::string_view& text) {
  const std::size_t start = doc.find(open, from);
  if (start == std::string::npos) return start;
  const std::size_t begin = start + std::char_traits<char>::length(open);
  const std::size_t end = doc.find(close, begin);
  if (end == std::string::npos) return end;
  text = std::string_view(doc).substr(begin, end - begin);
  return end + std::char_traits<char>::length(close);
}

}  // namespace

int main() {
  std::ifstream in("system.txt", std::ios::binary);
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const converter to_utf8("UTF-8", "CP932"), to_wide("WCHAR_T", "CP932"), utf8_to_wide("WCHAR_T", "UTF-8");

  std::vector<folder> folders;
  std::vector<tag> tags;
  std::unordered_map<std::string_view, int> folder_ids;  // by the text as written; -1: not there
  std::unordered_map<std::wstring, int> tag_ids;
  for (std::size_t at = 0;;) {
    const std::size_t element = doc.find("<tag>", at);
    if (element == std::string::npos) break;
    std::string_view value;
    at = element_text(doc, element, "<value>", "</value>", value);
    if (at == std::string::npos) break;
    const std::size_t path_end = doc.find("</path>", at);
    if (path_end == std::string::npos) break;
    const std::wstring tag_name = wide_of(to_wide, value);
    int tag_id = -1;
    for (std::string_view text; (at = element_text(doc, at, "<value>", "</value>", text)) <= path_end;) {
      auto known = folder_ids.find(text);
      if (known == folder_ids.end()) {
        struct stat st;
        const bool there = ::stat(to_utf8(text).c_str(), &st) == 0;
        if (there) folders.push_back({wide_of(to_wide, text), {}});
        known = folder_ids.emplace(text, there ? static_cast<int>(folders.size()) - 1 : -1).first;
      }
      if (known->second < 0) continue;
      if (tag_id < 0) {
        const auto made = tag_ids.emplace(tag_name, static_cast<int>(tags.size()));
        if (made.second) tags.push_back({tag_name, {}, {}});
        tag_id = made.first->second;
      }
      folder& f = folders[static_cast<std::size_t>(known->second)];
      if (std::find(f.tags.begin(), f.tags.end(), tag_id) == f.tags.end()) f.tags.push_back(tag_id);
      tag& t = tags[static_cast<std::size_t>(tag_id)];
      const bool added = t.folders.size() < 32
                             ? std::find(t.folders.begin(), t.folders.end(), known->second) == t.folders.end()
                             : t.index.insert(known->second).second;
      if (!added) continue;
      t.folders.push_back(known->second);
      if (t.folders.size() == 32) t.index.insert(t.folders.begin(), t.folders.end());
    }
    at = path_end;
  }

  std::vector<std::wstring> paths;
  std::vector<unsigned char> kinds;
  char here[4096];
  const std::string root = std::string(::getcwd(here, sizeof here) ? here : ".") + "/root/";
  if (DIR* dir = ::opendir(root.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      paths.push_back(wide_of(utf8_to_wide, root + std::string(name)));
      kinds.push_back(e->d_type);
    }
    ::closedir(dir);
  }
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  std::printf("%zu folders, %zu tags, %zu entries\n", folders.size(), tags.size(), order.size());
  return folders.empty() || order.empty() ? 1 : 0;
}
