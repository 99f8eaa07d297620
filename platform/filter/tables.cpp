// The class table, the filter table and the file-source recognisers, each
// taking registrations at run time; the stock classes are put in at first use.
#include "platform/filter/graph.hpp"
#include "platform/filter/mpeg_audio_decoder.hpp"
#include "platform/filter/stock.hpp"

#include <algorithm>
#include <mutex>

namespace platform::filter {

namespace {

// Pairs a class id with its factory; register_class keeps at most one record per class id.
struct class_record {
    CLSID clsid;
    class_factory make;
};

// One mutex guards all three lists.
struct tables {
    std::mutex lock;
    std::vector<class_record> classes;
    std::vector<filter_entry> filters;
    std::vector<source_entry> sources;
};

tables& the_tables()
{
    static tables* t = new tables;  // never destroyed: graphs may outlive statics
    return *t;
}

std::once_flag stock_once;

// Every entry point that looks up or registers calls this first; the unregister functions do not,
// so unregistering a stock class before first use is undone when the stock classes go in.
void ensure_stock() { std::call_once(stock_once, register_stock_classes); }

void put_filter(const filter_entry& entry)
{
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    // A filter entry with the same class id is replaced in place, keeping its position; new ones
    // are appended.
    for (filter_entry& existing : t.filters)
        if (existing.clsid == entry.clsid) {
            existing = entry;
            return;
        }
    t.filters.push_back(entry);
}

}  // namespace

// Calls register_class and put_filter rather than register_filter, which calls ensure_stock, so
// this never re-enters call_once while it is running.
void register_stock_classes()
{
    register_class(CLSID_FilterGraph, make_filter_graph);
    register_class(CLSID_NullRenderer, make_null_renderer);
    register_class(CLSID_AudioRenderer, make_audio_renderer);
    register_class(CLSID_MovieSource, make_movie_source);
    register_class(CLSID_MpegAudioDecoder, make_mpeg_audio_decoder);
    {
        tables& t = the_tables();
        std::lock_guard<std::mutex> hold(t.lock);
        // Appended without a duplicate check; register_source puts later sources in front of this
        // one.
        t.sources.push_back({CLSID_MovieSource, movie_source_recognises});
    }
    put_filter(
        {L"Default Audio Renderer", CLSID_AudioRenderer, MERIT_PREFERRED, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}});
    put_filter(
        {L"MPEG Audio Decoder", CLSID_MpegAudioDecoder, MERIT_NORMAL, {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio}}});
}

void register_class(REFCLSID clsid, class_factory make)
{
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    // Registering a class id again replaces its factory.
    for (class_record& record : t.classes)
        if (record.clsid == clsid) {
            record.make = std::move(make);
            return;
        }
    t.classes.push_back({clsid, std::move(make)});
}

void unregister_class(REFCLSID clsid)
{
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.classes.erase(
        std::remove_if(t.classes.begin(), t.classes.end(), [&](const class_record& r) { return r.clsid == clsid; }),
        t.classes.end());
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown*, DWORD, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ensure_stock();
    class_factory make;
    {
        tables& t = the_tables();
        std::lock_guard<std::mutex> hold(t.lock);
        // The factory is copied out and called after the lock is dropped, so a factory can itself
        // use these tables.
        for (const class_record& record : t.classes)
            if (record.clsid == clsid)
                make = record.make;
    }
    if (!make)
        return REGDB_E_CLASSNOTREG;
    IUnknown* made = make();
    // A factory returning null is reported as E_OUTOFMEMORY.
    if (!made)
        return E_OUTOFMEMORY;
    // The reference taken here is the one handed out, or drops the object.
    made->AddRef();
    HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    // A failed QueryInterface leaves *out null.
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

void register_filter(const filter_entry& entry)
{
    ensure_stock();
    put_filter(entry);
}

void unregister_filter(REFCLSID clsid)
{
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.filters.erase(
        std::remove_if(t.filters.begin(), t.filters.end(), [&](const filter_entry& e) { return e.clsid == clsid; }),
        t.filters.end());
}

std::vector<filter_entry> filters_by_merit()
{
    ensure_stock();
    tables& t = the_tables();
    std::vector<filter_entry> copy;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        copy = t.filters;
    }
    // Highest merit first; stable_sort keeps registration order among equal merits. Sorting a copy
    // keeps the lock held only for the copy.
    std::stable_sort(copy.begin(), copy.end(),
                     [](const filter_entry& a, const filter_entry& b) { return a.merit > b.merit; });
    return copy;
}

void register_source(const source_entry& entry)
{
    ensure_stock();
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    // Any entry with the same class id is removed, then the new one goes to the front, so the most
    // recent registration is tried first.
    t.sources.erase(std::remove_if(t.sources.begin(), t.sources.end(),
                                   [&](const source_entry& e) { return e.clsid == entry.clsid; }),
                    t.sources.end());
    t.sources.insert(t.sources.begin(), entry);
}

void unregister_source(REFCLSID clsid)
{
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    t.sources.erase(
        std::remove_if(t.sources.begin(), t.sources.end(), [&](const source_entry& e) { return e.clsid == clsid; }),
        t.sources.end());
}

std::vector<source_entry> sources_in_order()
{
    ensure_stock();
    tables& t = the_tables();
    std::lock_guard<std::mutex> hold(t.lock);
    // Returns a copy taken under the lock.
    return t.sources;
}

}  // namespace platform::filter
