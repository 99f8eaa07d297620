// The sample grabber with the test filters: the accepted-type table, the
// callback path with its times and type flag, samples of other streams and
// copies, the types offered, the delivery buffer, and waiting for a
// callback in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/grabber.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace media::snd::graph;
using namespace support::filters;

// The bound only caps a wait on the test's own thread, so a broken grabber fails the test after
// ten seconds instead of hanging it.
constexpr auto BOUNDED = std::chrono::seconds(10);  // only reached when something is broken

// What the callback saw of one sample.
struct shown {
    // The sample the callback was handed; tests compare it with the one the source pushed to tell
    // a copy from the original.
    IMediaSample* sample;
    // The times as the callback received them, before it overwrote its copies with 999.
    REFERENCE_TIME start, stop;
    bool type_changed;
    // Copied while the callback runs, because the sample's memory can be filled again later; the
    // delivery-buffer test pushes twice into one sample.
    std::vector<BYTE> bytes;
};

// The callback's side: the result it gives, what it saw, and an optional
// gate it waits at until opened.
struct watcher {
    // Returned by the callback; CallbackResultsDecideDelivery shows that the source's push gets
    // this same value back.
    HRESULT result = S_OK;
    std::vector<shown> seen;  // touched on the streaming thread only
    // When set, the callback blocks after recording until release() is called, so a test can hold
    // the streaming thread inside the callback.
    bool gated = false;
    std::mutex lock;
    std::condition_variable changed;
    // Both are guarded by `lock` and signalled through `changed`: the callback sets entered once
    // it reaches the gate, and release() sets open.
    bool entered = false, open = false;

    // `user` carries the watcher's address as given by watch(), and is cast back here, so the
    // watcher must outlive every call the grabber makes.
    static HRESULT callback(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, bool type_changed,
                            std::uintptr_t user)
    {
        auto* self = reinterpret_cast<watcher*>(user);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Recorded before the gate, so a test waiting at wait_entered() can already see the
        // sample.
        self->seen.push_back(
            {sample, *start, *stop, type_changed, std::vector<BYTE>(data, data + sample->GetActualDataLength())});
        *start = *stop = 999;  // copies: no effect on the sample
        if (self->gated) {
            std::unique_lock<std::mutex> hold(self->lock);
            self->entered = true;
            self->changed.notify_all();
            // Waits with no time limit, so a gated test must call release() or the streaming
            // thread never returns.
            self->changed.wait(hold, [self] { return self->open; });
        }
        return self->result;
    }
    // Returns false if the callback has not reached the gate within BOUNDED.
    bool wait_entered()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, BOUNDED, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
};

// A renderer whose input pin offers one type of its own.
class offering_renderer : public counting_renderer {
public:
    // Sets m_pInputPin to a pin that offers only `offered`, so the grabber's input can be seen
    // passing on a downstream pin's type.
    explicit offering_renderer(const CMediaType& offered)
    {
        HRESULT hr = S_OK;
        m_pInputPin = new pin(this, &hr, offered);
    }

private:
    class pin : public CRendererInputPin {
    public:
        pin(CBaseRenderer* renderer, HRESULT* hr, const CMediaType& offered)
            : CRendererInputPin(renderer, hr, L"In"), offered_(offered)
        {
        }
        // Position 0 gives the offered type, any higher position gives VFW_S_NO_MORE_ITEMS and a
        // negative one gives E_INVALIDARG.
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position < 0)
                return E_INVALIDARG;
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            return type->Set(offered_);
        }

    private:
        CMediaType offered_;
    };
};

// The single type the push source offers in build(), and the type several tests accept or connect
// with.
const CMediaType pcm_type = make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 0, 2, 0});

class Grabber : public filter_test {
protected:
    void SetUp() override
    {
        HRESULT hr = E_FAIL;
        // Create reports through hr as well as its result, and both are checked.
        grabber = com_ptr<D_CSampleGrabber>::share(D_CSampleGrabber::Create(nullptr, &hr));
        ASSERT_TRUE(grabber);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override
    {
        // Uses a count of 0 so that no allocation failure a test set up carries over.
        fail_allocations(0);
        // The graph exists only when build() ran: the filters are stopped, both connections around
        // the grabber are undone, and the renderer leaves the graph it joined.
        if (source) {
            stop();
            disconnect(source->pin());
            disconnect(grabber->GetPin(1));
            renderer->JoinFilterGraph(nullptr, nullptr);
        }
    }

    // source -> grabber -> renderer, running.
    void build(counting_renderer* end = new counting_renderer, ALLOCATOR_PROPERTIES buffers = {2, 64, 1, 0})
    {
        graph = com_ptr<recording_graph>::share(new recording_graph);
        source = com_ptr<push_source>::share(new push_source({pcm_type}));
        source->set_buffers(buffers);
        renderer = com_ptr<counting_renderer>::share(end);
        renderer->JoinFilterGraph(graph.get(), L"Renderer");
        ASSERT_EQ(connect(source->pin(), grabber->GetPin(0)), S_OK);
        ASSERT_EQ(connect(grabber->GetPin(1), renderer->GetPin(0)), S_OK);
        // Filters are started downstream first, renderer then grabber then source, and stop() uses
        // the same order.
        run();
    }
    void run()
    {
        ASSERT_EQ(renderer->Run(0), S_OK);
        ASSERT_EQ(grabber->Run(0), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
    }
    void stop()
    {
        EXPECT_EQ(renderer->Stop(), S_OK);
        EXPECT_EQ(grabber->Stop(), S_OK);
        EXPECT_EQ(source->Stop(), S_OK);
    }
    // The watcher's address becomes the user value, so tests reset the callback to null before the
    // last watcher they set goes out of scope.
    void watch(watcher& w) { grabber->SetSampleCallback(&watcher::callback, reinterpret_cast<std::uintptr_t>(&w)); }

    // Members are destroyed in reverse order of declaration, so this buffer goes after the
    // grabber; it holds 16 prefix bytes plus 4096, and its 0xEE fill shows which bytes were never
    // written.
    std::vector<BYTE> delivery = std::vector<BYTE>(16 + 4096, 0xEE);  // outlives the grabber
    com_ptr<D_CSampleGrabber> grabber;
    com_ptr<recording_graph> graph;
    com_ptr<push_source> source;
    com_ptr<counting_renderer> renderer;
};

TEST_F(Grabber, AcceptedTypeTable)
{
    const CMediaType offered[] = {
        make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 2, 3}),
        make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo),
        make_type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Audio, FORMAT_WaveFormatEx),
        make_type(MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx),
        make_type(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE),
    };
    // Short names, so the table below stays readable.
    constexpr HRESULT OK = S_OK, NO = VFW_E_INVALID_MEDIA_TYPE;
    struct row {
        const char* name;
        CMediaType accepted;
        // The results are in the order of `offered`.
        HRESULT results[5];  // for each offered type
    };
    // GUID_NULL in a field of the accepted type lets any value in that field pass, and format
    // bytes are never compared: offered[0] carries {1, 2, 3} yet passes rows that have other bytes
    // or none. A null major type accepts everything, even with a subtype set.
    const row rows[] = {
        {"empty", CMediaType(), {OK, OK, OK, OK, OK}},
        {"audio PCM, any format",
         make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, GUID_NULL, {7, 7}),
         {OK, OK, NO, NO, NO}},
        {"audio PCM in a wave format",
         make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx),
         {OK, NO, NO, NO, NO}},
        {"audio", CMediaType(MEDIATYPE_Audio), {OK, OK, OK, NO, NO}},
        {"no major type, a subtype", make_type(GUID_NULL, MEDIASUBTYPE_PCM), {OK, OK, OK, OK, OK}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each call replaces the previous accepted type, so every row starts from its own type
        // alone.
        ASSERT_EQ(grabber->AcceptMediaType(&r.accepted), S_OK);
        for (std::size_t i = 0; i < std::size(offered); ++i)
            EXPECT_EQ(grabber->CheckInputType(&offered[i]), r.results[i]) << "offered " << i;
    }
    ASSERT_EQ(grabber->AcceptMediaType(nullptr), S_OK);  // back to accepting everything
    EXPECT_EQ(grabber->CheckInputType(&offered[4]), S_OK);
    // A null offered type is refused with E_POINTER, not with a type mismatch.
    EXPECT_EQ(grabber->CheckInputType(nullptr), E_POINTER);
}

TEST_F(Grabber, CallbackResultsDecideDelivery)
{
    build();
    ASSERT_EQ(source->push({1, 2, 3}, 0, 100), S_OK);  // no callback: passes unchanged
    ASSERT_EQ(renderer->count(), 1u);
    EXPECT_EQ(renderer->seen()[0].bytes, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(renderer->seen()[0].identity, source->delivered()[0]);  // one allocator: no copy

    struct row {
        HRESULT callback;
        std::size_t rendered;
    };
    // The push returns whatever the callback returned. Only S_OK lets the sample through: the
    // count goes from 1 to 2, stays at 2 after S_FALSE and E_UNEXPECTED, and reaches 3 after the
    // final S_OK.
    for (const row& r : {row{S_OK, 2}, row{S_FALSE, 2}, row{E_UNEXPECTED, 2}, row{S_OK, 3}}) {
        // A fresh watcher for each row; watch() replaces the callback, so the previous watcher,
        // already destroyed, is no longer referenced.
        watcher w;
        w.result = r.callback;
        watch(w);
        EXPECT_EQ(source->push({4, 5}, 200, 300), r.callback);
        EXPECT_EQ(w.seen.size(), 1u);
        EXPECT_EQ(renderer->count(), r.rendered);
    }
    // Resets the callback so the grabber keeps no address of a watcher that no longer exists.
    grabber->SetSampleCallback(nullptr, 0);
}

TEST_F(Grabber, TimesOnTheStreamLineAndTheTypeFlag)
{
    build();
    watcher w;
    watch(w);
    // The callback's times are sample times plus the segment's start, so 0..5'000'000 is seen as
    // 10'000'000..15'000'000.
    ASSERT_EQ(source->pin()->DeliverNewSegment(10'000'000, INT64_MAX, 1.0), S_OK);
    ASSERT_EQ(source->push({1}, 0, 5'000'000), S_OK);
    ASSERT_EQ(source->push({2}, 5'000'000, 6'000'000), S_OK);
    ASSERT_EQ(source->push({3}), S_OK);  // no times: both the segment's start
    ASSERT_EQ(w.seen.size(), 3u);
    EXPECT_EQ(w.seen[0].start, 10'000'000);
    EXPECT_EQ(w.seen[0].stop, 15'000'000);
    // The flag is set only for the first sample after a connection.
    EXPECT_TRUE(w.seen[0].type_changed);
    EXPECT_FALSE(w.seen[1].type_changed);
    EXPECT_EQ(w.seen[2].start, 10'000'000);
    EXPECT_EQ(w.seen[2].stop, 10'000'000);
    // The callback's changes stayed in its copies.
    EXPECT_EQ(renderer->seen()[0].start, 0);
    EXPECT_EQ(renderer->seen()[0].stop, 5'000'000);

    // A reconnection makes the flag come once more.
    stop();
    disconnect(source->pin());
    // Only the input is reconnected; the output keeps its link to the renderer.
    ASSERT_EQ(connect(source->pin(), grabber->GetPin(0)), S_OK);
    run();
    ASSERT_EQ(source->push({4}, 0, 1), S_OK);
    ASSERT_EQ(source->push({5}, 1, 2), S_OK);
    // Three samples from before the reconnection plus the two pushed since.
    ASSERT_EQ(w.seen.size(), 5u);
    EXPECT_TRUE(w.seen[3].type_changed);
    EXPECT_FALSE(w.seen[4].type_changed);
    grabber->SetSampleCallback(nullptr, 0);
}

TEST_F(Grabber, OtherStreamsPassUnseenAndOtherAllocatorsCopy)
{
    // A renderer that insists on its own allocator, so the grabber cannot pass upstream's sample
    // through and has to copy it.
    build(new counting_renderer(GUID_NULL, /*own_allocator=*/true));
    watcher w;
    watch(w);
    // a sample of another stream than the media's
    IMediaSample* sample = nullptr;
    // A sample from the source's own allocator, which the test marks by hand before delivering.
    ASSERT_EQ(source->pin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    com_ptr<IMediaSample2> props = com_ptr<IMediaSample>::share(sample).as<IMediaSample2>(IID_IMediaSample2);
    AM_SAMPLE2_PROPERTIES p{};
    ASSERT_EQ(props->GetProperties(&p), S_OK);
    // Any stream id other than 0, the media stream, marks the sample as belonging to another
    // stream; it carries no data.
    p.dwStreamId = 1;
    p.lActual = 0;
    ASSERT_EQ(props->SetProperties(&p), S_OK);
    // The grabber forwards the sample to the renderer (count 1) without calling the callback.
    EXPECT_EQ(source->pin()->Deliver(sample), S_OK);
    // The IMediaSample2 reference is dropped before the test releases its own reference to the
    // sample.
    props.reset();
    sample->Release();
    EXPECT_TRUE(w.seen.empty());
    EXPECT_EQ(renderer->count(), 1u);

    // The renderer takes only its own allocator: the grabber shows and
    // delivers a copy.
    ASSERT_EQ(source->push({7, 8, 9}, 0, 10), S_OK);
    ASSERT_EQ(w.seen.size(), 1u);
    IMediaSample* pushed = source->delivered().back();
    // The callback is shown the copy, not the pushed sample, and the renderer receives that same
    // copy.
    EXPECT_NE(w.seen[0].sample, pushed);
    EXPECT_EQ(w.seen[0].bytes, (std::vector<BYTE>{7, 8, 9}));
    ASSERT_EQ(renderer->count(), 2u);
    EXPECT_EQ(renderer->seen()[1].identity, w.seen[0].sample);
    EXPECT_EQ(renderer->seen()[1].bytes, (std::vector<BYTE>{7, 8, 9}));
    grabber->SetSampleCallback(nullptr, 0);
}

TEST_F(Grabber, TypesItReportsAndOffers)
{
    CMediaType type;
    // Before any connection there is no type to report.
    EXPECT_EQ(grabber->GetConnectedType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(grabber->GetConnectedType(nullptr), E_POINTER);
    // With this type accepted and no downstream connection, the input offers only the accepted
    // major type, with subtype and format left empty.
    ASSERT_EQ(grabber->AcceptMediaType(&pcm_type), S_OK);

    CBasePin* input = grabber->GetPin(0);
    EXPECT_EQ(input->Name(), L"Input");
    EXPECT_EQ(grabber->GetPin(1)->Name(), L"Output");
    ASSERT_EQ(input->GetMediaType(0, &type), S_OK);
    EXPECT_TRUE(type == CMediaType(MEDIATYPE_Audio));  // the major type alone
    EXPECT_EQ(input->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(input->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(input->GetMediaType(0, nullptr), E_POINTER);

    // Takes the first type from a fresh enumerator, or an empty CMediaType when there is none.
    auto first_offered = [input]() {
        com_ptr<IEnumMediaTypes> types;
        EXPECT_EQ(input->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* next = nullptr;
        CMediaType got;
        if (types && types->Next(1, &next, nullptr) == S_OK) {
            got.Set(*next);
            DeleteMediaType(next);
        }
        return got;
    };
    EXPECT_TRUE(first_offered() == CMediaType(MEDIATYPE_Audio));
    const CMediaType downstream = make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {5, 5});
    // Once the output is connected, the input offers the type the downstream pin offers rather
    // than the accepted major type.
    build(new offering_renderer(downstream));
    EXPECT_TRUE(first_offered() == downstream);

    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber->GetConnectedType(&connected), S_OK);
    // The connected type is the one the input agreed with the source, not the downstream offer;
    // FreeMediaType releases the format block of the plain struct.
    EXPECT_TRUE(CMediaType(connected) == pcm_type);
    FreeMediaType(connected);
}

TEST_F(Grabber, DeliveryBufferRefusals)
{
    std::vector<BYTE>& buffer = delivery;
    // Only one buffer is allowed, and a null buffer gives E_POINTER. After one injected allocation
    // failure the same call succeeds on the retry.
    EXPECT_EQ(grabber->UseDeliveryBuffer({2, 4096, 1, 0}, buffer.data()), E_INVALIDARG);
    EXPECT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 0}, nullptr), E_POINTER);
    fail_allocations(1);
    EXPECT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 0}, buffer.data()), E_OUTOFMEMORY);
    ASSERT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 0}, buffer.data()), S_OK);

    // Upstream's requests against the required (1, 4096, 1, 0).
    com_ptr<IMemInputPin> input = com_ptr<IPin>::share(grabber->GetPin(0)).as<IMemInputPin>(IID_IMemInputPin);
    com_ptr<IMemAllocator> own;
    ASSERT_EQ(input->GetAllocator(own.put()), S_OK);
    EXPECT_EQ(input->GetAllocator(nullptr), E_POINTER);
    EXPECT_EQ(input->GetAllocatorRequirements(nullptr), E_POINTER);
    ALLOCATOR_PROPERTIES required{};
    ASSERT_EQ(input->GetAllocatorRequirements(&required), S_OK);
    EXPECT_EQ(required.cbBuffer, 4096);
    // Commit is refused until SetProperties has agreed on sizes.
    EXPECT_EQ(own->Commit(), VFW_E_SIZENOTSET);  // nothing agreed yet

    struct row {
        ALLOCATOR_PROPERTIES request;
        HRESULT result;
    };
    // A larger buffer, a different prefix or more buffers gives E_FAIL, and alignment 3 or 4 gives
    // VFW_E_BADALIGN. A smaller 2048-byte buffer is accepted, but the allocator reports the
    // required 4096. The repeated 8192 row shows that a refusal still happens after an agreement.
    const row rows[] = {
        {{1, 8192, 1, 0}, E_FAIL}, {{1, 4096, 4, 0}, VFW_E_BADALIGN}, {{1, 4096, 1, 8}, E_FAIL},
        {{2, 4096, 1, 0}, E_FAIL}, {{1, 4096, 3, 0}, VFW_E_BADALIGN}, {{1, 2048, 1, 0}, S_OK},
        {{1, 8192, 1, 0}, E_FAIL},
    };
    bool agreed = false;
    for (const row& r : rows) {
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(own->SetProperties(&r.request, &actual), r.result) << r.request.cbBuffer;
        if (r.result == S_OK) {
            agreed = true;
            EXPECT_EQ(actual.cBuffers, 1);
            EXPECT_EQ(actual.cbBuffer, 4096);
            EXPECT_EQ(actual.cbAlign, 1);
            EXPECT_EQ(actual.cbPrefix, 0);
        }
        // A refusal leaves what was agreed before.
        ALLOCATOR_PROPERTIES now{};
        own->GetProperties(&now);
        // Before any agreement the allocator reports a zero buffer size.
        EXPECT_EQ(now.cbBuffer, agreed ? 4096 : 0);
    }

    HRESULT hr = S_OK;
    auto* other = new CMemAllocator("other", nullptr, &hr);
    other->AddRef();
    // Upstream has to use the grabber's own allocator; any other allocator is refused.
    EXPECT_EQ(input->NotifyAllocator(other, false), E_FAIL);
    EXPECT_EQ(input->NotifyAllocator(nullptr, false), E_POINTER);
    other->Release();

    // Not while a pin is connected.
    auto end = com_ptr<counting_renderer>::share(new counting_renderer);
    ASSERT_EQ(connect(grabber->GetPin(1), end->GetPin(0), &pcm_type), S_OK);
    // The delivery buffer cannot be changed while the output is connected.
    EXPECT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 0}, buffer.data()), E_INVALIDARG);
    disconnect(grabber->GetPin(1));
    auto upstream = com_ptr<push_source>::share(new push_source({pcm_type}));
    // The source's buffers match the required properties, so the connection can agree on them.
    upstream->set_buffers({1, 4096, 1, 0});
    ASSERT_EQ(connect(upstream->pin(), grabber->GetPin(0)), S_OK);
    // The same refusal applies while the input is connected.
    EXPECT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 0}, buffer.data()), E_INVALIDARG);
    disconnect(upstream->pin());
}

// Upstream writes straight into the user's buffer, prefix bytes in; the
// buffer stays the user's (the address sanitizer sees any free of it).
TEST_F(Grabber, UpstreamWritesIntoTheDeliveryBuffer)
{
    std::vector<BYTE>& buffer = delivery;
    // With a 16-byte prefix the sample's data starts 16 bytes in, leaving buffer[15] untouched at
    // 0xEE.
    ASSERT_EQ(grabber->UseDeliveryBuffer({1, 4096, 1, 16}, buffer.data()), S_OK);
    build(new counting_renderer, {1, 4096, 1, 16});
    watcher w;
    watch(w);
    ASSERT_EQ(source->push({1, 2, 3, 4}, 0, 10), S_OK);
    ASSERT_EQ(w.seen.size(), 1u);
    BYTE* data = nullptr;
    w.seen[0].sample->GetPointer(&data);
    EXPECT_EQ(data, buffer.data() + 16);
    EXPECT_EQ(buffer[15], 0xEE);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 16, buffer.begin() + 20), (std::vector<BYTE>{1, 2, 3, 4}));
    // There is one buffer, so the second push overwrites the same bytes from offset 16.
    ASSERT_EQ(source->push({5, 6}, 10, 20), S_OK);  // the one sample again
    EXPECT_EQ(buffer[16], 5);
    grabber->SetSampleCallback(nullptr, 0);
}

// Changing the callback or the accepted type waits for a callback in
// progress. Run by hand under the thread sanitizer too.
TEST_F(Grabber, SettingsWaitForACallbackInProgress)
{
    build();
    using setting = std::function<void()>;
    // Each change is tried in turn against a callback held at its gate.
    const setting settings[] = {
        [this] { grabber->SetSampleCallback(nullptr, 0); },
        [this] { grabber->AcceptMediaType(&pcm_type); },
    };
    for (const setting& change : settings) {
        watcher w;
        w.gated = true;
        watch(w);
        // Pushed on another thread because the gated callback blocks the thread that delivers.
        auto streaming = std::async(std::launch::async, [this] { return source->push({1}, 0, 1); });
        // From here on the callback is blocked inside the grabber.
        ASSERT_TRUE(w.wait_entered());
        std::atomic<bool> changed{false};
        // The change runs on a third thread, because it is expected to block until the callback
        // returns.
        std::thread changer([&] {
            change();
            changed = true;
        });
        auto deadline = std::chrono::steady_clock::now() + BOUNDED;
        // Polls until the changer is waiting for the grabber's lock, within BOUNDED.
        while (grabber->LockWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(grabber->LockWaiters(), 1);  // the changer waits for the lock
        EXPECT_FALSE(changed);
        // Lets the callback return, after which the changer can take the lock and finish.
        w.release();
        changer.join();
        EXPECT_TRUE(changed);
        // The push gets the watcher's default S_OK.
        EXPECT_EQ(streaming.get(), S_OK);
    }
}

TEST_F(Grabber, Creation)
{
    EXPECT_STREQ(grabber->ObjectName(), "SampleGrabber");
    CLSID clsid{};
    ASSERT_EQ(grabber->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_SampleGrabber);
    com_ptr<IGrabberControl> control = grabber.as<IGrabberControl>(IID_IGrabberControl);
    EXPECT_TRUE(control);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(grabber->NonDelegatingQueryInterface(IID_IGrabberControl, nullptr), E_POINTER);

    for (int after : {0, 1}) {  // the filter, then its input pin
        fail_allocations(1, after);
        HRESULT hr = S_OK;
        EXPECT_EQ(D_CSampleGrabber::Create(nullptr, &hr), nullptr);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
    // The cast selects the IMediaSample* overload of Transform.
    EXPECT_EQ(grabber->Transform(static_cast<IMediaSample*>(nullptr)), E_POINTER);
    EXPECT_EQ(grabber->Receive(nullptr), E_POINTER);
}

}  // namespace
