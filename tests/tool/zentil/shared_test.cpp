// The application object: its widgets, members and construction steps, and
// the errors of a script that cannot be compiled.
#include "tool/zentil/shared.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app_fixture.hpp"
#include "lib/basic_filesystem.hpp"
#include "plang/exception.hpp"
#include "plang/factor/nil.hpp"
#include "media/graphics/present.hpp"
#include "tool/zentil/gprocess.hpp"

namespace {

using Shared = zentil_test::app_test;

TEST_F(Shared, ButtonsAndFormsHaveTheirSizesAndMargins) {
  build(zentil_test::idle_script);
  // The button is held by reference, so each row points at the widget inside app instead of
  // holding a copy.
  struct button_row {
    const char* name;
    ui::button<>& button;
    std::wstring caption;
    int inner_width;
  };
  const button_row buttons[] = {
      {"add", app->button_add, L"Add", 50},
      {"derive", app->button_derive, L"Derive", 100},
      {"refresh", app->button_refresh, L"Refresh", 100},
      {"search", app->button_search, L"Search", 100},
      {"make folder", app->button_make_folder, L"Make Folder", 100},
  };
  // Each row is checked for its caption, its inner and outer widths, its margins and where the
  // caption starts. For "Derive", 6 characters take 60 pixels, so the caption starts at (100 - 60)
  // / 2 = 20. For "Make Folder", 11 characters take 110 pixels; (100 - 110) / 2 is -5, which the
  // max raises to 0.
  for (const button_row& r : buttons) {
    // All buttons share one loop, so the trace names the row a failure came from.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.button.caption_wstring(), r.caption);
    EXPECT_EQ(r.button.child().width, r.inner_width);
    // The outer width is the inner width plus the left and right margins of 5 checked below. "Add"
    // is 50 inside and 60 outside.
    EXPECT_EQ(r.button.width, r.inner_width + 10);
    EXPECT_EQ(r.button.height, 20);
    const ui::margins m = r.button.frame_margins();
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.bottom, 0);
    EXPECT_EQ(m.left, 5);
    EXPECT_EQ(m.right, 5);
    // the caption centred in the inner width (10 pixels a character here);
    // one wider than it starts at the left edge
    EXPECT_EQ(r.button.child().offset(), std::max(0, (r.inner_width - 10 * static_cast<int>(r.caption.size())) / 2));
  }
  // The three forms share one layout: 160 wide outside and 150 inside, with the same 5-pixel side
  // margins as the buttons.
  for (ui::frame<ui::form>* f : {&app->form_tag, &app->form_search, &app->form_folder}) {
    EXPECT_EQ(f->width, 160);
    EXPECT_EQ(f->height, 20);
    EXPECT_EQ(f->child().width, 150);
    const ui::margins m = f->frame_margins();
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.bottom, 0);
    EXPECT_EQ(m.left, 5);
    EXPECT_EQ(m.right, 5);
    // No form holds any text before input arrives.
    EXPECT_EQ(f->child().get_wtext(), L"");
  }
}

// Construction runs in declaration order; the interpreter is built last and
// destroyed first.
TEST_F(Shared, MembersInTheirOrder) {
  build(zentil_test::idle_script);
  // Members of one object lie at growing addresses in declaration order. Strictly rising byte
  // addresses therefore confirm the order the comment above states.
  const void* order[] = {
      &app->button_add, &app->button_derive, &app->button_refresh, &app->button_search, &app->button_make_folder,
      &app->form_tag,   &app->form_search,   &app->form_folder,    &app->tags_dirty,    &app->wallpaper,
      &app->skin,       &app->root_folder,   &app->tag_map,        &app->directory_map, &app->interpreter};
  // Each member is compared with the one before it. The streamed index names the first pair out of
  // order.
  for (std::size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
    EXPECT_LT(static_cast<const char*>(order[i - 1]), static_cast<const char*>(order[i])) << i;
}

TEST_F(Shared, ConstructionStepsDone) {
  build(zentil_test::idle_script);
  const std::wstring here = lib::basic_filesystem<wchar_t>::current_directory();
  EXPECT_FALSE(app->tags_dirty);
  EXPECT_EQ(app->root_folder, here + L"/root");
  // The working directory must be the last include directory, which lets scripts include files
  // from it.
  ASSERT_FALSE(app->interpreter.include_directories().empty());
  EXPECT_EQ(app->interpreter.include_directories().back(), here);
  // Exactly one native is registered at construction.
  EXPECT_EQ(app->interpreter.root().natives().size(), 1u);
  // Defining "open" again must throw, which proves that "open" is the one native counted above.
  // ADD_FAILURE runs only if define accepts the duplicate.
  try {
    app->interpreter.root().natives().define(L"open", [](plang::factor::vector&) { return plang::make_nil(); });
    ADD_FAILURE() << "open defined twice";
  } catch (const plang::exception& e) {
    EXPECT_STREQ(e.what(),
                 "plang/table/native(22) plang::table::native<wchar_t>::define: overwrite native function, id=open");
  }
  EXPECT_TRUE(app->tag_map.empty());
  EXPECT_TRUE(app->directory_map.empty());
}

TEST_F(Shared, ScriptsIncludeFilesOfTheWorkingFolder) {
  // more.hpp is found through the working-folder include directory. Its main passes the path to
  // using::open, and the fixture's shell records that call as one open.
  dir_.file("more.hpp", "process main(string path) { using::open(path); }\n");
  build("#include \"more.hpp\"\n");
  app->run_main(L"/x");
  ASSERT_EQ(shell.opens.size(), 1u);
  EXPECT_EQ(shell.opens[0].file, L"/x");
}

TEST_F(Shared, ScriptThatCannotBeCompiledThrowsFromTheConstructor) {
  const std::string dir = dir_.path();
  // The message carries the temporary folder's path. Compiler detail follows the ">\t", so only
  // this prefix is fixed.
  const std::string compile_failure =
      "plang/semantic/semantic(43) plang::semantic<wchar_t>::compile_this: compile failure, dir=" + dir +
      ", path=extension.hpp\n>\t";
  struct row {
    const char* name;
    std::optional<std::string> script;  // none: no "extension.hpp"
    std::string starts, ends;
  };
  const row rows[] = {
      {"missing", std::nullopt,
       "plang/semantic/semantic(67) plang::semantic<wchar_t>::compile_file: include failure, path=extension.hpp", ""},
      {"syntax error", "process main(string path) { using::open(path) }\n", compile_failure, ""},
      {"not code page 932", "process main(string path) { }\n// \x81", compile_failure, "lib/file/open"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The file left by the previous row is removed first, so the "missing" row really has no
    // extension.hpp. The result is ignored because the file may already be absent.
    std::remove("extension.hpp");
    if (r.script) dir_.file("extension.hpp", *r.script);
    try {
      tool::zentil::shared object;
      ADD_FAILURE() << "no error";
    } catch (const plang::exception& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.substr(0, r.starts.size()), r.starts) << what;
      // Only the "missing" row must match its whole message. The code page row must also end with
      // the file reader's error.
      if (r.ends.empty()) {
        if (!r.script) {
          EXPECT_EQ(what, r.starts);
        }
      } else {
        // This guard keeps substr from throwing on a message shorter than the expected ending.
        ASSERT_GE(what.size(), r.ends.size()) << what;
        EXPECT_EQ(what.substr(what.size() - r.ends.size()), r.ends) << what;
      }
    }
  }
}

// A screen drawing and updating one widget of the shared object.
template <class Widget>
class widget_screen : public tool::gprocess {
 public:
  // The widget is held by reference, so it must outlive the screen. frames counts the updates
  // before the screen finishes.
  widget_screen(Widget& w, int x, int y, int frames) : widget_(w), x_(x), y_(y), frames_(frames) {}
  void draw() override { widget_.draw(x_, y_); }
  void update() override {
    // Updates are clipped to the 800 by 600 screen. With frames of 1, the first update sets
    // finished and gprocess::run returns.
    widget_.update(x_, y_, {0, 0, 800, 600});
    if (--frames_ == 0) flags |= finished;
  }

 private:
  Widget& widget_;
  int x_, y_, frames_;
};

TEST_F(Shared, BackgroundPictures) {
  build(zentil_test::idle_script);
  EXPECT_EQ(app->wallpaper.width, 0);
  EXPECT_EQ(app->wallpaper.height, 0);
  EXPECT_FALSE(app->wallpaper.image.image());
  // The skin is drawn over the whole 800 by 600 screen from a 48 by 32 picture. A graph of 0 or
  // more means a loaded picture.
  EXPECT_EQ(app->skin.width, 800);
  EXPECT_EQ(app->skin.height, 600);
  ASSERT_TRUE(app->skin.image.image());
  EXPECT_GE(app->skin.image.graph(), 0);
  EXPECT_EQ(app->skin.image.image()->width, 48);
  EXPECT_EQ(app->skin.image.image()->height, 32);
  EXPECT_EQ(app->skin.image.image()->path, "skin/skin.jpg");
}

// Without a readable skin the object is built all the same and the skin
// draws nothing.
TEST_F(Shared, SkinThatCannotBeLoaded) {
  // The three rows are: no file at all (an empty row writes nothing), bytes that are no picture,
  // and a picture cut after two bytes.
  const std::string rows[] = {"", "not a picture", zentil_test::skin_bytes().substr(0, 2)};
  for (const std::string& bytes : rows) {
    SCOPED_TRACE(bytes.size());
    app.reset();
    std::filesystem::remove_all(dir_.at("skin"));
    if (!bytes.empty()) dir_.file("skin/skin.jpg", bytes);
    ASSERT_NO_THROW(build(zentil_test::idle_script));
    EXPECT_EQ(app->skin.width, 800);
    // The size stays 800 even without a picture. A graph of -1 marks that none was loaded.
    EXPECT_EQ(app->skin.image.graph(), -1);
    ClearDrawTarget();
    app->skin.draw(0, 0);
    FlipDrawScreen();
    const platform::headless::presented_frame& f = platform::headless::frame();
    std::uint32_t v = 0;
    // This reads the centre pixel (400, 300) at 4 bytes per pixel, where pitch is bytes per row.
    // The mask drops the top byte, so all colour channels must be zero.
    std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(300) * f.pitch + 400 * 4, 4);
    EXPECT_EQ(v & 0xFFFFFF, 0u);
  }
}

// What is typed into the search form on one screen is there on the next.
TEST_F(Shared, TheSearchTextIsTheSameInEveryScreen) {
  build(zentil_test::idle_script);
  // The click at (50, 110) lands inside the form drawn at (40, 100), 160 by 20. The Enter key then
  // ends editing, as checked after 30 frames.
  drive.click(50, 110).type(L"abc\n");
  widget_screen<ui::frame<ui::form>> first(app->form_search, 40, 100, 30);
  tool::gprocess::run(first);
  EXPECT_FALSE(app->form_search.child().is_editing());
  EXPECT_EQ(app->form_search.child().get_wtext(), L"abc");
  widget_screen<ui::frame<ui::form>> second(app->form_search, 400, 300, 1);
  tool::gprocess::run(second);
  EXPECT_EQ(app->form_search.child().get_wtext(), L"abc");
  // the text is drawn at the second screen's place
  const platform::headless::presented_frame& f = platform::headless::frame();
  int lit = 0;
  // The scan covers the form's 20 rows and 30 columns past its left margin of 5. It counts pixels
  // whose red channel, bits 16 to 23, is bright.
  for (int y = 300; y < 320; ++y)
    for (int x = 405; x < 435; ++x) {
      std::uint32_t v = 0;
      std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
      if (((v >> 16) & 0xFF) > 0x80) ++lit;  // text, not the dark frame
    }
  EXPECT_GT(lit, 0);
}

}  // namespace
