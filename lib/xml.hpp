// The XML element tree, its writer and its reader (the format of the tag
// database): one element, tab-indented children, backslash escapes, no
// declaration, comments, references or empty-element tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lib::xml {

struct attribute {
  std::wstring name;
  std::wstring value;
};

// An element holds text or children, not both: set_text removes the
// children, the reader clears the text when it adds a child, and the writer
// writes only the children when both are present. Copies are deep.
struct element {
  std::wstring name;
  std::wstring text;
  std::vector<element> children;
  std::vector<attribute> attributes;

  static element element_with_name(std::wstring name);

  // The element itself, for a chain of calls.
  element& set_text(const std::wstring& text);

  // The element and its subtree, indented by depth tabs; children on lines of
  // their own, no line feed after the closing tag.
  std::wstring serialize(int depth) const;
};

// The first child (in document order) named exactly name; never descends
// further. Throws std::invalid_argument "lib/xml/child" when there is none.
element& child(element& parent, const std::wstring& name);
const element& child(const element& parent, const std::wstring& name);

std::wstring indent(int depth);

// A text as written between tags: '\', '<' and '>' get a backslash before
// them. escape_value does the same for attribute values with '\' and '"'.
std::wstring escape_text(const std::wstring& text);
std::wstring escape_value(const std::wstring& value);

// How a writer escapes its texts and values.
struct style {
  // Whether a backslash in a text or value gets one before it. Texts that
  // carry escapes of their own, every other backslash already replaced by
  // one, keep theirs as they are; a bare backslash left in them would escape
  // what follows it (the end tag's '<' or the value's closing quote) and the
  // document would read back otherwise, or not at all.
  bool escape_backslash = true;
};

// Writes a document element by element to the end of out, laid out as
// element::serialize lays out a tree: each element on a line of its own,
// indented by the writer's depth plus its own in tabs, its text or nothing
// between its tags. Char is wchar_t for wide text with LF line ends, or char
// for code page 932 as platform::text::append_narrow writes it (a character
// outside the code page becomes its default character) with every line end,
// between elements and inside texts and values, as CR LF: each reads back
// through pull_reader of its Char as written (pull_reader<char> reads CR LF
// as LF). A zero character ends a document for the readers, so a text or
// value that must read back holds none. Names and attribute names
// are in out's characters, written as they are; a name stays valid until
// its element's end. Texts and values are wide, escaped by the one rule of
// escape_text and escape_value with the style's changes. An element gets
// either elements or one text.
template <class Char>
class writer {
 public:
  using string = std::basic_string<Char>;
  using name_view = std::basic_string_view<Char>;

  explicit writer(string& out, style s = {}, int depth = 0);

  void start(name_view name);
  // After the element's start, before its content.
  void attribute(name_view name, std::wstring_view value);
  void text(std::wstring_view text);
  void end();
  // start, text and end of an element that holds only text, in one call.
  void text_element(name_view name, std::wstring_view text);

 private:
  struct open_element {
    name_view name;
    bool children;
  };

  static constexpr bool crlf_ = std::is_same_v<Char, char>;
  string& out_;
  std::size_t depth_;  // of the element the writer starts with
  // the characters (all below 0x80) the escaping rewrites, one bit each
  std::uint64_t text_stops_[2] = {0, 0}, value_stops_[2] = {0, 0};
  std::vector<open_element> open_;  // the root first
  bool start_tag_open_ = false;     // the innermost start tag lacks its '>'
};

extern template class writer<char>;
extern template class writer<wchar_t>;

// Reads one document as a series of events, front to back, each character
// once, by the grammar of xml_reader.cpp: an element's start (its name and
// attributes), its text (for an element that holds no elements, also an
// empty one) and its end. Char is wchar_t for wide text, or char for code
// page text as lib::file::open_bytes gives it (CR LF read as LF; a document
// read either way gives the same events, names and texts). The input ends
// at end; callers cut it at the first zero character. Malformed input
// throws std::invalid_argument "lib/detail/xml/parse: parsing failure" from
// next, at latest with the root's end; an end tag naming another element is
// only noted (end_matches, mismatched), so the caller decides.
template <class Char>
class pull_reader {
 public:
  enum class event { start, text, end, done };
  using view = std::basic_string_view<Char>;

  pull_reader(const Char* begin, const Char* end);

  event next();

  // The element the last event was about: the root is at depth 1.
  std::size_t depth() const { return open_.size() + (last_ == event::end ? 1 : 0); }
  // start: the element's name, exactly as written.
  view raw_name() const { return name_; }
  void name(std::wstring& out) const;
  // start: its attributes, in order.
  std::size_t attribute_count() const { return attributes_.size(); }
  void attribute_name(std::size_t i, std::wstring& out) const;
  void attribute_value(std::size_t i, std::wstring& out) const;
  // text: the characters as written, and whether a backslash escapes any.
  view raw_text() const { return text_; }
  bool text_escaped() const { return text_escaped_; }
  void text(std::wstring& out) const { resolve(text_, text_escaped_, out); }
  // end: whether the end tag named its own element; mismatched: whether any
  // end tag so far named another.
  bool end_matches() const { return end_matches_; }
  bool mismatched() const { return mismatched_; }

  // A text or value as written, to out with the escapes resolved: a
  // backslash is dropped before '\', '<', '>' and '"' and kept before
  // anything else; escaped false says there is no backslash in it.
  static void resolve(view raw, bool escaped, std::wstring& out);

 private:
  enum class state { element, text, etag, done };
  struct raw_attribute {
    view name, value;
    bool escaped;
  };

  void skip_space();
  bool element_follows() const;
  void stag();
  view name_rule();
  bool value_rule();
  void text_rule();
  void etag();

  const Char* p_;
  const Char* const end_;
  state state_ = state::element;
  event last_ = event::done;
  std::vector<view> open_;  // names of the open elements, the root first
  view name_, text_;
  std::vector<raw_attribute> attributes_;
  bool text_escaped_ = false;
  bool end_matches_ = true;
  bool mismatched_ = false;
};

extern template class pull_reader<char>;
extern template class pull_reader<wchar_t>;

// Throws std::out_of_range "lib/xml/parser/eval_etag": an end tag named
// another element than the one it closes.
[[noreturn]] void fail_mismatched_end_tag();

}  // namespace lib::xml

namespace lib::detail::xml {

// Elements nested deeper than this make the read fail like any malformed
// input, so no input can exhaust the stack.
constexpr std::size_t max_depth = 1000;

// Reads one document (up to the first zero character) into root.
// Malformed input throws std::invalid_argument
// "lib/detail/xml/parse: parsing failure" and leaves root untouched; an end
// tag naming another element throws std::out_of_range
// "lib/xml/parser/eval_etag" once the whole input is known to be well formed,
// leaving root filled with what precedes that end tag.
void parse(const std::wstring& text, lib::xml::element& root);
// The same over code page text as lib::file::open_bytes gives it.
void parse(const std::string& bytes, lib::xml::element& root);

}  // namespace lib::detail::xml
