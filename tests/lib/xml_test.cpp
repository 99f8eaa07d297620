// The XML element tree and its writer.
#include "lib/xml.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lib::xml::attribute;
using lib::xml::element;

element with_text(const std::wstring& name, const std::wstring& text) {
  element e = element::element_with_name(name);
  e.set_text(text);
  return e;
}

element with_children(const std::wstring& name, std::vector<element> children) {
  element e = element::element_with_name(name);
  e.children = std::move(children);
  return e;
}

// Three levels of nesting: each level adds one tab, an element with children puts its start and
// end tags on their own lines, and a leaf with text stays on one line. The outermost end tag has
// no newline after it.
TEST(XmlWriter, TagDatabaseExample) {
  const element root = with_children(
      L"root",
      {with_children(L"tag", {with_text(L"value", L"work"),
                              with_children(L"path", {with_text(L"value", L"C:/a"), with_text(L"value", L"C:/b")})})});
  // Depth 0 leaves the root itself unindented; its children start at one tab.
  EXPECT_EQ(root.serialize(0),
            L"<root>\n"
            L"\t<tag>\n"
            L"\t\t<value>work</value>\n"
            L"\t\t<path>\n"
            L"\t\t\t<value>C:/a</value>\n"
            L"\t\t\t<value>C:/b</value>\n"
            L"\t\t</path>\n"
            L"\t</tag>\n"
            L"</root>");
}

// A table of one-element cases, then stress cases with deep indents and long names, for both the
// wide and the code page writer.
TEST(XmlWriter, SingleElements) {
  element two_attributes = with_text(L"a", L"t");
  two_attributes.attributes = {{L"x", L"1"}, {L"y", L""}};
  element quoted = element::element_with_name(L"a");
  quoted.attributes = {{L"v", L"say \"hi\" C:\\d\\ <ok>"}};
  element both = with_children(L"a", {with_text(L"b", L"1")});
  // Text is assigned directly here, bypassing set_text, so the element has both children and text.
  // The expected row shows that the children are written and the text is not.
  both.text = L"dropped";

  struct row {
    element e;
    int depth;
    std::wstring expected;
  };
  // Escaping depends on where a character is. In text, '<', '>' and backslash get a backslash. In
  // an attribute value, the quote and backslash get one, but '<' and '>' do not. '&', quote, '=',
  // '/', tab and non-ASCII characters in text pass through unchanged.
  const std::vector<row> rows = {
      {with_text(L"name", L"a"), 0, L"<name>a</name>"},
      {with_text(L"name", L"a"), 2, L"\t\t<name>a</name>"},
      {element::element_with_name(L"e"), 0, L"<e></e>"},
      {two_attributes, 0, L"<a x=\"1\" y=\"\">t</a>"},
      {with_text(L"a", L"x<y>z"), 0, L"<a>x\\<y\\>z</a>"},
      // The backslash is escaped too, so it cannot swallow what follows it.
      {with_text(L"a", L"C:\\dir\\"), 0, L"<a>C:\\\\dir\\\\</a>"},
      {with_text(L"a", L"& \" = / \u3042\t"), 0, L"<a>& \" = / \u3042\t</a>"},
      {quoted, 0, L"<a v=\"say \\\"hi\\\" C:\\\\d\\\\ <ok>\"></a>"},
      {both, 1, L"\t<a>\n\t\t<b>1</b>\n\t</a>"},
  };
  // Streaming the expected string as the failure message identifies which row failed.
  for (const row& r : rows) EXPECT_EQ(r.e.serialize(r.depth), r.expected) << r.expected;

  // deep indents and long names, past what the writer assembles on the stack
  const auto tabs = [](std::size_t n) { return std::wstring(n, L'\t'); };
  // For each starting depth, the leaf is wrapped in 11 more c elements and the expected text is
  // built from the inside out. Level 10 is the innermost wrapper at depth+10, so the leaf sits at
  // depth+11; depth 60 puts the leaf under 71 tabs.
  for (const int depth : {9, 17, 60}) {
    element chain = with_text(L"c", L"x");
    std::wstring expected = tabs(depth + 11) + L"<c>x</c>";
    for (int level = 10; level >= 0; --level) {
      // chain goes into the new child list before chain is reassigned, so each wrapper holds the
      // whole previous chain.
      chain = with_children(L"c", {chain});
      expected = tabs(depth + level) + L"<c>\n" + expected + L"\n" + tabs(depth + level) + L"</c>";
    }
    EXPECT_EQ(chain.serialize(depth), expected) << "depth " << depth;
  }
  // Name lengths sit around 64 and well past it. Each size is checked through serialize at depth
  // 17 and through the narrow writer.
  for (const std::size_t size : {63, 64, 65, 200}) {
    const std::wstring name(size, L'n');
    EXPECT_EQ(with_text(name, L"t").serialize(17), tabs(17) + L"<" + name + L">t</" + name + L">") << size;
    // the code page writer, CR LF between elements
    const std::string narrow_name(size, 'n');
    std::string bytes;
    // The writer appends to bytes and starts at depth 9: '{}' gives a default style, so r gets 9
    // tabs and its child 10.
    lib::xml::writer<char> w(bytes, {}, 9);
    w.start("r");
    // text_element writes a narrow name with wide text as a start tag, text and end tag on one
    // line.
    w.text_element(narrow_name, L"t");
    w.end();
    EXPECT_EQ(bytes, std::string(9, '\t') + "<r>\r\n" + std::string(10, '\t') + "<" + narrow_name + ">t</" +
                         narrow_name + ">\r\n" + std::string(9, '\t') + "</r>")
        << size;
  }
}

TEST(XmlWriter, IndentAndEscapeHelpers) {
  // indent(n) is n tabs, and indent(0) is empty.
  EXPECT_EQ(lib::xml::indent(0), L"");
  EXPECT_EQ(lib::xml::indent(3), L"\t\t\t");
  // On the same input a<b>\"c, escape_text leaves the quote alone, while escape_value leaves '<'
  // and '>' alone.
  EXPECT_EQ(lib::xml::escape_text(L"a<b>\\\"c"), L"a\\<b\\>\\\\\"c");
  EXPECT_EQ(lib::xml::escape_value(L"a<b>\\\"c"), L"a<b>\\\\\\\"c");
  EXPECT_EQ(lib::xml::escape_text(L""), L"");
}

// The tag store's layout: code page bytes appended to what out holds,
// CR LF line ends (inside a text or value too), and backslashes left to the
// texts' own escapes; only the characters that would end a text or value get
// one.
TEST(XmlWriter, CodePageBytesWithCrLfAndTheTextsOwnBackslashes) {
  // With escape_backslash off, a backslash in text or a value is written once, not doubled. The
  // characters that would end a text or a value are still escaped.
  lib::xml::style file_style;
  file_style.escape_backslash = false;
  // The existing x stays at the front, since the writer appends to what the string already holds.
  std::string bytes = "x";
  lib::xml::writer<char> w(bytes, file_style, 1);
  w.start("root");
  // The attribute is given after start and before any child. Its newline comes out as CR LF inside
  // the quoted value.
  w.attribute("k", L"say \"hi\"\nC:\\d <ok>");
  w.start("value");
  w.text(L"a<b>\\u{5C}\n\u3042");
  w.end();
  // An element with no content is written as a start and end tag pair on one line, not as a
  // self-closing tag.
  w.start("empty");
  w.end();
  w.start("path");
  w.start("value");
  // Empty text still keeps value on a single line.
  w.text(L"");
  w.end();
  w.end();
  w.end();
  EXPECT_EQ(bytes,
            "x\t<root k=\"say \\\"hi\\\"\r\nC:\\d <ok>\">\r\n"
            "\t\t<value>a\\<b\\>\\u{5C}\r\n\x82\xA0</value>\r\n"
            "\t\t<empty></empty>\r\n"
            "\t\t<path>\r\n"
            "\t\t\t<value></value>\r\n"
            "\t\t</path>\r\n"
            "\t</root>");
}

// child looks only at direct children, returns the first match and compares names
// case-sensitively. A miss, including an empty name, throws std::invalid_argument with the text
// lib/xml/child.
TEST(XmlTree, ChildFindsFirstOfThatNameAmongDirectChildren) {
  element root = with_children(
      L"root", {with_children(L"x", {with_text(L"deep", L"0")}), with_text(L"tag", L"1"), with_text(L"tag", L"2")});
  EXPECT_EQ(lib::xml::child(root, L"tag").text, L"1");
  // The returned reference points into the tree, so assigning through it changes root itself.
  lib::xml::child(root, L"tag").text = L"changed";
  EXPECT_EQ(root.children[1].text, L"changed");
  const element& const_root = root;
  // The const overload returns a reference to the same stored child, not a copy.
  EXPECT_EQ(&lib::xml::child(const_root, L"x"), &root.children[0]);

  for (const std::wstring& missing : {std::wstring(L"deep"), std::wstring(L"Tag"), std::wstring(L"")}) {
    try {
      lib::xml::child(const_root, missing);
      ADD_FAILURE() << "found a child named " << std::string(missing.begin(), missing.end());
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "lib/xml/child");
    }
  }
}

// set_text clears the children, keeps the attributes, and returns the element itself.
TEST(XmlTree, SetTextRemovesChildrenKeepsAttributes) {
  element e = with_children(L"a", {with_text(L"b", L"1"), with_text(L"c", L"2")});
  e.attributes = {{L"k", L"v"}};
  // the element itself comes back, so calls chain
  EXPECT_EQ(&e.set_text(L"first").set_text(L"new"), &e);
  EXPECT_TRUE(e.children.empty());
  EXPECT_EQ(e.text, L"new");
  ASSERT_EQ(e.attributes.size(), 1u);
  EXPECT_EQ(e.attributes[0].value, L"v");
  EXPECT_EQ(e.serialize(0), L"<a k=\"v\">new</a>");
}

// A copy shares nothing with its source: changes to nested text and attributes stay in the copy,
// and assigning back copies them in again.
TEST(XmlTree, CopyIsDeep) {
  element original = with_children(L"a", {with_children(L"b", {with_text(L"c", L"1")})});
  element copy = original;
  copy.children[0].children[0].text = L"2";
  copy.children[0].attributes.push_back({L"k", L"v"});
  EXPECT_EQ(original.children[0].children[0].text, L"1");
  EXPECT_TRUE(original.children[0].attributes.empty());
  original = copy;
  EXPECT_EQ(original.children[0].children[0].text, L"2");
}

}  // namespace
