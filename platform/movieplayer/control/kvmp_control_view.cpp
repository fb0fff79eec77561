// Drawing through the view object: the movie into a DC within a bounds rectangle.
#include "control/kvmp_control.h"

namespace {

// Stage pixels to HIMETRIC at the screen's 96 dots per inch.
LONG himetric(int pixels) { return MulDiv(pixels, 2540, 96); }

}  // namespace

KVMPView KVMPControl::view() const {
    const KVMPMovie* m = player_.movie();
    // The container's rectangle comes first, and until there is one the bounds of the last Draw
    // serve. Mouse points are mapped with this view, so it has to match what was drawn.
    const RECT& r = have_pos_ ? pos_ : last_bounds_;
    // Without a movie a stage of 1 by 1 keeps the size from being zero.
    return kvmp_view(r, m ? m->width : 1, m ? m->height : 1, scale_);
}

STDMETHODIMP KVMPControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                               BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!dc) return E_INVALIDARG;
    return kvmp_guard([&]() -> HRESULT {
        RECT r;
        if (bounds) {
            r = {bounds->left, bounds->top, bounds->right, bounds->bottom};
            // The bounds are kept for view(), which needs them while no position has been set.
            last_bounds_ = r;
        } else if (active_ && have_pos_) {
            // An active windowless object may be drawn without bounds; the rectangle from its
            // activation or SetObjectRects then applies.
            r = pos_;
        } else {
            return E_INVALIDARG;
        }
        bool opaque = wmode_ != "Transparent";
        const KVMPMovie* m = player_.movie();
        COLORREF bg = background();
        if (opaque) {
            // The whole rectangle is filled before the movie is drawn over it. Without an ambient
            // colour, the movie's background fills the margin too.
            HBRUSH brush = CreateSolidBrush(have_ambient_ ? ambient_back_ : bg);
            FillRect(dc, &r, brush);
            // Draw creates a new brush each time, so leaving it undeleted would use up GDI
            // handles.
            DeleteObject(brush);
        }
        // With no movie, an opaque control shows just the fill and a transparent one draws
        // nothing.
        if (m) player_.draw(dc, kvmp_view(r, m->width, m->height, scale_), opaque, bg);
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
    if (colors) *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP KVMPControl::Freeze(DWORD, LONG, void*, DWORD* freeze) {
    if (freeze) *freeze = 0;
    return E_NOTIMPL;
}
STDMETHODIMP KVMPControl::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP KVMPControl::SetAdvise(DWORD aspects, DWORD, IAdviseSink* sink) {
    // A null sink ends the registration whatever the aspect. Only one sink is held, and a new one
    // replaces it.
    if (!(aspects & DVASPECT_CONTENT) && sink) return DV_E_DVASPECT;
    view_sink_ = KVMPPtr<IAdviseSink>(sink, true);
    return S_OK;
}

STDMETHODIMP KVMPControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects) *aspects = DVASPECT_CONTENT;
    if (flags) *flags = 0;
    if (sink) {
        *sink = view_sink_.get();
        if (*sink) (*sink)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP KVMPControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    // A loaded movie decides the size, then the extent the container set, then 240 by 420 pixels;
    // 240 pixels are 6350 HIMETRIC units.
    const KVMPMovie* m = player_.movie();
    if (m) *size = {himetric(m->width), himetric(m->height)};
    else if (extent_.cx || extent_.cy) *size = extent_;
    else *size = {himetric(240), himetric(420)};
    return S_OK;
}
