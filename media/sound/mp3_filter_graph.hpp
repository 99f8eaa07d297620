// The MPEG audio kind of the sound converters: the whole file decoded at
// set-up through a filter graph (memory reader, the system's decoder, the
// sample grabber, a null renderer) into one PCM block.
#pragma once

#include <cstdint>

#include "platform/filter/interfaces.hpp"

// The grabber's callback: appends the sample's bytes to the converter's PCM
// block (the user value), growing it in 1 MiB steps. S_OK always; with no
// block left (a growth failed) the sample is ignored.
platform::filter::HRESULT CollectGrabbedSample(platform::filter::IMediaSample* sample,
                                               platform::filter::REFERENCE_TIME* start,
                                               platform::filter::REFERENCE_TIME* stop, bool type_changed,
                                               std::uintptr_t user);

// The filter's first pin of the direction, with a reference for the caller,
// or null.
platform::filter::IPin* FindPinByDirection(platform::filter::IBaseFilter* filter,
                                           platform::filter::PIN_DIRECTION direction);

namespace media::snd {

// The largest file the kind takes: its PCM block starts at ten times the
// file's size, which must stay below 2^31.
constexpr std::int64_t MAX_GRAPH_FILE_BYTES = 214748364;
// The block grows by whole steps of this.
constexpr std::int64_t PCM_BLOCK_STEP = 1048576;

}  // namespace media::snd
