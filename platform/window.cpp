// The window group's common layer: checks and state once, then the current
// backend's hooks; the cursor, clipboard, drop and text-input calls likewise.
#include "platform/window_state.hpp"
#include "platform/device_request.hpp"
#include "platform/fs/file.hpp"
#include "platform/text/codepage.hpp"

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

window_state record;

}  // namespace

std::atomic<int> close_signalled{0};

namespace {

std::atomic<void (*)()> box_ender{nullptr};

// Sets the flag, which the next pump turns into a close record; while a
// modal box is up the main thread pumps nothing, so the box is ended too.
void on_close_signal(int)
{
    const int saved = errno;
    close_signalled.store(1);
    // the flag is seen by a box set up while the ender was still null
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (void (*end)() = box_ender.load())
        end();
    errno = saved;
}

// Routes the close signal to the handler, restarting the call it interrupts
// or not (flags).
void route_close_signal(int number, int flags)
{
    struct sigaction sa = {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(number, &sa, nullptr);
}

}  // namespace

void set_box_ender(void (*end)())
{
    box_ender.store(end);
    // pairs with the handler's: a flag set before the store is seen after it
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // While a box is up, its thread waits for the box's process: a close
    // signal interrupts that wait rather than restarting it, so that a
    // runtime which runs a handler only once the interrupted call returns
    // (ThreadSanitizer's) ends the box at the signal, not at its answer.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now = {};
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == on_close_signal)
            route_close_signal(number, end ? 0 : SA_RESTART);
    }
}

void install_close_signals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // a hang-up (the terminal closed) ends the run as the others do, unless
    // the program was started to outlive it (nohup: SIGHUP ignored)
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before = {};
        if (number == SIGHUP && sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        route_close_signal(number, SA_RESTART);
    }
}

window_state& window_common()
{
    if (record.owner && record.owner != &current_backend())
        record = window_state{};
    return record;
}

void forget_window_state()
{
    record = window_state{};
}

int check_video_thread()
{
    const window_state& s = window_common();
    if (!s.owner)
        return set_error("video is not started");
    if (s.thread != std::this_thread::get_id())
        return set_error("window calls belong to the thread that started video");
    return 0;
}

int check_window()
{
    if (check_video_thread() < 0)
        return -1;
    if (!window_common().window)
        return set_error("no window");
    return 0;
}

int text_to_utf8(const std::wstring& text, std::string& out)
{
    if (text.find(L'\0') != std::wstring::npos)
        return set_error("text holds a zero character");
    out = text::to_utf8_text(text);
    return 0;
}

// ---- window ----

int video_start()
{
    window_state& s = window_common();
    if (s.owner)
        return check_video_thread();
    install_close_signals();
    // A write past the file-size limit then fails with EFBIG, and the save or
    // copy takes its failure road (the old file kept, the partial removed)
    // instead of the process ending without a word. Set here, before the run
    // writes anything of size, for every thread; programs it starts get the
    // default back (shell/open.cpp).
    fs::fail_writes_past_size_limit();
    // A write to a connection its other end has closed (the X server's, when
    // the window is killed through it in the middle of a frame) then fails
    // with EPIPE and the lost display takes its road, the tags saved, instead
    // of SIGPIPE ending the process; programs it starts get the default back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    if (current_backend().video_start() < 0)
        return -1;
    s.owner = &current_backend();
    s.thread = std::this_thread::get_id();
    return 0;
}

int desktop_mode(display_mode& out)
{
    if (video_start() < 0)
        return -1;
    return current_backend().desktop_mode(out);
}

int create_window(const window_spec& spec)
{
    if (video_start() < 0)
        return -1;
    window_state& s = window_common();
    if (s.window)
        return set_error("a window exists already");
    if (spec.width <= 0 || spec.height <= 0)
        return set_error("window size must be positive");
    std::string title;
    if (text_to_utf8(spec.title, title) < 0)
        return -1;
    const backend& b = current_backend();
    window_spec asked = spec;
    if (requested_device() == device_request::none)
        asked.for_device = false;  // no device will use it
    if (b.create_window(title.c_str(), asked) < 0)
        return -1;
    // a fresh window: typing arrives through text input, drops follow the switch
    if (b.text_input(true) < 0 || b.accept_drops(s.drops) < 0 || b.set_ime_enabled(s.ime) < 0) {
        b.destroy_window();
        return -1;
    }
    s.window = true;
    s.cursor_seen = false;
    for (std::uint8_t& k : s.keys)
        k = 0;
    // a record held back by a merge of motion belonged to the window before
    s.record_held = false;
    s.held_record = os_event{};
    return 0;
}

int destroy_window()
{
    window_state& s = window_common();
    if (!s.window)
        return 0;
    if (check_video_thread() < 0)
        return -1;
    if (s.display)
        close_display();
    current_backend().destroy_window();
    s.window = false;
    forget_strips();
    return 0;
}

bool has_window()
{
    return window_common().window;
}

int set_window_title(const std::wstring& title)
{
    if (check_window() < 0)
        return -1;
    std::string utf8;
    if (text_to_utf8(title, utf8) < 0)
        return -1;
    return current_backend().set_title(utf8.c_str());
}

int window_title(std::wstring& out)
{
    if (check_window() < 0)
        return -1;
    std::string utf8;
    if (current_backend().title(utf8) < 0)
        return -1;
    out = text::from_utf8_text(utf8);
    return 0;
}

int show_window(bool shown)
{
    if (check_window() < 0)
        return -1;
    return current_backend().show_window(shown);
}

int raise_window()
{
    if (check_window() < 0)
        return -1;
    return current_backend().raise_window();
}

int client_rect(screen_rect& out)
{
    if (check_window() < 0)
        return -1;
    return current_backend().client_rect(out);
}

int set_client_rect(const screen_rect& rect)
{
    if (check_window() < 0)
        return -1;
    if (rect.width <= 0 || rect.height <= 0)
        return set_error("window size must be positive");
    return current_backend().set_client_rect(rect);
}

int frame_size(window_frame& out)
{
    if (check_window() < 0)
        return -1;
    return current_backend().frame_size(out);
}

int inhibit_screen_saver(bool on)
{
    if (video_start() < 0)
        return -1;
    return current_backend().inhibit_screen_saver(on);
}

int set_window_style(bool framed, bool top_most)
{
    if (check_window() < 0)
        return -1;
    return current_backend().set_window_style(framed, top_most);
}

int minimise_window()
{
    if (check_window() < 0)
        return -1;
    return current_backend().minimise_window();
}

bool window_minimised()
{
    if (check_window() < 0)
        return false;
    return current_backend().window_minimised();
}

// ---- cursor ----

int show_cursor(bool shown)
{
    if (check_window() < 0)
        return -1;
    return current_backend().show_cursor(shown);
}

int cursor_position(int& x, int& y)
{
    if (check_window() < 0)
        return -1;
    const window_state& s = window_common();
    if (s.cursor_seen) {
        x = s.cursor_x;
        y = s.cursor_y;
        return 0;
    }
    return current_backend().cursor_position(x, y);
}

// ---- clipboard ----

int clipboard_text(std::wstring& out)
{
    if (video_start() < 0)
        return -1;
    std::string utf8;
    int r = current_backend().clipboard_text(utf8);
    if (r < 0)
        return -1;
    if (r == 0 || utf8.empty())
        return set_error("the clipboard holds no text");
    // not a name: invalid bytes read as U+FFFD
    out = text::from_utf8_text(utf8);
    return 0;
}

int set_clipboard_text(const std::wstring& text)
{
    if (video_start() < 0)
        return -1;
    std::string utf8;
    if (text_to_utf8(text, utf8) < 0)
        return -1;
    return current_backend().set_clipboard_text(utf8.c_str());
}

// ---- drops ----

int accept_drops(bool on)
{
    if (video_start() < 0)
        return -1;
    window_state& s = window_common();
    if (s.window && current_backend().accept_drops(on) < 0)
        return -1;
    s.drops = on;
    return 0;
}

bool drops_accepted()
{
    return window_common().drops;
}

// ---- text input ----

int text_input(bool on)
{
    if (check_window() < 0)
        return -1;
    return current_backend().text_input(on);
}

int set_ime_enabled(bool on)
{
    if (video_start() < 0)
        return -1;
    window_state& s = window_common();
    if (s.window && current_backend().set_ime_enabled(on) < 0)
        return -1;
    s.ime = on;
    return 0;
}

int set_composition_rect(const screen_rect& rect)
{
    if (check_window() < 0)
        return -1;
    if (rect.width < 0 || rect.height < 0)
        return set_error("composition rectangle has a negative size");
    return current_backend().set_composition_rect(rect);
}

// ---- question box ----

// A close signal, pending or come while the box was up, answers No however
// the box ended: the program is ending, and what was asked is not done.
int ask_yes_no(const std::wstring& title, const std::wstring& text)
{
    std::string t, m;
    if (text_to_utf8(title, t) < 0 || text_to_utf8(text, m) < 0)
        return -1;
    if (close_signalled)
        return 0;
    const int answer = current_backend().ask_yes_no(t.c_str(), m.c_str());
    return close_signalled ? 0 : answer;
}

// Likewise a message is not waited for once a close signal came.
int show_message(const std::wstring& title, const std::wstring& text)
{
    std::string t, m;
    if (text_to_utf8(title, t) < 0 || text_to_utf8(text, m) < 0)
        return -1;
    if (close_signalled)
        return 0;
    const int shown = current_backend().show_message(t.c_str(), m.c_str());
    return close_signalled ? 0 : shown;
}

}  // namespace platform
