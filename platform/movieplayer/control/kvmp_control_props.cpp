// Properties and methods of the main interface.
#include <cstdlib>
#include <sstream>

#include "control/kvmp_control.h"

namespace {

// Keeps the control's settings and offers them both as COM properties and as "Name=value" text for
// the stream. A put checks its value where there is a rule for it, stores it and calls
// movie_invalidate when the picture has to be redrawn. LoadMovie and a saved Movie entry give the
// url to loader_, while SetVariable and GetVariable work on player_. The position of a name in
// this array is the value of scale_, so its order has to match the KVPMOVIE_SCALE_ constants.
const char* const kScaleNames[] = {"ShowAll", "NoBorder", "ExactFit", "NoScale"};
const char* const kWModes[] = {"Window", "Opaque", "Transparent"};

HRESULT put_text(BSTR* out, const std::string& text) {
    if (!out) return E_POINTER;
    *out = kvmp_bstr(text);
    return S_OK;
}

// "TRUE" and "1" switch a flag on; any other text, such as "yes" or "-1", means off.
bool flag_value(const std::string& v) { return lstrcmpiA(v.c_str(), "true") == 0 || v == "1"; }

}  // namespace

bool KVMPControl::set_wmode(const std::string& mode) {
    for (const char* m : kWModes)
        if (lstrcmpiA(m, mode.c_str()) == 0) {
            bool changed = wmode_ != m;
            // The table's spelling is stored, not the caller's: "TRANSPARENT" becomes
            // "Transparent", the form Draw compares with.
            wmode_ = m;
            if (changed) movie_invalidate();
            return true;
        }
    return false;
}

bool KVMPControl::set_scale_name(const std::string& name) {
    // The bound is the length of kScaleNames, and the index becomes the mode: "noborder" gives 1.
    for (int i = 0; i < 4; ++i)
        if (lstrcmpiA(kScaleNames[i], name.c_str()) == 0) {
            scale_ = i;
            movie_invalidate();
            return true;
        }
    return false;
}

// The index is not checked here; set_scale_name and put_ScaleMode refuse values outside the table.
std::string KVMPControl::scale_name() const { return kScaleNames[scale_]; }

// The names must be those apply_prop knows, for instance "Scale" although the property is
// ScaleMode. Movie comes last because reading it back starts a load, by which time the other
// settings are in place.
std::string KVMPControl::props_text() const {
    std::ostringstream out;
    out << "WMode=" << wmode_ << "\nQuality=" << quality_ << "\nAllowScriptAccess=" << script_access_
        << "\nScale=" << scale_name() << "\nLoop=" << (loop_ ? "true" : "false")
        << "\nMenu=" << (menu_ ? "true" : "false") << "\n";
    // A negative value means that no colour was set, so no entry is written. Blue, 255, is written
    // as "0000FF" and read back in base 16.
    if (bg_override_ >= 0) {
        char hex[16];
        wsprintfA(hex, "%06X", (unsigned)bg_override_);
        out << "BackgroundColor=" << hex << "\n";
    }
    if (!movie_url_.empty()) out << "Movie=" << movie_url_ << "\n";
    return out.str();
}

// Names are compared with case, and unknown ones are ignored. A bad mode, scale or colour leaves
// the old setting, and no error is reported.
void KVMPControl::apply_prop(const std::string& name, const std::string& value) {
    if (name == "WMode") set_wmode(value);
    else if (name == "Quality") quality_ = value;
    else if (name == "AllowScriptAccess") script_access_ = value;
    else if (name == "Scale") set_scale_name(value);
    else if (name == "Loop") loop_ = flag_value(value) ? VARIANT_TRUE : VARIANT_FALSE;
    else if (name == "Menu") menu_ = flag_value(value) ? VARIANT_TRUE : VARIANT_FALSE;
    else if (name == "BackgroundColor") {
        char* end = nullptr;
        unsigned long rgb = std::strtoul(value.c_str(), &end, 16);
        // The whole value has to be hexadecimal: "FF0000" gives 16711680, while "#FF0000" stops at
        // its first character and is dropped. An empty value also ends at a zero byte, so it needs
        // a test of its own.
        if (!value.empty() && !*end && rgb <= 0xFFFFFF) bg_override_ = (long)rgb;
    } else if (name == "Movie" && !value.empty()) {
        movie_url_ = value;
        fire_ready_state(KVPMOVIE_STATE_LOADING);
        loader_.start(value);
    }
}

STDMETHODIMP KVMPControl::get_ReadyState(long* state) {
    if (!state) return E_POINTER;
    *state = ready_state_;
    return S_OK;
}

STDMETHODIMP KVMPControl::get_Loop(VARIANT_BOOL* on) {
    if (!on) return E_POINTER;
    *on = loop_;
    return S_OK;
}

STDMETHODIMP KVMPControl::put_Loop(VARIANT_BOOL on) {
    // Any nonzero value is stored as VARIANT_TRUE, so a caller that puts 1 reads back -1.
    loop_ = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP KVMPControl::get_Menu(VARIANT_BOOL* on) {
    if (!on) return E_POINTER;
    *on = menu_;
    return S_OK;
}

STDMETHODIMP KVMPControl::put_Menu(VARIANT_BOOL on) {
    menu_ = on ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP KVMPControl::LoadMovie(int layer, BSTR url) {
    return kvmp_guard([&]() -> HRESULT {
        // Layer 0 is the only one accepted.
        if (layer != 0) return E_INVALIDARG;
        std::string u = kvmp_ansi_bstr(url);
        if (u.empty()) return E_INVALIDARG;
        movie_url_ = u;
        percent_ = 0;
        // A handler of the ready-state event may release the last outside reference, and loader_
        // is still needed after it.
        KVMPPtr<IKvpMoviePlayer> keep(this, true);
        fire_ready_state(KVPMOVIE_STATE_LOADING);
        // start only queues the first step, so E_FAIL means that queueing failed. A file that
        // cannot be opened is reported later through load_done.
        return loader_.start(u) ? S_OK : E_FAIL;
    });
}

STDMETHODIMP KVMPControl::get_WMode(BSTR* mode) {
    return kvmp_guard([&] { return put_text(mode, wmode_); });
}

STDMETHODIMP KVMPControl::put_WMode(BSTR mode) {
    return kvmp_guard([&] { return set_wmode(kvmp_ansi_bstr(mode)) ? S_OK : E_INVALIDARG; });
}

STDMETHODIMP KVMPControl::get_ScaleMode(int* mode) {
    if (!mode) return E_POINTER;
    *mode = scale_;
    return S_OK;
}

STDMETHODIMP KVMPControl::put_ScaleMode(int mode) {
    // scale_ indexes kScaleNames, so a value outside the range must not get in.
    if (mode < KVPMOVIE_SCALE_SHOWALL || mode > KVPMOVIE_SCALE_NOSCALE) return E_INVALIDARG;
    return kvmp_guard([&] {
        scale_ = mode;
        movie_invalidate();
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::get_Quality(BSTR* quality) {
    return kvmp_guard([&] { return put_text(quality, quality_); });
}

STDMETHODIMP KVMPControl::put_Quality(BSTR quality) {
    return kvmp_guard([&] {
        // Unlike WMode, any text is taken here.
        quality_ = kvmp_ansi_bstr(quality);
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::get_AllowScriptAccess(BSTR* access) {
    return kvmp_guard([&] { return put_text(access, script_access_); });
}

STDMETHODIMP KVMPControl::put_AllowScriptAccess(BSTR access) {
    return kvmp_guard([&] {
        script_access_ = kvmp_ansi_bstr(access);
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::get_BackgroundColor(long* rgb) {
    if (!rgb) return E_POINTER;
    // COLORREF keeps red in the low byte and the property keeps it in the high one, so the bytes
    // are swapped: 0x0000FF comes out as 0xFF0000. The result is the colour in effect, so a put of
    // -1 is never read back as -1.
    COLORREF c = background();
    *rgb = (long)((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    return S_OK;
}

STDMETHODIMP KVMPControl::put_BackgroundColor(long rgb) {
    // -1 removes the override, which props_text then leaves out.
    if (rgb < -1 || rgb > 0xFFFFFF) return E_INVALIDARG;
    return kvmp_guard([&] {
        bg_override_ = rgb;
        movie_invalidate();
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::PercentLoaded(long* percent) {
    if (!percent) return E_POINTER;
    *percent = percent_;
    return S_OK;
}

// The major version sits in the high word above a zero low word, so a major version of 9 would
// read as 0x90000.
STDMETHODIMP KVMPControl::FlashVersion(long* version) {
    if (!version) return E_POINTER;
    *version = KVPMOVIE_MAJOR_VERSION << 16;
    return S_OK;
}

STDMETHODIMP KVMPControl::SetVariable(BSTR name, BSTR value) {
    return kvmp_guard([&]() -> HRESULT {
        std::string n = kvmp_ansi_bstr(name);
        if (n.empty()) return E_INVALIDARG;
        // The error texts belong to the loader.
        if (n == KVPMOVIE_VAR_ERROR || n == KVPMOVIE_VAR_ERRORLINE) return E_ACCESSDENIED;
        std::string v = kvmp_ansi_bstr(value);
        KVMPPtr<IKvpMoviePlayer> keep(this, true);
        // The variable is stored before the channel's receiver runs. A write to the channel name
        // thus both sets the variable and delivers the value as a message.
        player_.set_var(n, v);
        if (n == KVPMOVIE_CHANNEL) player_.receive(v);
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::GetVariable(BSTR name, BSTR* value) {
    return kvmp_guard([&]() -> HRESULT {
        if (!value) return E_POINTER;
        *value = nullptr;
        std::string n = kvmp_ansi_bstr(name);
        if (n.empty()) return E_INVALIDARG;
        return put_text(value, player_.var(n));
    });
}
