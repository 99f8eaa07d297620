// Scenario files of whole-program runs: parsed into the step engine's steps
// and boundary effects (see scenario.hpp).
#include "platform/headless/scenario.hpp"

#include "platform/audio/buffer.hpp"
#include "platform/audio/sound_device.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/headless/headless.hpp"
#include "platform/headless/state.hpp"
#include "platform/headless/steps.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/standard_error.hpp"
#include "platform/text/codepage.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace platform::headless {

namespace {

// What one line asks for, applied only once every line has parsed.
struct pending {
    // Set only by verbs that fill input; load_scenario tries at_load first, then is_step, then
    // effect.
    bool is_step = false;
    step input;
    std::function<void()> effect;
    std::function<void()> at_load;  // limit, report: settings, not steps
};

// Accepts one whole decimal word in int range: the end check refuses trailing text such as "12x",
// and errno is cleared first because strtol reports overflow only by setting it.
bool parse_int(const std::string& word, int& out)
{
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Splitting on whitespace drops empty words, so repeated spaces between arguments are harmless.
std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The escapes of typed text: \n Enter, \b Backspace, \d Delete, \t, \\.
bool unescape(const std::string& utf8, std::wstring& out)
{
    std::string plain;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\\') {
            plain += utf8[i];
            continue;
        }
        // A backslash at the very end has nothing to escape and refuses the whole text.
        if (++i == utf8.size()) return false;
        switch (utf8[i]) {
        case 'n': plain += '\n'; break;
        case 'b': plain += '\b'; break;
        case 'd': plain += '\x7f'; break;
        case 't': plain += '\t'; break;
        case '\\': plain += '\\'; break;
        default: return false;
        }
    }
    // Conversion waits until every escape is resolved, so the escaped bytes go through the same
    // UTF-8 decoding as the plain ones.
    out = text::from_utf8_text(plain);
    return true;
}

void write_text_file(const std::string& name, const std::string& bytes)
{
    // Truncating replaces any earlier file; a failed write is only reported and never stops the
    // run.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) write_standard_error(L"zentil: scenario: " + text::from_utf8(name) + L" cannot be written");
}

void write_report()
{
    const headless_state& s = state();
    // Nothing is written outside a scenario or when no report line named a path.
    if (!s.scenario || s.report_path.empty()) return;
    std::string report = "frames " + std::to_string(s.frames_presented) + "\nafter close " +
                         std::to_string(s.presented_after_close) + "\ntitle " + s.created_title + "\n";
    for (const question& m : s.messages) {
        // a run of line breaks reads as one " / "
        std::string text;
        bool broken = false;
        // Breaks before any text are dropped and a run between text becomes one separator:
        // "\na\n\nb\n" gives "a / b".
        for (const char c : text::to_utf8_text(m.text)) {
            if (c == '\n') {
                broken = !text.empty();
                continue;
            }
            if (broken) text += " / ";
            broken = false;
            text += c;
        }
        report += "message " + text::to_utf8_text(m.title) + ": " + text + "\n";
    }
    report += "audio open " + std::to_string(audio_open() ? 1 : 0) + "\naudio buffers " +
              std::to_string(audio::buffers_alive()) + "\naudio playing " + std::to_string(audio::buffers_playing()) +
              "\n";
    write_text_file(s.report_path, report);
}

void push_close()
{
    // A close event in the queue ends the program's run the way a window close would.
    os_event e;
    e.kind = event_kind::close;
    push_event(e);
}

// One line to what it asks for: "" or the reason it is refused.
std::string parse_line(const std::string& line, pending& out)
{
    // The verb runs up to the first space; rest keeps its inner spacing, which the text, drop and
    // file-name verbs use verbatim.
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    const std::vector<std::string> args = words_of(rest);
    std::vector<int> n(args.size());
    bool numbers = true;
    // numbers stays true only if every word parses; once one fails, the && skips parsing the rest.
    for (std::size_t i = 0; i < args.size(); ++i) numbers = numbers && parse_int(args[i], n[i]);
    auto numeric = [&](std::size_t count) { return numbers && args.size() == count; };

    step& s = out.input;
    if (verb == "press" || verb == "hold" || verb == "release") {
        if (!numeric(1)) return "expects one key code";
        // A code whose key position is 0 is refused here rather than when the step runs.
        if (key_position_of(n[0]) == 0) return "no key carries key code " + args[0];
        s.kind = verb == "press" ? step_kind::press : verb == "hold" ? step_kind::hold : step_kind::release;
        s.key = n[0];
    } else if (verb == "move" || verb == "click" || verb == "right-click" || verb == "tap") {
        if (!numeric(2)) return "expects x and y";
        s.kind = verb == "move" ? step_kind::move : verb == "tap" ? step_kind::tap : step_kind::click;
        // right-click keeps the click kind and differs only in its button.
        if (verb == "right-click") s.button = mouse_button::right;
        s.x = n[0];
        s.y = n[1];
    } else if (verb == "drag") {
        if (!numeric(4)) return "expects x, y, to x and to y";
        s.kind = step_kind::drag;
        s.x = n[0];
        s.y = n[1];
        s.to_x = n[2];
        s.to_y = n[3];
    } else if (verb == "wheel" || verb == "frames") {
        if (!numeric(1)) return "expects one number";
        // wheel may be negative; a frame count may not.
        if (verb == "frames" && n[0] < 0) return "negative frame count";
        s.kind = verb == "wheel" ? step_kind::wheel : step_kind::frames;
        s.count = n[0];
    } else if (verb == "type" || verb == "paste" || verb == "compose") {
        if (!unescape(rest, s.text)) return "bad escape in the text";
        s.kind = verb == "type" ? step_kind::type : verb == "paste" ? step_kind::paste : step_kind::compose;
    } else if (verb == "drop") {
        if (rest.empty()) return "expects names";
        s.kind = step_kind::drop;
        // Names are split on tabs only, so spaces stay inside a name; "a\tb" gives two names and a
        // trailing tab gives an empty last one.
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = rest.find('\t', from);
            s.names.push_back(text::from_utf8(rest.substr(from, tab - from)));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
    } else if (verb == "dump") {
        if (rest.empty()) return "expects a file name";
        // Effects run when the step engine reaches them, not at load; a failed dump is reported
        // and the run goes on.
        out.effect = [name = text::from_utf8(rest)] {
            if (dump_frame_png(name) != 0)
                write_standard_error(L"zentil: scenario: dump " + name + L": " + text::from_utf8_text(error()));
        };
        return "";
    } else if (verb == "strings") {
        if (rest.empty()) return "expects a file name";
        out.effect = [rest] { write_text_file(rest, state().frame_strings); };
        return "";
    } else if (verb == "answer") {
        if (args.size() != 1 || (args[0] != "yes" && args[0] != "no" && args[0] != "fail"))
            return "expects yes, no or fail";
        // yes, no and fail queue 1, 0 and -1.
        const int answer = args[0] == "yes" ? 1 : args[0] == "no" ? 0 : -1;
        out.effect = [answer] { queue_answer(answer); };
        return "";
    } else if (verb == "close") {
        if (!args.empty()) return "takes nothing";
        out.effect = [] {
            push_close();
            // Marking the scenario closed keeps scenario_boundary_done and scenario_polled from
            // pushing a second close.
            state().scenario_closed = true;
        };
        return "";
    } else if (verb == "focus") {
        if (args.size() != 1 || (args[0] != "lost" && args[0] != "gained")) return "expects lost or gained";
        out.effect = [lost = args[0] == "lost"] {
            os_event e;
            e.kind = lost ? event_kind::focus_lost : event_kind::focus_gained;
            push_event(e);
        };
        return "";
    } else if (verb == "limit") {
        if (!numeric(1) || n[0] <= 0) return "expects a frame count above 0";
        // Settings apply at load wherever the line stands in the file; with several limit lines
        // the last one wins.
        out.at_load = [cap = n[0]] { state().frame_cap = cap; };
        return "";
    } else if (verb == "report") {
        if (rest.empty()) return "expects a file name";
        out.at_load = [rest] {
            // The static makes write_report register once at exit however many report lines or
            // loads there are; later report lines only change the path.
            static const bool registered = std::atexit(write_report) == 0;
            (void)registered;
            state().report_path = rest;
        };
        return "";
    } else if (verb == "fail-save") {
#if ZENTIL_TEST_HOOKS
        if (!numeric(1) || n[0] < 0) return "expects a byte count";
        out.effect = [bytes = static_cast<std::size_t>(n[0])] { platform::fs::fail_next_replace_after(bytes); };
        return "";
#else
        return "fault steps exist in test builds only";
#endif
    } else if (verb == "fail-audio-buffer") {
#if ZENTIL_TEST_HOOKS
        if (!numeric(1) || n[0] < 1) return "expects a buffer number";
        out.at_load = [nth = static_cast<int>(n[0])] { platform::audio::test::fail_nth_buffer(nth); };
        return "";
#else
        return "fault steps exist in test builds only";
#endif
    } else if (verb == "fail-delete") {
#if ZENTIL_TEST_HOOKS
        if (!numeric(1) || n[0] < 1) return "expects an entry number";
        out.effect = [entry = static_cast<std::size_t>(n[0])] { platform::shell::fail_removal(entry); };
        return "";
#else
        return "fault steps exist in test builds only";
#endif
    } else {
        return "unknown step '" + verb + "'";
    }
    // Reached only by the verbs that build a step; the others returned above.
    out.is_step = true;
    return "";
}

}  // namespace

int load_scenario(const std::string& text)
{
    // Every line parses before any state changes, so a refused line leaves the previous scenario's
    // state as it was.
    std::vector<pending> steps;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A carriage return is stripped, so files with CRLF line ends parse alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Skipped lines still advance number, so an error names the file's own line.
        if (line.empty() || line[0] == '#') continue;
        pending p;
        const std::string refused = parse_line(line, p);
        if (!refused.empty()) {
            const std::string message = "line " + std::to_string(number) + ": " + refused;
            return set_error(message.c_str());
        }
        steps.push_back(std::move(p));
    }
    headless_state& s = state();
    s.scenario = true;
    s.scenario_closed = false;
    // The default cap is set before the at_load settings below run, so a limit line overrides it.
    s.frame_cap = default_frame_cap;
    s.frames_presented = s.presented_after_close = 0;
    s.held_polls = s.held_frames = 0;
    for (pending& p : steps) {
        // Settings, steps and effects are applied in file order, so steps and effects queue in the
        // order written.
        if (p.at_load)
            p.at_load();
        else if (p.is_step)
            queue_step(p.input);  // checked above: cannot fail
        else
            queue_effect(std::move(p.effect));
    }
    return 0;
}

void load_scenario_from_environment()
{
    const char* name = std::getenv("ZENTIL_SCENARIO");
    if (name == nullptr || *name == '\0') return;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // in fails when the file cannot be opened, which stops the run with status 2.
    if (!in) {
        write_standard_error(L"zentil: scenario " + text::from_utf8(name) + L" cannot be read");
        std::exit(2);
    }
    if (load_scenario(text.str()) != 0) {
        write_standard_error(L"zentil: scenario " + text::from_utf8(name) + L": " + text::from_utf8_text(error()));
        std::exit(2);
    }
}

bool scenario_running()
{
    return state().scenario;
}

void set_frame_strings_source(frame_strings_source take)
{
    state().frame_strings_source = take;
}

void scenario_frame_presented()
{
    headless_state& s = state();
    if (!s.scenario) return;
    ++s.frames_presented;
    // A present ends any hold: the poll count restarts and the virtual clock stops stepping.
    s.held_polls = 0;
    s.held_clock_stepping = false;
    if (s.scenario_closed) ++s.presented_after_close;
    // The strings are captured at each present, so a strings effect writes those of the latest
    // frame.
    if (s.frame_strings_source) s.frame_strings = text::to_utf8_text(s.frame_strings_source());
}

void scenario_boundary_done()
{
    headless_state& s = state();
    if (!s.scenario || s.scenario_closed) return;
    // Held frames count toward the cap, so a program that stops presenting still reaches it.
    if (steps_done() || s.frames_presented + s.held_frames >= s.frame_cap) {
        push_close();
        s.scenario_closed = true;
    }
}

void scenario_polled()
{
    headless_state& s = state();
    // start-up polls many times before its first frame; that is no hold
    if (!s.scenario || s.scenario_closed || s.frames_presented == 0) return;
    // Only every held_frame_polls-th poll without a present counts as one held frame.
    if (++s.held_polls < held_frame_polls) return;
    s.held_polls = 0;
    // Held, the frame lets each reading of the virtual clock move it a
    // millisecond until the next one is presented, so a script that waits on
    // its timer sees time pass as it would on the real clock.
    s.held_clock_stepping = true;
    if (s.frames_presented + ++s.held_frames >= s.frame_cap) {
        push_close();
        s.scenario_closed = true;
    }
}

}  // namespace platform::headless
