// The menu bar and tool-bar strips of the sdl backend, under SDL's dummy
// driver (and on a real X server, where ZENTIL_STRIPS_SHOT names a path,
// screenshots with two drop-downs open and after they closed are written
// there as PNG):
// the window's room for the menu bar, client coordinates, clicks that open
// drop-downs and give command records, and the strips over the picture.
#include "platform/font/font.hpp"
#include "platform/platform.hpp"
#include "platform/sdl/test_hooks.hpp"
#include "platform/window/backend_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace sdl_test = platform::sdl::test;
using platform::event_kind;

constexpr int client_width = 320, client_height = 264;
constexpr std::uint32_t picture_colour = 0xFF2040C0;

class SdlStrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        support::select_window_backend("sdl");
        platform::window_spec spec;
        spec.title = L"strips";
        spec.width = client_width;
        spec.height = client_height;
        spec.centred = false;
        spec.x = 100;
        spec.y = 80;
        ASSERT_EQ(platform::create_window(spec), 0) << platform::error();
        support::drain_events();
    }
    void TearDown() override
    {
        platform::destroy_window();
        platform::forget_menus();
        platform::font::close();  // fontconfig keeps its tables until then
    }

    // "File" (100, 101, a separator, "Recent" holding 102), "Edit" (200) and
    // the item "Help" (300) on the bar; a tool bar of 7, a separator 8, and 9.
    void build()
    {
        menu_ = platform::create_menu();
        const int file = platform::create_menu(), recent = platform::create_menu(), edit = platform::create_menu();
        ASSERT_EQ(platform::append_menu_item(file, 100, L"開く"), 0);
        ASSERT_EQ(platform::append_menu_item(file, 101, L"Save"), 0);
        ASSERT_EQ(platform::append_menu_separator(file), 0);
        ASSERT_EQ(platform::append_menu_item(recent, 102, L"最近のファイル"), 0);
        ASSERT_EQ(platform::append_submenu(file, recent, L"Recent"), 0);
        ASSERT_EQ(platform::append_menu_item(edit, 200, L"Undo"), 0);
        ASSERT_EQ(platform::append_submenu(menu_, file, L"File"), 0);
        ASSERT_EQ(platform::append_submenu(menu_, edit, L"Edit"), 0);
        ASSERT_EQ(platform::append_menu_item(menu_, 300, L"Help"), 0);
        ASSERT_EQ(platform::attach_menu(menu_), 0);
        ASSERT_EQ(platform::create_toolbar(), 0);
        ASSERT_EQ(platform::add_toolbar_button(7, 0), 0);
        ASSERT_EQ(platform::add_toolbar_button(8, platform::toolbar_separator), 0);
        ASSERT_EQ(platform::add_toolbar_button(9, 0), 0);
        support::drain_events();
    }

    static platform::screen_rect centre_of(const platform::screen_rect& r, int& x, int& y)
    {
        EXPECT_GT(r.width, 0) << "no such box";
        x = r.x + r.width / 2;
        y = r.y + r.height / 2;
        return r;
    }
    // Input in window coordinates, pumped at once: what reaches the pump is
    // kept for records().
    void press(int x, int y)
    {
        ASSERT_EQ(sdl_test::push_button(1, true, x, y), 0);
        pump();
    }
    void release(int x, int y)
    {
        ASSERT_EQ(sdl_test::push_button(1, false, x, y), 0);
        pump();
    }
    void click(const platform::screen_rect& box)
    {
        int x = 0, y = 0;
        centre_of(box, x, y);
        press(x, y);
        release(x, y);
    }
    void move_to(const platform::screen_rect& box)
    {
        int x = 0, y = 0;
        centre_of(box, x, y);
        ASSERT_EQ(sdl_test::push_motion(x, y), 0);
        pump();
    }
    void key(int position)
    {
        ASSERT_EQ(sdl_test::push_key(position, true), 0);
        pump();
    }

    void pump()
    {
        platform::event e;
        while (platform::pump_event(e) == 1) {
            const std::string at = " " + std::to_string(e.x) + " " + std::to_string(e.y);
            switch (e.kind) {
            case event_kind::command: got_.push_back("command " + std::to_string(e.x)); break;
            case event_kind::button_down: got_.push_back("down" + at); break;
            case event_kind::button_up: got_.push_back("up" + at); break;
            case event_kind::mouse_move: got_.push_back("move" + at); break;
            case event_kind::moved: got_.push_back("moved" + at); break;
            case event_kind::key_down: got_.push_back("key"); break;
            default: break;  // size changes, exposures
            }
        }
    }
    // Every record that reached the pump since the last call, as "command N",
    // "down X Y" and so on.
    std::vector<std::string> records()
    {
        pump();
        std::vector<std::string> out;
        out.swap(got_);
        return out;
    }

    static void present_picture()
    {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(client_width) * client_height, picture_colour);
        platform::pixel_view v;
        v.pixels = pixels.data();
        v.width = client_width;
        v.height = client_height;
        v.pitch = client_width * 4;
        v.bits = 32;
        v.red_mask = 0xFF0000;
        v.green_mask = 0xFF00;
        v.blue_mask = 0xFF;
        const platform::rect whole{0, 0, client_width, client_height};
        ASSERT_EQ(platform::open_display(), 0);
        ASSERT_EQ(platform::present(v, whole, whole), 0) << platform::error();
    }

    // The X server's screen as a PNG at ZENTIL_STRIPS_SHOT + suffix.
    static void shoot(const std::string& suffix)
    {
        const char* path = std::getenv("ZENTIL_STRIPS_SHOT");
        if (path == nullptr || !support::under_x11()) return;
        const std::string command = "import -window root '" + std::string(path) + suffix + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    struct shot {
        std::vector<std::uint32_t> argb;
        int width = 0, height = 0;
        std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x] | 0xFF000000u; }
        // pixels of the box that differ from the colour
        int other_than(const platform::screen_rect& r, std::uint32_t colour) const
        {
            int n = 0;
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) n += at(x, y) != colour ? 1 : 0;
            return n;
        }
    };
    static shot read()
    {
        shot s;
        EXPECT_EQ(sdl_test::read_window(s.argb, s.width, s.height), 0) << platform::error();
        return s;
    }

    int menu_ = 0;
    std::vector<std::string> got_;
};

TEST_F(SdlStrips, TheMenuBarAddsRoomAboveTheClientArea)
{
    platform::screen_rect before{};
    ASSERT_EQ(platform::client_rect(before), 0);
    EXPECT_EQ(before.y, 80);
    build();
    const int room = sdl_test::menu_room();
    EXPECT_GT(room, 8);
    int w = 0, h = 0;
    ASSERT_EQ(sdl_test::window_size(w, h), 0);
    EXPECT_EQ(w, client_width);
    EXPECT_EQ(h, client_height + room) << "the tool bar lies in the client area";
    EXPECT_EQ(platform::toolbar_height(), 24);
    platform::screen_rect r{};
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.width, client_width);
    EXPECT_EQ(r.height, client_height);
    EXPECT_EQ(r.y, 80 + room) << "the window grew below its top edge";
    platform::window_frame frame{};
    ASSERT_EQ(platform::frame_size(frame), 0);
    EXPECT_EQ(frame.top, room);

    // a client rectangle asked for is the client rectangle given
    ASSERT_EQ(platform::set_client_rect({40, 60, 300, 200}), 0);
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 60);
    EXPECT_EQ(r.height, 200);
    ASSERT_EQ(sdl_test::window_size(w, h), 0);
    EXPECT_EQ(h, 200 + room);

    // mouse records arrive in client coordinates; the strips' own do not arrive
    support::drain_events();
    ASSERT_EQ(sdl_test::push_motion(10, room + 30), 0);
    ASSERT_EQ(sdl_test::push_motion(10, room - 3), 0);
    EXPECT_EQ(records(), (std::vector<std::string>{"move 10 30"}));
    int cx = 0, cy = 0;
    ASSERT_EQ(platform::cursor_position(cx, cy), 0);
    EXPECT_EQ(cy, 30);

    // detached: the room goes, the client area moves up to the window's top
    ASSERT_EQ(platform::attach_menu(0), 0);
    EXPECT_EQ(sdl_test::menu_room(), 0);
    ASSERT_EQ(sdl_test::window_size(w, h), 0);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(records(), (std::vector<std::string>{"moved 40 40"}));
    ASSERT_EQ(platform::frame_size(frame), 0);
    EXPECT_EQ(frame.top, 0);
}

TEST_F(SdlStrips, ClicksOpenDropDownsAndGiveCommands)
{
    build();
    const std::vector<std::string> none;
    using strings = std::vector<std::string>;

    // a title opens its drop-down; a release over an item chooses it
    click(sdl_test::menu_title_box(0));
    EXPECT_EQ(sdl_test::open_drop_downs(), 1);
    EXPECT_EQ(records(), none);
    const platform::screen_rect title = sdl_test::menu_title_box(0);
    const platform::screen_rect save = sdl_test::menu_item_box(0, 1);
    EXPECT_EQ(save.x, title.x + 1) << "the drop-down hangs below its title";
    EXPECT_GE(save.y, title.y + title.height);
    click(save);
    EXPECT_EQ(records(), (strings{"command 101"}));
    EXPECT_EQ(sdl_test::open_drop_downs(), 0);

    // a submenu opens beside its item when the cursor reaches it
    click(sdl_test::menu_title_box(0));
    move_to(sdl_test::menu_item_box(0, 3));
    ASSERT_EQ(sdl_test::open_drop_downs(), 2);
    const platform::screen_rect recent = sdl_test::menu_item_box(0, 3), inner = sdl_test::menu_item_box(1, 0);
    EXPECT_GE(inner.x, recent.x + recent.width - 2);
    EXPECT_EQ(inner.y, recent.y);
    // a separator and the submenu's own item choose nothing
    click(sdl_test::menu_item_box(0, 2));
    click(sdl_test::menu_item_box(0, 3));
    EXPECT_EQ(records(), none);
    move_to(sdl_test::menu_item_box(0, 3));
    click(sdl_test::menu_item_box(1, 0));
    EXPECT_EQ(records(), (strings{"command 102"}));

    // the cursor over another title moves the drop-down there
    click(sdl_test::menu_title_box(0));
    move_to(sdl_test::menu_title_box(1));
    EXPECT_EQ(sdl_test::menu_item_box(0, 0).x, sdl_test::menu_title_box(1).x + 1);
    click(sdl_test::menu_item_box(0, 0));
    EXPECT_EQ(records(), (strings{"command 200"}));

    // closing: a press in the client area (which it does not reach), the
    // title again, Escape
    click(sdl_test::menu_title_box(0));
    press(50, 200);
    release(50, 200);
    EXPECT_EQ(sdl_test::open_drop_downs(), 0);
    click(sdl_test::menu_title_box(0));
    click(sdl_test::menu_title_box(0));
    EXPECT_EQ(sdl_test::open_drop_downs(), 0);
    click(sdl_test::menu_title_box(0));
    key(41);  // Escape
    EXPECT_EQ(records(), none);
    EXPECT_EQ(sdl_test::open_drop_downs(), 0);

    // an item on the bar itself, and the tool bar's buttons
    click(sdl_test::menu_title_box(2));
    click(sdl_test::toolbar_button_box(0));
    click(sdl_test::toolbar_button_box(1));  // the separator
    click(sdl_test::toolbar_button_box(2));
    EXPECT_EQ(records(), (strings{"command 300", "command 1287", "command 1289"}));
    // a press on one button released over another clicks neither
    int x0 = 0, y0 = 0, x2 = 0, y2 = 0;
    centre_of(sdl_test::toolbar_button_box(0), x0, y0);
    centre_of(sdl_test::toolbar_button_box(2), x2, y2);
    press(x0, y0);
    release(x2, y2);
    // the client area keeps its clicks, in its own coordinates
    const int below = sdl_test::menu_room() + platform::toolbar_height() + 10;
    press(60, below);
    release(60, below);
    EXPECT_EQ(records(), (strings{"down 60 " + std::to_string(below - sdl_test::menu_room()),
                                  "up 60 " + std::to_string(below - sdl_test::menu_room())}));

    // the backend's open_menu (a press the window procedure gave the menu)
    ASSERT_EQ(platform::open_menu(), 0);
    EXPECT_EQ(sdl_test::open_drop_downs(), 1);
    ASSERT_EQ(platform::attach_menu(0), 0);
    EXPECT_EQ(sdl_test::open_drop_downs(), 0);
}

TEST_F(SdlStrips, TheStripsLieOverThePicture)
{
    build();
    const int room = sdl_test::menu_room(), bar = platform::toolbar_height();
    present_picture();
    shot s = read();
    ASSERT_EQ(s.width, client_width);
    ASSERT_EQ(s.height, client_height + room);
    // the picture in the client area: under the tool bar, then whole to the bottom
    EXPECT_EQ(s.at(5, room + bar + 1), picture_colour);
    EXPECT_EQ(s.at(client_width - 1, room + client_height - 1), picture_colour);
    EXPECT_NE(s.at(client_width - 5, room + 5), picture_colour) << "the tool bar covers the client's top rows";
    const std::uint32_t bar_face = s.at(client_width - 5, 5);
    EXPECT_NE(bar_face, picture_colour);
    EXPECT_EQ(s.other_than({0, 0, client_width, room + bar}, picture_colour), client_width * (room + bar));
    // the titles' and the buttons' texts are drawn
    const platform::screen_rect file = sdl_test::menu_title_box(0);
    EXPECT_GT(s.other_than({file.x + 2, file.y + 2, file.width - 4, file.height - 4}, bar_face), 10);
    const platform::screen_rect seven = sdl_test::toolbar_button_box(0);
    EXPECT_GT(
        s.other_than({seven.x + 2, seven.y + 2, seven.width - 4, seven.height - 4}, s.at(seven.x + 2, seven.y + 2)), 5);

    // a drop-down shows at once over the picture, and goes with it
    click(sdl_test::menu_title_box(0));
    move_to(sdl_test::menu_item_box(0, 3));
    ASSERT_EQ(sdl_test::open_drop_downs(), 2);
    s = read();
    // rows below the tool bar (the drop-down hangs over it too)
    const platform::screen_rect open = sdl_test::menu_item_box(0, 3), inner = sdl_test::menu_item_box(1, 0);
    ASSERT_GE(open.y, room + bar);
    EXPECT_NE(s.at(open.x + open.width - 3, open.y + 2), picture_colour);
    EXPECT_GT(s.other_than(open, s.at(open.x + open.width - 3, open.y + 2)), 10) << "the item's text";
    EXPECT_NE(s.at(inner.x + inner.width - 3, inner.y + 2), picture_colour);
    shoot("");
    key(41);
    shoot("_closed");
    s = read();
    EXPECT_EQ(s.at(open.x + open.width - 3, open.y + 2), picture_colour);
    EXPECT_EQ(s.at(inner.x + inner.width - 3, inner.y + 2), picture_colour);
}

// In full screen the menu bar lies over the picture's top rows: the window
// is the screen's size and its client area the whole window.
TEST_F(SdlStrips, FullScreenPutsTheMenuBarOverThePicture)
{
    platform::display_mode desktop{};
    ASSERT_EQ(platform::desktop_mode(desktop), 0);
    build();
    ASSERT_GT(sdl_test::menu_room(), 0);
    ASSERT_EQ(platform::change_mode({desktop.width, desktop.height, desktop.bits, 0}, true), 0) << platform::error();
    EXPECT_EQ(sdl_test::menu_room(), 0);
    platform::screen_rect r{};
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.y, 0);
    records();
    click(sdl_test::menu_title_box(0));
    EXPECT_EQ(sdl_test::open_drop_downs(), 1);
    click(sdl_test::menu_item_box(0, 0));
    EXPECT_EQ(records(), (std::vector<std::string>{"command 100"}));
    // back in a window, the client area is the one kept, below the room again
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    const int room = sdl_test::menu_room();
    EXPECT_GT(room, 0);
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.height, client_height);
    int w = 0, h = 0;
    ASSERT_EQ(sdl_test::window_size(w, h), 0);
    EXPECT_EQ(h, client_height + room);
}

}  // namespace
