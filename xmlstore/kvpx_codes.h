// Result codes, events, object flags and callback types of the XML object
// store, shared by the store and its clients.
#ifndef KVPX_CODES_H
#define KVPX_CODES_H

class KVPXObj;

// Result codes (xerr): 0 success, positive warnings, negative errors.
#define XERR_OK          0
#define XERR_NONE        1    // nothing found; exit without a running store
#define XERR_NOTARGET    4    // target or parent missing
#define XERR_FAIL       -1
#define XERR_NOOBJ      -5
#define XERR_BADARG     -7
#define XERR_EXISTS     -8
#define XERR_HASPARENT  -10
#define XERR_BADOID     -11
#define XERR_NOINIT     -12
#define XERR_NOFILE     -13
#define XERR_NOTARRAY   -15
#define XERR_REFFAILED  -16
#define XERR_SELF       -17

// Events (xev) passed to hooks.
#define XEV_INIT     1
#define XEV_EXIT     2
#define XEV_CREATED  3
#define XEV_ADDED    4
#define XEV_DELETED  5
#define XEV_CLEARED  6
#define XEV_CHANGED  7

// Object flags (xflags).
#define XF_ROOT         0x01
#define XF_ITEM         0x02
#define XF_ARRAY        0x04
#define XF_ATTACHED     0x08
#define XF_HASCHILDREN  0x10
#define XF_REF          0x20

// Store event hook: (xev, object, 0, NULL); the result is ignored.
typedef int(__stdcall* kvpx_hook)(int xev, KVPXObj* obj, int reserved, void* pdata);

// Encrypt or decrypt callback: without an output buffer it returns the size
// needed (result length + 1); with one it writes the result and a NUL and
// returns a value above 0; 0 or less is a failure.
typedef int(__stdcall* kvpx_encdec)(const char* in, int inlen, char* out, int outsize);

#endif
