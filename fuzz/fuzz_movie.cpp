// Fuzz target: the movie source over the codec libraries on the input as a
// whole file. A file whose head the source recognises is loaded by its path
// through the source made as a graph makes it; each pin it gives is sized
// through its own allocator, started at the movie's beginning and asked for
// its first few samples on this thread (no streaming thread, no clock),
// then the source is released. The source's own limits bound the probe
// (2 MB and 2 s of stream, for each stream of a pin's kind it tries), the
// read ahead for a first picture (4,096 packets), and the streams and
// picture sizes it accepts.
#include <string>
#include <unistd.h>

#include "fuzz_input.hpp"
#include "platform/filter/allocator.hpp"
#include "platform/filter/source.hpp"
#include "platform/filter/stock.hpp"

namespace {

namespace pf = platform::filter;

// Samples pulled from each pin at most.
constexpr int samples_per_pin = 3;

std::string movie_path;

void remove_movie()
{
    std::remove(movie_path.c_str());
}

// The pin's first samples, as its streaming thread would fill them.
void pull(pf::CSourceStream* pin)
{
    pf::com_ptr<pf::IMemAllocator> allocator =
        pf::com_ptr<pf::IMemAllocator>::share(new pf::CMemAllocator("fuzz allocator", nullptr, nullptr));
    pf::ALLOCATOR_PROPERTIES request{};
    if (pin->DecideBufferSize(allocator.get(), &request) != pf::S_OK || allocator->Commit() != pf::S_OK)
        return;
    pin->OnThreadStartPlay();
    for (int i = 0; i < samples_per_pin; ++i) {
        pf::com_ptr<pf::IMediaSample> sample;
        if (allocator->GetBuffer(sample.put(), nullptr, nullptr, 0) != pf::S_OK)
            break;
        if (pin->FillBuffer(sample.get()) != pf::S_OK)
            break;
    }
    allocator->Decommit();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::quiet_headless();
    char name[] = "/tmp/fuzz_movie_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    movie_path = name;
    std::atexit(remove_movie);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_file(movie_path.c_str(), data, size))
        return 0;
    const std::wstring path(movie_path.begin(), movie_path.end());
    // as a graph reads a file: by the source that recognises its head
    if (!pf::movie_source_recognises(data, size < 4096 ? size : 4096, path))
        return 0;
    pf::com_ptr<pf::IBaseFilter> filter;
    if (pf::CoCreateInstance(pf::CLSID_MovieSource, nullptr, pf::CLSCTX_INPROC_SERVER, pf::IID_IBaseFilter,
                             filter.put_void()) != pf::S_OK)
        return 0;
    auto file = filter.as<pf::IFileSourceFilter>(pf::IID_IFileSourceFilter);
    if (!file)
        std::abort();
    const pf::HRESULT loaded = file->Load(path.c_str(), nullptr);
    auto* source = dynamic_cast<pf::CSource*>(filter.get());
    if (source == nullptr)
        std::abort();
    if (loaded != pf::S_OK) {
        if (loaded != pf::VFW_E_UNKNOWN_FILE_TYPE || source->GetPinCount() != 0)
            std::abort();  // a refusal leaves no pins
        return 0;
    }
    if (source->GetPinCount() < 1 || source->GetPinCount() > 2)
        std::abort();
    for (int i = 0; i < source->GetPinCount(); ++i)
        if (auto* pin = dynamic_cast<pf::CSourceStream*>(source->GetPin(i)))
            pull(pin);
    return 0;
}
