// MPEG audio the earlier kinds refuse, decoded whole through a filter graph:
// the graph built, the PCM against a plain libmpg123 decode, the block's
// growth, every failing step (each logging once and releasing everything it
// made), the tear-down order, quit, the loaders, files that are not MPEG
// audio, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/grabber.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/load.hpp"
#include "media/sound/mp3_filter_graph.hpp"
#include "memory_source.hpp"
#include "platform/filter/filter.hpp"
#include "sound_fixture.hpp"
#include "support/graph_filters.hpp"
#include "support/log_masks.hpp"
#include "support/mpeg_audio.hpp"
#include "support/theora_writer.hpp"

namespace {

using namespace platform::filter;
using media::snd::graph::CLSID_SampleGrabber;
using media::snd::graph::D_CSampleGrabber;
using media::snd::graph::GrabberSampleCallback;
using sound_test::source;

constexpr std::int64_t MIB = 1048576;

int live_blocks()
{
    return media::core::alloc_state.count;
}

std::vector<std::int16_t> tone(int frames, int rate)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[std::size_t(i)] = std::int16_t(8000 * std::sin(2 * 3.14159265 * 440.0 * i / rate));
    return samples;
}

// 8000 Hz mono at 8 kbit/s, no info frame: an MPEG 2.5 layer III stream the
// ACM kind does not take. Its PCM is about 16 times its size.
const std::string& mpeg25_file()
{
    static const std::string bytes = support::encode_mp3(tone(8000 * 2, 8000), 1, 8000, 8);
    return bytes;
}

std::string plain_decode(const std::string& bytes)
{
    return support::plain_mpg123_decode(bytes, 8000, 1);
}

// The log without its stamps.
std::string unstamped(const std::string& log)
{
    return support::masked_stamps(log, "");
}

// ---- test variants of the graph's pieces, put in the class table ----

// What the variants saw, in order: "graph gone" when a graph's last
// reference went, "grabber gone" when a grabber died.
struct witness {
    std::mutex lock;
    std::vector<std::string> events;
    void note(const std::string& e)
    {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(e);
    }
};
witness seen;

// A graph over the stock one, with switches that make one of its
// operations fail; at Run it records who is connected to whom.
class switched_graph : public CUnknown,
                       public IGraphBuilder,
                       public IMediaControl,
                       public IMediaEvent,
                       public IMediaFilter {
public:
    struct switches {
        std::wstring failing_add;  // the name whose AddFilter fails
        bool fail_connect = false;
        GUID refused{};  // an interface QueryInterface refuses
    };
    static switches set;
    // Filter name -> the name of the filter its first output feeds ("" when
    // none), "in" appended for a filter whose input is fed; taken at Run.
    static std::map<std::wstring, std::wstring> wiring;

    switched_graph() : CUnknown("switched graph", nullptr)
    {
        IUnknown* made = make_filter_graph();
        made->AddRef();
        made->QueryInterface(IID_IGraphBuilder, inner_.put_void());
        made->Release();
        control_ = inner_.as<IMediaControl>(IID_IMediaControl);
        events_ = inner_.as<IMediaEvent>(IID_IMediaEvent);
        filter_ = inner_.as<IMediaFilter>(IID_IMediaFilter);
    }
    ~switched_graph() override
    {
        control_.reset();
        events_.reset();
        filter_.reset();
        inner_.reset();
        seen.note("graph gone");
    }

    ZENTIL_DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == set.refused) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph)
            return GetInterface(static_cast<IGraphBuilder*>(this), out);
        if (iid == IID_IMediaControl)
            return GetInterface(static_cast<IMediaControl*>(this), out);
        if (iid == IID_IMediaEvent)
            return GetInterface(static_cast<IMediaEvent*>(this), out);
        if (iid == IID_IMediaFilter)
            return GetInterface(static_cast<IMediaFilter*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT AddFilter(IBaseFilter* filter, const wchar_t* name) override
    {
        if (name && set.failing_add == name)
            return E_FAIL;
        return inner_->AddFilter(filter, name);
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override { return inner_->RemoveFilter(filter); }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override
    {
        return inner_->ConnectDirect(out, in, type);
    }
    HRESULT Disconnect(IPin* pin) override { return inner_->Disconnect(pin); }
    HRESULT EnumFilters(IEnumFilters** filters) override { return inner_->EnumFilters(filters); }
    HRESULT Connect(IPin* out, IPin* in) override { return set.fail_connect ? E_FAIL : inner_->Connect(out, in); }
    HRESULT Render(IPin* out) override { return inner_->Render(out); }
    HRESULT RenderFile(const wchar_t* file, const wchar_t* list) override { return inner_->RenderFile(file, list); }

    HRESULT Run() override
    {
        record_wiring();
        return control_->Run();
    }
    HRESULT Pause() override { return control_->Pause(); }
    HRESULT Stop() override { return control_->Stop(); }
    HRESULT GetState(LONG timeout, OAFilterState* state) override { return control_->GetState(timeout, state); }
    HRESULT WaitForCompletion(LONG timeout, LONG* code) override { return events_->WaitForCompletion(timeout, code); }

    HRESULT GetClassID(CLSID* clsid) override { return filter_->GetClassID(clsid); }
    HRESULT Run(REFERENCE_TIME start) override { return filter_->Run(start); }
    HRESULT GetState(std::uint32_t timeout, FILTER_STATE* state) override { return filter_->GetState(timeout, state); }
    HRESULT SetSyncSource(IReferenceClock* clock) override { return filter_->SetSyncSource(clock); }
    HRESULT GetSyncSource(IReferenceClock** clock) override { return filter_->GetSyncSource(clock); }

private:
    static std::wstring name_of(IBaseFilter* filter)
    {
        FILTER_INFO info;
        filter->QueryFilterInfo(&info);
        if (info.pGraph)
            info.pGraph->Release();
        return info.achName;
    }

    void record_wiring()
    {
        wiring.clear();
        for (com_ptr<IBaseFilter>& f : support::filters::filters_in(inner_.get())) {
            std::wstring& entry = wiring[name_of(f.get())];
            com_ptr<IPin> out = support::filters::find_pin(f.get(), PINDIR_OUTPUT);
            com_ptr<IPin> peer;
            if (out && SUCCEEDED(out->ConnectedTo(peer.put())) && peer) {
                PIN_INFO info;
                peer->QueryPinInfo(&info);
                entry = name_of(info.pFilter);
                info.pFilter->Release();
            }
            com_ptr<IPin> in = support::filters::find_pin(f.get(), PINDIR_INPUT);
            com_ptr<IPin> upstream;
            if (in && SUCCEEDED(in->ConnectedTo(upstream.put())) && upstream)
                entry += L" in";
        }
    }

    com_ptr<IGraphBuilder> inner_;
    com_ptr<IMediaControl> control_;
    com_ptr<IMediaEvent> events_;
    com_ptr<IMediaFilter> filter_;
};
switched_graph::switches switched_graph::set;
std::map<std::wstring, std::wstring> switched_graph::wiring;

// One sample as the converter's callback took it: the block before and after.
struct collected {
    std::int32_t capacity_before, held_before;
    LONG length;
    std::int32_t capacity_after, held_after;
};

// The grabber with switches that make its settings fail; it records the
// block around each call of the converter's callback.
class switched_grabber : public D_CSampleGrabber {
public:
    struct switches {
        bool fail_accept = false, fail_connected_type = false, fail_callback = false;
    };
    static switches set;
    static std::vector<collected> calls;  // written on the streaming thread, read after the run

    explicit switched_grabber(HRESULT* hr) : D_CSampleGrabber(nullptr, hr) {}
    ~switched_grabber() override { seen.note("grabber gone"); }

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE* type) override
    {
        return set.fail_accept ? E_FAIL : D_CSampleGrabber::AcceptMediaType(type);
    }
    HRESULT GetConnectedType(AM_MEDIA_TYPE* type) override
    {
        return set.fail_connected_type ? E_FAIL : D_CSampleGrabber::GetConnectedType(type);
    }
    HRESULT SetSampleCallback(GrabberSampleCallback callback, std::uintptr_t user) override
    {
        if (set.fail_callback)
            return E_FAIL;
        callback_ = callback;
        user_ = user;
        return D_CSampleGrabber::SetSampleCallback(shim, reinterpret_cast<std::uintptr_t>(this));
    }

private:
    static HRESULT shim(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, bool changed,
                        std::uintptr_t self)
    {
        auto* g = reinterpret_cast<switched_grabber*>(self);
        const SOUNDCONV_PCMBLOCK& b = reinterpret_cast<SOUNDCONV*>(g->user_)->block;
        collected c{b.capacity, b.held, sample->GetActualDataLength(), 0, 0};
        const HRESULT hr = g->callback_(sample, start, stop, changed, g->user_);
        c.capacity_after = b.capacity;
        c.held_after = b.held;
        if (b.block != nullptr)
            calls.push_back(c);
        return hr;
    }

    GrabberSampleCallback callback_ = nullptr;
    std::uintptr_t user_ = 0;
};
switched_grabber::switches switched_grabber::set;
std::vector<collected> switched_grabber::calls;

// A decoder in place of the system's: it connects to the reader as the
// system's does (asking for IAsyncReader) and streams blocks of 4000 bytes
// in the type it is given, a fixed count of them, or without end; it can
// fail a block (aborting the run) or post the window's close at its first.
class stand_in_decoder : public CSource {
public:
    struct switches {
        CMediaType type;
        int blocks = 3;  // -1: without end
        int fail_at = -1;
        bool close_window = false;
    };
    static switches set;

    // Audio/PCM with a wave format block of `length` bytes (none for another format type).
    static CMediaType pcm_type(std::uint16_t tag, const GUID& format_type = FORMAT_WaveFormatEx,
                               std::uint16_t channels = 1, std::uint32_t length = sizeof(WAVEFORMATEX))
    {
        WAVEFORMATEX wave{tag, channels, 8000, 16000, 2, 16, 0};
        CMediaType type = support::filters::make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, format_type);
        if (format_type == FORMAT_WaveFormatEx)
            type.SetFormat(reinterpret_cast<const BYTE*>(&wave), length);
        return type;
    }

    explicit stand_in_decoder(HRESULT* hr)
        : CSource("stand-in decoder", nullptr, CLSID_MpegAudioDecoder, hr), in_(this, hr)
    {
        new out_pin(this, hr);
    }
    ~stand_in_decoder() override
    {
        for (CSourceStream* pin : m_paStreams)
            if (pin->ThreadRunning())
                pin->Inactive();
    }
    int GetPinCount() override { return 1 + CSource::GetPinCount(); }
    CBasePin* GetPin(int n) override { return n == 0 ? &in_ : CSource::GetPin(n - 1); }

private:
    class in_pin : public CBasePin {
    public:
        in_pin(stand_in_decoder* owner, HRESULT* hr)
            : CBasePin("stand-in input", owner, &owner->m_cStateLock, hr, L"In", PINDIR_INPUT)
        {
        }
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG1Audio ? S_OK : S_FALSE;
        }
        HRESULT CheckConnect(IPin* pin) override
        {
            HRESULT hr = CBasePin::CheckConnect(pin);
            if (FAILED(hr))
                return hr;
            com_ptr<IAsyncReader> reader;
            return SUCCEEDED(pin->QueryInterface(IID_IAsyncReader, reader.put_void())) ? S_OK : E_NOINTERFACE;
        }
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }
    };

    class out_pin : public CSourceStream {
    public:
        out_pin(stand_in_decoder* owner, HRESULT* hr) : CSourceStream("stand-in output", hr, owner, L"Out") {}
        HRESULT CheckMediaType(const CMediaType* type) override { return *type == set.type ? S_OK : S_FALSE; }
        HRESULT GetMediaType(int position, CMediaType* type) override
        {
            if (position < 0)
                return E_INVALIDARG;
            if (position > 0)
                return VFW_S_NO_MORE_ITEMS;
            return type->Set(set.type);
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            ALLOCATOR_PROPERTIES wanted{2, 4000, request->cbAlign > 0 ? request->cbAlign : 1, request->cbPrefix};
            ALLOCATOR_PROPERTIES granted{};
            return allocator->SetProperties(&wanted, &granted);
        }
        HRESULT OnThreadStartPlay() override
        {
            next_ = 0;
            return S_OK;
        }
        HRESULT FillBuffer(IMediaSample* sample) override
        {
            if (set.close_window && next_ == 0)
                media::core::post_message(WM_CLOSE);
            if (next_ == set.fail_at)
                return E_FAIL;
            if (set.blocks >= 0 && next_ >= set.blocks)
                return S_FALSE;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memset(data, 0x11 + next_ % 64, 4000);
            sample->SetActualDataLength(4000);
            ++next_;
            return S_OK;
        }

    private:
        int next_ = 0;
    };

    in_pin in_;
};
stand_in_decoder::switches stand_in_decoder::set;

extern const CLSID clsid_any_audio_renderer;

// Puts the stock classes back and clears every switch.
void restore_classes()
{
    filters_by_merit();  // the stock classes in, before any is replaced
    register_class(CLSID_FilterGraph, make_filter_graph);
    register_class(CLSID_NullRenderer, make_null_renderer);
    register_class(CLSID_MpegAudioDecoder, make_mpeg_audio_decoder);
    unregister_filter(clsid_any_audio_renderer);
    unregister_class(clsid_any_audio_renderer);
    unregister_class(CLSID_SampleGrabber);  // the converter puts the stock grabber back at its next use
    switched_graph::set = {};
    switched_grabber::set = {};
    switched_grabber::calls.clear();
    stand_in_decoder::set = {};
    media::snd::graph::fail_allocations(0);
    media::core::fail_next_heap_requests(0);
    std::lock_guard<std::mutex> hold(seen.lock);
    seen.events.clear();
}

void use_switched_graph()
{
    register_class(CLSID_FilterGraph, []() -> IUnknown* { return static_cast<IGraphBuilder*>(new switched_graph); });
}

void use_switched_grabber()
{
    register_class(CLSID_SampleGrabber, []() -> IUnknown* {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new switched_grabber(&hr));
    });
}

// A renderer of any audio, above the stock one: rendering then ends a
// stand-in's output that no audio device would take.
const CLSID clsid_any_audio_renderer{0x7E570120, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

void use_stand_in_decoder(const CMediaType& type)
{
    register_class(clsid_any_audio_renderer, []() -> IUnknown* {
        return static_cast<IBaseFilter*>(new support::filters::counting_renderer(MEDIATYPE_Audio));
    });
    register_filter(
        {L"Any Audio Renderer", clsid_any_audio_renderer, MERIT_PREFERRED + 1, {{MEDIATYPE_Audio, GUID_NULL}}});
    stand_in_decoder::set.type = type;
    register_class(CLSID_MpegAudioDecoder, []() -> IUnknown* {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new stand_in_decoder(&hr));
    });
}

// ---- the kind over memory streams ----

class Mp3Graph : public sound_test::converter {
protected:
    void SetUp() override
    {
        converter::SetUp();
        restore_classes();
        // the pump reports no quit
        media::core::window_state.quit = 0;
    }
    void TearDown() override
    {
        converter::TearDown();
        restore_classes();
        EXPECT_EQ(live_objects(), 0) << "framework objects left alive";
    }

    // The earlier kinds refuse the file, so the graph is the one under test.
    void expect_acm_refuses(const source& s)
    {
        SOUNDCONV alone;
        std::memset(static_cast<void*>(&alone), 0, sizeof alone);
        alone.source = *s.ref();
        alone.source.ops.seek(alone.source.data, 0, 0);
        EXPECT_EQ(OpenMp3AcmConverter(&alone), -1);
    }
};

TEST_F(Mp3Graph, DecodesThroughTheGraphAsThePlainDecode)
{
    const std::string& file = mpeg25_file();
    const std::string plain = plain_decode(file);
    ASSERT_GT(plain.size(), 16u * 1000);
    source s(file);
    expect_acm_refuses(s);
    use_switched_graph();  // it only watches
    OpenLogFile();
    const int blocks = live_blocks();
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    EXPECT_EQ(unstamped(read()), "");

    // reader -> decoder -> grabber -> null renderer; the audio renderer
    // rendering chose stays unconnected
    const std::map<std::wstring, std::wstring> wiring = {
        {L"MemFile", L"MPEG Audio Decoder"},
        {L"MPEG Audio Decoder", L"SampleGrabber in"},
        {L"SampleGrabber", L"File Renderer in"},
        {L"Default Audio Renderer", L""},
        {L"File Renderer", L" in"},
    };
    EXPECT_EQ(switched_graph::wiring, wiring);
    // nothing of the graph outlives the set-up; the image is freed
    EXPECT_EQ(live_objects(), 0);
    EXPECT_EQ(live_blocks(), blocks + 2);  // the PCM block and the work buffer

    EXPECT_EQ(conv.kind, SOUNDCONV_KIND_PCMBLOCK);
    const WAVEFORMATEX f = conv.format;
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(conv.unit_size, 16000);
    EXPECT_EQ(GetSoundConverterPcmSize(&conv), int(plain.size()));
    EXPECT_TRUE(read_all(777) == plain);

    // seeks: under 16 bytes away nothing moves, else sample k is byte 2k
    EXPECT_EQ(SeekSoundConverter(&conv, 0), 0);
    EXPECT_TRUE(read_all(5000) == plain);
    EXPECT_EQ(SeekSoundConverter(&conv, 3), 0);
    char b[4];
    EXPECT_EQ(ReadSoundConverter(&conv, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), plain.substr(6, 4));
    EXPECT_EQ(SeekSoundConverter(&conv, 10), 0);  // 14 bytes from the output position 10
    EXPECT_EQ(ReadSoundConverter(&conv, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), plain.substr(10, 4));
    EXPECT_EQ(SeekSoundConverter(&conv, 5000), 0);
    EXPECT_TRUE(read_all() == plain.substr(10000));

    // the whole sound from its start, as the loaders take it
    void* pcm = nullptr;
    int size = 0;
    ASSERT_EQ(DecodeWholeSound(&conv, nullptr, &pcm, &size), 0);
    EXPECT_TRUE(std::string(static_cast<char*>(pcm), std::size_t(size)) == plain);
    ManagedFree(pcm);
    EXPECT_EQ(CloseSoundConverter(&conv), 0);
    EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(Mp3Graph, TheBlockGrowsByWholeStepsWithEverySampleWhole)
{
    const std::string& file = mpeg25_file();
    const std::string plain = plain_decode(file);
    const std::int32_t start = std::int32_t(file.size() * 10);
    ASSERT_GT(plain.size(), std::size_t(start));  // this file needs a growth
    source s(file);
    use_switched_grabber();
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    const std::vector<collected>& calls = switched_grabber::calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().capacity_before, start);
    int growths = 0;
    for (const collected& c : calls) {
        EXPECT_EQ(c.held_after, c.held_before + c.length);
        if (c.capacity_after == c.capacity_before) {
            EXPECT_LE(c.held_after, c.capacity_before);
            continue;
        }
        ++growths;
        // the fewest whole steps that take the sample
        const std::int64_t grown = std::int64_t(c.capacity_after) - c.capacity_before;
        EXPECT_EQ(grown % MIB, 0);
        EXPECT_GT(c.held_after, c.capacity_before);
        EXPECT_LE(c.held_after, c.capacity_after);
        EXPECT_GT(c.held_after, c.capacity_after - MIB);
    }
    EXPECT_EQ(growths, 1);
    EXPECT_EQ(conv.block.capacity, start + MIB);
    EXPECT_EQ(conv.block.held, int(plain.size()));
    EXPECT_TRUE(read_all() == plain);
}

TEST_F(Mp3Graph, CollectingASampleGrowsByTheFewestSteps)
{
    struct row {
        const char* name;
        std::int32_t capacity, held;
        LONG length;
        std::int32_t capacity_after;  // -1: the block is gone
        bool no_memory = false;
    };
    const row rows[] = {
        {"fits exactly", 100, 60, 40, 100},
        {"one byte over", 100, 60, 41, 100 + MIB},
        {"two and a half steps over", 100, 0, LONG(5 * MIB / 2 + 100), 100 + 3 * MIB},
        {"an empty sample", 100, 100, 0, 100},
        {"no memory for the growth", 100, 100, 1, -1, true},
        {"a growth past 2^31 - 1", INT_MAX - 100, INT_MAX - 100, 1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int blocks = live_blocks();
        std::vector<BYTE> data(std::size_t(std::max<LONG>(r.length, 1)));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = BYTE(i * 7);
        HRESULT hr = S_OK;
        auto sample =
            com_ptr<IMediaSample>::share(new CMediaSample("collected", nullptr, &hr, data.data(), LONG(data.size())));
        sample->SetActualDataLength(r.length);
        // the held bytes are real but where the block is only claimed (no copy is made there)
        const int real = std::min<int>(r.capacity, 4096);
        conv.block.block = ManagedAlloc(real, "", 0);
        std::memset(conv.block.block, 0x5A, std::size_t(real));
        conv.block.capacity = r.capacity;
        conv.block.held = r.held;
        const std::int32_t held = conv.block.held;
        if (r.no_memory)
            media::core::fail_next_heap_requests(1);
        EXPECT_EQ(CollectGrabbedSample(sample.get(), nullptr, nullptr, false, reinterpret_cast<std::uintptr_t>(&conv)),
                  S_OK);
        media::core::fail_next_heap_requests(0);
        if (r.capacity_after < 0) {
            EXPECT_EQ(conv.block.block, nullptr);
            EXPECT_EQ(live_blocks(), blocks);
            // later samples are ignored
            EXPECT_EQ(
                CollectGrabbedSample(sample.get(), nullptr, nullptr, false, reinterpret_cast<std::uintptr_t>(&conv)),
                S_OK);
            EXPECT_EQ(conv.block.block, nullptr);
            conv.block = SOUNDCONV_PCMBLOCK{};
            continue;
        }
        EXPECT_EQ(conv.block.capacity, r.capacity_after);
        ASSERT_EQ(conv.block.held, held + r.length);
        const auto* bytes = static_cast<const BYTE*>(conv.block.block);
        EXPECT_EQ(std::count(bytes, bytes + held, 0x5A), held);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + r.length, bytes + held));
        ManagedFree(conv.block.block);
        conv.block = SOUNDCONV_PCMBLOCK{};
        EXPECT_EQ(live_blocks(), blocks);
    }
}

TEST_F(Mp3Graph, FindsTheFirstPinOfADirection)
{
    HRESULT hr = S_OK;
    com_ptr<IBaseFilter> grabber(static_cast<IBaseFilter*>(D_CSampleGrabber::Create(nullptr, &hr)));
    grabber->AddRef();
    com_ptr<IPin> in(FindPinByDirection(grabber.get(), PINDIR_INPUT));
    com_ptr<IPin> out(FindPinByDirection(grabber.get(), PINDIR_OUTPUT));
    ASSERT_TRUE(in && out);
    PIN_DIRECTION d;
    in->QueryDirection(&d);
    EXPECT_EQ(d, PINDIR_INPUT);
    out->QueryDirection(&d);
    EXPECT_EQ(d, PINDIR_OUTPUT);
    com_ptr<IBaseFilter> null_renderer;
    ASSERT_EQ(
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, null_renderer.put_void()),
        S_OK);
    EXPECT_EQ(FindPinByDirection(null_renderer.get(), PINDIR_OUTPUT), nullptr);
    EXPECT_EQ(FindPinByDirection(nullptr, PINDIR_INPUT), nullptr);
}

TEST_F(Mp3Graph, EveryFailingStepLogsOnceAndReleasesEverything)
{
    const std::string theora_only = support::write_theora_movie();
    std::mt19937 random(118);
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = char(random());
    struct row {
        const char* name;
        std::function<void()> arrange;
        std::string message;  // "" for a silent failure
        std::string file = mpeg25_file();
    };
    const row rows[] = {
        {"1: no memory for the file image", [] { media::core::fail_next_heap_requests(1); }, ""},
        {"2: the memory stream", [] { media::snd::graph::fail_allocations(1); },
         "MP3変換用 D_CMemStream の作成に失敗しました"},
        {"3: the memory reader", [] { media::snd::graph::fail_allocations(1, 1); },
         "MP3変換用 D_CMemReader の作成に失敗しました"},
        {"4: the null renderer", [] { register_class(CLSID_NullRenderer, [] { return nullptr; }); },
         "MP3変換用 NullRender の作成に失敗しました"},
        {"5: the graph", [] { register_class(CLSID_FilterGraph, [] { return nullptr; }); },
         "MP3変換用 IGraphBuilder の作成に失敗しました"},
        {"6: the grabber", [] { register_class(CLSID_SampleGrabber, [] { return nullptr; }); },
         "MP3変換用 D_CSampleGrabber の作成に失敗しました"},
        {"6: the grabber's type",
         [] {
             use_switched_grabber();
             switched_grabber::set.fail_accept = true;
         },
         "サンプルグラバフィルタのメディアタイプの設定に失敗しました"},
        {"7: adding the grabber",
         [] {
             use_switched_graph();
             switched_graph::set.failing_add = L"SampleGrabber";
         },
         "サンプルグラバフィルタのグラフへの追加に失敗しました"},
        {"8: adding the reader",
         [] {
             use_switched_graph();
             switched_graph::set.failing_add = L"MemFile";
         },
         "メモリファイルフィルタのグラフへの追加に失敗しました"},
        {"9: random bytes", [] {}, "グラフの構築に失敗しました", noise},
        {"9: a movie's frames without audio", [] {}, "グラフの構築に失敗しました", theora_only},
        {"9: an empty file", [] {}, "グラフの構築に失敗しました", ""},
        {"10: adding the null renderer",
         [] {
             use_switched_graph();
             switched_graph::set.failing_add = L"File Renderer";
         },
         "ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
        {"11: the renderer swap",
         [] {
             use_switched_graph();
             switched_graph::set.fail_connect = true;
         },
         "既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
        {"12: the connected type",
         [] {
             use_switched_grabber();
             switched_grabber::set.fail_connected_type = true;
         },
         "音声が含まれていないか、オーディオフォーマットの取得に失敗しました。"},
        {"13a: a format that is not a wave format",
         [] { use_stand_in_decoder(stand_in_decoder::pcm_type(1, FORMAT_VideoInfo)); },
         "サポート外のストリームフォーマットです。"},
        {"13a: a wave format cut to 14 bytes",
         [] { use_stand_in_decoder(stand_in_decoder::pcm_type(1, FORMAT_WaveFormatEx, 1, 14)); },
         "サポート外のストリームフォーマットです。"},
        {"13b: a wave format that is not PCM", [] { use_stand_in_decoder(stand_in_decoder::pcm_type(3)); },
         "サポート外のオーディオフォーマットです。"},
        {"13b: PCM of no channels (a division by zero)",
         [] { use_stand_in_decoder(stand_in_decoder::pcm_type(1, FORMAT_WaveFormatEx, 0)); },
         "サポート外のオーディオフォーマットです。"},
        {"14: the callback",
         [] {
             use_switched_grabber();
             switched_grabber::set.fail_callback = true;
         },
         "コールバック関数を設定できません"},
        {"15: the PCM block", [] { media::core::fail_heap_requests_after(1, 1); },
         "PCMデータを格納するメモリ領域の確保に失敗しました"},
        {"16: IMediaFilter",
         [] {
             use_switched_graph();
             switched_graph::set.refused = IID_IMediaFilter;
         },
         "IMediaFilter の取得に失敗しました"},
        {"17: IMediaControl",
         [] {
             use_switched_graph();
             switched_graph::set.refused = IID_IMediaControl;
         },
         "IMediaControl の取得に失敗しました"},
        {"17: IMediaEvent",
         [] {
             use_switched_graph();
             switched_graph::set.refused = IID_IMediaEvent;
         },
         "IMediaEvent の取得に失敗しました"},
        {"18a: a quit before the run", [] { media::core::window_state.quit = 1; },
         "MP3変換の途中でソフトが終了しました"},
        {"18b: the run aborted",
         [] {
             use_stand_in_decoder(stand_in_decoder::pcm_type(1));
             stand_in_decoder::set.fail_at = 2;
         },
         "MP3変換の途中でエラーが発生しました"},
        {"19: a growth failing in the callback", [] { media::core::fail_heap_requests_after(2, 1); },
         "PCMデータを格納するメモリ領域の再確保に失敗しました"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        source s(r.file);
        expect_acm_refuses(s);
        OpenLogFile();
        const int blocks = live_blocks();
        const long objects = live_objects();
        std::memset(static_cast<void*>(&conv), 0, sizeof conv);
        conv.source = *s.ref();
        r.arrange();
        EXPECT_EQ(OpenMp3DirectShowConverter(&conv), -1);
        media::core::window_state.quit = 0;
        // its message once, no other step's
        const std::string log = read();
        for (const row& other : rows) {
            if (other.message.empty())
                continue;
            std::size_t count = 0;
            for (std::size_t at = log.find(other.message); at != std::string::npos;
                 at = log.find(other.message, at + 1))
                ++count;
            EXPECT_EQ(count, other.message == r.message ? 1u : 0u) << other.message << "\nin\n" << log;
        }
        EXPECT_EQ(conv.block.block, nullptr);
        EXPECT_EQ(live_blocks(), blocks);
        EXPECT_EQ(live_objects(), objects);
        {
            // no filter of ours died before the graph
            std::lock_guard<std::mutex> hold(seen.lock);
            const auto graph = std::find(seen.events.begin(), seen.events.end(), "graph gone");
            const auto grabber = std::find(seen.events.begin(), seen.events.end(), "grabber gone");
            if (graph != seen.events.end() && grabber != seen.events.end()) {
                EXPECT_LT(graph - seen.events.begin(), grabber - seen.events.begin());
            }
        }
        restore_classes();
    }
}

TEST_F(Mp3Graph, TheGraphGoesBeforeTheGrabberOnSuccessToo)
{
    source s(mpeg25_file());
    use_switched_graph();
    use_switched_grabber();
    ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"graph gone", "grabber gone"}));
}

TEST_F(Mp3Graph, BadInput)
{
    const std::string& file = mpeg25_file();
    // cut inside a frame: what is whole
    const std::string cut = file.substr(0, file.size() * 2 / 3 + 17);
    {
        source s(cut);
        expect_acm_refuses(s);
        ASSERT_EQ(OpenSoundConverter(&conv, s.ref()), 0);
        EXPECT_TRUE(read_all() == plain_decode(cut));
        CloseSoundConverter(&conv);
    }
    // bytes changed here and there: whatever decodes, never past the sound
    std::string noisy = file;
    std::mt19937 random(7);
    for (int i = 0; i < 30; ++i)
        noisy[200 + random() % (noisy.size() - 200)] = char(random());
    source s(noisy);
    const int blocks = live_blocks();
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    if (OpenSoundConverter(&conv, s.ref()) == 0) {
        EXPECT_LE(read_all().size(), plain_decode(file).size() + 16000);
        CloseSoundConverter(&conv);
    }
    EXPECT_EQ(live_blocks(), blocks);

    // a file whose block would start past 2^31 - 1 fails before anything is
    // made: a stream that only claims its size
    struct claimed {
        static int tell(void* data) { return *static_cast<int*>(data); }
        static int seek(void*, int, int) { return 0; }
        static int read(void*, int, int, void*) { return 0; }
        static int zero(void*) { return 0; }
    };
    int size = int(media::snd::MAX_GRAPH_FILE_BYTES + 1);
    OpenLogFile();
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    conv.source.ops =
        STREAMOPS{claimed::tell, claimed::seek, claimed::read, claimed::zero, claimed::zero, claimed::zero};
    conv.source.data = &size;
    const int before = live_blocks();
    EXPECT_EQ(OpenMp3DirectShowConverter(&conv), -1);
    EXPECT_EQ(live_blocks(), before);
    EXPECT_EQ(unstamped(read()), "");
}

// ---- through the loaders ----

class Mp3GraphLoading : public sound_test::sound {
protected:
    void SetUp() override
    {
        sound::SetUp();
        restore_classes();
    }
    void TearDown() override
    {
        SetSoundCreateType(0);
        sound::TearDown();
        restore_classes();
    }
    static void write_file(const std::string& name, const std::string& bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
};

TEST_F(Mp3GraphLoading, WholeAndStreamSounds)
{
    const std::string& file = mpeg25_file();
    const std::string plain = plain_decode(file);
    write_file("tone.mp3", file);

    const int whole = LoadSoundFile("tone.mp3", 1, -1);
    ASSERT_NE(whole, -1);
    const SOUNDDATA* d = media::snd::sounds.find(whole);
    EXPECT_EQ(d->stream, 0);
    EXPECT_EQ(d->format.nSamplesPerSec, 8000u);
    EXPECT_EQ(d->format.nChannels, 1);
    ASSERT_EQ(d->pcm_size, int(plain.size()));
    EXPECT_EQ(std::memcmp(d->pcm, plain.data(), plain.size()), 0);
    EXPECT_EQ(DeleteSound(whole, 0), 0);

    ASSERT_EQ(SetSoundCreateType(2), 0);
    const int streamed = LoadSoundFile("tone.mp3", 1, -1);
    ASSERT_NE(streamed, -1);
    d = media::snd::sounds.find(streamed);
    EXPECT_EQ(d->stream, 1);
    EXPECT_EQ(d->sources[0].conv.kind, SOUNDCONV_KIND_PCMBLOCK);
    EXPECT_EQ(GetSoundLengthSamples(streamed), int(plain.size() / 2));
    ASSERT_EQ(PlaySoundHandle(streamed, SOUNDPLAY_BACKGROUND, 1), 0);
    const std::vector<int> out = play_for(500);
    ASSERT_FALSE(out.empty());
    // the tone, not silence
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);
    EXPECT_EQ(DeleteSound(streamed, 0), 0);
}

TEST_F(Mp3GraphLoading, ClosingTheWindowDuringTheRunMakesNoSound)
{
    write_file("tone.mp3", mpeg25_file());
    use_stand_in_decoder(stand_in_decoder::pcm_type(1));
    stand_in_decoder::set.blocks = -1;  // a sound without end
    stand_in_decoder::set.close_window = true;
    const int sounds = media::snd::sounds.count();
    const int blocks = live_blocks();
    OpenLogFile();
    EXPECT_EQ(LoadSoundFile("tone.mp3", 1, -1), -1);
    EXPECT_NE(read().find("MP3変換の途中でソフトが終了しました"), std::string::npos) << read();
    EXPECT_EQ(media::snd::sounds.count(), sounds);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(live_objects(), 0);
}

TEST_F(Mp3GraphLoading, AMovieWithoutAudioFailsEveryKindWithoutNoise)
{
    write_file("movie.ogv", support::write_theora_movie());
    const int sounds = media::snd::sounds.count();
    const int blocks = live_blocks();
    ASSERT_EQ(SetSoundCreateType(3), 0);
    OpenLogFile();
    EXPECT_EQ(LoadSoundFile("movie.ogv", 1, -1), -1);
    const std::string log = read();
    EXPECT_NE(log.find("グラフの構築に失敗しました"), std::string::npos) << log;
    EXPECT_EQ(media::snd::sounds.count(), sounds);
    EXPECT_EQ(live_blocks(), blocks);
    EXPECT_EQ(live_objects(), 0);
}

}  // namespace
