// Advised sinks and event firing.
#include "kvmp_connection.h"

#include <olectl.h>

#include "kvmp_com.h"

// Keeps the advised sinks and passes events to them. Advise stores a sink's reference under a
// cookie, fire works through a snapshot of that list, and Unadvise and clear give the references
// back. The object has no count of its own: AddRef and Release go to the container, whose pointer
// is held without a reference, so the container must outlive it.
KVMPConnectionPoint::KVMPConnectionPoint(IConnectionPointContainer* owner, REFIID events)
    : owner_(owner), events_(events) {}

KVMPConnectionPoint::~KVMPConnectionPoint() { clear(); }

STDMETHODIMP KVMPConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) KVMPConnectionPoint::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) KVMPConnectionPoint::Release() { return owner_->Release(); }

STDMETHODIMP KVMPConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = events_;
    return S_OK;
}

STDMETHODIMP KVMPConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = owner_;
    owner_->AddRef();
    return S_OK;
}

STDMETHODIMP KVMPConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    return kvmp_guard([&]() -> HRESULT {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!sink) return E_POINTER;
        IDispatch* disp = nullptr;
        // The event interface is asked for first, then plain IDispatch, which is enough because
        // fire only uses Invoke.
        if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&disp))) || !disp) {
            if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) || !disp)
                return CONNECT_E_CANNOTCONNECT;
        }
        sinks_.reserve(sinks_.size() + 1);
        // The list takes over the reference QueryInterface returned. Cookies start at 1, while a
        // failed call leaves 0.
        sinks_.push_back({next_cookie_, disp});
        *cookie = next_cookie_++;
        return S_OK;
    });
}

STDMETHODIMP KVMPConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->cookie == cookie) {
            IDispatch* sink = it->sink;
            sinks_.erase(it);
            sink->Release();  // after the list is consistent: the release may call back
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP KVMPConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

bool KVMPConnectionPoint::advised(DWORD cookie) const {
    for (const Sink& s : sinks_)
        if (s.cookie == cookie) return true;
    return false;
}

void KVMPConnectionPoint::fire(DISPID id, VARIANT* args, UINT count) {
    // A snapshot with its own references: the list may change under each call.
    std::vector<Sink> snapshot = sinks_;
    // A sink may unadvise itself inside Invoke; this reference keeps it alive until the loop is
    // done.
    for (Sink& s : snapshot) s.sink->AddRef();
    // Holding the container also keeps this object and sinks_ in place if a sink drops the last
    // outside reference.
    KVMPPtr<IConnectionPointContainer> keep(owner_, true);
    // Dispatch takes the arguments last first.
    std::vector<VARIANT> reversed(args, args + count);
    // With three arguments a, b, c, count / 2 is 1, so one swap gives c, b, a. The copies are
    // shallow, and the caller still owns what they point to.
    for (UINT i = 0; i < count / 2; ++i) std::swap(reversed[i], reversed[count - 1 - i]);
    for (Sink& s : snapshot) {
        if (!advised(s.cookie)) continue;
        DISPPARAMS params = {count ? reversed.data() : nullptr, nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        s.sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        VariantClear(&result);
    }
    for (Sink& s : snapshot) s.sink->Release();
}

void KVMPConnectionPoint::clear() {
    std::vector<Sink> old;
    // The list is emptied before the releases, so a sink that calls back finds no entries.
    old.swap(sinks_);
    for (Sink& s : old) s.sink->Release();
}
