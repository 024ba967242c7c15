// The free-threaded marshaler of the simulated COM. The simulated world has a single
// apartment, so nothing is ever marshalled: the marshaler only has to be aggregated
// correctly and counted, and its IMarshal methods fail.
#include <atomic>

#include "standin/winrt_state.h"
#include "win/reference_count.h"

namespace standin::winrt {
namespace {

std::atomic<long> created_count{0};
std::atomic<long> live_count{0};

using CLSID = GUID;
struct IStream;

// IMarshal, methods in published order.
struct IMarshal : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID iid, void* object, DWORD context,
                                                        void* context_data, DWORD flags,
                                                        CLSID* clsid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID iid, void* object, DWORD context,
                                                        void* context_data, DWORD flags,
                                                        DWORD* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID iid, void* object,
                                                       DWORD context, void* context_data,
                                                       DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID iid,
                                                         void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) = 0;
};

// IMarshal as part of the outer object: its IUnknown calls are the outer object's.
class OuterMarshal final : public IMarshal {
  public:
    explicit OuterMarshal(IUnknown* outer) : outer_(outer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return outer_->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD,
                                                CLSID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD,
                                                DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream*, REFIID, void*, DWORD, void*,
                                               DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream*, REFIID, void**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) override { return E_NOTIMPL; }

  private:
    IUnknown* outer_;  // not counted: the outer object owns the marshaler
};

// The inner unknown, which counts the marshaler's own references and never calls the outer
// object: the outer may release it from its destructor.
class FreeThreadedMarshaler final : public IUnknown {
  public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : marshal_(outer) {
        ++created_count;
        ++live_count;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == hfgate::winrt::kIidIUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == hfgate::winrt::kIidIMarshal) {
            *object = static_cast<IMarshal*>(&marshal_);
            marshal_.AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return references_.add(); }
    ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

  private:
    friend class hfgate::winrt::ReferenceCount;
    ~FreeThreadedMarshaler() { --live_count; }

    hfgate::winrt::ReferenceCount references_;
    OuterMarshal marshal_;
};

}  // namespace

std::size_t marshalers_created() {
    return static_cast<std::size_t>(created_count.load());
}

std::size_t live_marshalers() {
    return static_cast<std::size_t>(live_count.load());
}

}  // namespace standin::winrt

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler) {
    using namespace standin::winrt;
    *marshaler = nullptr;
    if (auto failure = failure_for("CoCreateFreeThreadedMarshaler"))
        return raise(*failure);
    *marshaler = new FreeThreadedMarshaler(outer);
    return S_OK;
}
