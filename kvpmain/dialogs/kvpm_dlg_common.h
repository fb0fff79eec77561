// Reading the dialogs' keys: numbers and colours as the skin writes them.
#ifndef KVPM_DLG_COMMON_H
#define KVPM_DLG_COMMON_H

#include <windows.h>

#include <cstdlib>
#include <string>

#include "kv_pathstr.h"
#include "kvlock.h"
#include "kvpdfwin.h"
#include "kvpm_text.h"
#include "kvpx_client.h"

// The text of message 2049 and of the movie's answer 7.
#define UPDATE_DLG "update_dlg"

#define KVPM_ZOOM_MIN 50
#define KVPM_ZOOM_MAX 200
#define KVPM_ZOOM_DEFAULT 100

inline int valid_zoom(int zoom) {
    return zoom < KVPM_ZOOM_MIN || zoom > KVPM_ZOOM_MAX ? KVPM_ZOOM_DEFAULT : zoom;
}

// The value at oid below obj as a decimal (atoi rules; missing reads 0).
inline int dec_of(KVPXObj* obj, const char* oid) { return str_to_int(text_of(kvpx_obj_val(obj, oid))); }

// A colour text in base 16 as COLORREF.
inline COLORREF hex_color(const std::string& text) {
    return static_cast<COLORREF>(strtol(text.c_str(), NULL, 16));
}
inline COLORREF hex_of(KVPXObj* obj, const char* oid) { return hex_color(text_of(kvpx_obj_val(obj, oid))); }
// As above, with an empty (or missing) text giving -1: the system's colour.
inline COLORREF hex_or_default(KVPXObj* obj, const char* oid) {
    const std::string text = text_of(kvpx_obj_val(obj, oid));
    return text.empty() ? static_cast<COLORREF>(-1) : hex_color(text);
}

inline bool same_text(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The style bits of a transparency mode: 1 region and colour key, 2 colour key.
inline int trans_style(int mode) {
    return mode == 1 ? KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION : mode == 2 ? KVPD_STYLE_COLORKEY : 0;
}

// A base size scaled by the zoom, truncated toward zero.
inline int zoomed(int size, int zoom) { return size * zoom / 100; }

#endif
