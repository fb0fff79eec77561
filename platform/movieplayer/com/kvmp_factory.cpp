// The class factory of the control; it lives as long as the module.
#include "com/kvmp_com.h"
#include "com/kvmp_server.h"
#include "control/kvmp_control.h"

namespace {

// Creates controls for COM and reports whether the module can be unloaded. One static factory
// serves all requests and is not deleted by Release: its AddRef and Release move the module count,
// and the 2 and 1 they return are fixed values. Live controls, factory references and LockServer
// locks all add to that count, so kvmp_can_unload answers S_OK only after each has been given
// back.
class Factory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A factory handed out counts as a lock until it is released.
    STDMETHODIMP_(ULONG) AddRef() override {
        kvmp_module_add();
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override {
        kvmp_module_release();
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return kvmp_guard([&] {
            KVMPControl* c = new KVMPControl;
            HRESULT hr = c->QueryInterface(iid, out);
            // The new control starts with one reference and a successful query adds the caller's.
            // Dropping the first leaves the caller as sole owner, or destroys the control if the
            // interface was refused.
            c->Release();
            return hr;
        });
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) kvmp_module_add();
        else kvmp_module_release();
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

HRESULT kvmp_get_class_object(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_KvpMoviePlayer) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

HRESULT kvmp_can_unload() { return kvmp_module_count() == 0 ? S_OK : S_FALSE; }

void kvmp_attach(HINSTANCE instance) { kvmp_module_set_instance(instance); }

void kvmp_detach() {
    KVMPLoader::unregister_class();
    KVMPProbe::unregister_class();
}
