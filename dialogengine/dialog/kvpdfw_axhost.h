// A small ActiveX container: the host window class named in the dialog
// template, whose window text is the class id of the control it creates, and
// the event sink that a dialog advises on the control's event interface.
#ifndef KVPDFW_AXHOST_H
#define KVPDFW_AXHOST_H

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include "kvpdfw_res.h"

// One COM reference, released with its owner.
template <class T>
class KVPDCom {
public:
    KVPDCom() : p_(NULL) {}
    ~KVPDCom() { reset(); }
    KVPDCom(const KVPDCom&) = delete;
    KVPDCom& operator=(const KVPDCom&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != NULL; }
    void** out() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    void reset() {
        if (p_) p_->Release();
        p_ = NULL;
    }

private:
    T* p_;
};

// Registers the host window class in the engine's module (once per process).
bool kvpd_axhost_register();
// The hosted control's interface `iid`; false when the window hosts none.
bool kvpd_axhost_control(HWND host, REFIID iid, void** out);
// The ambient background colour the host gives the control (OLE_COLOR); the
// control is told that it changed.
void kvpd_axhost_set_ambient_back(HWND host, COLORREF color);

// What the control's events reach.
class KVPDAxEvents {
public:
    virtual void onFSCommand(BSTR command, BSTR args) = 0;
    virtual void onReadyStateChange(long state) = 0;
    virtual void onProgress(long percent) = 0;
    virtual void onFlashCall(BSTR request) = 0;

protected:
    ~KVPDAxEvents() = default;
};

// Event sink on the control's event interface: Invoke hands the four events
// to the target and never lets an exception out.
class KVPDAxSink : public IDispatch {
public:
    explicit KVPDAxSink(KVPDAxEvents* target) : target_(target), cookie_(0) {}
    ~KVPDAxSink() { unadvise(); }
    KVPDAxSink(const KVPDAxSink&) = delete;
    KVPDAxSink& operator=(const KVPDAxSink&) = delete;

    // Connects to the control hosted by `host`; false when it cannot.
    bool advise(HWND host);
    void unadvise();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    // Owned by its dialog: the counts do not delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override;

private:
    KVPDAxEvents* target_;
    KVPDCom<IConnectionPoint> point_;
    DWORD cookie_;
};

#endif
