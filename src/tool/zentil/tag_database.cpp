// The tag database file "system.txt": its texts' escapes, its load and its save.
#include "tool/zentil/tag_database.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "lib/file.hpp"
#include "lib/string.hpp"
#include "lib/xml.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/platform.hpp"
#include "platform/text/codepage.hpp"
#include "tool/zentil/folder_table.hpp"
#include "tool/zentil/shared.hpp"

namespace tool::zentil {
namespace {

// True when ch is written as itself: code page 932 holds it and reads it
// back as the same character, and it is neither the escape character nor the
// zero that ends a document for the reader.
bool written_plain(wchar_t ch) {
  if (ch == L'\\' || ch == 0) return false;
  const int code = platform::text::narrow_code(ch);
  if (code < 0) return false;
  const char bytes[2] = {char(code > 0xFF ? code >> 8 : code), char(code & 0xFF)};
  wchar_t back;
  return platform::text::decode_one(bytes, code > 0xFF ? 2 : 1, back) == (code > 0xFF ? 2u : 1u) && back == ch;
}

// written_plain for the Basic Multilingual Plane, found once: a save asks
// about every character of every tag and path.
const std::vector<bool>& plain_table() {
  static const std::vector<bool> plain = [] {
    std::vector<bool> table(0x10000);
    for (std::uint32_t c = 0; c < 0x10000; ++c) table[c] = written_plain(static_cast<wchar_t>(c));
    return table;
  }();
  return plain;
}

int hex_digit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Reads an escape \u{HEX} (one to eight digits) at text[i]: the character,
// with i moved past it; false (i unchanged) when no escape starts there.
bool read_escape(const std::wstring& text, std::size_t& i, wchar_t& out) {
  if (text.compare(i, 3, L"\\u{") != 0) return false;
  std::uint32_t code = 0;
  std::size_t j = i + 3;
  for (; j < text.size() && j - (i + 3) < 8 && hex_digit(text[j]) >= 0; ++j)
    code = code << 4 | std::uint32_t(hex_digit(text[j]));
  if (j == i + 3 || j >= text.size() || text[j] != L'}') return false;
  out = static_cast<wchar_t>(code);
  i = j + 1;
  return true;
}

// Escapes decoded; every other backslash becomes other_backslash.
std::wstring unescape(const std::wstring& text, std::size_t from, wchar_t other_backslash) {
  std::wstring out;
  out.reserve(text.size() - from);
  for (std::size_t i = from; i < text.size();) {
    // the run up to the next backslash stands as it is
    const std::size_t backslash = std::min(text.find(L'\\', i), text.size());
    out.append(text, i, backslash - i);
    i = backslash;
    if (i == text.size()) break;
    wchar_t ch = L'\\';
    if (read_escape(text, i, ch)) {
      out += ch;
      continue;
    }
    out += other_backslash;
    ++i;
  }
  return out;
}

// The document read once, front to back, through the XML reader's events,
// keeping only what the tag store is made of: a tag's text and folders go
// straight into the records, as views of the document's bytes.
class records_reader {
 public:
  records_reader(const char* begin, const char* end, database_records& out) : reader_(begin, end), out_(out) {}

  void document() {
    using event = lib::xml::pull_reader<char>::event;
    roles_.reserve(8);
    for (event e; (e = reader_.next()) != event::done;) {
      if (e == event::start)
        start();
      else if (e == event::text)
        text();
      else
        end();
    }
    if (reader_.mismatched()) lib::xml::fail_mismatched_end_tag();
    if (incomplete_) lib::fail("lib/xml/child");
  }

 private:
  // What an element is to the store, from its place and name.
  enum class role { root, tag, tag_value, tag_path, folder, other };

  // The role of a child named n of an element of role parent.
  role child_role(role parent, std::string_view n) {
    switch (parent) {
      case role::root:
        return role::tag;
      case role::tag: {
        if (!has_value_ && n == "value") {
          has_value_ = true;
          return role::tag_value;
        }
        if (!has_path_ && n == "path") {
          has_path_ = true;
          out_.tags.back().first_folder = out_.folders.size();
          return role::tag_path;
        }
        return role::other;
      }
      case role::tag_path:
        return role::folder;
      default:
        return role::other;
    }
  }

  void start() {
    const role r = roles_.empty() ? role::root : child_role(roles_.back(), reader_.raw_name());
    roles_.push_back(r);
    if (r == role::tag) {
      out_.tags.emplace_back();
      has_value_ = has_path_ = false;
    }
    // the slot of a folder comes first: its own children add nothing
    if (r == role::folder) out_.folders.emplace_back();
  }

  void text() {
    const database_records::text t{reader_.raw_text(), reader_.text_escaped()};
    if (roles_.back() == role::tag_value)
      out_.tags.back().value = t;
    else if (roles_.back() == role::folder)
      out_.folders.back() = t;
  }

  void end() {
    const role r = roles_.back();
    roles_.pop_back();
    if (r == role::tag_path) out_.tags.back().folder_count = out_.folders.size() - out_.tags.back().first_folder;
    if (r == role::tag && !(has_value_ && has_path_)) incomplete_ = true;
  }

  lib::xml::pull_reader<char> reader_;
  database_records& out_;
  std::vector<role> roles_;                    // of the open elements, the root first
  bool incomplete_ = false;                    // a tag element lacks its "value" or "path"
  bool has_value_ = false, has_path_ = false;  // of the tag being read
};

struct record_hash {
  std::size_t operator()(const tag::directory* record) const { return address_hash(record); }
};

// A link of a load's folder to a load's tag, by their numbers.
struct folder_link {
  std::uint32_t folder;
  std::uint32_t tag;
};

// Gives each folder its links, folder by folder, each folder's in the order
// they were made: a counting sort of the links by folder, then one walk.
void link_folders(const std::vector<tag::directory*>& folders, const std::vector<tag*>& tags,
                  const std::vector<folder_link>& links) {
  std::vector<std::size_t> first(folders.size() + 1, 0);
  for (const folder_link& l : links) ++first[l.folder + 1];
  for (std::size_t f = 0; f < folders.size(); ++f) first[f + 1] += first[f];
  std::vector<std::uint32_t> sorted(links.size());  // the tags' numbers
  {
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (const folder_link& l : links) sorted[next[l.folder]++] = l.tag;
  }
  for (std::size_t f = 0; f < folders.size(); ++f) {
    link_list<tag>& own = folders[f]->links;
    own.reserve(own.size() + (first[f + 1] - first[f]));
    for (std::size_t i = first[f]; i < first[f + 1]; ++i) tag::add_link(own, tags[sorted[i]]);
  }
}

}  // namespace

void read_database_records(const std::string& bytes, database_records& out) {
  // Room from the document's size, so the records are not copied to larger
  // arrays as they grow: a folder element takes some 60 bytes or more, a tag
  // with its folder list a few hundred.
  out.folders.reserve(out.folders.size() + bytes.size() / 64);
  out.tags.reserve(out.tags.size() + bytes.size() / 256);
  const char* begin = bytes.c_str();
  records_reader(begin, begin + std::strlen(begin), out).document();
}

std::wstring tag_text(const database_records::text& text) {
  std::wstring out;
  lib::xml::pull_reader<char>::resolve(text.raw, text.escaped, out);
  return text.escaped ? unescape_tag_text(out) : out;
}

std::wstring folder_path(const database_records::text& text) {
  std::wstring out;
  lib::xml::pull_reader<char>::resolve(text.raw, text.escaped, out);
  if (text.escaped) return unescape_path_text(out);
  // as unescape_path_text: a leading "//:" goes
  if (out.compare(0, 3, L"//:") == 0) out.erase(0, 3);
  return out;
}

std::wstring literal_folder_path(const database_records::text& text) {
  std::wstring out;
  lib::xml::pull_reader<char>::resolve(text.raw, text.escaped, out);
  const std::size_t from = out.compare(0, 3, L"//:") == 0 ? 3 : 0;
  out.erase(0, from);
  std::replace(out.begin(), out.end(), L'\\', L'/');
  return out;
}

namespace {

bool is_plain(wchar_t ch, const std::vector<bool>& plain) {
  const auto code = static_cast<std::uint32_t>(ch);
  return code < 0x10000 ? plain[code] : written_plain(ch);
}

// The text with the database's escapes: the text itself when it needs none
// (mostly), else written into buffer.
std::wstring_view with_escapes(const std::wstring& text, std::wstring& buffer) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  const std::vector<bool>& plain = plain_table();
  std::size_t i = 0;
  while (i < text.size() && is_plain(text[i], plain)) ++i;
  if (i == text.size()) return text;
  buffer.clear();
  std::size_t plain_from = 0;  // the run of plain characters not yet copied
  for (; i < text.size(); ++i) {
    const wchar_t ch = text[i];
    if (is_plain(ch, plain)) continue;
    buffer.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    buffer += L"\\u{";
    const auto code = static_cast<std::uint32_t>(ch);
    int shift = 28;
    while (shift > 0 && (code >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) buffer += digits[code >> shift & 0xF];
    buffer += L'}';
  }
  buffer.append(text, plain_from, std::wstring::npos);
  return buffer;
}

}  // namespace

std::wstring escape_database_text(const std::wstring& text) {
  std::wstring buffer;
  return std::wstring(with_escapes(text, buffer));
}

std::wstring unescape_tag_text(const std::wstring& text) { return unescape(text, 0, L'\\'); }

std::wstring unescape_path_text(const std::wstring& text) {
  // Appending to the empty path drops a leading "//:", as lib::path::make does.
  const std::size_t from = text.compare(0, 3, L"//:") == 0 ? 3 : 0;
  return unescape(text, from, L'/');
}

bool shared::load_tag_database(const std::wstring& name) {
  // Complete copies of the user's data that saves cut short before their
  // rename left beside the file; nothing else in the folder is touched.
  platform::fs::remove_stale_temporaries(name);
  // The whole document is read and checked before anything is linked, so a
  // file that fails leaves the store as it was.
  database_records records;
  {
    const std::string bytes = lib::file::open_bytes(name);
    read_database_records(bytes, records);
    link_records(records);
  }
  return true;
}

void shared::link_records(const database_records& records) {
  // The links link_tag would make, in the same order: each folder asked
  // about once and looked up in the store once (by its text as written: a
  // text spelled two ways is asked twice, with the same answer), each tag
  // text tested once per element, however many links name them.
  //
  // A tag's links are made as its element is read. A folder's are made
  // afterwards, folder by folder, each in the order of the elements: the
  // links of one folder are spread over the whole document, and a large
  // store's folders are far more than the caches hold, so linking each as
  // it comes would fetch a record from memory at nearly every link.
  std::vector<tag::directory*> loaded;    // the folders linked, numbered by first link
  std::vector<folder_link> folder_links;  // in the order they were made
  folder_links.reserve(records.folders.size());
  std::vector<tag*> linked_tags;
  {
    folder_table folders(records.folders.size() / 4);  // texts mostly recur
    // a record two texts name has one number
    lib::hash<const tag::directory*, std::uint32_t, record_hash> number_of;
    // the hashes of the texts a few links ahead (the folders are read in the
    // order the document holds them), their slots and the texts' beginnings
    // (the hash reads their ends) being fetched meanwhile
    constexpr std::size_t ahead = 8;
    struct ahead_hash {
      std::size_t at = std::size_t(-1);
      std::uint64_t hash = 0;
    } hashes[ahead];
    const std::size_t count = records.folders.size();
    auto fetch = [&](std::size_t k) {
      if (k >= count) return;
      hashes[k % ahead] = {k, folder_table::hash(records.folders[k].raw)};
      folders.prefetch(hashes[k % ahead].hash);
      __builtin_prefetch(records.folders[k].raw.data());
    };
    for (std::size_t k = 0; k < ahead; ++k) fetch(k);
    platform::fs::status_prober prober;  // linked folders mostly share a few parents
    std::wstring text, path;
    for (const database_records::tag_entry& entry : records.tags) {
      text = tag_text(entry.value);
      const bool word = is_tag_word(text);
      tag* record = nullptr;
      for (std::size_t i = 0; i < entry.folder_count; ++i) {
        const std::size_t k = entry.first_folder + i;
        const database_records::text& written = records.folders[k];
        const std::uint64_t h = hashes[k % ahead].at == k ? hashes[k % ahead].hash : folder_table::hash(written.raw);
        fetch(k + ahead);
        if (!word) continue;
        folder_table::slot& known = folders.find(written.raw, h);
        if (known.hash == 0) {
          known.text = written.raw;
          known.hash = h;
          path = folder_path(written);
          bool found = path_exists(path, prober);
          // a hand-written backslash path whose escapes name no folder
          if (!found && written.escaped) {
            std::wstring literal = literal_folder_path(written);
            if (literal != path && path_exists(literal, prober)) {
              path = std::move(literal);
              found = true;
            }
          }
          if (found) {
            tag::directory* folder = &directory_record(path);
            const auto numbered = number_of.try_emplace(folder, static_cast<std::uint32_t>(loaded.size()));
            if (numbered.second) loaded.push_back(folder);
            known.folder = numbered.first->second;
          }
        }
        if (known.folder == folder_table::gone) continue;
        if (!record) {
          record = &tag_record(text);
          linked_tags.push_back(record);
        }
        // the two sides hold the same links: a link the tag has, the folder has
        if (tag::add_link(record->links, loaded[known.folder]))
          folder_links.push_back({known.folder, static_cast<std::uint32_t>(linked_tags.size() - 1)});
      }
    }
  }  // the table's memory is free again for the folders' links
  link_folders(loaded, linked_tags, folder_links);
}

// The document of root > tag > (value, path > value*), tab-indented, in code
// page 932 with CR LF line ends, written straight as the file's bytes. The
// texts carry the database's escapes, which replace every backslash, so the
// XML escaping leaves backslashes as they are: the file keeps the layout it
// has without escapes.
void shared::save_tag_database(const std::wstring& name) const {
  // Room for the whole file at once when its texts are one byte a character
  // (as paths mostly are), so it is not copied to larger blocks on the way.
  std::size_t room = 16;
  for (const auto& entry : tag_map) {
    room += 64 + entry.second->name.size();
    for (const tag::directory* folder : entry.second->links) room += 32 + folder->name.size();
  }
  std::string bytes;
  bytes.reserve(room);
  lib::xml::style style;
  style.escape_backslash = false;
  lib::xml::writer<char> out(bytes, style);
  std::wstring escaped;
  out.start("root");
  for (const auto& entry : tag_map) {
    const tag& record = *entry.second;
    out.start("tag");
    out.text_element("value", with_escapes(record.name, escaped));
    out.start("path");
    for (const tag::directory* folder : record.links) out.text_element("value", with_escapes(folder->name, escaped));
    out.end();
    out.end();
  }
  out.end();
  if (!platform::fs::replace_file(name, bytes))
    lib::fail_file("tool/zentil/shared/save_tag_database", lib::string::to_narrow(name).c_str(), platform::error());
}

}  // namespace tool::zentil
