// The menu bar and tool-bar strips of the desktop backend: their layout from
// the platform's menu and tool-bar records, their picture, and the mouse
// over them (a title opens its drop-down, a submenu opens beside its item,
// items and buttons give command records, a press elsewhere closes what is
// open and goes no further).
#include "platform/sdl/strips.hpp"
#include "platform/sdl/test_hooks.hpp"

#include <algorithm>
#include <string>

namespace platform::sdl {

namespace {

constexpr std::uint32_t bar_face = 0xFFF0F0F0, bar_edge = 0xFFB9B9B9, ink = 0xFF000000, hot_face = 0xFF3875D7,
                        hot_ink = 0xFFFFFFFF, panel_face = 0xFFFAFAFA, panel_edge = 0xFF808080,
                        separator_line = 0xFFC8C8C8, button_face = 0xFFFDFDFD, button_edge = 0xFF9A9A9A,
                        button_held = 0xFFCCE0F8;
// Offsets in pixels. A title whose text advances 40 pixels gets a box 40 + 2 * 7 = 54 wide, and
// the first box starts at x = 2.
constexpr int title_left = 2, title_margin = 7;  // the first title's edge; text to a title's edges
constexpr int item_height = 20, separator_height = 7;
// The right margin is the wider one, so a submenu's arrow, drawn 12 pixels in from a row's right
// edge, never lies over the item's text.
constexpr int item_left = 12, item_right = 24;  // text to a row's edges; the right holds a submenu's arrow
constexpr int panel_min_width = 100;
constexpr int button_left = 4, button_gap = 2, button_height = 20, button_min_width = 24, separator_width = 8;

// Every function here reads and writes this one record inside the backend state, so a change made
// by one is seen by the next call.
strips_state& st()
{
    return state().strips;
}

// The whole SDL window at the origin, menu-bar room included. With no main window it is a zero
// rectangle, so layout clamps to 0 and the menu and tool-bar areas have no width.
SDL_Rect window_area()
{
    SDL_Rect r{0, 0, 0, 0};
    if (state().window) SDL_GetWindowSize(state().window, &r.w, &r.h);
    return r;
}

bool inside(const SDL_Rect& r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// Centres the painter's text in a row. If the row is 20 tall and the text 14, the text starts 3
// rows below the row's top.
int text_top(int row_top, int row_height)
{
    return row_top + (row_height - st().text.height()) / 2;
}

// Stops at the first item that cannot be read rather than skipping it, so every index in the
// result still equals the item's position in the menu.
std::vector<menu_item_info> items_of(int menu)
{
    std::vector<menu_item_info> out;
    const int count = menu_item_count(menu);
    for (int i = 0; i < count; ++i) {
        menu_item_info info;
        if (menu_item(menu, i, info) < 0) break;
        out.push_back(info);
    }
    return out;
}

// ---- layout ----

struct title {
    // The item's index in the attached menu, separators counted, not its place on the bar;
    // open_title is compared with this.
    int position;
    SDL_Rect box;
    menu_item_info info;
};

// The attached menu's items side by side (separators take no place).
std::vector<title> titles()
{
    // Separators are skipped but still advance i, so each title keeps its menu position while x
    // only grows by the widths of real titles.
    std::vector<title> out;
    if (st().menu == 0) return out;
    const std::vector<menu_item_info> items = items_of(st().menu);
    int x = title_left;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == menu_item_kind::separator) continue;
        const int w = st().text.advance(items[i].text) + 2 * title_margin;
        out.push_back({static_cast<int>(i), SDL_Rect{x, 0, w, menu_bar_height}, items[i]});
        x += w;
    }
    return out;
}

const title* title_at(const std::vector<title>& all, int x, int y)
{
    // Title boxes lie side by side and never overlap, so the first match is the only one.
    for (const title& t : all)
        if (inside(t.box, x, y)) return &t;
    return nullptr;
}

SDL_Rect menu_bar_area()
{
    // With no menu the rectangle has no width, so inside() is false for every point and the bar
    // takes nothing.
    return st().menu != 0 ? SDL_Rect{0, 0, window_area().w, menu_bar_height} : SDL_Rect{0, 0, 0, 0};
}

// The tool bar's top row: below the menu bar, in either mode.
SDL_Rect toolbar_area()
{
    if (!st().toolbar) return SDL_Rect{0, 0, 0, 0};
    // Zero height when the tool bar is off; buttons() relies on that to return no buttons.
    return SDL_Rect{0, st().menu != 0 ? menu_bar_height : 0, window_area().w, toolbar_strip_height};
}

// position is the index in the tool bar's list, separators counted; pressed_button holds it.
struct button {
    int position;
    SDL_Rect box;
    int id, kind;
};

// Buttons left to right, labelled by their ids (they carry no picture).
std::vector<button> buttons()
{
    std::vector<button> out;
    const SDL_Rect area = toolbar_area();
    if (area.h == 0) return out;
    const int count = toolbar_button_count();
    const int top = area.y + (toolbar_strip_height - button_height) / 2;
    int x = button_left;
    for (int i = 0; i < count; ++i) {
        int id = 0, kind = 0;
        if (toolbar_button(i, id, kind) < 0) break;
        // A separator is 8 wide; a button fits its id's label plus 10, at least 24. A label 14
        // wide gives 24; one 30 wide gives 40.
        const int w = kind == toolbar_separator
                          ? separator_width
                          : std::max(button_min_width, st().text.advance(std::to_wstring(id)) + 10);
        out.push_back({i, SDL_Rect{x, top, w, button_height}, id, kind});
        x += w + button_gap;
    }
    return out;
}

const button* button_at(const std::vector<button>& all, int x, int y)
{
    // Separators are skipped, so a press or release over one finds no button.
    for (const button& b : all)
        if (b.kind != toolbar_separator && inside(b.box, x, y)) return &b;
    return nullptr;
}

// A drop-down of the menu with its top-left corner at (x, y), moved left or
// up as far as needed to stay inside the window.
strip_panel layout_panel(int menu, int x, int y)
{
    strip_panel p;
    p.menu = menu;
    const std::vector<menu_item_info> items = items_of(menu);
    // Height and width each start 2 over the content for the one-pixel frame on both sides; rows
    // begin one pixel inside it.
    int text_width = 0, height = 2;
    for (const menu_item_info& item : items) {
        if (item.kind == menu_item_kind::separator) {
            height += separator_height;
        } else {
            text_width = std::max(text_width, st().text.advance(item.text));
            height += item_height;
        }
    }
    // A widest text of 70 gives max(100, 70 + 12 + 24) + 2 = 108; a widest text of 50 gives 100 +
    // 2 = 102.
    const int width = std::max(panel_min_width, text_width + item_left + item_right) + 2;
    const SDL_Rect area = window_area();
    // In a window 300 wide, a panel 108 wide asked at x = 250 moves to 192. A panel wider than the
    // window stays at 0 and runs past the right edge.
    x = std::max(0, std::min(x, area.w - width));
    y = std::max(0, std::min(y, area.h - height));
    p.box = SDL_Rect{x, y, width, height};
    int row = y + 1;
    for (const menu_item_info& item : items) {
        const int h = item.kind == menu_item_kind::separator ? separator_height : item_height;
        p.rows.push_back(SDL_Rect{x + 1, row, width - 2, h});
        row += h;
    }
    return p;
}

// The deepest drop-down under the point and the item's position there.
bool panel_item_at(int x, int y, std::size_t& depth, int& position)
{
    const std::vector<strip_panel>& panels = st().panels;
    // Searched from the deepest panel down, so where a submenu overlaps its parent, the submenu
    // wins.
    for (std::size_t d = panels.size(); d-- > 0;) {
        if (!inside(panels[d].box, x, y)) continue;
        depth = d;
        // The frame's one-pixel border lies in the box but in no row; there the call still returns
        // true with position -1.
        position = -1;
        for (std::size_t k = 0; k < panels[d].rows.size(); ++k)
            if (inside(panels[d].rows[k], x, y)) position = static_cast<int>(k);
        return true;
    }
    return false;
}

// ---- changes ----

void changed()
{
    // Every visible change goes through here, so the next strips_picture renders again.
    st().dirty = true;
    show_again();
}

void close_panels()
{
    strips_state& s = st();
    // Nothing open means nothing to redraw, so no dirty mark is set.
    if (s.panels.empty() && s.open_title < 0) return;
    s.panels.clear();
    s.open_title = -1;
    changed();
}

void push_command(int id)
{
    // The command id travels in x. The record goes on pending, which is delivered before SDL's
    // queue.
    os_event e;
    e.kind = event_kind::command;
    e.x = id;
    state().pending.push_back(e);
}

// A title pressed: a submenu's drop-down opens below it, an item gives its
// command at once.
void activate_title(const title& t)
{
    strips_state& s = st();
    // Any open drop-downs close first. A plain item then gives its command with nothing left open;
    // a separator is never a title.
    s.panels.clear();
    s.open_title = -1;
    if (t.info.kind == menu_item_kind::submenu) {
        s.open_title = t.position;
        // The drop-down's left edge is the title's, just under the bar; layout_panel may still
        // move it left to fit the window.
        s.panels.push_back(layout_panel(t.info.submenu, t.box.x, menu_bar_height));
    } else if (t.info.kind == menu_item_kind::item) {
        push_command(t.info.id);
    }
    changed();
}

// The item at depth, position under the cursor: deeper drop-downs close
// unless it is the submenu open beside it, which opens when it is not.
void point_at(std::size_t depth, int position)
{
    strips_state& s = st();
    strip_panel& p = s.panels[depth];
    menu_item_info info;
    // Only a readable item that is not a separator becomes hot; a frame pixel or a failed read
    // clears the highlight.
    const bool known = position >= 0 && menu_item(p.menu, position, info) == 0;
    const bool submenu = known && info.kind == menu_item_kind::submenu;
    const bool already_open = submenu && s.panels.size() > depth + 1 && s.panels[depth + 1].menu == info.submenu;
    const int hot = known && info.kind != menu_item_kind::separator ? position : -1;
    const bool deeper = s.panels.size() > depth + 1;
    // Nothing to redraw when the highlight stays put and either its submenu is already open, or it
    // opens none and nothing deeper needs to close.
    if (hot == p.hot && (already_open || (!submenu && !deeper))) return;
    p.hot = hot;
    if (!already_open) {
        s.panels.resize(depth + 1);
        if (submenu) {
            const SDL_Rect row = s.panels[depth].rows[static_cast<std::size_t>(position)];
            const SDL_Rect box = s.panels[depth].box;
            // Placed 2 pixels left of the parent's right edge, so the frames overlap. At y = row.y
            // - 1 its first row lies level with the item, because rows start one pixel below a
            // panel's top.
            s.panels.push_back(layout_panel(info.submenu, box.x + box.w - 2, row.y - 1));
        }
    }
    changed();
}

// ---- mouse ----

bool on_press(mouse_button b, int x, int y)
{
    strips_state& s = st();
    const std::vector<title> all = titles();
    const title* t = title_at(all, x, y);
    // While drop-downs are open, every press is taken. Over a panel the press only moves the
    // highlight, since an item is chosen on release. A left press on another title switches menus;
    // any other press, including one on the open title, closes them.
    if (!s.panels.empty()) {
        s.press_taken = true;
        std::size_t depth = 0;
        int position = -1;
        if (panel_item_at(x, y, depth, position)) {
            if (b == mouse_button::left) point_at(depth, position);
        } else if (t != nullptr && b == mouse_button::left && t->position != s.open_title) {
            activate_title(*t);
        } else {
            close_panels();  // a press elsewhere only closes them
        }
        return true;
    }
    if (inside(menu_bar_area(), x, y)) {
        // A press anywhere on the bar is taken, even off every title, so it never reaches the
        // client.
        s.press_taken = true;
        if (t != nullptr && b == mouse_button::left) activate_title(*t);
        return true;
    }
    if (inside(toolbar_area(), x, y)) {
        s.press_taken = true;
        const std::vector<button> all_buttons = buttons();
        if (const button* hit = button_at(all_buttons, x, y); hit != nullptr && b == mouse_button::left) {
            // Only recorded here; the command waits for a release over the same button.
            s.pressed_button = hit->position;
            changed();
        }
        return true;
    }
    return false;
}

// An item is chosen, and a button clicked, by the release over it.
bool on_release(mouse_button b, int x, int y)
{
    strips_state& s = st();
    // Worked out before anything changes, because choosing an item empties panels.
    const bool took = s.press_taken || !s.panels.empty();
    if (b == mouse_button::left && !s.panels.empty()) {
        std::size_t depth = 0;
        int position = -1;
        menu_item_info info;
        if (panel_item_at(x, y, depth, position) && position >= 0 &&
            menu_item(s.panels[depth].menu, position, info) == 0 && info.kind == menu_item_kind::item) {
            close_panels();
            push_command(info.id);
        }
    }
    if (b == mouse_button::left && s.pressed_button >= 0) {
        const std::vector<button> all = buttons();
        const button* hit = button_at(all, x, y);
        // The command goes out only when the release lands on the button that was pressed. The
        // press is dropped either way and the button is drawn unheld again.
        if (hit != nullptr && hit->position == s.pressed_button) push_command(toolbar_command_base + hit->id);
        s.pressed_button = -1;
        changed();
    }
    s.press_taken = false;
    return took;
}

bool on_motion(int x, int y)
{
    strips_state& s = st();
    // With nothing open, motion over the bars is taken but changes nothing.
    if (s.panels.empty()) return inside(menu_bar_area(), x, y) || inside(toolbar_area(), x, y);
    std::size_t depth = 0;
    int position = -1;
    if (panel_item_at(x, y, depth, position)) {
        point_at(depth, position);
    } else {
        const std::vector<title> all = titles();
        const title* t = title_at(all, x, y);
        // With a drop-down open, moving onto another title switches to it without a press.
        if (t != nullptr && t->position != s.open_title) activate_title(*t);
    }
    return true;
}

// ---- picture ----

void draw_arrow(canvas& c, int x, int centre, std::uint32_t colour)
{
    // Four columns narrowing from 7 pixels to 1 make a triangle pointing right. At i = 0 the
    // column spans centre - 3 to centre + 3; at i = 3 only the centre row.
    for (int i = 0; i < 4; ++i) c.fill(x + i, centre - 3 + i, 1, 7 - 2 * i, colour);
}

void render()
{
    strips_state& s = st();
    const SDL_Rect area = window_area();
    // parts is cleared and generation raised even when nothing is drawn, so draw_strips sees no
    // parts and draws nothing.
    s.parts.clear();
    s.dirty = false;
    ++s.generation;
    if (s.menu == 0 && !s.toolbar && s.panels.empty()) return;
    if (s.picture.width != area.w || s.picture.height != area.h) s.picture.resize(area.w, area.h);
    canvas& c = s.picture;
    text_painter& text = s.text;
    const auto keep = [&](SDL_Rect r) {
        // Each part is clipped to the window; a part wholly outside it is dropped.
        if (SDL_IntersectRect(&r, &area, &r)) s.parts.push_back(r);
    };
    if (s.menu != 0) {
        c.fill(0, 0, area.w, menu_bar_height, bar_face);
        c.fill(0, menu_bar_height - 1, area.w, 1, bar_edge);
        for (const title& t : titles()) {
            const bool open = t.position == s.open_title;
            if (open) c.fill(t.box.x, t.box.y, t.box.w, t.box.h - 1, hot_face);
            text.draw(c, t.info.text, t.box.x + title_margin, text_top(0, menu_bar_height), open ? hot_ink : ink);
        }
        keep(menu_bar_area());
    }
    if (s.toolbar) {
        const SDL_Rect strip = toolbar_area();
        c.fill(strip.x, strip.y, strip.w, strip.h, bar_face);
        c.fill(strip.x, strip.y + strip.h - 1, strip.w, 1, bar_edge);
        for (const button& b : buttons()) {
            const SDL_Rect& r = b.box;
            if (b.kind == toolbar_separator) {
                c.fill(r.x + r.w / 2, r.y + 2, 1, r.h - 4, bar_edge);
                continue;
            }
            c.fill(r.x, r.y, r.w, r.h, b.position == s.pressed_button ? button_held : button_face);
            c.frame(r.x, r.y, r.w, r.h, button_edge);
            const std::wstring label = std::to_wstring(b.id);
            text.draw(c, label, r.x + (r.w - text.advance(label)) / 2, text_top(r.y, r.h), ink);
        }
        keep(strip);
    }
    for (const strip_panel& p : s.panels) {
        c.fill(p.box.x, p.box.y, p.box.w, p.box.h, panel_face);
        c.frame(p.box.x, p.box.y, p.box.w, p.box.h, panel_edge);
        const std::vector<menu_item_info> items = items_of(p.menu);
        for (std::size_t k = 0; k < items.size() && k < p.rows.size(); ++k) {
            const SDL_Rect& row = p.rows[k];
            if (items[k].kind == menu_item_kind::separator) {
                c.fill(row.x + 4, row.y + row.h / 2, row.w - 8, 1, separator_line);
                continue;
            }
            const bool hot = static_cast<int>(k) == p.hot;
            if (hot) c.fill(row.x, row.y, row.w, row.h, hot_face);
            const std::uint32_t colour = hot ? hot_ink : ink;
            // row.x is already one pixel inside the box, so the text sits item_left from the box's
            // outer edge.
            text.draw(c, items[k].text, row.x + item_left - 1, text_top(row.y, row.h), colour);
            if (items[k].kind == menu_item_kind::submenu) draw_arrow(c, row.x + row.w - 12, row.y + row.h / 2, colour);
        }
        keep(p.box);
    }
}

void apply_room()
{
    sdl_state& s = state();
    strips_state& strips = s.strips;
    const int want = wanted_room();
    // Nothing happens when there is no window or the room is already right; the window is resized
    // once per change of room.
    if (!s.window || want == strips.room) return;
    // the window grows or shrinks below its top edge; the client area moves
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(s.window, &x, &y);
    SDL_GetWindowSize(s.window, &w, &h);
    // The client area keeps its size: with room going from 0 to the bar's height, a window 480
    // tall becomes 480 plus that height.
    SDL_SetWindowSize(s.window, w, h - strips.room + want);
    strips.room = want;
    os_event moved;
    moved.kind = event_kind::moved;
    moved.x = x;
    // The record gives the client area's new top: the window's top plus the new room.
    moved.y = y + want;
    s.pending.push_back(moved);
}

}  // namespace

int wanted_room()
{
    // Room is made only for a menu in a window. In full screen the bar lies over the picture
    // instead.
    return st().menu != 0 && !state().full_screen ? menu_bar_height : 0;
}

int strips_changed(int attached_menu, bool toolbar)
{
    // Open drop-downs and a held button are dropped, since their positions may not exist in the
    // new menu or tool bar.
    strips_state& s = st();
    s.menu = attached_menu;
    s.toolbar = toolbar;
    s.panels.clear();
    s.open_title = -1;
    s.pressed_button = -1;
    apply_room();
    changed();
    // Like every entry point here that may have measured text, it ends by releasing the painter's
    // face.
    s.text.release_face();
    return 0;
}

int toolbar_height()
{
    return toolbar_strip_height;
}

int open_menu()
{
    // Opens the first title that has a drop-down; a bar with none opens nothing.
    for (const title& t : titles())
        if (t.info.kind == menu_item_kind::submenu) {
            activate_title(t);
            break;
        }
    st().text.release_face();
    return 0;
}

bool strips_filter(os_event& e)
{
    strips_state& s = st();
    bool took = false;
    switch (e.kind) {
    case event_kind::mouse_move: took = on_motion(e.x, e.y); break;
    case event_kind::button_down: took = on_press(e.button, e.x, e.y); break;
    case event_kind::button_up: took = on_release(e.button, e.x, e.y); break;
    case event_kind::key_down:
        if (!s.panels.empty() && e.key_position == SDL_SCANCODE_ESCAPE) {
            close_panels();
            took = true;
        }
        break;
    // Losing the focus drops a held button without giving its command.
    case event_kind::focus_lost:
        close_panels();
        s.press_taken = false;
        if (s.pressed_button >= 0) {
            s.pressed_button = -1;
            changed();
        }
        break;
    case event_kind::resized: s.dirty = true; break;
    default: break;
    }
    s.text.release_face();
    // false tells the caller the strips took the record.
    if (took) return false;
    switch (e.kind) {
    case event_kind::mouse_move:
    case event_kind::button_down:
    case event_kind::button_up:
    // The strips' y becomes client y: with 20 rows of room, a click at window y 25 reaches the
    // client at y 5. A move record goes the other way.
    case event_kind::resized: e.y -= s.room; break;
    case event_kind::moved: e.y += s.room; break;
    default: break;
    }
    return true;
}

const strips_state& strips_picture()
{
    strips_state& s = st();
    const SDL_Rect area = window_area();
    // Renders again when marked dirty, or when something is drawn and the window's size no longer
    // matches the picture.
    if (s.dirty || (!s.parts.empty() && (s.picture.width != area.w || s.picture.height != area.h))) {
        render();
        s.text.release_face();
    }
    return s;
}

int draw_strips(SDL_Renderer* renderer)
{
    sdl_state& s = state();
    const strips_state& p = strips_picture();
    if (p.parts.empty()) return 0;
    if (!s.strip_texture || s.strip_width != p.picture.width || s.strip_height != p.picture.height) {
        if (s.strip_texture) SDL_DestroyTexture(s.strip_texture);
        s.strip_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                            p.picture.width, p.picture.height);
        if (!s.strip_texture) return sdl_error("strip texture creation failed");
        s.strip_width = p.picture.width;
        s.strip_height = p.picture.height;
        // One past the picture's generation, so the check below cannot match and the fresh texture
        // is always filled.
        s.strip_generation = p.generation + 1;
    }
    if (s.strip_generation != p.generation) {
        if (SDL_UpdateTexture(s.strip_texture, nullptr, p.picture.pixels.data(), p.picture.width * 4) < 0)
            return sdl_error("strip texture update failed");
        s.strip_generation = p.generation;
    }
    // The picture is window-sized, so each part is copied to the same rectangle it came from.
    for (const SDL_Rect& r : p.parts)
        if (SDL_RenderCopy(renderer, s.strip_texture, &r, &r) < 0) return sdl_error("drawing the strips failed");
    return 0;
}

void forget_strips_state()
{
    strips_state& s = st();
    s.menu = 0;
    s.toolbar = false;
    s.room = 0;
    s.open_title = -1;
    s.panels.clear();
    s.pressed_button = -1;
    s.press_taken = false;
    // The picture is emptied and marked dirty, so the next strips_picture renders nothing and
    // draw_strips draws nothing.
    s.picture.resize(0, 0);
    s.parts.clear();
    s.dirty = true;
    s.text.forget();
}

#ifdef ZENTIL_TEST_HOOKS

namespace test {

namespace {

screen_rect from(const SDL_Rect& r)
{
    return {r.x, r.y, r.w, r.h};
}

}  // namespace

int menu_room()
{
    return st().room;
}

screen_rect menu_title_box(int position)
{
    screen_rect out{0, 0, 0, 0};
    // Zero rectangle when no title has that position, as for a separator.
    for (const title& t : titles())
        if (t.position == position) out = from(t.box);
    st().text.release_face();
    return out;
}

int open_drop_downs()
{
    return static_cast<int>(st().panels.size());
}

screen_rect menu_item_box(int depth, int position)
{
    const std::vector<strip_panel>& panels = st().panels;
    // Out-of-range depth or position gives a zero rectangle rather than failing.
    if (depth < 0 || static_cast<std::size_t>(depth) >= panels.size()) return {0, 0, 0, 0};
    const strip_panel& p = panels[static_cast<std::size_t>(depth)];
    if (position < 0 || static_cast<std::size_t>(position) >= p.rows.size()) return {0, 0, 0, 0};
    return from(p.rows[static_cast<std::size_t>(position)]);
}

screen_rect toolbar_button_box(int position)
{
    screen_rect out{0, 0, 0, 0};
    for (const button& b : buttons())
        if (b.position == position) out = from(b.box);
    st().text.release_face();
    return out;
}

int window_size(int& width, int& height)
{
    if (!state().window) return set_error("no window");
    // The whole window's size, the menu bar's room included.
    SDL_GetWindowSize(state().window, &width, &height);
    return 0;
}

}  // namespace test

#endif

}  // namespace platform::sdl
