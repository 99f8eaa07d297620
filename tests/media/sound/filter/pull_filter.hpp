// A filter whose one input pin pulls its bytes through IAsyncReader, as a
// parser downstream of the asynchronous reader does; told so, it never asks
// for the interface.
#pragma once

#include "platform/filter/filter.hpp"

namespace graph_test {

using namespace platform::filter;

// A filter with a single input pin. When asks_for_reader is set, the pin takes IAsyncReader from
// its peer while connecting. When it is clear, the pin connects without ever querying for it.
class pull_filter : public CBaseFilter {
public:
    class input_pin : public CBasePin {
    public:
        // The pin takes the address of the owner's lock_. Because lock_ is declared before pin_,
        // lock_ is already constructed when this constructor runs.
        input_pin(pull_filter* owner, HRESULT* hr)
            : CBasePin("pull pin", owner, &owner->lock_, hr, L"In", PINDIR_INPUT), owner_(owner)
        {
        }
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT CompleteConnect(IPin* peer) override
        {
            // When asks_for_reader is clear, no query is made and reader_ stays empty.
            if (owner_->asks_for_reader) {
                HRESULT hr = peer->QueryInterface(IID_IAsyncReader, reader_.put_void());
                // A failed query returns before CBasePin::CompleteConnect, so the connection is
                // refused with the query's own result.
                if (FAILED(hr))
                    return hr;
            }
            return CBasePin::CompleteConnect(peer);
        }
        // Drops the reader reference so that a later connection starts without a stale one.
        HRESULT BreakConnect() override
        {
            reader_.reset();
            return S_OK;
        }
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }

        IAsyncReader* reader() const { return reader_.get(); }

    private:
        pull_filter* owner_;
        com_ptr<IAsyncReader> reader_;
    };

    // The pin is built with a null result pointer, so any failure in its construction is not
    // reported here.
    explicit pull_filter(bool asks = true)
        : CBaseFilter("pull filter", nullptr, &lock_, GUID_NULL), asks_for_reader(asks), pin_(this, nullptr)
    {
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    input_pin* pin() { return &pin_; }
    IAsyncReader* reader() { return pin_.reader(); }

    // This is public so a test can choose whether the next connection asks. It is read only in
    // CompleteConnect.
    bool asks_for_reader;

private:
    std::recursive_mutex lock_;
    input_pin pin_;
};

}  // namespace graph_test
