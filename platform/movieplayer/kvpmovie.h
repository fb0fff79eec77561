// The movie-player control (kvpmovie.dll): an in-process COM server that plays
// the skin's movies windowless inside a host window. This header is the whole
// surface its hosts see: the class and interface ids, the dispatch ids of the
// main interface and of the events, the main interface itself and the layout
// of the initial property block that IPersistStreamInit::Load takes.
#ifndef KVPMOVIE_H
#define KVPMOVIE_H

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

// {3853CCF3-62B8-4DB7-8C51-7536CE2F3790}
static const CLSID CLSID_KvpMoviePlayer = {
    0x3853ccf3, 0x62b8, 0x4db7, {0x8c, 0x51, 0x75, 0x36, 0xce, 0x2f, 0x37, 0x90}};
// {0BBBC05C-C789-4076-883F-2F41E44490E7}
static const IID IID_IKvpMoviePlayer = {
    0x0bbbc05c, 0xc789, 0x4076, {0x88, 0x3f, 0x2f, 0x41, 0xe4, 0x44, 0x90, 0xe7}};
// {1DB170A9-0887-42A7-A041-9ED8972E49E4}
static const IID DIID_KvpMoviePlayerEvents = {
    0x1db170a9, 0x0887, 0x42a7, {0xa0, 0x41, 0x9e, 0xd8, 0x97, 0x2e, 0x49, 0xe4}};

// The class id as registry text, for the registration and the hosts' player check.
#define KVPMOVIE_CLSID_TEXT "{3853CCF3-62B8-4DB7-8C51-7536CE2F3790}"
#define KVPMOVIE_DLL_NAME "kvpmovie.dll"

// Major version reported by FlashVersion, in bits 16 to 23.
#define KVPMOVIE_MAJOR_VERSION 10

// Dispatch ids of the main interface.
enum {
    KVPMOVIE_DISPID_READYSTATE = 1,
    KVPMOVIE_DISPID_LOOP = 2,
    KVPMOVIE_DISPID_MENU = 3,
    KVPMOVIE_DISPID_LOADMOVIE = 4,
    KVPMOVIE_DISPID_WMODE = 5,
    KVPMOVIE_DISPID_SCALEMODE = 6,
    KVPMOVIE_DISPID_QUALITY = 7,
    KVPMOVIE_DISPID_SCRIPTACCESS = 8,
    KVPMOVIE_DISPID_BACKGROUNDCOLOR = 9,
    KVPMOVIE_DISPID_PERCENTLOADED = 10,
    KVPMOVIE_DISPID_FLASHVERSION = 11,
    KVPMOVIE_DISPID_SETVARIABLE = 12,
    KVPMOVIE_DISPID_GETVARIABLE = 13,
};

// Dispatch ids of the event interface. FSCommand carries (command, arguments),
// OnReadyStateChange (new state), OnProgress (percent done), FlashCall (request).
enum {
    KVPMOVIE_DISPID_FSCOMMAND = 150,
    KVPMOVIE_DISPID_READYSTATECHANGE = -609,
    KVPMOVIE_DISPID_PROGRESS = 1958,
    KVPMOVIE_DISPID_FLASHCALL = 197,
};

// ReadyState values: loading, then interactive and complete once PercentLoaded is 100.
enum {
    KVPMOVIE_STATE_LOADING = 0,
    KVPMOVIE_STATE_UNINITIALIZED = 1,
    KVPMOVIE_STATE_LOADED = 2,
    KVPMOVIE_STATE_INTERACTIVE = 3,
    KVPMOVIE_STATE_COMPLETE = 4,
};

// ScaleMode values.
enum {
    KVPMOVIE_SCALE_SHOWALL = 0,   // fit uniformly, centred
    KVPMOVIE_SCALE_NOBORDER = 1,  // fill uniformly, centred, cut at the bounds
    KVPMOVIE_SCALE_EXACTFIT = 2,  // stretch to the bounds
    KVPMOVIE_SCALE_NOSCALE = 3,   // 1:1 from the bounds' top-left corner
};

// The channel between host and movie: SetVariable of this name hands the movie a
// text; the movie sends texts as FSCommand with this command.
#define KVPMOVIE_CHANNEL "kvpdmsg"
// Read-only variables of a movie that failed to load: "line N: reason" and N.
#define KVPMOVIE_VAR_ERROR "movie.error"
#define KVPMOVIE_VAR_ERRORLINE "movie.errorline"

// The test probe: while a control is in place, the top-level window around it
// holds this property, whose value is the HWND of the control's hidden probe
// window. WM_COPYDATA to that window with dwData KVPMOVIE_PROBE_GETVAR, the
// variable's name as data (no terminator needed) and wParam the asking window is
// answered before SendMessage returns: the probe sends WM_COPYDATA with dwData
// KVPMOVIE_PROBE_VALUE and the value's bytes (no terminator) to the asking window
// and returns TRUE. Any other dwData gives FALSE. The probe changes nothing.
#define KVPMOVIE_PROBE_PROP "KvpMovieProbe"
#define KVPMOVIE_PROBE_GETVAR 0x4B565056u  // 'KVPV'
#define KVPMOVIE_PROBE_VALUE 0x4B565641u   // 'KVVA'

// Initial property block (IPersistStreamInit::Load and Save): the magic, then the
// byte count of the text that follows, then that ANSI text of "name=value" lines
// ended by "\n". Names: WMode, Quality, AllowScriptAccess, Scale, BackgroundColor
// (six hex digits RRGGBB), Loop, Menu ("true"/"false"), Movie. Unknown names are skipped.
#define KVPMOVIE_PROPS_MAGIC 0x504D564Bu  // "KVMP" in file order
#pragma pack(push, 1)
struct KvpMoviePropsHeader {
    DWORD magic;
    DWORD text_bytes;
};
#pragma pack(pop)
static_assert(sizeof(KvpMoviePropsHeader) == 8, "property block header is two DWORDs");

// Main interface (dual: every member is also reachable by IDispatch under its name).
struct IKvpMoviePlayer : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ReadyState(long* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Loop(VARIANT_BOOL* on) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Loop(VARIANT_BOOL on) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Menu(VARIANT_BOOL* on) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Menu(VARIANT_BOOL on) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadMovie(int layer, BSTR url) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScaleMode(int* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScaleMode(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Quality(BSTR* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Quality(BSTR quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowScriptAccess(BSTR* access) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowScriptAccess(BSTR access) = 0;
    // 0xRRGGBB; put takes 0..0xFFFFFF, or -1 for the movie's own colour.
    virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(long* rgb) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(long rgb) = 0;
    virtual HRESULT STDMETHODCALLTYPE PercentLoaded(long* percent) = 0;
    virtual HRESULT STDMETHODCALLTYPE FlashVersion(long* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVariable(BSTR name, BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVariable(BSTR name, BSTR* value) = 0;
};

#endif
