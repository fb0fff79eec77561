// The exports of kvpmovie.dll: thin forwarders into the server.
#include "com/kvmp_com.h"
#include "com/kvmp_server.h"

extern "C" {

// Passes the DLL's entry points on to the server: loading and unloading set up and drop its state,
// and the COM exports ask it for class objects, unloading and registration.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Thread notifications are not needed: just process attach and detach are handled.
        DisableThreadLibraryCalls(instance);
        kvmp_attach(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        kvmp_detach();
    }
    return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return kvmp_guard([&] { return kvmp_get_class_object(clsid, iid, out); });
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return kvmp_can_unload(); }

HRESULT STDAPICALLTYPE DllRegisterServer() {
    return kvmp_guard([] { return kvmp_register(); });
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return kvmp_guard([] { return kvmp_unregister(); });
}

}  // extern "C"
