// The sound floor's filter class table and its registration.
#include "media/sound/filter/filter_factories.hpp"

#include "media/sound/filter/wav_writer.hpp"

namespace media::snd::graph {

namespace {

CUnknown* create_wave_writer(IUnknown* outer, HRESULT* result)
{
    return D_CWaveWriter::Create(outer, result);
}

}  // namespace

// The count below is derived from the array's size, so adding an entry here needs no other change.
const FILTER_FACTORY sound_filter_factories[] = {
    {L"WAV Dest", &CLSID_WaveWriter, create_wave_writer, nullptr, 0x00200000, 0},
};
const int sound_filter_factory_count = int(sizeof sound_filter_factories / sizeof sound_filter_factories[0]);

void RegisterSoundFilters()
{
    // Registration uses only each entry's clsid and create; name, init, merit and pin_records are
    // not passed on.
    for (const FILTER_FACTORY& factory : sound_filter_factories) {
        auto create = factory.create;
        // The lambda captures the creator pointer, not the entry. It passes no outer object and
        // drops the HRESULT, so a failed creation shows only as a null from the registered
        // creator.
        register_class(*factory.clsid, [create]() -> IUnknown* {
            HRESULT hr = S_OK;
            CUnknown* made = create(nullptr, &hr);
            return made ? static_cast<IUnknown*>(made) : nullptr;
        });
    }
}

}  // namespace media::snd::graph
