// The sound floor's table of filter classes and their registration with the
// framework.
#pragma once

#include "platform/filter/filter.hpp"

#include <cstdint>

namespace media::snd::graph {

using namespace platform::filter;

// One filter class of the sound floor, with what its registration says.
struct FILTER_FACTORY {
    const wchar_t* name;
    const CLSID* clsid;
    // A new object without a reference, or null.
    CUnknown* (*create)(IUnknown* outer, HRESULT* result);
    void (*init)(bool loading, const CLSID* clsid);  // none of ours has one
    std::uint32_t merit;
    int pin_records;
};

extern const FILTER_FACTORY sound_filter_factories[];
extern const int sound_filter_factory_count;

// Puts every class of the table in the framework's class table, so that
// CoCreateInstance makes it.
void RegisterSoundFilters();

}  // namespace media::snd::graph
