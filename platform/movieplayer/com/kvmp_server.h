// The in-process server: the class factory and the registry entries.
#ifndef KVMP_SERVER_H
#define KVMP_SERVER_H

#include <windows.h>
#include <ole2.h>

// The four entry points of the server, forwarded by the DLL's exports.
HRESULT kvmp_get_class_object(REFCLSID clsid, REFIID iid, void** out);
HRESULT kvmp_can_unload();
HRESULT kvmp_register();
HRESULT kvmp_unregister();
// DLL attach and detach.
void kvmp_attach(HINSTANCE instance);
void kvmp_detach();

#endif
