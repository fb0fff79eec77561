// Small COM building blocks of the movie player: the module's live-object and
// lock counts, the guard that keeps exceptions inside COM methods, and owners of
// BSTRs and interface pointers.
#ifndef KVMP_COM_H
#define KVMP_COM_H

#include <windows.h>
#include <ole2.h>

#include <new>
#include <string>

// Live objects and LockServer calls; DllCanUnloadNow answers S_OK only at zero.
void kvmp_module_add();
void kvmp_module_release();
LONG kvmp_module_count();
HINSTANCE kvmp_module_instance();
void kvmp_module_set_instance(HINSTANCE instance);

// Hidden message-only windows of the module: the class is registered on first
// use (its atom kept in *cls), the window's user data is `owner`. Closing clears
// the user data before the window goes; unregistering forgets the atom.
HWND kvmp_message_window(const char* class_name, ATOM* cls, WNDPROC proc, void* owner);
void kvmp_close_message_window(HWND* wnd);
void kvmp_unregister_class(const char* class_name, ATOM* cls);

// Runs a COM method's body; no exception leaves it (the unwinder cannot pass
// COM or user32 frames): a failed allocation gives E_OUTOFMEMORY, anything else E_UNEXPECTED.
template <class Body>
HRESULT kvmp_guard(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A window procedure's body under the same rule: an exception gives 0.
template <class Body>
LRESULT kvmp_guard_wnd(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

// ANSI <-> BSTR through the ANSI code page; the BSTR holds exactly the converted characters.
BSTR kvmp_bstr(const std::string& text);
std::string kvmp_ansi(const wchar_t* text, int length = -1);
std::string kvmp_ansi_bstr(BSTR text);

// Owner of one BSTR.
class KVMPBstr {
public:
    KVMPBstr() = default;
    explicit KVMPBstr(BSTR b) : b_(b) {}
    explicit KVMPBstr(const std::string& text) : b_(kvmp_bstr(text)) {}
    ~KVMPBstr() { SysFreeString(b_); }
    KVMPBstr(const KVMPBstr&) = delete;
    KVMPBstr& operator=(const KVMPBstr&) = delete;
    BSTR get() const { return b_; }
    BSTR* out() { SysFreeString(b_); b_ = nullptr; return &b_; }
    BSTR detach() { BSTR b = b_; b_ = nullptr; return b; }
    std::string ansi() const { return kvmp_ansi_bstr(b_); }

private:
    BSTR b_ = nullptr;
};

// Owner of one interface pointer.
template <class T>
class KVMPPtr {
public:
    KVMPPtr() = default;
    explicit KVMPPtr(T* p, bool add_ref) : p_(p) { if (p_ && add_ref) p_->AddRef(); }
    ~KVMPPtr() { reset(); }
    KVMPPtr(const KVMPPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    KVMPPtr& operator=(const KVMPPtr& o) {
        if (o.p_) o.p_->AddRef();
        reset();
        p_ = o.p_;
        return *this;
    }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For QueryInterface-style out parameters.
    void** out() { reset(); return reinterpret_cast<void**>(&p_); }
    // Queries another object for this interface; empty when it has none.
    static KVMPPtr query(IUnknown* from, REFIID iid) {
        KVMPPtr p;
        if (from) from->QueryInterface(iid, p.out());
        return p;
    }

private:
    T* p_ = nullptr;
};

#endif
