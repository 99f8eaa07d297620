// Running a graph: streaming threads from pause to stop, completion and
// error events, time-outs, pausing, stopping and releasing while streaming,
// and seeking through the source.
#include "support/graph_filters.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

namespace {

using namespace platform::filter;
using namespace support::filters;

// Renders as many samples as it has permits, then blocks in the render step
// until more are given or the filter stops; a test waits until a sample is
// blocked there.
class gated_renderer : public counting_renderer {
public:
    // permits_ is the number of samples that pass the render step before one blocks there.
    explicit gated_renderer(int permits) : counting_renderer(test_major), permits_(permits) {}

    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        {
            std::unique_lock<std::mutex> hold(gate_lock_);
            // seen by wait_blocked only while the wait below lets the lock go
            ++blocked_;
            gate_.notify_all();
            // The wait lets the lock go, so give, open and wait_blocked can run while a sample is
            // held here.
            gate_.wait(hold, [this] { return permits_ > 0 || open_; });
            --blocked_;
            // While the gate is open samples pass without using permits, so any left are still
            // there after open(false).
            if (!open_) --permits_;
        }
        return counting_renderer::DoRenderSample(sample);
    }
    HRESULT Stop() override
    {
        // Opening first lets a sample held in the render step return, so the streaming thread can
        // finish while the filter stops.
        open(true);
        return counting_renderer::Stop();
    }
    void give(int permits)
    {
        std::lock_guard<std::mutex> hold(gate_lock_);
        permits_ += permits;
        gate_.notify_all();
    }
    // open(false) closes the gate again, and samples go back to using up permits.
    void open(bool all)
    {
        std::lock_guard<std::mutex> hold(gate_lock_);
        open_ = all;
        gate_.notify_all();
    }
    // Waits until a sample waits for a permit: false when none does in 10 s.
    bool wait_blocked()
    {
        std::unique_lock<std::mutex> hold(gate_lock_);
        return gate_.wait_for(hold, std::chrono::seconds(10), [this] { return blocked_ > 0; });
    }

private:
    std::mutex gate_lock_;
    std::condition_variable gate_;
    int permits_;
    bool open_ = false;
    int blocked_ = 0;
};

// A sample of exactly 4 bytes is read as a native-order uint32; any other size is recorded as 0,
// so it shows up in comparisons.
std::vector<std::uint32_t> numbers_seen(counting_renderer* renderer)
{
    std::vector<std::uint32_t> numbers;
    for (const seen_sample& s : renderer->seen()) {
        std::uint32_t n = 0;
        if (s.bytes.size() == 4) std::memcpy(&n, s.bytes.data(), 4);
        numbers.push_back(n);
    }
    return numbers;
}

// Half-open: range(0, 3) is {0, 1, 2}, and it is empty whenever from is not below to.
std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = from; n < to; ++n) out.push_back(n);
    return out;
}

// The length of each numbered sample in reference time; a source of N samples lasts N * step, so
// 10 samples give 4000000.
constexpr REFERENCE_TIME step = 400000;

// A graph of source -> [middle] -> renderer, connected, with a null sync source.
class GraphRunning : public filter_test {
protected:
    // Takes ownership of end through share; with a middle filter, source connects to its input and
    // its output to the renderer.
    void build(int count, counting_renderer* end, IBaseFilter* middle = nullptr)
    {
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
        source = com_ptr<numbered_source>::share(new numbered_source(count, test_type(subtype_a), step));
        renderer = com_ptr<counting_renderer>::share(end);
        ASSERT_EQ(graph->AddFilter(source.get(), L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.get(), L"Renderer"), S_OK);
        com_ptr<IPin> out = find_pin(source.get(), PINDIR_OUTPUT);
        if (middle) {
            ASSERT_EQ(graph->AddFilter(middle, L"Middle"), S_OK);
            ASSERT_EQ(graph->Connect(out.get(), find_pin(middle, PINDIR_INPUT).get()), S_OK);
            out = find_pin(middle, PINDIR_OUTPUT);
        }
        ASSERT_EQ(graph->Connect(out.get(), find_pin(renderer.get(), PINDIR_INPUT).get()), S_OK);
        control = graph.as<IMediaControl>(IID_IMediaControl);
        events = graph.as<IMediaEvent>(IID_IMediaEvent);
        seeking = graph.as<IMediaSeeking>(IID_IMediaSeeking);
        auto filter = graph.as<IMediaFilter>(IID_IMediaFilter);
        ASSERT_TRUE(control && events && seeking && filter);
        // With no clock, sample time stamps do not pace rendering, so the tests run as fast as
        // samples arrive.
        ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    }
    LONG wait(LONG timeout_ms, HRESULT expected = S_OK)
    {
        // WaitForCompletion is expected to write the event code; the tests expect 0 when the wait
        // ends with E_ABORT or VFW_E_WRONG_STATE.
        LONG code = -1;
        EXPECT_EQ(events->WaitForCompletion(timeout_ms, &code), expected);
        return code;
    }

    com_ptr<IGraphBuilder> graph;
    com_ptr<numbered_source> source;
    com_ptr<counting_renderer> renderer;
    com_ptr<IMediaControl> control;
    com_ptr<IMediaEvent> events;
    com_ptr<IMediaSeeking> seeking;
};

TEST_F(GraphRunning, HundredSamplesEndWithComplete)
{
    build(100, new counting_renderer(test_major));
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    EXPECT_EQ(numbers_seen(renderer.get()), range(0, 100));
    EXPECT_EQ(renderer->ends(), 1);
    EXPECT_EQ(wait(0), EC_COMPLETE);  // the outcome stays until the graph stops
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(control->Stop(), S_OK);
    // After Stop, the source's streaming thread has ended, not merely paused.
    EXPECT_FALSE(static_cast<CSourceStream*>(source->GetPin(0))->ThreadRunning());
}

TEST_F(GraphRunning, ShortTimeoutGivesAbortAndTheWaitRepeats)
{
    // With 10 permits the eleventh sample blocks, so completion cannot arrive and both short waits
    // end in E_ABORT with code 0.
    build(100, new gated_renderer(10));
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(20, E_ABORT), 0);
    EXPECT_EQ(wait(1, E_ABORT), 0);
    // Opening the gate lets the other 90 samples through, so the next wait sees completion.
    static_cast<gated_renderer*>(renderer.get())->open(true);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    EXPECT_EQ(renderer->count(), 100u);
}

TEST_F(GraphRunning, StreamingFailureEndsWithErrorAbort)
{
    struct row {
        const char* what;
        bool source_fails;
    };
    for (const row& r : {row{"source's fill fails", true}, row{"transform's receive fails", false}}) {
        auto middle = com_ptr<retype>::share(new retype(subtype_a, subtype_b));
        build(100, new counting_renderer(test_major), middle.get());
        if (r.source_fails)
            source->fail_at = 7;
        else
            middle->fail_at = 7;
        ASSERT_EQ(control->Run(), S_OK) << r.what;
        EXPECT_EQ(wait(10000), EC_ERRORABORT) << r.what;
        EXPECT_EQ(renderer->count(), 7u) << r.what;
        EXPECT_EQ(control->Stop(), S_OK) << r.what;
        // Every graph interface is dropped so that the next round's build starts from a fresh
        // graph.
        graph.reset();
        control.reset();
        events.reset();
        seeking.reset();
    }
}

TEST_F(GraphRunning, PauseHoldsDeliveryAndRunStreamsOn)
{
    build(100, new gated_renderer(10));
    auto* gate = static_cast<gated_renderer*>(renderer.get());
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(renderer->wait_rendered(10));
    ASSERT_TRUE(gate->wait_blocked());  // the eleventh is in the render step
    ASSERT_EQ(control->Pause(), S_OK);
    gate->open(true);  // the sample in the render step finishes; the next is held
    ASSERT_TRUE(renderer->wait_held(1));
    OAFilterState state = -1;
    // GetState waits up to 1000 ms; it reports Paused because the renderer holds a sample.
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // the streaming thread waits in the renderer with the held sample
    EXPECT_EQ(renderer->count(), 11u);
    // While paused, no completion can arrive, so a short wait ends in E_ABORT.
    EXPECT_EQ(wait(10, E_ABORT), 0);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    // Running on delivers the held sample and the rest in order, with none lost or repeated.
    EXPECT_EQ(numbers_seen(renderer.get()), range(0, 100));
}

TEST_F(GraphRunning, PausedFromStoppedHoldsTheFirstSample)
{
    build(5, new counting_renderer(test_major));
    // Pausing from stopped starts streaming; the renderer holds the first sample without rendering
    // it, so the count stays 0.
    ASSERT_EQ(control->Pause(), S_OK);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(5000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(renderer->count(), 0u);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    EXPECT_EQ(renderer->count(), 5u);
}

TEST_F(GraphRunning, StopDuringStreamingJoinsEveryThread)
{
    auto middle = com_ptr<retype>::share(new retype(subtype_a, subtype_b));
    build(100, new gated_renderer(10), middle.get());
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(renderer->wait_rendered(10));
    // A sample is blocked in the render step here; the renderer's Stop opens the gate so the
    // streaming threads can be joined.
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_FALSE(static_cast<CSourceStream*>(source->GetPin(0))->ThreadRunning());
    // Once stopped, WaitForCompletion refuses with VFW_E_WRONG_STATE instead of timing out.
    EXPECT_EQ(wait(10, VFW_E_WRONG_STATE), 0);
    // Runs again from where the source stands: the start.
    static_cast<gated_renderer*>(renderer.get())->open(true);
    // What was rendered before the stop; 100 more afterwards shows the source began again at
    // sample 0.
    std::size_t before = renderer->count();
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    EXPECT_EQ(renderer->count(), before + 100);
}

TEST_F(GraphRunning, ReleasingTheGraphStopsItWhateverItsState)
{
    struct row {
        const char* what;
        bool run, pause, blocked;
    };
    const row rows[] = {
        {"running, blocked in a render", true, false, true},
        {"running to the end", true, false, false},
        {"paused", false, true, false},
        {"stopped", false, false, false},
    };
    for (const row& r : rows) {
        // Blocked rows get 10 permits so streaming stalls at the eleventh sample; the others get
        // 1000, more than the 100 samples.
        build(100, new gated_renderer(r.blocked ? 10 : 1000));
        if (r.run) {
            ASSERT_EQ(control->Run(), S_OK) << r.what;
        }
        if (r.pause) {
            ASSERT_EQ(control->Pause(), S_OK) << r.what;
        }
        if (r.blocked) {
            ASSERT_TRUE(renderer->wait_rendered(10)) << r.what;
        }
        // The test's references to the graph are dropped; after that the filters must report no
        // graph, no streaming thread and no connection.
        control.reset();
        events.reset();
        seeking.reset();
        graph.reset();
        FILTER_INFO info{};
        renderer->QueryFilterInfo(&info);
        EXPECT_EQ(info.pGraph, nullptr) << r.what;
        EXPECT_FALSE(static_cast<CSourceStream*>(source->GetPin(0))->ThreadRunning()) << r.what;
        EXPECT_FALSE(renderer->GetPin(0)->IsConnected()) << r.what;
        source.reset();
        renderer.reset();
        // After the test's own filter references go, nothing built in the round may remain alive.
        EXPECT_EQ(live_objects(), 0) << r.what;
    }
}

TEST_F(GraphRunning, SeekingReportsTimesAndStreamsAgainFromThePosition)
{
    build(10, new counting_renderer(test_major));
    LONGLONG duration = 0, stop = 0, current = -1;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    // Ten samples of step each: 10 * 400000 = 4000000, which is also the default stop position.
    EXPECT_EQ(duration, 10 * step);
    EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, 10 * step);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 0);

    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    // Played out: the graph stands at the stop position.
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    // Played out, the current position equals the stop position, 10 * step.
    EXPECT_EQ(current, 10 * step);

    // Back to the start while running: the samples come again from the first.
    LONGLONG zero = 0;
    // Seeking to 0 while running restarts delivery from sample 0, and a second completion follows.
    ASSERT_EQ(seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    std::vector<std::uint32_t> twice = range(0, 10);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(numbers_seen(renderer.get()), twice);
    // The last sample, number 9, is stamped 9 * step, so time stamps restarted with the numbers.
    EXPECT_EQ(renderer->seen().back().start, 9 * step);

    // A position in the middle, stopped, then Run.
    ASSERT_EQ(control->Stop(), S_OK);
    LONGLONG middle = 6 * step;
    // The first 20 seen samples come from the two earlier plays, so only the ones after index 20
    // show samples 6 to 9 from this seek.
    ASSERT_EQ(seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, 6 * step);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(wait(10000), EC_COMPLETE);
    std::vector<std::uint32_t> seen = numbers_seen(renderer.get());
    EXPECT_EQ(std::vector<std::uint32_t>(seen.begin() + 20, seen.end()), range(6, 10));

    // Null out or position pointers give E_POINTER.
    EXPECT_EQ(seeking->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              E_POINTER);
    control->Stop();
}

// A graph with no filters has no source to seek through, so seeking calls give VFW_E_NO_SEEKING,
// while IBasicAudio is still obtainable from the graph itself.
TEST_F(GraphRunning, GraphWithoutSeekingSourceRefusesSeeking)
{
    com_ptr<IGraphBuilder> bare;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, bare.put_void()),
              S_OK);
    auto seek = bare.as<IMediaSeeking>(IID_IMediaSeeking);
    LONGLONG value = 0;
    EXPECT_EQ(seek->GetDuration(&value), VFW_E_NO_SEEKING);
    EXPECT_EQ(seek->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              VFW_E_NO_SEEKING);
    auto audio = bare.as<IBasicAudio>(IID_IBasicAudio);
    EXPECT_TRUE(audio);
}

}  // namespace
