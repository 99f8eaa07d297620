// Progress and Cancel of copies and deletes on the headless backend: every
// chunk is slowed on the virtual clock, so what the window shows and when a
// Cancel lands are exact; the run's end (a close signal, the window's close)
// cancels likewise. A full disk in a child process under a file-size limit.
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/shell/progress.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/codepage.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace sfs = std::filesystem;
constexpr std::size_t mib = 1 << 20;

std::string bytes_at(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Regular files under folder, with their paths relative to it.
std::vector<std::string> files_under(const std::string& folder)
{
    std::vector<std::string> names;
    if (!sfs::exists(folder)) return names;
    for (auto it = sfs::recursive_directory_iterator(folder); it != sfs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) names.push_back(sfs::relative(it->path(), folder).string());
    return names;
}

std::size_t entries_under(const std::string& folder)
{
    std::size_t n = 0;
    for (auto it = sfs::recursive_directory_iterator(folder); it != sfs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

class PlatformShellProgress : public ::testing::Test {
protected:
    support::temp_folder dir;

    void SetUp() override
    {
        ASSERT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
    }
    void TearDown() override
    {
        platform::shell::slow_steps(0);
        platform::headless::reset();
    }

    std::wstring w(const std::string& name) const { return platform::text::from_utf8(dir.at(name)); }

    int copy(const std::string& from, const std::string& to, std::wstring& renamed)
    {
        return platform::shell::system_shell().copy(w(from), w(to), renamed);
    }

    void copy_under_a_limit();

    // A folder of n files of size bytes each, every one its own letter.
    void make_tree(const std::string& name, int n, std::size_t size)
    {
        for (int i = 0; i < n; ++i) dir.file(name + "/f" + std::to_string(i), std::string(size, char('a' + i)));
    }
};

TEST_F(PlatformShellProgress, WindowShowsOnlyAfterHalfASecondAndTheBarReachesTheTotal)
{
    struct row {
        const char* what;
        int files;
        std::size_t size;    // bytes a file: a chunk is 1 MiB
        std::uint32_t step;  // virtual ms a chunk (a delete: an entry)
        bool remove;
        bool window_fails;
        bool shown;
        std::uint64_t total;
        const char* count;
    };
    const row rows[] = {
        {"copy of 300 ms", 1, 3 * mib, 100, false, false, false, 0, ""},
        {"copy of 800 ms", 4, 2 * mib, 100, false, false, true, 8 * mib, "4 of 4 files"},
        {"copy of empty files", 3, 0, 100, false, false, false, 0, ""},  // no chunks, no time
        {"copy without a window", 4, 2 * mib, 100, false, true, false, 0, ""},
        {"delete of 400 ms", 3, 10, 100, true, false, false, 0, ""},                  // 3 files and their folder
        {"delete of 1100 ms", 10, 10, 100, true, false, true, 11, "11 of 11 items"},  // 10 files and their folder
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        platform::headless::reset();
        make_tree("in", r.files, r.size);
        platform::shell::slow_steps(r.step);
        if (r.window_fails) platform::headless::fail_next_progress_window();
        std::wstring renamed;
        if (r.remove)
            ASSERT_EQ(platform::shell::remove_for_good(w("in")), 0) << platform::error();
        else
            ASSERT_EQ(copy("in", "out", renamed), 0) << platform::error();

        const platform::headless::progress_record& p = platform::headless::progress();
        EXPECT_FALSE(p.shown);  // closed at the end
        EXPECT_EQ(p.opened, r.shown ? 1 : 0);
        const std::uint64_t chunks = r.remove ? r.files + 1 : r.files * (r.size / mib);
        EXPECT_EQ(platform::milliseconds(), chunks * r.step);  // the slowed steps were all let pass, in order
        if (r.shown) {
            EXPECT_EQ(p.title, r.remove ? L"Deleting" : L"Copying");
            EXPECT_EQ(p.total, r.total);
            EXPECT_EQ(p.done, r.total);
            EXPECT_EQ(p.files_total, r.remove ? r.total : r.files);
            EXPECT_EQ(p.count, platform::text::from_utf8(r.count));
            EXPECT_EQ(p.name.substr(0, dir.wpath().size() + 3), dir.wpath() + L"/in");
            // a draw for each step from 500 ms on (34 ms apart at least)
            EXPECT_EQ(p.draws, static_cast<int>(chunks - 500 / r.step + 1));
        }
        if (r.remove) {
            EXPECT_FALSE(sfs::exists(dir.at("in")));
        } else {
            EXPECT_EQ(files_under(dir.at("out")).size(), static_cast<std::size_t>(r.files));
            EXPECT_EQ(bytes_at(dir.at("out/f0")), std::string(r.size, 'a'));
            sfs::remove_all(dir.at("out"));
        }
        sfs::remove_all(dir.at("in"));
    }
}

TEST_F(PlatformShellProgress, CancelHalfWayThroughAFolderKeepsWhatIsFinished)
{
    make_tree("in", 4, 2 * mib);
    dir.folder("in/empty");
    platform::shell::slow_steps(200);  // shown at the third chunk, cancelled at the fourth
    platform::headless::cancel_progress_at(0.5);
    platform::os_event key;
    key.kind = platform::event_kind::key_down;
    platform::headless::push_event(key);  // the main window's events wait for the frame loop
    std::wstring renamed;
    EXPECT_EQ(copy("in", "out", renamed), -1);
    EXPECT_STREQ(platform::error(), "the copy was cancelled");
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(platform::headless::queued_events(), 1u);

    const platform::headless::progress_record& p = platform::headless::progress();
    EXPECT_EQ(p.done, 4 * mib);
    EXPECT_EQ(p.files_done, 1u);
    EXPECT_EQ(p.count, L"2 of 4 files");
    EXPECT_EQ(platform::milliseconds(), 4 * 200u);  // nothing was copied after the Cancel
    // the finished file is whole; the one being written is gone, the others
    // never started
    const std::vector<std::string> kept = files_under(dir.at("out"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(bytes_at(dir.at("out/" + kept[0])), bytes_at(dir.at("in/" + kept[0])));
    EXPECT_EQ(files_under(dir.at("in")).size(), 4u);
}

TEST_F(PlatformShellProgress, CancelInsideOneLargeFileLeavesNoTraceOfIt)
{
    const std::string big(8 * mib, 'q');
    dir.file("in/big.bin", big);
    struct row {
        const char* what;
        bool taken;  // the destination's name is taken: the copy goes to "big (2).bin"
        double at;
        std::uint32_t elapsed;
    };
    const row rows[] = {
        {"at three quarters", false, 0.75, 600},
        {"at the first look, to a new name", true, 0, 500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        platform::headless::reset();
        dir.folder("out");
        if (r.taken) dir.file("out/big.bin", "older");
        platform::shell::slow_steps(100);
        platform::headless::cancel_progress_at(r.at);
        std::wstring renamed;
        EXPECT_EQ(copy("in/big.bin", "out/big.bin", renamed), -1);
        EXPECT_STREQ(platform::error(), "the copy was cancelled");
        EXPECT_EQ(platform::milliseconds(), r.elapsed);
        EXPECT_EQ(files_under(dir.at("out")),
                  r.taken ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{});
        if (r.taken) {
            EXPECT_EQ(bytes_at(dir.at("out/big.bin")), "older");
        }
        EXPECT_EQ(bytes_at(dir.at("in/big.bin")), big);
        sfs::remove_all(dir.at("out"));
    }
}

TEST_F(PlatformShellProgress, CancelledDeleteStopsBetweenEntries)
{
    make_tree("tree/sub", 6, 1);
    make_tree("tree", 5, 1);  // 13 entries: 11 files, two folders
    platform::shell::slow_steps(100);
    platform::headless::cancel_progress_at(0.5);
    platform::headless::queue_answer(1);
    EXPECT_EQ(platform::shell::system_shell().remove(w("tree")), -1);
    EXPECT_STREQ(platform::error(), "the delete was cancelled");
    ASSERT_EQ(platform::headless::questions().size(), 1u);

    // shown at 500 ms, Cancel at the first look with 6.5 entries gone or more
    const platform::headless::progress_record& p = platform::headless::progress();
    EXPECT_EQ(p.title, L"Deleting");
    EXPECT_EQ(p.total, 13u);
    EXPECT_EQ(p.done, 7u);
    EXPECT_EQ(entries_under(dir.at("tree")), 13u - 7u - 1u);  // the top folder itself stays too
    EXPECT_TRUE(sfs::is_directory(dir.at("tree")));
}

platform::os_event record_of(platform::event_kind kind)
{
    platform::os_event e;
    e.kind = kind;
    return e;
}

// The closes the pump gives now.
int closes_pumped()
{
    int closes = 0;
    platform::event e;
    while (platform::pump_event(e) == 1) closes += e.kind == platform::event_kind::close;
    return closes;
}

// The run's end cancels an operation as its Cancel does, whether a close
// signal (on whichever thread it lands, pending before the start or come
// part-way) or the window's close waiting for the pump (queued, or due at a
// time the operation reaches); the close itself is left for the pump. Ten
// steps of 100 ms, the work looking for the cancel before the first and
// after each: asked before the start, the work starts cancelled.
TEST_F(PlatformShellProgress, TheRunsEndCancelsAsCancelDoes)
{
    using platform::event_kind;
    struct row {
        const char* what;
        int signal;               // raised by the worker before step at_step; 0 none
        int at_step;              // 1 = before the first step; 0 = by the caller, before the start
        bool queued_close;        // a close record queued before the start
        std::uint32_t close_due;  // a close record due then (ms); 0 none
        bool other_record;        // a key-down queued instead
        int steps;                // steps made
        bool shown;               // the window came up (from 500 ms)
    };
    const row rows[] = {
        {"SIGTERM at the third step", SIGTERM, 3, false, 0, false, 3, false},
        {"SIGHUP at the third step", SIGHUP, 3, false, 0, false, 3, false},
        {"SIGINT at the first step", SIGINT, 1, false, 0, false, 1, false},
        {"SIGTERM pending before the start", SIGTERM, 0, false, 0, false, 0, false},
        {"SIGTERM at the eighth step, the window up", SIGTERM, 8, false, 0, false, 8, true},
        {"a close of the window queued", 0, 0, true, 0, false, 0, false},
        {"a close of the window due at 350 ms", 0, 0, false, 350, false, 4, false},
        {"a close of the window due at 650 ms", 0, 0, false, 650, false, 7, true},
        {"a key queued", 0, 0, false, 0, true, 10, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        platform::headless::reset();
        ASSERT_EQ(platform::video_start(), 0) << platform::error();  // routes the close signals
        platform::shell::slow_steps(100);
        if (r.queued_close) platform::headless::push_event(record_of(event_kind::close));
        if (r.close_due) platform::headless::push_event_at(r.close_due, record_of(event_kind::close));
        if (r.other_record) platform::headless::push_event(record_of(event_kind::key_down));
        if (r.signal && r.at_step == 0) std::raise(r.signal);
        int steps = 0;
        const int result = platform::shell::run_with_progress("Copying", "files", [&](platform::shell::progress& p) {
            p.set_totals(10, 1);
            if (p.cancelled()) return platform::set_error("stopped");
            for (int step = 1; step <= 10; ++step) {
                if (step == r.at_step) std::raise(r.signal);
                p.advance(1);
                ++steps;
                if (p.cancelled()) return platform::set_error("stopped");
            }
            return 0;
        });
        EXPECT_EQ(result, r.steps < 10 ? -1 : 0);
        EXPECT_EQ(steps, r.steps);
        EXPECT_EQ(platform::milliseconds(), static_cast<std::uint32_t>(100 * r.steps));
        EXPECT_EQ(platform::headless::progress().opened, r.shown ? 1 : 0);
        EXPECT_FALSE(platform::headless::progress().shown);
        EXPECT_EQ(closes_pumped(), r.steps < 10 ? 1 : 0);
    }
}

// A close of the window part-way through one large file: no trace of its
// copy, the source whole.
TEST_F(PlatformShellProgress, AWindowCloseInsideOneLargeFileLeavesNoTraceOfIt)
{
    ASSERT_EQ(platform::video_start(), 0) << platform::error();
    const std::string big(8 * mib, 'q');
    dir.file("in/big.bin", big);
    dir.folder("out");
    platform::shell::slow_steps(100);
    platform::headless::push_event_at(550, record_of(platform::event_kind::close));
    std::wstring renamed;
    EXPECT_EQ(copy("in/big.bin", "out/big.bin", renamed), -1);
    EXPECT_STREQ(platform::error(), "the copy was cancelled");
    EXPECT_EQ(platform::milliseconds(), 600u);
    EXPECT_EQ(entries_under(dir.at("out")), 0u);
    EXPECT_EQ(bytes_at(dir.at("in/big.bin")), big);
    EXPECT_EQ(closes_pumped(), 1);
}

// Once the run's end is asked, a copy makes and a delete removes nothing
// more. Asked before the start (a close signal pending, the window's close
// queued): nothing at all. A close signal part-way, at full speed (the
// worker sees it itself, without waiting for the calling thread's look), as
// the copy opens the first file of its second folder or the delete opens
// its second folder: what was done before stays whole, the entry at work is
// left as a cancelled copy leaves it, nothing after it is made or removed.
TEST_F(PlatformShellProgress, NothingIsMadeOrRemovedOnceTheRunsEndIsAsked)
{
    enum class asked { signal_before, close_before, signal_part_way };
    struct row {
        const char* what;
        bool remove;
        asked when;
    };
    const row rows[] = {
        {"copy, SIGTERM pending", false, asked::signal_before},
        {"copy, the window's close queued", false, asked::close_before},
        {"copy, SIGTERM at the second folder", false, asked::signal_part_way},
        {"delete, SIGTERM pending", true, asked::signal_before},
        {"delete, the window's close queued", true, asked::close_before},
        {"delete, SIGTERM at the second folder", true, asked::signal_part_way},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        platform::headless::reset();
        ASSERT_EQ(platform::video_start(), 0) << platform::error();  // routes the close signals
        sfs::remove_all(dir.at("in"));
        sfs::remove_all(dir.at("out"));
        for (const char* d : {"d0", "d1", "d2", "d3"}) make_tree(std::string("in/") + d, 2, 1000);
        // the folders under "in" in the order the walk takes them: a copy is
        // seen opening their files, a delete opening the folders themselves
        std::vector<std::string> walked;
        const std::size_t depth = r.remove ? 1 : 2;
        if (r.when == asked::signal_part_way) {
            platform::shell::before_open([&](const std::string& path) {
                const sfs::path inside = sfs::path(path).lexically_relative(dir.at("in"));
                const std::string folder = inside.begin()->string();
                if (static_cast<std::size_t>(std::distance(inside.begin(), inside.end())) != depth || folder == "." ||
                    std::find(walked.begin(), walked.end(), folder) != walked.end())
                    return;
                walked.push_back(folder);
                if (walked.size() == 2) std::raise(SIGTERM);
            });
        }
        if (r.when == asked::signal_before) std::raise(SIGTERM);
        if (r.when == asked::close_before) platform::headless::push_event(record_of(platform::event_kind::close));

        if (r.remove) {
            EXPECT_EQ(platform::shell::remove_for_good(w("in")), -1);
            EXPECT_STREQ(platform::error(), "the delete was cancelled");
        } else {
            platform::shell::copy_result result;
            EXPECT_EQ(platform::shell::system_shell().copy(w("in"), w("out"), result), -1);
            EXPECT_STREQ(platform::error(), "the copy was cancelled");
            EXPECT_TRUE(result.cancelled);
        }
        platform::shell::before_open(nullptr);
        EXPECT_EQ(closes_pumped(), 1);

        if (r.when != asked::signal_part_way) {
            EXPECT_FALSE(sfs::exists(dir.at("out")));
            EXPECT_EQ(files_under(dir.at("in")).size(), 8u);
            continue;
        }
        EXPECT_EQ(walked.size(), 2u);
        if (walked.size() < 2) continue;
        if (r.remove) {
            EXPECT_FALSE(sfs::exists(dir.at("in/" + walked[0])));
            EXPECT_EQ(files_under(dir.at("in")).size(), 6u);  // the second folder and those after it, whole
            EXPECT_EQ(files_under(dir.at("in/" + walked[1])).size(), 2u);
        } else {
            std::vector<std::string> made;
            for (const sfs::directory_entry& e : sfs::directory_iterator(dir.at("out")))
                made.push_back(e.path().filename());
            std::sort(made.begin(), made.end());
            std::vector<std::string> expected = walked;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(made, expected);  // the finished folder and the cancelled one
            const std::vector<std::string> copied = files_under(dir.at("out"));
            EXPECT_EQ(copied.size(), 2u);
            for (const std::string& f : copied) {
                EXPECT_EQ(f.substr(0, f.find('/')), walked[0]);
                EXPECT_EQ(bytes_at(dir.at("out/" + f)), bytes_at(dir.at("in/" + f)));
            }
        }
    }
}

// In the child: exits with 0 when the copy of "in" failed as on a full disk.
void PlatformShellProgress::copy_under_a_limit()
{
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    const rlimit limit{mib, mib};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::wstring renamed;
    const int r = copy("in", "out/in", renamed);
    std::_Exit(r == -1 && std::string(platform::error()).find("cannot write the copy") != std::string::npos ? 0 : 1);
}

TEST_F(PlatformShellProgress, FullDiskEndsTheCopyWithNoPartialFile)
{
    dir.file("in/small.txt", "small");
    dir.file("in/sub/large.bin", std::string(3 * mib, 'z'));
    dir.folder("out");
    // a child under a 1 MiB file-size limit: the large file's writes fail as
    // on a full disk, and the copy with it
    EXPECT_EXIT(copy_under_a_limit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(entries_under(dir.at("out")), 0u);
}

}  // namespace
