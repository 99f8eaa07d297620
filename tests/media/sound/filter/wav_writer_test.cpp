// The WAV destination filter between a test source and a test file writer:
// the header for several format blocks, the byte offsets, the type and
// buffer refusals, the header write's failures, creation, and a whole graph
// whose file the PCM converter opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "../../core/log_folder.hpp"
#include "media/core/alloc.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/filter/alloc.hpp"
#include "media/sound/filter/filter_factories.hpp"
#include "media/sound/filter/wav_writer.hpp"
#include "support/graph_filters.hpp"
#include "support/test_filters.hpp"

namespace {

using namespace media::snd::graph;
using namespace support::filters;

// Used below as the seek failure the file writer reports.
constexpr HRESULT E_ACCESSDENIED = platform::filter::code(0x80070005);

// A file-writing renderer: it takes a WAVE byte stream, puts each sample's
// bytes at the offset its start time gives, and offers IStream on its pin,
// whose seek or write can be made to fail.
class file_writer : public CBaseRenderer {
public:
    // The renderer is given its input pin. The pin's construction result is not checked.
    file_writer() : CBaseRenderer(GUID_NULL, "file writer", nullptr, nullptr)
    {
        HRESULT hr = S_OK;
        m_pInputPin = new pin(this, &hr);
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // Accepts only the type the writer's output pin offers.
        return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        REFERENCE_TIME start = 0, stop = 0;
        // Samples without both times are refused, because the start time is the byte offset the
        // bytes are written at.
        if (sample->GetTime(&start, &stop) != S_OK)
            return E_FAIL;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::lock_guard<std::mutex> hold(lock_);
        // put runs under lock_ because the pin's IStream Write calls it too, possibly from another
        // thread.
        put(std::uint64_t(start), data, std::size_t(sample->GetActualDataLength()));
        // Every rendered sample's times are kept, even those whose bytes put drops.
        times_.push_back({start, stop});
        return S_OK;
    }

    // Both accessors return copies taken under the lock.
    std::vector<BYTE> bytes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return times_;
    }

    // Any value other than S_OK makes Seek or Write return it before doing anything.
    HRESULT seek_failure = S_OK;
    HRESULT write_failure = S_OK;

private:
    // The pin is both the renderer's input and an IStream, so the writer can query it for IStream
    // to write the header.
    class pin : public CRendererInputPin, public IStream {
    public:
        pin(file_writer* owner, HRESULT* hr) : CRendererInputPin(owner, hr, L"In"), owner_(owner) {}
        ZENTIL_DECLARE_IUNKNOWN
        HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
        {
            // A null out pointer is refused before the interface id is looked at.
            if (!out)
                return E_POINTER;
            if (iid == IID_IStream)
                return GetInterface(static_cast<IStream*>(this), out);
            return CRendererInputPin::NonDelegatingQueryInterface(iid, out);
        }
        HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        // Each Write lands at the pin's own position, set by Seek, which is separate from the
        // offsets given by sample times, and then advances that position.
        HRESULT Write(const void* buffer, ULONG count, ULONG* done) override
        {
            if (owner_->write_failure != S_OK)
                return owner_->write_failure;
            std::lock_guard<std::mutex> hold(owner_->lock_);
            owner_->put(position_, static_cast<const BYTE*>(buffer), count);
            position_ += count;
            if (done)
                *done = count;
            return S_OK;
        }
        HRESULT Seek(std::int64_t move, STREAM_SEEK origin, std::uint64_t* position) override
        {
            if (owner_->seek_failure != S_OK)
                return owner_->seek_failure;
            // Only absolute, non-negative seeks are accepted. Any other origin or a negative move
            // is E_INVALIDARG.
            if (origin != STREAM_SEEK_SET || move < 0)
                return E_INVALIDARG;
            position_ = std::uint64_t(move);
            if (position)
                *position = position_;
            return S_OK;
        }

    private:
        file_writer* owner_;
        std::uint64_t position_ = 0;
    };

    // Offsets far out (the tests' counters set near 4 GiB) are not kept.
    void put(std::uint64_t at, const BYTE* data, std::size_t count)
    {
        // Ranges ending beyond 1 << 24 bytes are dropped. For example, OffsetsEndBelowFourGiB's
        // write at 0xFFFFFFF5 is timed but not stored.
        if (at + count > (1u << 24))
            return;
        // Growing the vector zero-fills any gap before the new bytes.
        if (at + count > bytes_.size())
            bytes_.resize(at + count);
        std::memcpy(bytes_.data() + at, data, count);
    }

    std::mutex lock_;
    std::vector<BYTE> bytes_;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times_;
};

// A memory allocator that grants less than it is asked for, or refuses.
class stingy_allocator : public CMemAllocator {
public:
    stingy_allocator() : CMemAllocator("stingy allocator", nullptr, nullptr) {}
    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        // The request is recorded before any refusal, so a test can check what was asked even when
        // it fails.
        asked = *request;
        if (refusal != S_OK)
            return refusal;
        HRESULT hr = CMemAllocator::SetProperties(request, actual);
        // The base class's grant is shrunk after the fact and its result kept, so the caller must
        // notice the shortfall itself.
        actual->cBuffers -= fewer;
        actual->cbBuffer -= smaller;
        return hr;
    }
    ALLOCATOR_PROPERTIES asked{};
    HRESULT refusal = S_OK;
    LONG fewer = 0, smaller = 0;
};

void put32(std::vector<BYTE>& out, std::uint32_t v)
{
    // Writes little-endian: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        out.push_back(BYTE(v >> (8 * i)));
}

void put_text(std::vector<BYTE>& out, const char* text)
{
    out.insert(out.end(), text, text + std::strlen(text));
}

// The WAV file a format block and the audio bytes make.
std::vector<BYTE> wav_file(const std::vector<BYTE>& format, const std::vector<BYTE>& audio)
{
    std::vector<BYTE> out;
    put_text(out, "RIFF");
    // The fixed fields take 28 bytes besides the format and audio, and the RIFF size excludes the
    // first 8. An 18-byte format with no audio therefore gives a RIFF size of 38 in a 46-byte
    // file.
    put32(out, std::uint32_t(20 + format.size() + audio.size()));
    put_text(out, "WAVEfmt ");
    put32(out, std::uint32_t(format.size()));
    out.insert(out.end(), format.begin(), format.end());
    put_text(out, "data");
    put32(out, std::uint32_t(audio.size()));
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

// A format block: a PCM WAVEFORMATEX (as much of it as fits), then counting bytes.
std::vector<BYTE> format_block(std::size_t size)
{
    // The block holds 2 channels at 22050 Hz, 88200 bytes per second, 4-byte blocks and 16 bits.
    WAVEFORMATEX wave{format_tag_pcm, 2, 22050, 88200, 4, 16, 0};
    std::vector<BYTE> block(size);
    for (std::size_t i = 0; i < size; ++i)
        block[i] = i < sizeof wave ? reinterpret_cast<const BYTE*>(&wave)[i] : BYTE(i);
    return block;
}

CMediaType audio_type(std::size_t format_size)
{
    return make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, format_block(format_size));
}

class WaveWriter : public filter_test {
protected:
    void SetUp() override
    {
        HRESULT hr = E_FAIL;
        writer = com_ptr<D_CWaveWriter>::share(D_CWaveWriter::Create(nullptr, &hr));
        ASSERT_TRUE(writer);
        ASSERT_EQ(hr, S_OK);
    }
    // Stops downstream first, then unlinks both connections and takes the file out of the graph.
    // This happens only when build made a chain.
    void TearDown() override
    {
        fail_allocations(0);
        if (source) {
            file->Stop();
            writer->Stop();
            source->Stop();
            disconnect(source->pin());
            disconnect(writer->GetPin(1));
            file->JoinFilterGraph(nullptr, nullptr);
        }
    }

    // source -> writer -> end (the file writer when none is given), running.
    void build(std::size_t format_size, LONG largest_sample = 64, CBaseRenderer* end = nullptr)
    {
        graph = com_ptr<recording_graph>::share(new recording_graph);
        source = com_ptr<push_source>::share(new push_source({audio_type(format_size)}));
        // The buffer properties are 2 buffers of largest_sample bytes, alignment 1 and no prefix.
        // largest_sample must fit the biggest push.
        source->set_buffers({2, largest_sample, 1, 0});
        file = com_ptr<CBaseRenderer>::share(end ? end : new file_writer);
        file->JoinFilterGraph(graph.get(), L"File");
        ASSERT_EQ(connect(source->pin(), writer->GetPin(0)), S_OK);
        ASSERT_EQ(connect(writer->GetPin(1), file->GetPin(0)), S_OK);
        // The file and the writer run before the source, so every pushed sample finds its
        // receivers running. OnlyDeliveredSamplesCount shows a push failing once the file stops.
        ASSERT_EQ(file->Run(0), S_OK);
        ASSERT_EQ(writer->Run(0), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
    }
    file_writer* written() { return static_cast<file_writer*>(file.get()); }
    // A new writer, the old chain gone.
    void restart()
    {
        TearDown();
        source = {};
        file = {};
        graph = {};
        writer = {};
        SetUp();
    }
    // Stops downstream first; the writer's result (its header write).
    HRESULT stop()
    {
        file->Stop();
        // The writer's Stop writes the header through the file's IStream, so header write failures
        // show up as this result.
        HRESULT hr = writer->Stop();
        source->Stop();
        return hr;
    }

    com_ptr<D_CWaveWriter> writer;
    com_ptr<recording_graph> graph;
    com_ptr<push_source> source;
    com_ptr<CBaseRenderer> file;
};

TEST_F(WaveWriter, FilesForFormatBlocksOfEverySize)
{
    struct row {
        const char* name;
        std::size_t format_size;
        std::size_t samples, sample_size;
        std::uint32_t header_bytes;
    };
    // The header is 28 bytes plus the format: 18 gives 46, 50 gives 78, 0 gives 28 and 65536 gives
    // 65564. The first sample's byte range starts right after the header, so 4410 bytes after a
    // 46-byte header span 46 to 4456.
    const row rows[] = {
        {"a plain wave format, one second", 18, 20, 4410, 46},
        {"50 format bytes", 50, 3, 7, 78},
        {"no samples", 18, 0, 0, 46},
        {"empty format block", 0, 1, 4, 28},
        {"64 KiB format block", 65536, 2, 10, 65564},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        restart();
        // At least 1 byte, so the no-samples row still asks for a non-empty buffer.
        build(r.format_size, LONG(std::max<std::size_t>(r.sample_size, 1)));
        std::vector<BYTE> audio;
        for (std::size_t s = 0; s < r.samples; ++s) {
            std::vector<BYTE> bytes(r.sample_size);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = BYTE(s * 31 + i);
            ASSERT_EQ(source->push(bytes, 0, 1), S_OK);
            audio.insert(audio.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(writer->HeaderBytes(), r.header_bytes);
        EXPECT_EQ(writer->DataBytes(), audio.size());
        if (r.samples > 0) {
            auto first = written()->times().front();
            EXPECT_EQ(first.first, REFERENCE_TIME(r.header_bytes));
            EXPECT_EQ(first.second, REFERENCE_TIME(r.header_bytes + r.sample_size));
        }
        ASSERT_EQ(stop(), S_OK);
        std::vector<BYTE> file_bytes = written()->bytes();
        // The file is compared with one built independently by wav_file from the same format block
        // and audio.
        EXPECT_TRUE(file_bytes == wav_file(format_block(r.format_size), audio));
        ASSERT_GE(file_bytes.size(), 28u + r.format_size);
        std::uint32_t riff_size = 0, data_size = 0;
        std::memcpy(&riff_size, file_bytes.data() + 4, 4);
        // The fields before the format take 20 bytes, so "data" sits at 20 + format size and its
        // length at 24 + format size.
        std::memcpy(&data_size, file_bytes.data() + 24 + r.format_size, 4);
        // The RIFF size counts everything after its own 8 bytes: the header minus 8, plus the
        // audio.
        EXPECT_EQ(riff_size, r.header_bytes - 8 + audio.size());
        EXPECT_EQ(data_size, audio.size());
        EXPECT_EQ(std::string(file_bytes.begin() + 20 + std::ptrdiff_t(r.format_size),
                              file_bytes.begin() + 24 + std::ptrdiff_t(r.format_size)),
                  "data");
    }
}

TEST_F(WaveWriter, TypeRules)
{
    struct row {
        CMediaType type;
        HRESULT input;   // CheckInputType
        HRESULT output;  // the output pin's CheckMediaType
    };
    // In these rows the input is accepted exactly when the format type is FORMAT_WaveFormatEx,
    // whatever the major type. Video/RGB24 with a wave format passes, and Audio/PCM with a video
    // format fails. The output accepts only Stream/WAVE, and CheckTransform accepts every row.
    const row rows[] = {
        {audio_type(18), S_OK, S_FALSE},
        {make_type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx), S_OK, S_FALSE},
        {make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo), S_FALSE, S_FALSE},
        {make_type(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE), S_FALSE, S_OK},
        {make_type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio), S_FALSE, S_FALSE},
        {make_type(MEDIATYPE_Audio, MEDIASUBTYPE_WAVE), S_FALSE, S_FALSE},
    };
    CBasePin* out = writer->GetPin(1);
    for (const row& r : rows) {
        EXPECT_EQ(writer->CheckInputType(&r.type), r.input);
        EXPECT_EQ(writer->CheckTransform(&r.type, &r.type), S_OK);
        EXPECT_EQ(out->CheckMediaType(&r.type), r.output);
    }
    EXPECT_EQ(writer->CheckInputType(nullptr), E_POINTER);
    EXPECT_EQ(writer->CheckTransform(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(out->CheckMediaType(nullptr), E_POINTER);

    CMediaType type;
    EXPECT_EQ(writer->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    // A negative index also reports no more items rather than an error.
    EXPECT_EQ(writer->GetMediaType(-1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(writer->GetMediaType(0, nullptr), E_POINTER);
    ASSERT_EQ(writer->GetMediaType(0, &type), S_OK);
    EXPECT_TRUE(type.majortype == MEDIATYPE_Stream && type.subtype == MEDIASUBTYPE_WAVE);

    // The output offers its type once the input is connected; enumerating works before.
    auto offered = [out]() {
        com_ptr<IEnumMediaTypes> types;
        EXPECT_EQ(out->EnumMediaTypes(types.put()), S_OK);
        int count = 0;
        AM_MEDIA_TYPE* next = nullptr;
        // The null check on types covers an enumeration that failed and left no enumerator. Each
        // returned type is freed after it is checked.
        while (types && types->Next(1, &next, nullptr) == S_OK) {
            EXPECT_TRUE(next->majortype == MEDIATYPE_Stream && next->subtype == MEDIASUBTYPE_WAVE);
            DeleteMediaType(next);
            ++count;
        }
        return count;
    };
    EXPECT_EQ(offered(), 0);
    auto upstream = com_ptr<push_source>::share(new push_source({audio_type(18)}));
    ASSERT_EQ(connect(upstream->pin(), writer->GetPin(0)), S_OK);
    EXPECT_EQ(offered(), 1);
    disconnect(upstream->pin());

    // Audio/PCM without a wave format block is refused, matching CheckInputType's rows.
    auto refused = com_ptr<push_source>::share(new push_source({make_type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}));
    EXPECT_NE(connect(refused->pin(), writer->GetPin(0)), S_OK);
}

TEST_F(WaveWriter, BufferSizeDecision)
{
    auto stingy = com_ptr<stingy_allocator>::share(new stingy_allocator);
    ALLOCATOR_PROPERTIES request{};
    // Before the input is connected, the call fails with E_UNEXPECTED, even with a null request.
    EXPECT_EQ(writer->DecideBufferSize(stingy.get(), &request), E_UNEXPECTED);
    EXPECT_EQ(writer->DecideBufferSize(stingy.get(), nullptr), E_UNEXPECTED);

    auto upstream = com_ptr<push_source>::share(new push_source({audio_type(18)}));
    // The upstream has 3 buffers of 500 bytes. The writer asks for 1 buffer of the same size,
    // aligned to 1 with no prefix, whatever the allocator then does.
    upstream->set_buffers({3, 500, 1, 0});
    ASSERT_EQ(connect(upstream->pin(), writer->GetPin(0)), S_OK);
    struct row {
        LONG fewer, smaller;
        HRESULT refusal;
        HRESULT result;
    };
    // Granting one buffer fewer or one byte less makes the call fail with E_FAIL. A refusal is
    // passed back unchanged.
    for (const row& r : {row{0, 0, S_OK, S_OK}, row{1, 0, S_OK, E_FAIL}, row{0, 1, S_OK, E_FAIL},
                         row{0, 0, E_INVALIDARG, E_INVALIDARG}}) {
        stingy->fewer = r.fewer;
        stingy->smaller = r.smaller;
        stingy->refusal = r.refusal;
        EXPECT_EQ(writer->DecideBufferSize(stingy.get(), &request), r.result);
        EXPECT_EQ(stingy->asked.cBuffers, 1);
        EXPECT_EQ(stingy->asked.cbBuffer, 500);  // as large as the input's
        EXPECT_EQ(stingy->asked.cbAlign, 1);
        EXPECT_EQ(stingy->asked.cbPrefix, 0);
    }
    // either argument null: nothing is asked of the allocator
    stingy->asked = {};
    EXPECT_EQ(writer->DecideBufferSize(nullptr, &request), E_POINTER);
    EXPECT_EQ(writer->DecideBufferSize(stingy.get(), nullptr), E_POINTER);
    EXPECT_EQ(stingy->asked.cBuffers, 0);
    disconnect(upstream->pin());
}

TEST_F(WaveWriter, OnlyDeliveredSamplesCount)
{
    build(18);
    ASSERT_EQ(source->push(std::vector<BYTE>(10, 1), 0, 1), S_OK);
    EXPECT_EQ(writer->DataBytes(), 10u);
    // After the file stops, the push fails and the writer's count stays at the 10 delivered bytes.
    file->Stop();  // deliveries fail from now on
    EXPECT_NE(source->push(std::vector<BYTE>(10, 2), 0, 1), S_OK);
    EXPECT_EQ(writer->DataBytes(), 10u);
}

TEST_F(WaveWriter, OffsetsEndBelowFourGiB)
{
    struct row {
        std::uint32_t data_before;
        std::size_t bytes;
        HRESULT result;
        std::uint32_t data_after;
    };
    // Offsets add the 46-byte header to the data count. 0xFFFFFFFF - 56 plus 46 starts at
    // 0xFFFFFFF5, and 10 bytes end exactly at 0xFFFFFFFF. An 11th byte would cross 4 GiB, so that
    // push fails and the count is unchanged.
    const row rows[] = {
        {0xFFFFFFFFu - 46 - 10, 10, S_OK, 0xFFFFFFFFu - 46},  // ends on the last offset there is
        {0xFFFFFFFFu - 46 - 10, 11, E_FAIL, 0xFFFFFFFFu - 46 - 10},
        {0xFFFFFFF0u, 1, E_FAIL, 0xFFFFFFF0u},  // the start itself is past it
    };
    build(18);
    for (const row& r : rows) {
        writer->SetDataBytes(r.data_before);
        EXPECT_EQ(source->push(std::vector<BYTE>(r.bytes, 3), 0, 1), r.result);
        EXPECT_EQ(writer->DataBytes(), r.data_after);
    }
    // Only the first row's sample reached the file, timed at its offsets. put drops its bytes
    // since they lie past 16 MiB.
    ASSERT_EQ(written()->times().size(), 1u);
    EXPECT_EQ(written()->times()[0].first, REFERENCE_TIME(0xFFFFFFF5u));
    EXPECT_EQ(written()->times()[0].second, REFERENCE_TIME(0xFFFFFFFFu));
    writer->SetDataBytes(0);  // the header the stop writes stays small
}

TEST_F(WaveWriter, HeaderWriteFailures)
{
    // Without an output peer there is nowhere to write the header.
    EXPECT_EQ(writer->StopStreaming(), E_FAIL);  // no output peer

    struct row {
        HRESULT seek, write, result;
    };
    // A failing Seek or Write is returned from the stop unchanged.
    for (const row& r : {row{E_ACCESSDENIED, S_OK, E_ACCESSDENIED}, row{S_OK, E_UNEXPECTED, E_UNEXPECTED}}) {
        restart();
        build(18);
        written()->seek_failure = r.seek;
        written()->write_failure = r.write;
        EXPECT_EQ(stop(), r.result);
    }

    // A peer without IStream.
    restart();
    build(18, 64, new counting_renderer);
    // The writer's header write needs IStream from its peer, and this renderer's pin gives
    // E_NOINTERFACE.
    EXPECT_EQ(stop(), E_NOINTERFACE);
}

TEST_F(WaveWriter, Creation)
{
    EXPECT_EQ(writer->GetPinCount(), 2);
    EXPECT_EQ(writer->GetPin(0)->Name(), L"In");
    EXPECT_EQ(writer->GetPin(1)->Name(), L"Out");
    EXPECT_EQ(writer->GetPin(0)->Direction(), PINDIR_INPUT);
    CLSID clsid{};
    ASSERT_EQ(writer->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_WaveWriter);

    // Each pass lets after allocations through and then fails one. A failure at any of the three
    // steps makes Create return null with E_OUTOFMEMORY.
    for (int after : {0, 1, 2}) {  // the filter, its output pin, its input pin
        fail_allocations(1, after);
        HRESULT hr = S_OK;
        EXPECT_EQ(D_CWaveWriter::Create(nullptr, &hr), nullptr);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }

    EXPECT_EQ(writer->Transform(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(CopySample(nullptr, nullptr), E_POINTER);

    // The table has exactly one entry, with no pin records and no init function.
    ASSERT_EQ(sound_filter_factory_count, 1);
    const FILTER_FACTORY& entry = sound_filter_factories[0];
    EXPECT_EQ(std::wstring(entry.name), L"WAV Dest");
    EXPECT_TRUE(*entry.clsid == CLSID_WaveWriter);
    EXPECT_EQ(entry.merit, 0x00200000u);
    EXPECT_EQ(entry.pin_records, 0);
    EXPECT_EQ(entry.init, nullptr);
    // Registration lets CoCreateInstance make the writer by class id, with both pins found by
    // name.
    RegisterSoundFilters();
    com_ptr<IBaseFilter> made;
    ASSERT_EQ(CoCreateInstance(CLSID_WaveWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, made.put_void()),
              S_OK);
    com_ptr<IPin> in, out;
    EXPECT_EQ(made->FindPin(L"In", in.put()), S_OK);
    EXPECT_EQ(made->FindPin(L"Out", out.put()), S_OK);
}

// A whole graph: PCM from a source through the writer into the file writer;
// the file is a WAV file the PCM converter opens with the same format.
class WaveWriterGraph : public media_test::log_folder {
protected:
    // Every framework object must be released by the end of each test, so the graph test keeps its
    // references inside a block.
    ~WaveWriterGraph() override { EXPECT_EQ(live_objects(), 0) << "framework objects left alive"; }
};

TEST_F(WaveWriterGraph, FileOpensAsTheSameSound)
{
    RegisterSoundFilters();
    std::vector<BYTE> file_bytes;
    WAVEFORMATEX sent{};
    {
        com_ptr<IGraphBuilder> graph;
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
        auto source = com_ptr<pcm_source>::share(new pcm_source(10, 4410));
        CMediaType type = source->type();
        // The source's format is kept so it can be compared with the format the converter reads
        // back.
        std::memcpy(&sent, type.pbFormat, sizeof sent);
        com_ptr<IBaseFilter> writer;
        ASSERT_EQ(CoCreateInstance(CLSID_WaveWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, writer.put_void()),
                  S_OK);
        auto file = com_ptr<file_writer>::share(new file_writer);
        ASSERT_EQ(graph->AddFilter(source.get(), L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(writer.get(), L"WAV Dest"), S_OK);
        ASSERT_EQ(graph->AddFilter(file.get(), L"File"), S_OK);
        ASSERT_EQ(
            graph->Connect(find_pin(source.get(), PINDIR_OUTPUT).get(), find_pin(writer.get(), PINDIR_INPUT).get()),
            S_OK);
        ASSERT_EQ(graph->Connect(find_pin(writer.get(), PINDIR_OUTPUT).get(), find_pin(file.get(), PINDIR_INPUT).get()),
                  S_OK);
        auto control = graph.as<IMediaControl>(IID_IMediaControl);
        auto events = graph.as<IMediaEvent>(IID_IMediaEvent);
        ASSERT_TRUE(control && events);
        ASSERT_EQ(control->Run(), S_OK);
        LONG code = 0;
        // Waits up to 10000 ms for the graph to report completion.
        ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(control->Stop(), S_OK);
        file_bytes = file->bytes();
    }
    // 46 header bytes mean an 18-byte format, followed by 88200 bytes of audio.
    ASSERT_EQ(file_bytes.size(), 46u + 88200u);

    STREAMREF ref{*GetMemStreamOps(), OpenMemStream(file_bytes.data(), int(file_bytes.size()))};
    SOUNDCONV conv;
    // The converter structure is zeroed before OpenSoundConverter fills it.
    std::memset(&conv, 0, sizeof conv);
    ASSERT_EQ(OpenSoundConverter(&conv, &ref), 0);
    WAVEFORMATEX format{};
    void* pcm = nullptr;
    int size = 0;
    ASSERT_EQ(DecodeWholeSound(&conv, &format, &pcm, &size), 0);
    EXPECT_EQ(std::memcmp(&format, &sent, sizeof format), 0);
    ASSERT_EQ(size, 88200);
    // The decoded PCM is read as 16-bit values, and each must equal the value the source generated
    // for its position.
    std::vector<std::int16_t> samples(std::size_t(size) / 2);
    std::memcpy(samples.data(), pcm, std::size_t(size));
    for (std::uint32_t n = 0; n < samples.size(); ++n)
        ASSERT_EQ(samples[n], pcm_source::pcm_value(n)) << "frame " << n;
    // The decoded buffer is freed with ManagedFree, then the converter is closed before the memory
    // stream it reads.
    ManagedFree(pcm);
    CloseSoundConverter(&conv);
    CloseMemStream(ref.data);
}

}  // namespace
