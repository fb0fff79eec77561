// IDispatch of the main interface: names and dispatch ids over the vtable members.
#include "com/kvmp_dispatch.h"
#include "control/kvmp_control.h"

namespace {

// Lets late-bound callers reach KVMPControl's vtable members through IDispatch. Invoke hands
// kTable and its own this pointer to a shared helper, and each table row pairs a name, a dispatch
// id and a call kind with a thunk. A thunk casts the untyped pointer back here, fetches its
// arguments from KVMPArgs in the type it needs, calls the member and moves an output into the
// result VARIANT. The getter and setter templates serve the plain properties, while LoadMovie,
// SetVariable and GetVariable have thunks of their own.
KVMPControl* ctl(void* self) { return static_cast<KVMPControl*>(self); }

// A property value into a result VARIANT, and a VARIANT argument into the put's type.
void to_variant(long v, VARIANT* r) { r->vt = VT_I4; r->lVal = v; }
void to_variant(int v, VARIANT* r) { to_variant((long)v, r); }
void to_variant(VARIANT_BOOL v, VARIANT* r) { r->vt = VT_BOOL; r->boolVal = v; }
// The pointer is stored without a copy, so the string now belongs to the VARIANT and is freed when
// that is cleared.
void to_variant(BSTR v, VARIANT* r) { r->vt = VT_BSTR; r->bstrVal = v; }
// Only the parameter's type matters, not its value: the overload picks the variant type that
// setter asks KVMPArgs for.
VARTYPE type_of(long) { return VT_I4; }
VARTYPE type_of(int) { return VT_I4; }
VARTYPE type_of(VARIANT_BOOL) { return VT_BOOL; }
VARTYPE type_of(BSTR) { return VT_BSTR; }
// The second parameter is a tag that selects the overload. The union is read without looking at
// vt, so the VARIANT must already have the type that type_of names for the same T.
long from_variant(const VARIANT& v, long) { return v.lVal; }
int from_variant(const VARIANT& v, int) { return (int)v.lVal; }
VARIANT_BOOL from_variant(const VARIANT& v, VARIANT_BOOL) { return v.boolVal; }
// The string is only lent to the put: setter frees it right after the call, so a put has to copy
// what it keeps.
BSTR from_variant(const VARIANT& v, BSTR) { return v.bstrVal; }

// The member pointer is a template argument, so each property gets a plain function of the
// signature the table needs. The result VARIANT is written without a null check and only on
// success.
template <class T, HRESULT (STDMETHODCALLTYPE KVMPControl::*Get)(T*)>
HRESULT getter(void* self, const KVMPArgs&, VARIANT* r) {
    T v = T();
    HRESULT hr = (ctl(self)->*Get)(&v);
    if (SUCCEEDED(hr)) to_variant(v, r);
    return hr;
}

template <class T, HRESULT (STDMETHODCALLTYPE KVMPControl::*Put)(T)>
HRESULT setter(void* self, const KVMPArgs& args, VARIANT*) {
    VARIANT v;
    // v is not initialised beforehand, so it may be cleared only after get has succeeded.
    if (!args.get(0, type_of(T()), &v)) return DISP_E_TYPEMISMATCH;
    HRESULT hr = (ctl(self)->*Put)(from_variant(v, T()));
    // This frees the string of a BSTR put; a number or a flag holds nothing to free.
    VariantClear(&v);
    return hr;
}

HRESULT load_movie(void* self, const KVMPArgs& args, VARIANT*) {
    VARIANT layer, url;
    // Arguments are numbered as in the method's declaration: 0 is the layer, 1 the url.
    if (!args.get(0, VT_I4, &layer) || !args.get(1, VT_BSTR, &url)) return DISP_E_TYPEMISMATCH;
    HRESULT hr = ctl(self)->LoadMovie(layer.lVal, url.bstrVal);
    // Only the url owns memory; the layer is a plain VT_I4.
    VariantClear(&url);
    return hr;
}

HRESULT set_variable(void* self, const KVMPArgs& args, VARIANT*) {
    VARIANT name, value;
    VariantInit(&value);
    if (!args.get(0, VT_BSTR, &name)) return DISP_E_TYPEMISMATCH;
    if (!args.get(1, VT_BSTR, &value)) {
        // The name is already held at this point and has to be freed before the early return.
        VariantClear(&name);
        return DISP_E_TYPEMISMATCH;
    }
    HRESULT hr = ctl(self)->SetVariable(name.bstrVal, value.bstrVal);
    VariantClear(&name);
    VariantClear(&value);
    return hr;
}

HRESULT get_variable(void* self, const KVMPArgs& args, VARIANT* r) {
    VARIANT name;
    if (!args.get(0, VT_BSTR, &name)) return DISP_E_TYPEMISMATCH;
    BSTR b = nullptr;
    HRESULT hr = ctl(self)->GetVariable(name.bstrVal, &b);
    VariantClear(&name);
    if (SUCCEEDED(hr)) {
        // Ownership of the string passes to the result, so it is not freed here.
        r->vt = VT_BSTR;
        r->bstrVal = b;
    }
    return hr;
}

// The kind tells apart rows that share an id: Loop has one G row and one P row.
const WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;

// A property that can be read and written takes two rows with the same name and id, a get with 0
// arguments and a put with 1; ReadyState has no P row and so no put. PercentLoaded and
// FlashVersion are methods but reuse getter, because their members also take a single output
// pointer. The type given to the template must match the member's signature, or the row does not
// compile.
const KVMPDispEntry kEntries[] = {
    {L"ReadyState", KVPMOVIE_DISPID_READYSTATE, G, 0, getter<long, &KVMPControl::get_ReadyState>},
    {L"Loop", KVPMOVIE_DISPID_LOOP, G, 0, getter<VARIANT_BOOL, &KVMPControl::get_Loop>},
    {L"Loop", KVPMOVIE_DISPID_LOOP, P, 1, setter<VARIANT_BOOL, &KVMPControl::put_Loop>},
    {L"Menu", KVPMOVIE_DISPID_MENU, G, 0, getter<VARIANT_BOOL, &KVMPControl::get_Menu>},
    {L"Menu", KVPMOVIE_DISPID_MENU, P, 1, setter<VARIANT_BOOL, &KVMPControl::put_Menu>},
    {L"LoadMovie", KVPMOVIE_DISPID_LOADMOVIE, M, 2, load_movie},
    {L"WMode", KVPMOVIE_DISPID_WMODE, G, 0, getter<BSTR, &KVMPControl::get_WMode>},
    {L"WMode", KVPMOVIE_DISPID_WMODE, P, 1, setter<BSTR, &KVMPControl::put_WMode>},
    {L"ScaleMode", KVPMOVIE_DISPID_SCALEMODE, G, 0, getter<int, &KVMPControl::get_ScaleMode>},
    {L"ScaleMode", KVPMOVIE_DISPID_SCALEMODE, P, 1, setter<int, &KVMPControl::put_ScaleMode>},
    {L"Quality", KVPMOVIE_DISPID_QUALITY, G, 0, getter<BSTR, &KVMPControl::get_Quality>},
    {L"Quality", KVPMOVIE_DISPID_QUALITY, P, 1, setter<BSTR, &KVMPControl::put_Quality>},
    {L"AllowScriptAccess", KVPMOVIE_DISPID_SCRIPTACCESS, G, 0, getter<BSTR, &KVMPControl::get_AllowScriptAccess>},
    {L"AllowScriptAccess", KVPMOVIE_DISPID_SCRIPTACCESS, P, 1, setter<BSTR, &KVMPControl::put_AllowScriptAccess>},
    {L"BackgroundColor", KVPMOVIE_DISPID_BACKGROUNDCOLOR, G, 0, getter<long, &KVMPControl::get_BackgroundColor>},
    {L"BackgroundColor", KVPMOVIE_DISPID_BACKGROUNDCOLOR, P, 1, setter<long, &KVMPControl::put_BackgroundColor>},
    {L"PercentLoaded", KVPMOVIE_DISPID_PERCENTLOADED, M, 0, getter<long, &KVMPControl::PercentLoaded>},
    {L"FlashVersion", KVPMOVIE_DISPID_FLASHVERSION, M, 0, getter<long, &KVMPControl::FlashVersion>},
    {L"SetVariable", KVPMOVIE_DISPID_SETVARIABLE, M, 2, set_variable},
    {L"GetVariable", KVPMOVIE_DISPID_GETVARIABLE, M, 1, get_variable},
};
const KVMPDispTable kTable = {kEntries, sizeof kEntries / sizeof kEntries[0]};

}  // namespace

// A count of zero tells callers that there is no type information, which leaves them GetIDsOfNames
// and Invoke.
STDMETHODIMP KVMPControl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP KVMPControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP KVMPControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return kvmp_guard([&] { return kvmp_disp_ids(kTable, names, count, ids); });
}

// The helper gets this as an untyped pointer, and ctl casts it back to KVMPControl. Passing a
// pointer to one of the base interfaces instead would break that cast.
STDMETHODIMP KVMPControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excep, UINT* arg_err) {
    return kvmp_guard([&] { return kvmp_disp_invoke(kTable, this, id, flags, params, result, excep, arg_err); });
}
