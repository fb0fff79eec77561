// Table-driven GetIDsOfNames and Invoke.
#include "kvmp_dispatch.h"

// Serves IDispatch from a table: kvmp_disp_ids turns a name into an id, and kvmp_disp_invoke finds
// the entry for that id and kind, checks the argument count and runs its call routine. The routine
// reads its arguments through KVMPArgs, which undoes their reversed order and converts each on
// request.
bool KVMPArgs::get(UINT index, VARTYPE type, VARIANT* out) const {
    VariantInit(out);
    if (!params_ || index >= params_->cArgs) return false;
    // Arguments arrive last first.
    VARIANT* in = &params_->rgvarg[params_->cArgs - 1 - index];
    // With cArgs at 3, index 0 reads rgvarg[2]. The converted value belongs to the caller.
    return SUCCEEDED(VariantChangeType(out, in, 0, type));
}

HRESULT kvmp_disp_ids(const KVMPDispTable& table, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    for (size_t e = 0; e < table.count; ++e) {
        // The comparison ignores case, and the first matching entry wins.
        if (names[0] && lstrcmpiW(names[0], table.entries[e].name) == 0) {
            ids[0] = table.entries[e].id;
            break;
        }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // No member has named arguments.
    if (count > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
}

namespace {

bool kind_matches(WORD kind, WORD flags) {
    if (kind == DISPATCH_PROPERTYPUT) return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
}

}  // namespace

HRESULT kvmp_disp_invoke(const KVMPDispTable& table, void* self, DISPID id, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
    for (size_t e = 0; e < table.count; ++e) {
        const KVMPDispEntry& entry = table.entries[e];
        if (entry.id != id) continue;
        // A property's get and put entries can share an id, so a wrong kind moves on to the next
        // entry.
        if (!kind_matches(entry.kind, flags)) continue;
        UINT given = params ? params->cArgs : 0;
        if (given != entry.arg_count) return DISP_E_BADPARAMCOUNT;
        VARIANT local;
        VariantInit(&local);
        // The routine gets a valid result pointer even when the caller passed null; that unused
        // result is cleared below.
        HRESULT hr = entry.call(self, KVMPArgs(params), result ? result : &local);
        VariantClear(&local);
        if (hr == DISP_E_TYPEMISMATCH && arg_err) *arg_err = 0;
        return hr;
    }
    return DISP_E_MEMBERNOTFOUND;
}
