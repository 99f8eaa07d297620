// The texts of the tag database file "system.txt" as they stand between its
// tags. Characters code page 932 cannot hold, the zero character and the
// backslash are written as escapes \u{HEX} (upper-case hexadecimal code),
// so every folder name and tag comes back as it was; files written without
// escapes read as before. A folder path written by hand with backslashes for
// separators ("C:\a\u{62}") is read with its escapes decoded; where that
// folder does not exist and the literal reading (every backslash a
// separator, no escape decoded) does, the load takes the literal one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tool::zentil {

// The tags of a database document as its text gives them, before any test
// of the folders or the tag words: each tag's text and its folders' texts,
// as written in the document's bytes (code page text, as
// lib::file::open_bytes gives it), so the records live no longer than them.
struct database_records {
  struct text {
    std::string_view raw;
    bool escaped = false;  // a backslash in it
  };
  struct tag_entry {
    text value;
    std::size_t first_folder = 0;  // into folders
    std::size_t folder_count = 0;
  };
  std::vector<tag_entry> tags;
  std::vector<text> folders;
};

// Reads a document in one pass into records, by the XML reader's rules
// (lib::xml::pull_reader, so it fails and refuses exactly as
// lib::detail::xml::parse does), taking from each element of the root its
// first child named "value" (the tag text) and the children of its first
// child named "path" (the folders); an element that holds elements has the
// empty text. A root element without either throws std::invalid_argument
// "lib/xml/child" once the whole document was read.
void read_database_records(const std::string& bytes, database_records& out);
// A record's text with every escape decoded: as a tag text, and as a folder
// path (unescape_tag_text and unescape_path_text of the XML text).
std::wstring tag_text(const database_records::text& text);
std::wstring folder_path(const database_records::text& text);
// A folder path read literally: every backslash a separator, no escape
// decoded (how a hand-written path such as "C:\a\u{62}" was meant).
std::wstring literal_folder_path(const database_records::text& text);

std::wstring escape_database_text(const std::wstring& text);
// A tag text: escapes decoded, any other backslash kept.
std::wstring unescape_tag_text(const std::wstring& text);
// A folder path: escapes decoded, then the text appended to the empty path,
// so every other backslash (a path written as "C:\a\b") becomes '/'.
std::wstring unescape_path_text(const std::wstring& text);

}  // namespace tool::zentil
