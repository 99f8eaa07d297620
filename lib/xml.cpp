// The XML element tree and its writer.
#include "lib/xml.hpp"
#include "lib/error.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/text/codepage.hpp"

namespace lib::xml {

namespace {

// The characters the escaping rewrites: one bit each (all are below 0x80)
// for the writing, which tests every character; and the same as four
// characters (an unused place repeating the first) for the count of the
// tree's length, which compares them with many characters at once.
struct stop_set {
  std::uint64_t bits[2] = {0, 0};
  wchar_t chars[4] = {};
};

// The stops of a text (the characters that would end it) or of an attribute
// value (its closing quote), with the style's backslash, and the line feed
// that becomes CR LF.
constexpr stop_set make_stops(const style& s, bool crlf, wchar_t a, wchar_t b) {
  stop_set stops;
  stops.chars[0] = a;
  stops.chars[1] = b;
  stops.chars[2] = s.escape_backslash ? L'\\' : a;
  stops.chars[3] = crlf ? L'\n' : a;
  for (const wchar_t c : stops.chars) stops.bits[c >> 6] |= std::uint64_t(1) << (c & 63);
  return stops;
}

// Without a branch on the character's range: texts mix characters below
// 0x80 and above, which a branch would mispredict.
bool is_stop(const std::uint64_t* bits, wchar_t c) {
  const auto code = static_cast<std::uint32_t>(c);
  return (bits[code >> 6 & 1] >> (code & 63) & std::uint64_t(code < 0x80)) != 0;
}

void append_run(std::wstring& out, const wchar_t* p, const wchar_t* end) { out.append(p, end); }
void append_run(std::string& out, const wchar_t* p, const wchar_t* end) {
  platform::text::append_narrow(p, static_cast<std::size_t>(end - p), out);
}

// Room for a piece of markup (the line end and tabs before a tag, the tag),
// written through a plain pointer and appended to out with one call: one
// call for each character or name would cost the tag store's save more than
// its texts. On the stack unless the piece is long (deep or long names).
template <class Char>
class markup {
 public:
  explicit markup(std::size_t length) {
    if (length > room) {
      large_.resize(length);
      begin_ = &large_[0];
    }
  }
  markup(const markup&) = delete;
  markup& operator=(const markup&) = delete;

  Char* begin() { return begin_; }
  void append_to(std::basic_string<Char>& out, const Char* end) {
    out.append(begin_, static_cast<std::size_t>(end - begin_));
  }

 private:
  static constexpr std::size_t room = 64;

  Char local_[room];
  std::basic_string<Char> large_;
  Char* begin_ = local_;
};

// Writers of markup at p, each giving the end of what it wrote. The pointer
// stays a local variable: stores of code page characters through a member
// could alias anything, so the compiler would reload it at every one.
template <class Char>
Char* put_name(Char* p, std::basic_string_view<Char> name) {
  for (const Char c : name) *p++ = c;
  return p;
}

// Tabs eight at a time, so a few cost one store: the room for a piece holds
// tab_slack characters more than the piece.
constexpr std::size_t tab_slack = 8;

template <class Char>
Char* put_tabs(Char* p, std::size_t n) {
  static constexpr Char eight[tab_slack] = {Char('\t'), Char('\t'), Char('\t'), Char('\t'),
                                            Char('\t'), Char('\t'), Char('\t'), Char('\t')};
  for (std::size_t i = 0; i < n; i += tab_slack) std::memcpy(p + i, eight, sizeof eight);
  return p + n;
}

template <class Char>
Char* put_line_end(Char* p, bool crlf) {
  if (crlf) *p++ = Char('\r');
  *p++ = Char('\n');
  return p;
}

// The line end and tabs before a start tag, the tag up to its name; the
// parent's first child puts the parent's content on lines of their own.
template <class Char>
Char* put_start(Char* p, bool first_child, bool crlf, std::size_t tabs, std::basic_string_view<Char> name) {
  if (first_child) {
    *p++ = Char('>');
    p = put_line_end(p, crlf);
  }
  p = put_tabs(p, tabs);
  *p++ = Char('<');
  return put_name(p, name);
}

// An end tag, with its own line's end when it has a parent.
template <class Char>
Char* put_end(Char* p, std::basic_string_view<Char> name, bool line_end, bool crlf) {
  *p++ = Char('<');
  *p++ = Char('/');
  p = put_name(p, name);
  *p++ = Char('>');
  return line_end ? put_line_end(p, crlf) : p;
}

// The one escaping of everything written between tags and quotes: a
// backslash before each stop, so the reader takes it as a character and not
// as the end of the text or value (and the backslash itself, when it is a
// stop, cannot swallow what follows it); a line feed that is a stop becomes
// CR LF instead.
template <class Char>
void append_escaped(std::basic_string<Char>& out, std::wstring_view text, const std::uint64_t* stops) {
  const wchar_t* p = text.data();
  const wchar_t* const end = p + text.size();
  const wchar_t* run = p;
  for (; p != end; ++p) {
    if (!is_stop(stops, *p)) continue;
    append_run(out, run, p);
    if (*p == L'\n') {
      out += Char('\r');
      out += Char('\n');
    } else {
      out += Char('\\');
      out += static_cast<Char>(*p);
    }
    run = p + 1;
  }
  append_run(out, run, end);
}

// The length append_escaped gives a wide text: one character more a stop.
std::size_t escaped_size(const std::wstring& text, const stop_set& stops) {
  const wchar_t* s = stops.chars;
  std::size_t n = text.size();
  for (const wchar_t c : text) n += (c == s[0]) | (c == s[1]) | (c == s[2]) | (c == s[3]);
  return n;
}

constexpr stop_set tree_text_stops = make_stops(style{}, false, L'<', L'>');
constexpr stop_set tree_value_stops = make_stops(style{}, false, L'"', L'"');

// The exact length serialize writes, so the text is allocated once.
std::size_t written_size(const element& e, std::size_t tabs) {
  std::size_t n = tabs + 2 * e.name.size() + 5;  // <name> and </name>
  for (const attribute& a : e.attributes) n += a.name.size() + escaped_size(a.value, tree_value_stops) + 4;
  if (e.children.empty()) return n + escaped_size(e.text, tree_text_stops);
  n += 1 + tabs;
  for (const element& c : e.children) n += written_size(c, tabs + 1) + 1;
  return n;
}

void write_element(writer<wchar_t>& w, const element& e) {
  if (e.children.empty() && e.attributes.empty()) {
    w.text_element(e.name, e.text);
    return;
  }
  w.start(e.name);
  for (const attribute& a : e.attributes) w.attribute(a.name, a.value);
  if (e.children.empty()) {
    w.text(e.text);
  } else {
    for (const element& c : e.children) write_element(w, c);
  }
  w.end();
}

template <class Element>
Element& find_child(Element& parent, const std::wstring& name) {
  for (Element& c : parent.children)
    if (c.name == name) return c;
  fail("lib/xml/child");
}

}  // namespace

template <class Char>
writer<Char>::writer(string& out, style s, int depth)
    : out_(out), depth_(depth > 0 ? static_cast<std::size_t>(depth) : 0) {
  const stop_set text = make_stops(s, crlf_, L'<', L'>'), value = make_stops(s, crlf_, L'"', L'"');
  std::copy(text.bits, text.bits + 2, text_stops_);
  std::copy(value.bits, value.bits + 2, value_stops_);
  open_.reserve(8);
}

template <class Char>
void writer<Char>::start(name_view name) {
  const std::size_t tabs = depth_ + open_.size();
  markup<Char> m(3 + tabs + tab_slack + 1 + name.size());
  m.append_to(out_, put_start(m.begin(), start_tag_open_, crlf_, tabs, name));
  if (!open_.empty()) open_.back().children = true;
  open_.push_back({name, false});
  start_tag_open_ = true;
}

template <class Char>
void writer<Char>::attribute(name_view name, std::wstring_view value) {
  markup<Char> m(name.size() + 3);
  Char* p = m.begin();
  *p++ = Char(' ');
  p = put_name(p, name);
  *p++ = Char('=');
  *p++ = Char('"');
  m.append_to(out_, p);
  append_escaped(out_, value, value_stops_);
  out_ += Char('"');
}

template <class Char>
void writer<Char>::text(std::wstring_view text) {
  if (start_tag_open_) {
    out_ += Char('>');
    start_tag_open_ = false;
  }
  append_escaped(out_, text, text_stops_);
}

template <class Char>
void writer<Char>::end() {
  const open_element e = open_.back();
  open_.pop_back();
  const std::size_t tabs = !start_tag_open_ && e.children ? depth_ + open_.size() : 0;
  markup<Char> m(1 + tabs + tab_slack + 3 + e.name.size() + 2);
  Char* p = m.begin();
  if (start_tag_open_) *p++ = Char('>');
  start_tag_open_ = false;
  p = put_tabs(p, tabs);
  m.append_to(out_, put_end(p, e.name, !open_.empty(), crlf_));
}

template <class Char>
void writer<Char>::text_element(name_view name, std::wstring_view text) {
  const std::size_t tabs = depth_ + open_.size();
  {
    markup<Char> m(3 + tabs + tab_slack + 2 + name.size());
    Char* p = put_start(m.begin(), start_tag_open_, crlf_, tabs, name);
    *p++ = Char('>');
    m.append_to(out_, p);
  }
  start_tag_open_ = false;
  append_escaped(out_, text, text_stops_);
  markup<Char> m(3 + name.size() + 2);
  m.append_to(out_, put_end(m.begin(), name, !open_.empty(), crlf_));
  if (!open_.empty()) open_.back().children = true;
}

template class writer<char>;
template class writer<wchar_t>;

element element::element_with_name(std::wstring name) {
  element e;
  e.name = std::move(name);
  return e;
}

element& element::set_text(const std::wstring& new_text) {
  text = new_text;
  children.clear();
  return *this;
}

std::wstring element::serialize(int depth) const {
  std::wstring out;
  out.reserve(written_size(*this, depth > 0 ? static_cast<std::size_t>(depth) : 0));
  writer<wchar_t> w(out, style{}, depth);
  write_element(w, *this);
  return out;
}

element& child(element& parent, const std::wstring& name) { return find_child(parent, name); }
const element& child(const element& parent, const std::wstring& name) { return find_child(parent, name); }

std::wstring indent(int depth) { return std::wstring(depth > 0 ? depth : 0, L'\t'); }

std::wstring escape_text(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  append_escaped(out, text, tree_text_stops.bits);
  return out;
}

std::wstring escape_value(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  append_escaped(out, value, tree_value_stops.bits);
  return out;
}

}  // namespace lib::xml
