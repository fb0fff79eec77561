// IDispatch without a type library: a table of names, dispatch ids and call
// routines that GetIDsOfNames and Invoke walk.
#ifndef KVMP_DISPATCH_H
#define KVMP_DISPATCH_H

#include <windows.h>
#include <oleauto.h>

// The arguments of one Invoke, read in their declared order and coerced to a type.
class KVMPArgs {
public:
    explicit KVMPArgs(DISPPARAMS* params) : params_(params) {}
    UINT count() const { return params_ ? params_->cArgs : 0; }
    // Argument `index` (0 = first declared) as `type`; false when it is missing or does not convert.
    bool get(UINT index, VARTYPE type, VARIANT* out) const;

private:
    DISPPARAMS* params_;
};

// One member: propget and method entries answer DISPATCH_METHOD and DISPATCH_PROPERTYGET,
// propput entries DISPATCH_PROPERTYPUT. `call` receives the object and writes the result.
struct KVMPDispEntry {
    const wchar_t* name;
    DISPID id;
    WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    UINT arg_count;
    HRESULT (*call)(void* self, const KVMPArgs& args, VARIANT* result);
};

struct KVMPDispTable {
    const KVMPDispEntry* entries;
    size_t count;
};

// The three table-driven members of IDispatch.
HRESULT kvmp_disp_ids(const KVMPDispTable& table, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT kvmp_disp_invoke(const KVMPDispTable& table, void* self, DISPID id, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err);

#endif
