// The typed-character stock and the key-input handles: one-line editors of
// Shift-JIS text that take what the window procedure stocks.
#include "media/core/key_input.hpp"

#include <climits>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/ime.hpp"
#include "media/core/input.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/pump.hpp"
#include "media/core/text.hpp"
#include "media/core/window_services.hpp"

using media::core::char_ring;
using media::core::KEYINPUT;
using media::core::key_input_state;

namespace {

// The stock holds at most 1024 bytes: one slot always stays empty so that read == write can only
// mean empty.
constexpr int ring_size = 1025;

bool ring_empty()
{
    return char_ring.read == char_ring.write;
}

bool ring_full()
{
    // The second test covers the wrap, since write + 1 never equals read when write is the last
    // index; read 0 with write 1024 is full.
    return char_ring.write + 1 == char_ring.read || (char_ring.read == 0 && char_ring.write == ring_size - 1);
}

int next(int position)
{
    // Wraps the last index, 1024, back to 0.
    return position + 1 == ring_size ? 0 : position + 1;
}

}  // namespace

namespace {

int stock(unsigned char byte, unsigned char shift)
{
    // A byte that does not fit is dropped and the caller gets -1; nothing already held is
    // overwritten.
    if (ring_full())
        return -1;
    char_ring.bytes[char_ring.write] = byte;
    char_ring.shift[char_ring.write] = shift;
    char_ring.write = next(char_ring.write);
    return 0;
}

// Puts bytes at the front of the stock, ahead of what it holds: as many
// whole characters, from the first, as it has room for (a lone lead byte
// there would take the next key's byte for its trail).
void stock_ahead(const char* bytes, std::size_t count)
{
    // Counts bytes held across the wrap; for read 1020 and write 3 it is (3 - 1020 + 1025) % 1025
    // = 8, leaving 1024 - 8 = 1016 bytes of room.
    const std::size_t held = static_cast<std::size_t>((char_ring.write - char_ring.read + ring_size) % ring_size);
    const std::size_t room = ring_size - 1 - held;
    std::size_t fit = 0;
    while (fit < count) {
        const unsigned char b = static_cast<unsigned char>(bytes[fit]);
        // A control code is sized 1 before the lead-byte test, so an editing key's code is never
        // paired with the byte after it.
        const std::size_t size = IsControlCode(b) == 0 && media::core::is_lead_byte(b) ? 2 : 1;
        if (fit + size > count || fit + size > room)
            break;
        fit += size;
    }
    // Walks the fitted bytes from the last to the first, stepping read back one slot each time, so
    // the first byte ends up where read points and is taken first.
    for (std::size_t i = fit; i > 0; --i) {
        char_ring.read = char_ring.read == 0 ? ring_size - 1 : char_ring.read - 1;
        char_ring.bytes[char_ring.read] = static_cast<unsigned char>(bytes[i - 1]);
        // Pasted bytes carry no Shift state of their own; shift_down reads the key table for them.
        char_ring.shift[char_ring.read] = media::core::SHIFT_UNKNOWN;
    }
}

}  // namespace

int StockTypedChar(unsigned char byte)
{
    return stock(byte, media::core::SHIFT_UNKNOWN);
}

int StockEditingKey(unsigned char code, int held)
{
    // Keeps the Shift state at the moment of the press, as it may have changed by the time the
    // field reads the byte.
    return stock(code, held != 0 ? media::core::SHIFT_HELD : media::core::SHIFT_UP);
}

int TakeTypedChar(char buffer[2], int consume)
{
    buffer[0] = buffer[1] = 0;
    if (ring_empty())
        return 0;
    const int start = char_ring.read;
    const unsigned char first = char_ring.bytes[start];
    int position = next(start);
    buffer[0] = static_cast<char>(first);
    // The control-code test keeps an editing key's code from waiting for a trail byte.
    if (IsControlCode(first) == 0 && media::core::is_lead_byte(first)) {
        // An incomplete character stays in the stock untouched, so it is taken whole once its
        // trail byte is stocked.
        if (position == char_ring.write) {
            buffer[0] = 0;  // the trail byte has not arrived
            return 0;
        }
        buffer[1] = static_cast<char>(char_ring.bytes[position]);
        position = next(position);
        if (consume != 0)
            char_ring.read = position;
        return 2;
    }
    if (consume != 0)
        char_ring.read = position;
    return 1;
}

int DiscardTypedChars()
{
    // Stops early when pumping returns non-zero or a NUL byte is read; in every case the indexes
    // are then reset, so bytes stocked during the pump are dropped as well.
    while (PumpWindowMessages() == 0 && !ring_empty()) {
        const unsigned char byte = char_ring.bytes[char_ring.read];
        char_ring.read = next(char_ring.read);
        if (byte == 255)
            LogWrite("文字バッファエラー\n");
        if (byte == 0)
            break;
    }
    char_ring.read = char_ring.write = 0;
    return 0;
}

int IsControlCode(unsigned char byte)
{
    switch (byte) {
    case 16:
    case 21:
    case 23:
    case 25:
    case 26:
    case 28:
    case 29:
    case 30:
    case 31: return 1;
    default: return 0;
    }
}

namespace {

bool lead(const char* byte)
{
    return IsLeadByteForCharSet(byte, media::core::window_state.char_set_kind) != 0;
}

// Bytes of the character at position: 2 for a lead byte followed by a byte
// other than the NUL, so a text cut inside a character is never read past.
int size_at(const KEYINPUT& k, int position)
{
    // For "a\x93\xFA", position 1 gives 2, position 0 gives 1.
    return lead(k.text + position) && k.text[position + 1] != '\0' ? 2 : 1;
}

// Bytes of the character before position (at least 1). A trail byte can lie
// in the lead ranges (93 FA), so the boundary is found from the text's start.
int size_before(const KEYINPUT& k, int position)
{
    int start = 0;
    // For "a\x93\xFA" and position 3: p = 0 sets start 0, p = 1 sets start 1, then p = 3 ends the
    // loop, so the result is 2.
    for (int p = 0; p < position; p += size_at(k, p))
        start = p;
    return position - start;
}

bool has_selection(const KEYINPUT& k)
{
    // A selection exists only when both ends are set and differ; an empty range counts as none.
    return k.selection_start != -1 && k.selection_end != -1 && k.selection_start != k.selection_end;
}

void clear_selection(KEYINPUT& k)
{
    k.selection_start = k.selection_end = -1;
}

// The selection's bytes to the clipboard.
void copy_selection(const KEYINPUT& k)
{
    if (!has_selection(k))
        return;
    // The anchor may lie after the end when the selection grew leftwards, so the two ends are
    // ordered first.
    const int lo = k.selection_start < k.selection_end ? k.selection_start : k.selection_end;
    const int hi = k.selection_start < k.selection_end ? k.selection_end : k.selection_start;
    char* copy = static_cast<char*>(ManagedAlloc(hi - lo + 1, __FILE__, __LINE__));
    if (copy == nullptr)
        return;  // the copy is skipped
    std::memcpy(copy, k.text + lo, static_cast<std::size_t>(hi - lo));
    copy[hi - lo] = '\0';
    SetClipboardText(copy);
    ManagedFree(copy);
}

// The clipboard's text into the stock, ahead of the keys typed after Ctrl+V
// that it holds already (a slow frame takes a paste and the Enter after it
// together): they follow the pasted text, as they were typed.
void paste()
{
    // The first call, with no buffer, gives the size to allocate; only a return of 0 from the
    // second call counts as success.
    const int size = GetClipboardText(nullptr, 0);
    if (size <= 0)
        return;
    char* text = static_cast<char*>(ManagedAlloc(size, __FILE__, __LINE__));
    if (text == nullptr)
        return;  // the paste is skipped
    if (GetClipboardText(text, size) == 0)
        stock_ahead(text, std::strlen(text));
    ManagedFree(text);
}

// Whether Shift was held for a character stocked with this state; one
// stocked without it reads the key table now.
bool shift_down(unsigned char shift)
{
    // Either of the two key-table entries being down counts as Shift.
    if (shift == media::core::SHIFT_UNKNOWN)
        return IsKeyDown(42) != 0 || IsKeyDown(54) != 0;
    return shift == media::core::SHIFT_HELD;
}

// Removes the last character of the text; a cursor past the new end follows.
void drop_last_char(KEYINPUT& k)
{
    int last = 0;
    // Walks from the start, as size_before does, so a two-byte final character is removed whole.
    for (int p = 0; p < k.length; p += size_at(k, p))
        last = p;
    k.length = last;
    k.text[last] = '\0';
    if (k.cursor > k.length)
        k.cursor = k.length;
}

void insert(KEYINPUT& k, const char* c, int s)
{
    // Typing over a selection replaces it, even when the typed character is then refused.
    DeleteKeyInputSelection(&k);
    if (k.numeric_only != 0) {
        const char ch = c[0];
        const bool digit = s == 1 && ch >= '0' && ch <= '9';
        // A minus is accepted only at the very start of the text; a point only while the text
        // holds none.
        const bool minus = s == 1 && ch == '-' && k.cursor == 0;
        const bool point =
            s == 1 && ch == '.' && std::memchr(k.text, '.', static_cast<std::size_t>(k.length)) == nullptr;
        if (!digit && !minus && !point)
            return;
    }
    if (k.single_byte_only != 0 && s == 2)
        return;
    // A character wider than the whole field could never fit, so it is refused rather than
    // clearing the text.
    if (s > k.max_length)
        return;
    // Room is made by dropping characters from the end, so the newly typed character always wins.
    // For max 4, "abcd" and cursor 1, typing x drops d and gives "axbc".
    while (k.max_length < k.length + s)
        drop_last_char(k);
    // The + 1 moves the NUL along with the tail.
    std::memmove(k.text + k.cursor + s, k.text + k.cursor, static_cast<std::size_t>(k.length - k.cursor + 1));
    std::memcpy(k.text + k.cursor, c, static_cast<std::size_t>(s));
    k.cursor += s;
    k.length += s;
}

// Shift extends the selection from where the cursor stood to where it goes.
void move_cursor(KEYINPUT& k, int to, bool shift)
{
    if (shift) {
        // The anchor is set only on the first shifted move, so later moves keep extending from the
        // same place.
        if (k.selection_start == -1)
            k.selection_start = k.cursor;
        k.cursor = to;
        k.selection_end = to;
    } else {
        k.cursor = to;
        clear_selection(k);
    }
}

void apply(KEYINPUT& k, const char* c, int size, unsigned char shift)
{
    const unsigned char code = static_cast<unsigned char>(c[0]);
    // A two-byte character is always text, never a control code.
    if (size == 2) {
        insert(k, c, 2);
        return;
    }
    switch (code) {
    case 0: break;  // a NUL would end the text early
    // Code 3 is Ctrl+C.
    case 3: copy_selection(k); break;
    // Code 8 is Backspace; it deletes the selection if there is one, else the whole character
    // before the cursor.
    case 8:
        if (has_selection(k)) {
            DeleteKeyInputSelection(&k);
        } else if (k.cursor > 0) {
            const int s = size_before(k, k.cursor);
            std::memmove(k.text + k.cursor - s, k.text + k.cursor, static_cast<std::size_t>(k.length - k.cursor + 1));
            k.cursor -= s;
            k.length -= s;
        }
        break;
    // These codes are swallowed, so they never enter the text.
    case 9:
    case 21:
    case 23:
    case 30:
    case 31: break;
    // Code 13 is Enter. Finishing also ends UpdateKeyInput's loop, so keys after Enter stay in the
    // stock.
    case 13: k.finished = 1; break;
    case 16:
        // Deletes the whole character at the cursor, NUL included in the move. With a selection,
        // it deletes the selection, copying it first when Shift is down.
        if (!has_selection(k)) {
            if (k.cursor < k.length) {
                const int s = size_at(k, k.cursor);
                std::memmove(k.text + k.cursor, k.text + k.cursor + s,
                             static_cast<std::size_t>(k.length - k.cursor - s + 1));
                k.length -= s;
            }
        } else {
            if (shift_down(shift))
                copy_selection(k);
            DeleteKeyInputSelection(&k);
        }
        break;
    // Code 22 is Ctrl+V; the pasted text is put back into the stock and applied by later turns of
    // UpdateKeyInput's loop.
    case 22: paste(); break;
    // Code 24 is Ctrl+X; without a selection it does nothing.
    case 24:
        if (has_selection(k)) {
            copy_selection(k);
            DeleteKeyInputSelection(&k);
        }
        break;
    case 25:
        // Moves the cursor to the end of the text, extending the selection there when Shift is
        // down.
        if (shift_down(shift)) {
            if (k.selection_start == -1)
                k.selection_start = k.cursor;
            k.selection_end = k.length;
            k.cursor = k.length;
        } else {
            move_cursor(k, k.length, false);
        }
        break;
    case 26:
        // The same as the case above, towards the start of the text.
        if (shift_down(shift)) {
            if (k.selection_start == -1)
                k.selection_start = k.cursor;
            k.selection_end = 0;
            k.cursor = 0;
        } else {
            move_cursor(k, 0, false);
        }
        break;
    case 27:
        // Code 27 is Escape; it is ignored unless the field was created with cancel allowed.
        if (k.cancel_allowed != 0) {
            k.cancelled = 1;
            k.finished = 1;
        }
        break;
    case 28:
        // Moves the cursor right by a whole character.
        if (k.cursor < k.length)
            move_cursor(k, k.cursor + size_at(k, k.cursor), shift_down(shift));
        break;
    case 29:
        // Moves the cursor left by a whole character, found from the text's start.
        if (k.cursor > 0)
            move_cursor(k, k.cursor - size_before(k, k.cursor), shift_down(shift));
        break;
    default: insert(k, c, 1); break;
    }
}

// The screen's pixel value of a colour, through the graphics that the
// window's making registered; 0 without.
std::uint32_t pack_screen_color(int red, int green, int blue)
{
    const auto pack = media::core::window_state.upward.pack_screen_color;
    return pack != nullptr ? pack(red, green, blue) : 0;
}

// The drawing's colours in the screen's pixel format.
void set_style_colours(media::core::KEYINPUTSTYLE& style)
{
    // Colours are packed once, when the system starts, so they stay 0 if no packing function was
    // registered by then.
    const std::uint32_t white = pack_screen_color(255, 255, 255);
    const std::uint32_t black = pack_screen_color(0, 0, 0);
    const std::uint32_t yellow = pack_screen_color(255, 255, 0);
    const std::uint32_t red = pack_screen_color(255, 0, 0);
    style.text = style.cursor = style.selected_text = style.clause_underline = white;
    style.edge = style.selected_edge = black;
    style.selection_background = pack_screen_color(128, 128, 128);
    style.composition_background = yellow;
    style.composition_cursor = pack_screen_color(0, 255, 255);
    style.converting_clause = red;
    style.candidate_background = style.candidate_edge = style.selected_candidate_edge = black;
}

KEYINPUT* find(int handle)
{
    return key_input_state.table.find(handle);
}

}  // namespace

int CreateKeyInput(int max_length, int cancel_allowed, int single_byte_only, int numeric_only)
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    // INT_MAX is refused because the allocation of max_length + 1 bytes would overflow.
    if (max_length < 0 || max_length == INT_MAX)
        return -1;
    int slot = 0;
    // The first slot with no handle is reused; its record is reset before use.
    while (slot < media::core::MAX_KEYINPUTS && st.table.at(slot) != nullptr)
        ++slot;
    if (slot == media::core::MAX_KEYINPUTS)
        return -1;
    KEYINPUT& k = st.records[slot];
    k = KEYINPUT{};
    k.text = static_cast<char*>(ManagedCalloc(max_length + 1, __FILE__, __LINE__));
    if (k.text == nullptr)
        return -1;
    k.cancel_allowed = cancel_allowed;
    k.single_byte_only = single_byte_only;
    k.numeric_only = numeric_only;
    k.max_length = max_length;
    k.used = 1;
    clear_selection(k);
    // The IME is switched on only once a handle exists for the field.
    const int handle = st.table.create(&k);
    if (st.ime.enabled == 0)
        SetImeEnabled(1);
    // Discards bytes typed before the field existed, so they do not land in its text.
    DiscardTypedChars();
    return handle;
}

int DestroyKeyInput(int handle)
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    KEYINPUT* k = st.table.remove(handle);
    if (k == nullptr)
        return -1;
    ManagedFree(k->text);
    *k = KEYINPUT{};
    // A destroyed field stops being the active one, so UpdateKeyInput does not look it up again.
    if (st.active == handle)
        st.active = -1;
    if (st.table.count() == 0)
        SetImeEnabled(0);
    return 0;
}

int ActivateKeyInput(int handle)
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    KEYINPUT* k = handle == -1 ? nullptr : find(handle);
    if (handle != -1 && k == nullptr)
        return -1;
    RestartCursorBlink();
    // Re-activating the field that is already active and still editing keeps its stock and state.
    if (handle == st.active && (k == nullptr || k->finished == 0))
        return 0;
    if (st.active != -1 && k != nullptr)
        clear_selection(*k);
    if (k == nullptr) {
        st.active = -1;
        return 0;
    }
    // Emptying the stock here keeps keys typed earlier from reaching the newly active field.
    DiscardTypedChars();
    st.active = handle;
    k->finished = 0;
    k->cancelled = 0;
    return 0;
}

int SetKeyInputText(const char* text, int handle)
{
    KEYINPUT* k = find(handle);
    if (k == nullptr || text == nullptr)
        return -1;
    const std::size_t length = std::strlen(text);
    // Longer text is cut at max_length bytes, which can split a two-byte character at the end.
    const int n = length < static_cast<std::size_t>(k->max_length) ? static_cast<int>(length) : k->max_length;
    std::memcpy(k->text, text, static_cast<std::size_t>(n));
    k->text[n] = '\0';
    k->length = k->cursor = n;
    clear_selection(*k);
    // Keeps the first shown position inside the new text.
    if (k->first_shown > n)
        k->first_shown = n;
    RestartCursorBlink();
    return 0;
}

int GetKeyInputText(char* buffer, int handle)
{
    const KEYINPUT* k = find(handle);
    if (k == nullptr || buffer == nullptr)
        return -1;
    // The buffer must hold length + 1 bytes.
    std::memcpy(buffer, k->text, static_cast<std::size_t>(k->length) + 1);
    return 0;
}

int GetKeyInputState(int handle)
{
    const KEYINPUT* k = find(handle);
    if (k == nullptr)
        return -1;
    // Escape sets both flags, so cancelled is checked first.
    if (k->cancelled != 0)
        return 2;
    return k->finished != 0 ? 1 : 0;
}

int DeleteKeyInputSelection(KEYINPUT* k)
{
    if (k == nullptr || !has_selection(*k)) {
        if (k != nullptr)
            clear_selection(*k);
        return 0;
    }
    const int lo = k->selection_start < k->selection_end ? k->selection_start : k->selection_end;
    const int hi = k->selection_start < k->selection_end ? k->selection_end : k->selection_start;
    // Moves the tail down over the gap; the NUL is written separately just after.
    std::memmove(k->text + lo, k->text + hi, static_cast<std::size_t>(k->length - hi));
    k->length -= hi - lo;
    k->text[k->length] = '\0';
    k->cursor = lo;
    clear_selection(*k);
    if (k->first_shown > k->length)
        k->first_shown = k->length;
    return 0;
}

int CharCountToBytes(const char* text, int count)
{
    // Gives 0 for null text or a non-positive count. For "a\x93\xFA" with count 2 it gives 1 + 2 =
    // 3.
    if (text == nullptr || count <= 0)
        return 0;
    int bytes = 0;
    for (int i = 0; i < count && text[bytes] != '\0'; ++i)
        bytes += lead(text + bytes) && text[bytes + 1] != '\0' ? 2 : 1;
    return bytes;
}

int ByteCountToChars(const char* text, int count)
{
    if (text == nullptr || count < 1)
        return 0;
    int bytes = 0, chars = 0;
    // A character that crosses count is still counted: with "a\x93\xFA" and count 2, the result is
    // 2.
    while (bytes < count && text[bytes] != '\0') {
        bytes += lead(text + bytes) && text[bytes + 1] != '\0' ? 2 : 1;
        ++chars;
    }
    return chars;
}

int UpdateKeyInput()
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    // the reset sequence: this platform cannot cancel, close or reopen the
    // input method, so its steps have nothing to do
    if (st.ime.reset_step != 0)
        st.ime.reset_step = 0;
    if (st.active == -1)
        return 0;
    KEYINPUT* k = find(st.active);
    if (k == nullptr)
        return -1;
    while (k->finished == 0) {
        char c[2];
        // The Shift state is read before the take, because the take moves read past this byte.
        const unsigned char shift = char_ring.shift[char_ring.read];
        const int size = TakeTypedChar(c, 1);
        if (size == 0)
            break;
        RestartCursorBlink();
        apply(*k, c, size, shift);
    }
    return 0;
}

int StartKeyInputSystem()
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    LogWrite("文字コードバッファの初期化を行います... ");
    // The stock indexes are reset before the fields are destroyed, so keys typed earlier do not
    // carry over.
    char_ring.read = char_ring.write = 0;
    // Called before the table is cleared so that every field's text is freed through its handle.
    EndKeyInputSystem();
    st.table.clear();
    for (KEYINPUT& record : st.records)
        record = KEYINPUT{};
    // The candidate list is freed before the IME state is reset, which would otherwise lose the
    // pointer.
    if (st.ime.candidates != nullptr)
        ManagedFree(st.ime.candidates);
    st.ime = media::core::IMESTATE{};
    st.style = media::core::KEYINPUTSTYLE{};
    set_style_colours(st.style);
    st.active = -1;
    LogWrite("完了しました\n");
    return 0;
}

int EndKeyInputSystem()
{
    media::core::KEYINPUTSTATE& st = key_input_state;
    for (int slot = 0; slot < media::core::MAX_KEYINPUTS; ++slot) {
        // Walks the slots rather than the handles, so destroying a field while walking skips none.
        const int handle = st.table.handle_at(slot);
        if (handle != -1)
            DestroyKeyInput(handle);
    }
    st.active = -1;
    return 0;
}
