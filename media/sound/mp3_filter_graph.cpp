// MPEG audio decoded whole through a filter graph (the PCM block kind's
// set-up): the file image behind a memory reader, rendered through the
// system's decoder into the sample grabber, the renderer rendering chose
// swapped for a null renderer, the graph run to its end with no clock while
// the window's messages are pumped, every sample appended to one block.
#include "media/sound/mp3_filter_graph.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/core/pump.hpp"
#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/grabber.hpp"
#include "media/sound/filter/mem_reader.hpp"
#include "media/sound/internal.hpp"
#include "platform/filter/filter.hpp"

using namespace platform::filter;
using media::snd::graph::D_CMemReader;
using media::snd::graph::D_CMemStream;
using media::snd::graph::D_CSampleGrabber;
using media::snd::graph::IGrabberControl;

namespace {

// One wait for the end of the run; the window's messages are pumped between.
constexpr LONG COMPLETION_WAIT_MS = 100;

// What one set-up has made; tear_down releases it in the order the graph needs.
struct graph_setup {
    void* image = nullptr;
    D_CMemStream* stream = nullptr;
    D_CMemReader* reader = nullptr;  // with the converter's reference
    com_ptr<IBaseFilter> null_renderer;
    com_ptr<IGraphBuilder> graph;
    com_ptr<IBaseFilter> grabber;  // with the converter's reference
    com_ptr<IGrabberControl> grabber_control;
    com_ptr<IMediaFilter> media_filter;
    com_ptr<IMediaControl> media_control;
    com_ptr<IMediaEvent> media_event;
    AM_MEDIA_TYPE connected{};
};

// The graph goes before any filter: its release stops the streaming threads
// and breaks the connections, so no filter dies while the graph holds it.
// The grabber and the reader each keep the converter's reference until
// then, whatever step failed.
void tear_down(graph_setup& s)
{
    s.media_event.reset();
    s.media_filter.reset();
    s.media_control.reset();
    s.graph.reset();
    s.null_renderer.reset();
    if (s.reader != nullptr)
        s.reader->Release();
    s.reader = nullptr;
    delete s.stream;
    s.stream = nullptr;
    s.grabber_control.reset();
    s.grabber.reset();
    ManagedFree(s.image);
    s.image = nullptr;
    FreeMediaType(s.connected);
}

IUnknown* make_sample_grabber()
{
    HRESULT hr = S_OK;
    D_CSampleGrabber* grabber = D_CSampleGrabber::Create(nullptr, &hr);
    return grabber != nullptr ? static_cast<IBaseFilter*>(grabber) : nullptr;
}

// The grabber through the class table, its class put there at first use
// (a test may put a variant of its own there).
HRESULT create_grabber(IBaseFilter** grabber)
{
    HRESULT hr = CoCreateInstance(media::snd::graph::CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(grabber));
    if (hr != REGDB_E_CLASSNOTREG)
        return hr;
    register_class(media::snd::graph::CLSID_SampleGrabber, make_sample_grabber);
    return CoCreateInstance(media::snd::graph::CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(grabber));
}

// The first filter with an input pin, no output pin and its input connected
// is the renderer rendering chose: its upstream pin goes to the null
// renderer instead, the chosen renderer staying in the graph unconnected.
bool swap_renderer(IGraphBuilder* graph, IBaseFilter* null_renderer)
{
    com_ptr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.put())) || !filters)
        return false;
    for (;;) {
        com_ptr<IBaseFilter> filter;
        ULONG fetched = 0;
        if (filters->Next(1, filter.put(), &fetched) != S_OK || !filter)
            return false;
        com_ptr<IPin> in(FindPinByDirection(filter.get(), PINDIR_INPUT));
        if (!in)
            continue;
        com_ptr<IPin> out(FindPinByDirection(filter.get(), PINDIR_OUTPUT));
        if (out)
            continue;
        com_ptr<IPin> upstream;
        if (FAILED(in->ConnectedTo(upstream.put())) || !upstream)
            continue;
        graph->Disconnect(upstream.get());
        graph->Disconnect(in.get());
        com_ptr<IPin> null_in(FindPinByDirection(null_renderer, PINDIR_INPUT));
        return null_in && SUCCEEDED(graph->Connect(upstream.get(), null_in.get()));
    }
}

// The PCM format of the grabber's connection, or the message of
// the refusal. Formats no ring could play (no channels, rate or block, a
// byte rate past 31 bits) are refused as unsupported audio.
const char* take_format(const AM_MEDIA_TYPE& connected, WAVEFORMATEX* format)
{
    if (connected.formattype != FORMAT_WaveFormatEx || connected.pbFormat == nullptr || connected.cbFormat < 16)
        return "サポート外のストリームフォーマットです。";
    WAVEFORMATEX wave{};
    std::memcpy(&wave, connected.pbFormat, std::min<std::size_t>(connected.cbFormat, sizeof wave));
    const std::int64_t bytes_per_second = std::int64_t(wave.nBlockAlign) * wave.nSamplesPerSec;
    if (wave.wFormatTag != format_tag_pcm || wave.nChannels == 0 || wave.nBlockAlign == 0 || bytes_per_second == 0 ||
        bytes_per_second > INT_MAX)
        return "サポート外のオーディオフォーマットです。";
    format->wFormatTag = format_tag_pcm;
    format->nChannels = wave.nChannels;
    format->nSamplesPerSec = wave.nSamplesPerSec;
    format->nBlockAlign = wave.nBlockAlign;
    format->nAvgBytesPerSec = std::uint32_t(bytes_per_second);
    format->wBitsPerSample = std::uint16_t(wave.nBlockAlign * 8 / wave.nChannels);
    format->cbSize = 0;
    return nullptr;
}

// Builds, runs and empties the conversion graph; -1 after logging the
// failing step's message (reading the file fails silently). What was made
// stays in s for the tear-down.
int set_up(SOUNDCONV* conv, graph_setup& s)
{
    // the whole file in memory; its size bounds the PCM block's start
    const STREAMREF& source = conv->source;
    source.ops.seek(source.data, 0, 2);
    const std::int64_t size = source.ops.tell(source.data);
    source.ops.seek(source.data, 0, 0);
    if (size < 0 || size > media::snd::MAX_GRAPH_FILE_BYTES)
        return -1;
    s.image = ManagedAlloc(int(size), "", 0);
    if (s.image == nullptr)
        return -1;
    const int got = size > 0 ? source.ops.read(s.image, 1, int(size), source.data) : 0;
    const std::int64_t length = got > 0 ? got : 0;

    // the memory stream and its reader
    s.stream = media::snd::graph::make_object<D_CMemStream>(static_cast<const BYTE*>(s.image), length,
                                                            media::snd::graph::UNLIMITED_RATE);
    if (s.stream == nullptr)
        return LogWrite("MP3変換用 D_CMemStream の作成に失敗しました");
    CMediaType reader_type(MEDIATYPE_Stream);
    reader_type.SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
    HRESULT hr = S_OK;
    s.reader = D_CMemReader::Create(s.stream, &reader_type, &hr);
    if (s.reader != nullptr)
        s.reader->AddRef();
    if (s.reader == nullptr || FAILED(hr))
        return LogWrite("MP3変換用 D_CMemReader の作成に失敗しました");

    // the null renderer and the graph
    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                s.null_renderer.put_void())) ||
        !s.null_renderer)
        return LogWrite("MP3変換用 NullRender の作成に失敗しました");
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, s.graph.put_void())) ||
        !s.graph)
        return LogWrite("MP3変換用 IGraphBuilder の作成に失敗しました");

    // the grabber, taking decoded PCM whatever its format type
    if (FAILED(create_grabber(s.grabber.put())) || !s.grabber ||
        FAILED(s.grabber->QueryInterface(media::snd::graph::IID_IGrabberControl, s.grabber_control.put_void())) ||
        !s.grabber_control)
        return LogWrite("MP3変換用 D_CSampleGrabber の作成に失敗しました");
    CMediaType grabber_type(MEDIATYPE_Audio);
    grabber_type.SetSubtype(&MEDIASUBTYPE_PCM);
    if (FAILED(s.grabber_control->AcceptMediaType(&grabber_type)))
        return LogWrite("サンプルグラバフィルタのメディアタイプの設定に失敗しました");

    // the graph built from the reader's pin, its renderer swapped
    if (FAILED(s.graph->AddFilter(s.grabber.get(), L"SampleGrabber")))
        return LogWrite("サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (FAILED(s.graph->AddFilter(s.reader, L"MemFile")))
        return LogWrite("メモリファイルフィルタのグラフへの追加に失敗しました");
    if (FAILED(s.graph->Render(s.reader->GetPin(0))))
        return LogWrite("グラフの構築に失敗しました");
    if (FAILED(s.graph->AddFilter(s.null_renderer.get(), L"File Renderer")))
        return LogWrite("ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    if (!swap_renderer(s.graph.get(), s.null_renderer.get()))
        return LogWrite("既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    // the PCM format the grabber receives
    if (FAILED(s.grabber_control->GetConnectedType(&s.connected)))
        return LogWrite("音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    WAVEFORMATEX format{};
    if (const char* refusal = take_format(s.connected, &format))
        return LogWrite(refusal);

    // the callback and the block it fills
    if (FAILED(s.grabber_control->SetSampleCallback(CollectGrabbedSample, reinterpret_cast<std::uintptr_t>(conv))))
        return LogWrite("コールバック関数を設定できません");
    conv->block.capacity = std::int32_t(size * 10);
    conv->block.held = 0;
    conv->block.read_position = 0;
    conv->block.block = ManagedAlloc(conv->block.capacity, "", 0);
    if (conv->block.block == nullptr)
        return LogWrite("PCMデータを格納するメモリ領域の確保に失敗しました");

    // no clock, so the graph runs at decoding speed
    if (FAILED(s.graph->QueryInterface(IID_IMediaFilter, s.media_filter.put_void())) || !s.media_filter ||
        FAILED(s.media_filter->SetSyncSource(nullptr)))
        return LogWrite("IMediaFilter の取得に失敗しました");
    if (FAILED(s.graph->QueryInterface(IID_IMediaControl, s.media_control.put_void())) || !s.media_control)
        return LogWrite("IMediaControl の取得に失敗しました");
    if (FAILED(s.graph->QueryInterface(IID_IMediaEvent, s.media_event.put_void())) || !s.media_event)
        return LogWrite("IMediaEvent の取得に失敗しました");

    // the run, the window's messages pumped between the waits; a graph
    // that will not start, or stops without an end, is an error too (a wait
    // on it would return at once, forever)
    if (FAILED(s.media_control->Run()))
        return LogWrite("MP3変換の途中でエラーが発生しました");
    for (;;) {
        if (PumpWindowMessages() != 0)
            return LogWrite("MP3変換の途中でソフトが終了しました");
        LONG code = 0;
        hr = s.media_event->WaitForCompletion(COMPLETION_WAIT_MS, &code);
        if (hr == VFW_E_WRONG_STATE || (SUCCEEDED(hr) && code == EC_ERRORABORT))
            return LogWrite("MP3変換の途中でエラーが発生しました");
        if (SUCCEEDED(hr) && code == EC_COMPLETE)
            break;
    }

    // every sample kept
    if (conv->block.block == nullptr)
        return LogWrite("PCMデータを格納するメモリ領域の再確保に失敗しました");
    conv->format = format;
    conv->data_position = 0;
    conv->data_size = std::int32_t(length);
    conv->unit_size = std::int32_t(format.nAvgBytesPerSec);
    conv->kind = SOUNDCONV_KIND_PCMBLOCK;
    return 0;
}

}  // namespace

IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction)
{
    if (filter == nullptr)
        return nullptr;
    com_ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return nullptr;
    for (;;) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        if (pins->Next(1, &pin, &fetched) != S_OK || pin == nullptr)
            return nullptr;
        PIN_DIRECTION d = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction)
            return pin;
        pin->Release();
    }
}

HRESULT CollectGrabbedSample(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, bool, std::uintptr_t user)
{
    auto* conv = reinterpret_cast<SOUNDCONV*>(user);
    if (conv == nullptr || sample == nullptr)
        return S_OK;
    SOUNDCONV_PCMBLOCK& b = conv->block;
    if (b.block == nullptr)
        return S_OK;  // a growth failed: the set-up reports it at the end
    BYTE* data = nullptr;
    const LONG n = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&data)) || data == nullptr || n <= 0)
        return S_OK;
    const std::int64_t needed = std::int64_t(b.held) + n;
    if (needed > b.capacity) {
        const std::int64_t short_by = needed - b.capacity;
        const std::int64_t capacity = b.capacity + (short_by + media::snd::PCM_BLOCK_STEP - 1) /
                                                       media::snd::PCM_BLOCK_STEP * media::snd::PCM_BLOCK_STEP;
        // resized in place where the heap can (no copy of what is held)
        void* grown = capacity <= INT_MAX ? ManagedRealloc(b.block, int(capacity), "", 0) : nullptr;
        if (grown == nullptr) {
            ManagedFree(b.block);
            b.block = nullptr;
            return S_OK;
        }
        b.block = grown;
        b.capacity = std::int32_t(capacity);
    }
    std::memcpy(static_cast<BYTE*>(b.block) + b.held, data, std::size_t(n));
    b.held += n;
    return S_OK;
}

int OpenMp3DirectShowConverter(SOUNDCONV* conv)
{
    conv->block = SOUNDCONV_PCMBLOCK{};
    graph_setup s;
    const int result = set_up(conv, s);
    tear_down(s);
    if (result != 0) {
        ManagedFree(conv->block.block);
        conv->block = SOUNDCONV_PCMBLOCK{};
    }
    return result;
}
