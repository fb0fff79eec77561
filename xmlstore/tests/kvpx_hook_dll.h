// A hook client in a DLL of its own, as the store's clients are: its hook throws.
#ifndef KVPX_HOOK_DLL_H
#define KVPX_HOOK_DLL_H

#include "kvpx_codes.h"

#ifdef KVPX_HOOK_DLL_BUILD
#define KVPX_HOOK_DLL_API __declspec(dllexport)
#else
#define KVPX_HOOK_DLL_API __declspec(dllimport)
#endif

// Counts the call, then throws std::runtime_error.
extern "C" KVPX_HOOK_DLL_API int __stdcall throwing_hook(int xev, KVPXObj* obj, int reserved, void* pdata);
extern "C" KVPX_HOOK_DLL_API int throwing_hook_calls();

#endif
