// Key-input fields: the typed-character stock, handles, the editing keys,
// the clipboard, and typed text through the pump.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log_folder.hpp"
#include "media/core/input.hpp"
#include "media/core/key_input.hpp"
#include "media/core/text.hpp"

namespace {

using media::core::key_input_state;
using media_test::headless_media;

// Fixture for the key-input tests: each test gets a headless window with input and the key-input
// system started. TearDown ends the key-input system before the base teardown, in the reverse of
// the start order. An ASSERT failing in SetUp stops the test before its body runs.
class KeyInput : public headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        create_window();
        ASSERT_EQ(StartInput(), 0);
        ASSERT_EQ(StartKeyInputSystem(), 0);
    }

    void TearDown() override
    {
        EndKeyInputSystem();
        headless_media::TearDown();
    }

    // Pushes a down or up event for key position 0xE1, which the later test names shift_key. It
    // then advances the headless clock by one tick and refreshes the keyboard state, so the next
    // UpdateKeyInput reads Shift as held or released.
    static void shift(bool down)
    {
        platform::os_event e;
        e.kind = down ? platform::event_kind::key_down : platform::event_kind::key_up;
        e.key_position = 0xE1;
        push(e);
        platform::headless::advance_clock(1);
        RefreshKeyboardState();
    }

    // Stocks the bytes one at a time. The cast to unsigned char keeps bytes above 0x7F from
    // turning into negative values. Because the helper returns void, a failed ASSERT only leaves
    // the helper: the rest of the bytes go unstocked while the test goes on.
    static void stock(const std::string& bytes)
    {
        for (char c : bytes)
            ASSERT_EQ(StockTypedChar(static_cast<unsigned char>(c)), 0);
    }

    // The buffer is filled with 'z' rather than zeros, so the returned string ends only where
    // GetKeyInputText wrote a terminator. A call that wrote nothing cannot pass as an empty text.
    static std::string text_of(int handle)
    {
        std::vector<char> buffer(1024, 'z');
        EXPECT_EQ(GetKeyInputText(buffer.data(), handle), 0);
        return buffer.data();
    }

    // Dereferences the lookup without a check, so it must only be used with a live handle. Tests
    // use it to read length, cursor and selection, and to place the cursor before activation.
    static media::core::KEYINPUT& record(int handle) { return *key_input_state.table.find(handle); }
};

// One batch of stocked bytes, handled by a single UpdateKeyInput with Shift held or released for
// the whole batch.
struct key_step {
    std::string bytes;
    bool shift;
};

// One editing scenario: the field's settings and starting text, the key batches, and the expected
// text, cursor, selection, state and clipboard afterwards.
struct edit_case {
    const char* name;
    std::string text;
    int cursor;  // -1: at the end
    int max_length;
    // Passed unchanged as the last three arguments of CreateKeyInput; the cases switch on Escape
    // cancelling, single-byte only and numeric only.
    int cancel, single, numeric;
    std::vector<key_step> keys;
    std::string result;
    int result_cursor;
    // Both are -1 when nothing is selected. Otherwise the start is where the selection began and
    // the end follows the cursor: three Shift+Left presses from the end of "abcdef" give start 6
    // and end 3.
    int selection_start, selection_end;
    // Expected GetKeyInputState value: 0 while still editing, 1 after Enter finished the field, 2
    // after Escape cancelled it.
    int state;
    std::string clipboard;  // "-" when untouched
};

TEST_F(KeyInput, EditingKeys)
{
    // A two-byte character; ALoneLeadByteAtTheEndIsOneByte treats its first byte as a lead byte.
    const std::string a0 = "\x82\xA0";
    const std::string seventy(70, 'a');
    // Seventy distinct single-byte characters, '!' through 'f', so every position in the truncated
    // result can be identified.
    std::string typed70;
    for (int i = 0; i < 70; ++i)
        typed70 += static_cast<char>('!' + i);
    // Worked examples of the length rules. With "abcd" in a 4-byte field, typing 'e' at the end
    // replaces the last character, giving "abce". Inserting a0 into "abc" at 1 would need 5 bytes,
    // so the trailing 'c' is dropped, giving "a"+a0+"b" with the cursor at 3. Typing 70 bytes into
    // 64 keeps the first 63 and then overwrites the last one with each later byte, so only
    // typed70[69] survives at the end.
    const edit_case cases[] = {
        {"a full field keeps the new character", "abcd", -1, 4, 0, 0, 0, {{"e", false}}, "abce", 4, -1, -1, 0, "-"},
        {"a double-byte character in the middle",
         "ab",
         1,
         4,
         0,
         0,
         0,
         {{a0, false}},
         "a" + a0 + "b",
         3,
         -1,
         -1,
         0,
         "-"},
        {"the last character makes room", "abc", 1, 4, 0, 0, 0, {{a0, false}}, "a" + a0 + "b", 3, -1, -1, 0, "-"},
        {"Backspace removes both bytes", "a" + a0, -1, 10, 0, 0, 0, {{"\x08", false}}, "a", 1, -1, -1, 0, "-"},
        {"Shift+Left selects", "abcdef", -1, 10, 0, 0, 0, {{"\x1d\x1d\x1d", true}}, "abcdef", 3, 6, 3, 0, "-"},
        {"Ctrl+X cuts the selection",
         "abcdef",
         -1,
         10,
         0,
         0,
         0,
         {{"\x1d\x1d\x1d", true}, {"\x18", false}},
         "abc",
         3,
         -1,
         -1,
         0,
         "def"},
        {"Ctrl+C copies it",
         "abcdef",
         -1,
         10,
         0,
         0,
         0,
         {{"\x1d\x1d", true}, {"\x03", false}},
         "abcdef",
         4,
         6,
         4,
         0,
         "ef"},
        {"Shift+Right over a double-byte character",
         a0 + "b",
         0,
         10,
         0,
         0,
         0,
         {{"\x1c", true}},
         a0 + "b",
         2,
         0,
         2,
         0,
         "-"},
        {"Escape without cancelling", "ab", -1, 10, 0, 0, 0, {{"\x1b", false}}, "ab", 2, -1, -1, 0, "-"},
        {"Escape cancels", "ab", -1, 10, 1, 0, 0, {{"\x1b", false}}, "ab", 2, -1, -1, 2, "-"},
        {"Enter finishes and leaves the rest", "ab", -1, 10, 0, 0, 0, {{"\rcd", false}}, "ab", 2, -1, -1, 1, "-"},
        {"Home", "abc", 1, 10, 0, 0, 0, {{"\x1a", false}}, "abc", 0, -1, -1, 0, "-"},
        {"Shift+Home", "abc", 1, 10, 0, 0, 0, {{"\x1a", true}}, "abc", 0, 1, 0, 0, "-"},
        {"End", "abc", 1, 10, 0, 0, 0, {{"\x19", false}}, "abc", 3, -1, -1, 0, "-"},
        {"Shift+End", "abc", 1, 10, 0, 0, 0, {{"\x19", true}}, "abc", 3, 1, 3, 0, "-"},
        {"Home clears a selection",
         "abc",
         -1,
         10,
         0,
         0,
         0,
         {{"\x1d", true}, {"\x1a", false}},
         "abc",
         0,
         -1,
         -1,
         0,
         "-"},
        {"Delete at the cursor", "abc", 1, 10, 0, 0, 0, {{"\x10", false}}, "ac", 1, -1, -1, 0, "-"},
        {"Delete at the end does nothing", "abc", -1, 10, 0, 0, 0, {{"\x10", false}}, "abc", 3, -1, -1, 0, "-"},
        {"Delete a double-byte character", a0 + "b", 0, 10, 0, 0, 0, {{"\x10", false}}, "b", 0, -1, -1, 0, "-"},
        {"Delete a selection", "abc", 1, 10, 0, 0, 0, {{"\x1c", true}, {"\x10", false}}, "ac", 1, -1, -1, 0, "-"},
        {"Shift+Delete cuts it", "abc", 1, 10, 0, 0, 0, {{"\x1c", true}, {"\x10", true}}, "ac", 1, -1, -1, 0, "b"},
        {"typing replaces a selection",
         "abc",
         -1,
         10,
         0,
         0,
         0,
         {{"\x1d\x1d", true}, {"x", false}},
         "ax",
         2,
         -1,
         -1,
         0,
         "-"},
        {"ignored keys", "ab", 1, 10, 0, 0, 0, {{"\t\x15\x17\x1e\x1f", false}}, "ab", 1, -1, -1, 0, "-"},
        {"numeric only", "", 0, 10, 0, 0, 1, {{"-1.2.3", false}}, "-1.23", 5, -1, -1, 0, "-"},
        {"numeric only: a minus only first", "", 0, 10, 0, 0, 1, {{"5-x" + a0, false}}, "5", 1, -1, -1, 0, "-"},
        {"single-byte only", "", 0, 10, 0, 1, 0, {{"a" + a0 + "b", false}}, "ab", 2, -1, -1, 0, "-"},
        {"a field of one byte refuses two", "", 0, 1, 0, 0, 0, {{a0 + "q", false}}, "q", 1, -1, -1, 0, "-"},
        {"70 typed into 64",
         "",
         0,
         64,
         0,
         0,
         0,
         {{typed70, false}},
         typed70.substr(0, 63) + typed70[69],
         64,
         -1,
         -1,
         0,
         "-"},
    };
    // For each case: reset the clipboard to "-" so an untouched clipboard can be told apart,
    // create the field, set its text and maybe its cursor, and activate it. Then run each step
    // with its Shift state, release Shift, check the results, destroy the field, and discard what
    // is left in the stock.
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetClipboardText("-"), 0);
        const int h = CreateKeyInput(c.max_length, c.cancel, c.single, c.numeric);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetKeyInputText(c.text.c_str(), h), 0);
        // With -1 the cursor stays where SetKeyInputText left it; the expected values, such as 3
        // for "abc", show that is the end of the text.
        if (c.cursor >= 0)
            record(h).cursor = c.cursor;
        ASSERT_EQ(ActivateKeyInput(h), 0);
        // Shift is set before each batch is stocked, because the update reads Shift when it
        // handles the keys. This lets one case hold Shift for a selection and then release it for
        // Ctrl+X.
        for (const key_step& step : c.keys) {
            shift(step.shift);
            stock(step.bytes);
            ASSERT_EQ(UpdateKeyInput(), 0);
        }
        // Released so the next case, or the next test, does not start with Shift held.
        shift(false);
        EXPECT_EQ(text_of(h), c.result);
        // Length is counted in bytes, so a0 counts as two, matching result.size().
        EXPECT_EQ(record(h).length, static_cast<int>(c.result.size()));
        EXPECT_EQ(record(h).cursor, c.result_cursor);
        EXPECT_EQ(record(h).selection_start, c.selection_start);
        EXPECT_EQ(record(h).selection_end, c.selection_end);
        EXPECT_EQ(GetKeyInputState(h), c.state);
        EXPECT_EQ(platform::headless::clipboard(), c.clipboard);
        ASSERT_EQ(DestroyKeyInput(h), 0);
        // Needed because a finishing key leaves bytes behind: "Enter finishes and leaves the rest"
        // leaves "cd" stocked, which the next case's update would otherwise type.
        DiscardTypedChars();
    }
}

// A text cut inside a double-byte character ends in a lone lead byte: it is
// one byte wide, never a character that reaches past the NUL.
TEST_F(KeyInput, ALoneLeadByteAtTheEndIsOneByte)
{
    // A 3-byte field cuts the 4-byte text inside its double-byte character, leaving "ab" followed
    // by a lone lead byte.
    const int h = CreateKeyInput(3, 0, 0, 0);
    ASSERT_EQ(SetKeyInputText("ab\x82\xA0", h), 0);
    EXPECT_EQ(text_of(h), "ab\x82");
    // CharCountToBytes stops at the NUL, so the lone lead byte counts as one byte, and asking for
    // 9 characters still gives 3. ByteCountToChars counts a byte inside a two-byte character as
    // one character: 1 byte gives 1 character, and 3 bytes give 2.
    EXPECT_EQ(CharCountToBytes("ab\x82", 3), 3);
    EXPECT_EQ(CharCountToBytes("ab\x82", 9), 3);
    EXPECT_EQ(CharCountToBytes("\x82\xA0"
                               "b",
                               1),
              2);
    EXPECT_EQ(CharCountToBytes("ab", 0), 0);
    EXPECT_EQ(ByteCountToChars("ab\x82", 3), 3);
    EXPECT_EQ(ByteCountToChars("\x82\xA0"
                               "b",
                               1),
              1);
    EXPECT_EQ(ByteCountToChars("\x82\xA0"
                               "b",
                               3),
              2);
    EXPECT_EQ(ByteCountToChars("ab", 0), 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    stock("\x1d\x10");  // Left, then Delete of the lone byte
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "ab");
    // Left moved the cursor from 3 to 2 and Delete removed the one byte, so the cursor stays at 2.
    EXPECT_EQ(record(h).cursor, 2);
}

// 0x16 is the Ctrl+V paste. The pasted "x\r\ny" puts "x" in the field and finishes it at the line
// break (state 1). The rest of the paste stays in the stock, starting with '\n', which
// TakeTypedChar with 0 reads without removing.
TEST_F(KeyInput, APastedLineBreakFinishesTheInput)
{
    const int h = CreateKeyInput(10, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    ASSERT_EQ(SetClipboardText("x\r\ny"), 0);
    stock("\x16");
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "x");
    EXPECT_EQ(GetKeyInputState(h), 1);
    char next[2];
    EXPECT_EQ(TakeTypedChar(next, 0), 1);
    EXPECT_EQ(next[0], '\n');
    // activated again it edits again, the rest of the paste discarded
    ASSERT_EQ(ActivateKeyInput(h), 0);
    EXPECT_EQ(GetKeyInputState(h), 0);
    EXPECT_EQ(TakeTypedChar(next, 0), 0);
    stock("z");
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "xz");
}

// Reruns the paste on the SDL backend. It first ends the fixture's key-input system and window,
// then selects "sdl" with the dummy video driver; setenv with 0 keeps any SDL_VIDEODRIVER already
// set. Whether the test skips or finishes, it selects "headless" again before leaving.
TEST_F(KeyInput, PasteOnTheSdlBackend)
{
    EndKeyInputSystem();
    DestroyMainWindow();
    media::core::reset_state();
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(CreateMainWindow(), 0);
    ASSERT_EQ(StartKeyInputSystem(), 0);
    const int h = CreateKeyInput(10, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    if (SetClipboardText("x\r\ny") != 0) {
        DestroyMainWindow();
        ASSERT_EQ(platform::select_backend("headless"), 0);
        GTEST_SKIP() << "SDL's dummy driver keeps no clipboard here";
    }
    stock("\x16");
    EXPECT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "x");
    EXPECT_EQ(GetKeyInputState(h), 1);
    EndKeyInputSystem();
    DestroyMainWindow();
    ASSERT_EQ(platform::select_backend("headless"), 0);
}

// The update runs inside the pump, which cannot wait for the window to come
// back: Shift is read without waiting.
TEST_F(KeyInput, AnInactiveWindowDoesNotHoldTheUpdate)
{
    // Simulates an update running inside the pump while the window is inactive. UpdateKeyInput
    // must return rather than wait, and Left still moves the cursor from 2 to 1. Both flags are
    // restored before the check so later code sees an active window outside the pump.
    const int h = CreateKeyInput(10, 0, 0, 0);
    ASSERT_EQ(SetKeyInputText("ab", h), 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    media::core::window_state.active = 0;
    media::core::window_state.key_input_updating = 1;
    stock("\x1d");
    EXPECT_EQ(UpdateKeyInput(), 0);
    media::core::window_state.key_input_updating = 0;
    media::core::window_state.active = 1;
    EXPECT_EQ(record(h).cursor, 1);
}

TEST_F(KeyInput, ALeadByteWaitsForItsTrailByte)
{
    // A lead byte without its trail byte is left in the stock: the field shows only "a", and
    // taking a character yields nothing. Once the trail byte arrives, the next update adds the
    // whole character.
    const int h = CreateKeyInput(10, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    stock("a\x82");
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "a");
    char c[2];
    EXPECT_EQ(TakeTypedChar(c, 1), 0);
    EXPECT_EQ(TakeTypedChar(c, 0), 0);  // still there
    stock("\xA0");
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "a\x82\xA0");
}

// The stock holds exactly 1024 bytes; the next byte is refused with -1, and bytes come out in the
// order they went in.
TEST_F(KeyInput, TheStockHoldsTenTwentyFourBytes)
{
    for (int round = 0; round < 2; ++round) {  // the second round wraps
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ(StockTypedChar(static_cast<unsigned char>('a' + i % 26)), 0) << i;
        EXPECT_EQ(StockTypedChar('x'), -1);
        char c[2];
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(TakeTypedChar(c, 1), 1);
            ASSERT_EQ(c[0], static_cast<char>('a' + i % 26));
        }
        EXPECT_EQ(TakeTypedChar(c, 1), 0);
        // Putting one byte in and taking it out moves the start of the stock by one, so the next
        // round's 1024 bytes cross the end of its storage.
        ASSERT_EQ(StockTypedChar('q'), 0);
        ASSERT_EQ(TakeTypedChar(c, 1), 1);
    }
    // a NUL in the stock is no character of a field
    const int h = CreateKeyInput(10, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    // The NUL is taken from the stock but not added, so the field holds only "b", with a length of
    // 1.
    ASSERT_EQ(StockTypedChar(0), 0);
    stock("b");
    ASSERT_EQ(UpdateKeyInput(), 0);
    EXPECT_EQ(text_of(h), "b");
    EXPECT_EQ(record(h).length, 1);
}

// With no fields the input method is off. Creating fields turns it on, and destroying them all
// turns it off again. 256 fields fit and the 257th is refused.
TEST_F(KeyInput, HandlesTheirLimitsAndTheInputMethodFlag)
{
    EXPECT_FALSE(platform::headless::ime_switched_on());
    std::vector<int> handles;
    for (int i = 0; i < 256; ++i) {
        handles.push_back(CreateKeyInput(8, 0, 0, 0));
        ASSERT_NE(handles.back(), -1) << i;
    }
    EXPECT_TRUE(platform::headless::ime_switched_on());
    EXPECT_EQ(key_input_state.ime.enabled, 1);
    EXPECT_EQ(CreateKeyInput(8, 0, 0, 0), -1);

    // Recreating after a destroy reuses the low 16 bits of the old handle, but the full value
    // differs, so the old value no longer matches any field.
    const int old = handles[5];
    ASSERT_EQ(DestroyKeyInput(old), 0);
    const int reused = CreateKeyInput(8, 0, 0, 0);
    ASSERT_NE(reused, -1);
    EXPECT_EQ(reused & 0xFFFF, old & 0xFFFF);
    EXPECT_NE(reused, old);
    handles[5] = reused;

    // every operation refuses a stale or foreign value and changes nothing
    char buffer[16] = "same";
    // ActivateKeyInput is not tried with -1, because -1 deactivates every field and returns 0, as
    // checked further down.
    for (int bad : {old, -1, 12345, (10 << 27) | 300, (1 << 27) | 0}) {
        EXPECT_EQ(DestroyKeyInput(bad), -1) << bad;
        EXPECT_EQ(SetKeyInputText("x", bad), -1) << bad;
        EXPECT_EQ(GetKeyInputText(buffer, bad), -1) << bad;
        EXPECT_EQ(GetKeyInputState(bad), -1) << bad;
        if (bad != -1) {
            EXPECT_EQ(ActivateKeyInput(bad), -1) << bad;
        }
    }
    EXPECT_STREQ(buffer, "same");
    EXPECT_EQ(text_of(reused), "");
    // Null text pointers and a negative maximum length are refused.
    EXPECT_EQ(SetKeyInputText(nullptr, reused), -1);
    EXPECT_EQ(GetKeyInputText(nullptr, reused), -1);
    EXPECT_EQ(CreateKeyInput(-1, 0, 0, 0), -1);

    ASSERT_EQ(ActivateKeyInput(reused), 0);
    EXPECT_EQ(key_input_state.active, reused);
    ASSERT_EQ(ActivateKeyInput(-1), 0);
    EXPECT_EQ(key_input_state.active, -1);
    ASSERT_EQ(ActivateKeyInput(reused), 0);
    // Destroying the active field also clears the active handle to -1.
    ASSERT_EQ(DestroyKeyInput(reused), 0);
    EXPECT_EQ(key_input_state.active, -1);

    for (int h : handles) {
        if (h != reused) {
            ASSERT_EQ(DestroyKeyInput(h), 0);
        }
    }
    EXPECT_FALSE(platform::headless::ime_switched_on());
    EXPECT_EQ(key_input_state.ime.enabled, 0);

    // a failed text allocation leaves the slot free
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(CreateKeyInput(8, 0, 0, 0), -1);
    EXPECT_EQ(key_input_state.table.count(), 0);
    const int first = CreateKeyInput(8, 0, 0, 0);
    EXPECT_EQ(first & 0xFFFF, 0);
}

TEST_F(KeyInput, StartAndEndOfTheSystem)
{
    // Starting the system writes its line to the log, ending in CR LF.
    EXPECT_NE(read().find("文字コードバッファの初期化を行います... 完了しました\r\n"), std::string::npos);
    const int a = CreateKeyInput(8, 0, 0, 0);
    const int b = CreateKeyInput(8, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(a), 0);
    stock("xy");
    // Ending the system while fields exist and bytes are stocked destroys every field: their
    // handles are refused afterwards and no field is active. Restarting brings an empty stock and
    // the default style: blink period 500, font -1, cursor shown.
    ASSERT_EQ(EndKeyInputSystem(), 0);
    EXPECT_EQ(GetKeyInputState(a), -1);
    EXPECT_EQ(GetKeyInputState(b), -1);
    EXPECT_EQ(key_input_state.active, -1);
    EXPECT_EQ(key_input_state.table.count(), 0);
    ASSERT_EQ(StartKeyInputSystem(), 0);
    char c[2];
    EXPECT_EQ(TakeTypedChar(c, 0), 0);
    EXPECT_EQ(key_input_state.style.blink_period, 500);
    EXPECT_EQ(key_input_state.style.font, -1);
    EXPECT_EQ(key_input_state.style.cursor_shown, 1);
}

// Text the platform reports, pumped once, lands in the active field.
TEST_F(KeyInput, TypedTextReachesTheActiveField)
{
    // A platform text event carries UTF-8. After one pump, the field holds the two characters as
    // four bytes, two per character.
    const int h = CreateKeyInput(16, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    platform::os_event e;
    e.kind = platform::event_kind::text;
    e.text = "\xE3\x81\x82\xE3\x81\x84";  // "あい" in UTF-8
    push(e);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(text_of(h), "\x82\xA0\x82\xA2");
}

// An editing key keeps the Shift state of its press, though the pump that
// handles it runs after Shift has changed (a slow frame).
TEST_F(KeyInput, AnEditingKeyKeepsTheShiftOfItsPress)
{
    // All events are queued before one pump. Each editing key uses the Shift state at its own
    // press, not the state after the whole batch. In the last case Shift goes down only after
    // Home, so Home moves the cursor without selecting.
    constexpr int shift_key = 0xE1, home = 0x4A, del = 0x4C, end = 0x4D, right = 0x4F, left = 0x50;
    using events = std::vector<std::pair<int, bool>>;  // key position, down
    const struct {
        const char* name;
        events keys;
        std::string text;
        int cursor, selection_start, selection_end;
        std::string clipboard;
    } cases[] = {
        {"Shift+Home, Shift up before the pump",
         {{shift_key, true}, {home, true}, {home, false}, {shift_key, false}},
         "abcd",
         0,
         2,
         0,
         "-"},
        {"Shift+End, Shift up before the pump",
         {{shift_key, true}, {end, true}, {end, false}, {shift_key, false}},
         "abcd",
         4,
         2,
         4,
         "-"},
        {"Shift+Left twice, Shift up before the pump",
         {{shift_key, true}, {left, true}, {left, false}, {left, true}, {left, false}, {shift_key, false}},
         "abcd",
         0,
         2,
         0,
         "-"},
        {"Shift+Right, Shift up before the pump",
         {{shift_key, true}, {right, true}, {right, false}, {shift_key, false}},
         "abcd",
         3,
         2,
         3,
         "-"},
        {"Shift+Left then Shift+Delete cuts, Shift up before the pump",
         {{shift_key, true}, {left, true}, {left, false}, {del, true}, {del, false}, {shift_key, false}},
         "acd",
         1,
         -1,
         -1,
         "b"},
        {"Home, Shift down before the pump", {{home, true}, {home, false}, {shift_key, true}}, "abcd", 0, -1, -1, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetClipboardText("-"), 0);
        const int h = CreateKeyInput(16, 0, 0, 0);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetKeyInputText("abcd", h), 0);
        record(h).cursor = 2;
        ASSERT_EQ(ActivateKeyInput(h), 0);
        for (const auto& [position, down] : c.keys) {
            platform::os_event e;
            e.kind = down ? platform::event_kind::key_down : platform::event_kind::key_up;
            e.key_position = position;
            push(e);
        }
        EXPECT_EQ(PumpWindowMessages(), 0);
        EXPECT_EQ(text_of(h), c.text);
        EXPECT_EQ(record(h).cursor, c.cursor);
        EXPECT_EQ(record(h).selection_start, c.selection_start);
        EXPECT_EQ(record(h).selection_end, c.selection_end);
        EXPECT_EQ(platform::headless::clipboard(), c.clipboard);
        // The last case leaves Shift down, so it is released before the next case or test.
        shift(false);
        ASSERT_EQ(DestroyKeyInput(h), 0);
        DiscardTypedChars();
    }
}

// A paste keeps its place among the keys one slow frame takes with it (one
// pass of the pump stocks them all before the field reads any): the keys
// typed after Ctrl+V follow the pasted text.
TEST_F(KeyInput, APasteGoesAheadOfTheKeysTypedAfterIt)
{
    // Key positions for Control, V and Enter. The cases check that the pasted text goes into the
    // stock at Ctrl+V's place, ahead of the keys queued after it in the same pump.
    constexpr int control = 0xE0, v = 0x19, enter = 0x28;
    const auto key = [](int position, bool down) {
        platform::os_event e;
        e.kind = down ? platform::event_kind::key_down : platform::event_kind::key_up;
        e.key_position = position;
        return e;
    };
    const auto typed = [](const char* utf8) {
        platform::os_event e;
        e.kind = platform::event_kind::text;
        e.text = utf8;
        return e;
    };
    const std::vector<platform::os_event> ctrl_v = {key(control, true), key(v, true), key(v, false),
                                                    key(control, false)};
    const auto then = [](std::vector<platform::os_event> a, const std::vector<platform::os_event>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string tagu = "\x83\x5E\x83\x4F";  // "タグ"
    const struct {
        const char* name;
        std::string clipboard;
        std::vector<platform::os_event> records;
        std::string text;
        int state;
        std::string left;  // what the stock holds after
    } cases[] = {
        {"Ctrl+V, then Enter", tagu, then(ctrl_v, {key(enter, true), key(enter, false)}), tagu, 1, ""},
        {"Ctrl+V, then x", tagu, then(ctrl_v, {typed("x")}), tagu + "x", 0, ""},
        {"x, then Ctrl+V", tagu, then({typed("x")}, ctrl_v), "x" + tagu, 0, ""},
        {"a pasted line break, then z", "x\r\ny", then(ctrl_v, {typed("z")}), "x", 1, "\nyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetClipboardText(c.clipboard.c_str()), 0);
        const int h = CreateKeyInput(16, 0, 0, 0);
        ASSERT_NE(h, -1);
        ASSERT_EQ(ActivateKeyInput(h), 0);
        for (const platform::os_event& e : c.records)
            push(e);
        EXPECT_EQ(PumpWindowMessages(), 0);  // one pass takes them all
        EXPECT_EQ(text_of(h), c.text);
        EXPECT_EQ(GetKeyInputState(h), c.state);
        std::string left;
        char next[2];
        // TakeTypedChar with 1 removes one character and returns its byte count, or 0 once the
        // stock is empty. Appending that many bytes keeps two-byte characters whole. In the
        // line-break case the stock keeps "\nyz": the rest of the paste, then the 'z' typed after
        // it.
        for (int size; (size = TakeTypedChar(next, 1)) != 0;)
            left.append(next, static_cast<std::size_t>(size));
        EXPECT_EQ(left, c.left);
        ASSERT_EQ(DestroyKeyInput(h), 0);
        DiscardTypedChars();
    }
}

// A paste goes into the stock's room by whole characters, ahead of what it
// holds; what does not fit is dropped, never half a character.
TEST_F(KeyInput, APasteCutByTheStockKeepsWholeCharacters)
{
    // Ctrl+V plus 1021 'a' bytes leave three bytes of room once Ctrl+V is taken. Of the four
    // pasted bytes, the first two-byte character fits and the second is dropped whole. The
    // 2000-byte field cuts nothing.
    ASSERT_EQ(SetClipboardText("\x83\x5E\x83\x4F"), 0);  // "タグ"
    const int h = CreateKeyInput(2000, 0, 0, 0);
    ASSERT_EQ(ActivateKeyInput(h), 0);
    stock("\x16");
    const std::string typed(1021, 'a');  // room for three bytes once Ctrl+V is taken
    stock(typed);
    ASSERT_EQ(UpdateKeyInput(), 0);
    // The check reads exactly length bytes of the record's text and shows the pasted character
    // ahead of the typed bytes.
    EXPECT_EQ(std::string(record(h).text, static_cast<std::size_t>(record(h).length)), "\x83\x5E" + typed);
    char next[2];
    // The stock ends up empty, and a new byte is accepted again.
    EXPECT_EQ(TakeTypedChar(next, 0), 0);
    EXPECT_EQ(StockTypedChar('b'), 0);  // and the stock takes keys again
}

// For each byte, character sets 1 and 0 both give the shift_jis column and set 2 gives the hangul
// column. For example, 0x80 and 0xA0 are lead bytes only for the hangul column, and 0x41 is a lead
// byte for neither. A null pointer gives 0.
TEST(LeadBytes, ByCharacterSet)
{
    const struct {
        unsigned char byte;
        int shift_jis, hangul;
    } cases[] = {{0x41, 0, 0}, {0x80, 0, 1}, {0x81, 1, 1}, {0x9F, 1, 1}, {0xA0, 0, 1},
                 {0xDF, 0, 1}, {0xE0, 1, 1}, {0xFC, 1, 1}, {0xFD, 0, 1}};
    for (const auto& c : cases) {
        const char b = static_cast<char>(c.byte);
        EXPECT_EQ(IsLeadByteForCharSet(&b, 1), c.shift_jis) << int(c.byte);
        EXPECT_EQ(IsLeadByteForCharSet(&b, 0), c.shift_jis) << int(c.byte);
        EXPECT_EQ(IsLeadByteForCharSet(&b, 2), c.hangul) << int(c.byte);
    }
    EXPECT_EQ(IsLeadByteForCharSet(nullptr, 1), 0);
}

}  // namespace
