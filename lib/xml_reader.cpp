// The XML reader: a pull reader of one document, wide or code page text,
// and the element tree built on it.
//
// The grammar, with no automatic skipping of white space (space: the fixed
// set of platform::text::is_space, C.UTF-8's space class):
//   element  -> space* stag content etag space*
//   stag     -> '<' name (space attribute)* '>'
//   content  -> element+ | text
//   etag     -> '<' '/' name '>'
//   name     -> (character other than space, '=', '/', '<', '>', '"')+
//   attribute-> name '=' value
//   value    -> '"' (escape | character other than '"')* '"'
//   text     -> (escape | character other than '<', '>', '\')*
//   escape   -> '\' any character
// The document is one element and nothing after it; it ends at the first
// zero character. Alternatives are ordered and never revisited, so content is
// elements exactly when, past any white space, '<' follows without '/'.
// Once an element's '<' has been read the whole read stands or falls with
// it: neither text nor an end tag can start there, so every enclosing element
// would fail too. The reader therefore throws at the first mismatch with the
// grammar, never backtracks, and reads each character once.
#include <cstring>
#include <cwchar>

#include "lib/xml.hpp"
#include "lib/error.hpp"
#include "platform/text/codepage.hpp"
#include "platform/text/locale.hpp"

namespace lib::xml {

namespace {

[[noreturn]] void parsing_failure() { fail("lib/detail/xml/parse: parsing failure"); }

bool is_unescaped(wchar_t c) { return c == L'\\' || c == L'<' || c == L'>' || c == L'"'; }

// Appends the characters of [p, end) with escapes resolved. Every backslash
// in the range starts an escape, because the grammar consumed it as one.
void append_unescaped(std::wstring& out, const wchar_t* p, const wchar_t* end) {
  const wchar_t* run = p;
  while ((p = std::wmemchr(p, L'\\', static_cast<std::size_t>(end - p))) != nullptr) {
    out.append(run, p);
    if (!is_unescaped(p[1])) out += L'\\';
    out += p[1];
    p += 2;
    run = p;
  }
  out.append(run, end);
}

// What a byte is to the text and value rules: most bytes are none of these.
enum byte_class : unsigned char { plain, stop_lt_gt, backslash, quote, lead };

struct byte_classes {
  unsigned char of[256];
  byte_classes() {
    for (int b = 0; b < 256; ++b) of[b] = platform::text::is_lead_byte(static_cast<unsigned char>(b)) ? lead : plain;
    of[static_cast<unsigned char>('<')] = of[static_cast<unsigned char>('>')] = stop_lt_gt;
    of[static_cast<unsigned char>('\\')] = backslash;
    of[static_cast<unsigned char>('"')] = quote;
  }
};
const byte_classes classes;

// The characters of each kind of input: their length and white space.
template <class Char>
struct chars;

template <>
struct chars<wchar_t> {
  static std::size_t size(const wchar_t*, const wchar_t*) { return 1; }
  // The length of the white-space character at p, or 0.
  static std::size_t space(const wchar_t* p, const wchar_t*) { return platform::text::is_space(*p) ? 1 : 0; }
  static void decode(std::wstring_view raw, std::wstring& out) { out.append(raw.data(), raw.size()); }
};

template <>
struct chars<char> {
  static std::size_t size(const char* p, const char* end) {
    return classes.of[static_cast<unsigned char>(*p)] == lead && end - p >= 2 ? 2 : 1;
  }
  static std::size_t space(const char* p, const char* end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) return (b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0;
    wchar_t c;
    const std::size_t n = platform::text::decode_one(p, static_cast<std::size_t>(end - p), c);
    return n != 0 && platform::text::is_space(c) ? n : 0;
  }
  // CR LF is one LF, as whole-file reading gives it; a CR byte is never the
  // trail of a pair.
  static void decode(std::string_view raw, std::wstring& out) {
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p != end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      if (cr == nullptr || end - cr < 2) {
        platform::text::append_wide(p, static_cast<std::size_t>(end - p), out);
        return;
      }
      platform::text::append_wide(p, static_cast<std::size_t>(cr - p), out);
      if (cr[1] == '\n') {
        out += L'\n';
        p = cr + 2;
      } else {
        out += L'\r';
        p = cr + 1;
      }
    }
  }
};

template <class Char>
bool is_special(Char c) {
  return c == Char('=') || c == Char('/') || c == Char('<') || c == Char('>') || c == Char('"');
}

// Two names as written: equal when their characters are (code page text may
// spell one character two ways).
template <class Char>
bool same_name(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a == b) return true;
  if constexpr (sizeof(Char) == 1) {
    std::wstring wa, wb;
    chars<Char>::decode(a, wa);
    chars<Char>::decode(b, wb);
    return wa == wb;
  } else {
    return false;
  }
}

}  // namespace

template <class Char>
pull_reader<Char>::pull_reader(const Char* begin, const Char* end) : p_(begin), end_(end) {}

template <class Char>
void pull_reader<Char>::resolve(view raw, bool escaped, std::wstring& out) {
  out.clear();
  if (!escaped) {
    chars<Char>::decode(raw, out);
    return;
  }
  if constexpr (sizeof(Char) == 1) {
    std::wstring decoded;
    chars<Char>::decode(raw, decoded);
    out.reserve(decoded.size());
    append_unescaped(out, decoded.data(), decoded.data() + decoded.size());
  } else {
    out.reserve(raw.size());
    append_unescaped(out, raw.data(), raw.data() + raw.size());
  }
}

template <class Char>
void pull_reader<Char>::name(std::wstring& out) const {
  out.clear();
  chars<Char>::decode(name_, out);
}

template <class Char>
void pull_reader<Char>::attribute_name(std::size_t i, std::wstring& out) const {
  out.clear();
  chars<Char>::decode(attributes_[i].name, out);
}

template <class Char>
void pull_reader<Char>::attribute_value(std::size_t i, std::wstring& out) const {
  resolve(attributes_[i].value, attributes_[i].escaped, out);
}

template <class Char>
void pull_reader<Char>::skip_space() {
  for (std::size_t n; p_ != end_ && (n = chars<Char>::space(p_, end_)) != 0;) p_ += n;
}

// True when, past white space, an element's start tag begins.
template <class Char>
bool pull_reader<Char>::element_follows() const {
  const Char* q = p_;
  for (std::size_t n; q != end_ && (n = chars<Char>::space(q, end_)) != 0;) q += n;
  return q != end_ && *q == Char('<') && q + 1 != end_ && q[1] != Char('/');
}

// element -> space* stag content etag space*, one event at a time: the
// start tag, the text (when the content is no elements), the end tag.
template <class Char>
typename pull_reader<Char>::event pull_reader<Char>::next() {
  switch (state_) {
    case state::element:
      skip_space();
      if (open_.size() >= lib::detail::xml::max_depth) parsing_failure();
      stag();
      open_.push_back(name_);
      // content -> element+ | text
      state_ = element_follows() ? state::element : state::text;
      return last_ = event::start;
    case state::text:
      text_rule();
      state_ = state::etag;
      return last_ = event::text;
    case state::etag:
      etag();
      skip_space();
      if (open_.empty()) {
        // document -> element, then the end of the input
        if (p_ != end_) parsing_failure();
        state_ = state::done;
      } else {
        state_ = element_follows() ? state::element : state::etag;
      }
      return last_ = event::end;
    case state::done:
      break;
  }
  return last_ = event::done;
}

// stag -> '<' name (space attribute)* '>'
// attribute -> name '=' value
template <class Char>
void pull_reader<Char>::stag() {
  if (p_ == end_ || *p_ != Char('<')) parsing_failure();
  ++p_;
  name_ = name_rule();
  attributes_.clear();
  for (;;) {
    if (p_ != end_ && *p_ == Char('>')) break;
    std::size_t n;
    if (p_ == end_ || (n = chars<Char>::space(p_, end_)) == 0) parsing_failure();
    p_ += n;
    raw_attribute a;
    a.name = name_rule();
    if (p_ == end_ || *p_ != Char('=')) parsing_failure();
    ++p_;
    const Char* start = p_ + 1;
    a.escaped = value_rule();
    a.value = view(start, static_cast<std::size_t>(p_ - 1 - start));
    attributes_.push_back(a);
  }
  ++p_;
}

// name -> (character other than space, '=', '/', '<', '>', '"')+
template <class Char>
typename pull_reader<Char>::view pull_reader<Char>::name_rule() {
  const Char* start = p_;
  while (p_ != end_ && !is_special(*p_) && chars<Char>::space(p_, end_) == 0) p_ += chars<Char>::size(p_, end_);
  if (p_ == start) parsing_failure();
  return view(start, static_cast<std::size_t>(p_ - start));
}

// value -> '"' (escape | character other than '"')* '"'; true when it
// holds an escape. Leaves p_ past the closing quote.
template <class Char>
bool pull_reader<Char>::value_rule() {
  if (p_ == end_ || *p_ != Char('"')) parsing_failure();
  ++p_;
  bool escaped = false;
  for (;;) {
    if (p_ == end_) parsing_failure();
    if (*p_ == Char('"')) break;
    if (*p_ == Char('\\') && p_ + 1 != end_) {
      escaped = true;
      ++p_;
    }
    p_ += chars<Char>::size(p_, end_);
  }
  ++p_;
  return escaped;
}

// text -> (escape | character other than '<', '>', '\')*
template <class Char>
void pull_reader<Char>::text_rule() {
  const Char* start = p_;
  bool escaped = false;
  if constexpr (sizeof(Char) == 1) {
    while (p_ != end_) {
      const unsigned char c = classes.of[static_cast<unsigned char>(*p_)];
      if (c == plain || c == quote) {
        ++p_;
      } else if (c == stop_lt_gt) {
        break;
      } else if (c == lead) {
        p_ += end_ - p_ >= 2 ? 2 : 1;
      } else {
        if (p_ + 1 == end_) break;
        escaped = true;
        ++p_;
        p_ += chars<Char>::size(p_, end_);
      }
    }
  } else {
    while (p_ != end_ && *p_ != L'<' && *p_ != L'>') {
      if (*p_ == L'\\') {
        if (p_ + 1 == end_) break;
        escaped = true;
        ++p_;
      }
      ++p_;
    }
  }
  text_ = view(start, static_cast<std::size_t>(p_ - start));
  text_escaped_ = escaped;
}

// etag -> '<' '/' name '>'
template <class Char>
void pull_reader<Char>::etag() {
  if (end_ - p_ < 2 || p_[0] != Char('<') || p_[1] != Char('/')) parsing_failure();
  p_ += 2;
  name_ = name_rule();
  end_matches_ = same_name(open_.back(), name_);
  if (!end_matches_) mismatched_ = true;
  if (p_ == end_ || *p_ != Char('>')) parsing_failure();
  ++p_;
  open_.pop_back();
}

template class pull_reader<char>;
template class pull_reader<wchar_t>;

void fail_mismatched_end_tag() { fail_out_of_range("lib/xml/parser/eval_etag"); }

}  // namespace lib::xml

namespace lib::detail::xml {

namespace {

using lib::xml::attribute;
using lib::xml::element;

// The tree of the events. Evaluation stops at the first mismatched end tag:
// the children of each open element read after the one that holds it are
// dropped, so from there on nothing is added.
template <class Char>
void build(const Char* begin, const Char* end, element& root) {
  using reader = lib::xml::pull_reader<Char>;
  reader r(begin, end);
  element tree;
  std::vector<element*> open;
  bool stopped = false;
  for (;;) {
    const typename reader::event e = r.next();
    if (e == reader::event::done) break;
    if (stopped) continue;
    switch (e) {
      case reader::event::start: {
        element* out = &tree;
        if (!open.empty()) {
          element& parent = *open.back();
          parent.children.emplace_back();
          out = &parent.children.back();
        }
        r.name(out->name);
        out->attributes.resize(r.attribute_count());
        for (std::size_t i = 0; i < r.attribute_count(); ++i) {
          r.attribute_name(i, out->attributes[i].name);
          r.attribute_value(i, out->attributes[i].value);
        }
        open.push_back(out);
        break;
      }
      case reader::event::text:
        r.text(open.back()->text);
        break;
      case reader::event::end:
        open.pop_back();
        if (!r.end_matches()) stopped = true;
        break;
      case reader::event::done:
        break;
    }
  }
  root = std::move(tree);
  if (r.mismatched()) lib::xml::fail_mismatched_end_tag();
}

}  // namespace

void parse(const std::wstring& text, lib::xml::element& root) {
  const wchar_t* begin = text.c_str();
  build(begin, begin + std::wcslen(begin), root);
}

void parse(const std::string& bytes, lib::xml::element& root) {
  const char* begin = bytes.c_str();
  build(begin, begin + std::strlen(begin), root);
}

}  // namespace lib::detail::xml
