// The dialog as a plain window: a "#32770" dialog from the library's template
// without a movie. Colours, alpha and rate are kept so that they read back as
// set; a text sent is taken as the movie's variable.
#include <string>

#include "kvpdfw_dlg.h"
#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"

namespace {

const int ALPHA_DEFAULT = 128;
const int FPS_DEFAULT = 16;
const int FPS_MIN = 5;
const int FPS_MAX = 100;

// Values are held in members without touching the window. The object is tied to its window through
// DWLP_USER: set in WM_INITDIALOG, cleared in WM_NCDESTROY or by the destructor.
class KVPDPlainDialog : public KVPDDialog {
public:
    KVPDPlainDialog(int style, const char* big_icon, const char* small_icon, const char* title,
                    const char* movie)
        : KVPDDialog(style, big_icon, small_icon, title, movie),
          creating_(false),
          bk_color_(GetSysColor(COLOR_BTNFACE)),
          key_color_(GetSysColor(COLOR_BTNFACE)),
          alpha_(ALPHA_DEFAULT),
          max_fps_(FPS_DEFAULT),
          drag_(0) {
    }

    ~KVPDPlainDialog() override {
        if (alive()) {
            // Cleared first, so that the messages sent by DestroyWindow find no object and never
            // reach release() while the destructor is running.
            SetWindowLongPtr(window_, DWLP_USER, 0);
            DestroyWindow(window_);
        }
    }

    bool create(HWND owner) override {
        const HMODULE module = KVPDEngine::module();
        HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(KVPD_IDD_DIALOG),
                                  reinterpret_cast<LPCSTR>(RT_DIALOG));
        HGLOBAL data = res ? LoadResource(module, res) : NULL;
        const void* tmpl = data ? LockResource(data) : NULL;
        if (!tmpl) return false;
        // A window that goes during creation is deleted by the caller, not here.
        creating_ = true;
        HWND made = CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(tmpl), owner,
                                               proc, reinterpret_cast<LPARAM>(this));
        creating_ = false;
        // A handle alone is not enough: the window may have been destroyed while it was being
        // initialised, and alive() catches that.
        return made != NULL && alive();
    }

    bool setBkColor(COLORREF color) override {
        bk_color_ = color;
        return true;
    }
    COLORREF bkColor() override { return bk_color_; }
    void setKeyColor(COLORREF key) override { key_color_ = key; }
    COLORREF keyColor() const override { return key_color_; }
    // Only the low byte is kept, so 256 reads back as 0 and 300 as 44.
    void setAlpha(int alpha) override { alpha_ = alpha & 0xFF; }
    int alpha() const override { return alpha_; }
    void setMaxFps(int fps) override {
        // Values are clamped to 5..100: 3 becomes 5 and 250 becomes 100.
        max_fps_ = fps < FPS_MIN ? FPS_MIN : fps > FPS_MAX ? FPS_MAX : fps;
    }
    int maxFps() const override { return max_fps_; }
    void setDrag(int on) override { drag_ = on; }

protected:
    bool setVariable(const char* text) override {
        // The text is copied into a std::string, so it must not be null.
        variable_ = text;
        return true;
    }

private:
    static INT_PTR CALLBACK proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
        return kvpd_guarded("KVPDPlainDialog::proc", static_cast<INT_PTR>(FALSE),
                            [&]() -> INT_PTR { return dispatch(window, msg, wp, lp); });
    }

    // WM_INITDIALOG brings the object in lp. Messages that come before it, or after the link is
    // cleared, find zero in DWLP_USER and get the default handling.
    static INT_PTR dispatch(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_INITDIALOG) {
            KVPDPlainDialog* self = reinterpret_cast<KVPDPlainDialog*>(lp);
            // The link is stored before initDialog(), so messages sent to the window during that
            // call already reach the object.
            SetWindowLongPtr(window, DWLP_USER, lp);
            self->window_ = window;
            KVPDDialog::Use use(*self);
            self->initDialog();
            return TRUE;
        }
        KVPDPlainDialog* self =
            reinterpret_cast<KVPDPlainDialog*>(GetWindowLongPtr(window, DWLP_USER));
        if (!self) return FALSE;
        // The last message of the window. The link and window_ are cleared before release(), and
        // self is not touched after it. During create() the release is skipped, because the caller
        // still holds the object.
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtr(window, DWLP_USER, 0);
            self->window_ = NULL;
            if (!self->creating_) self->release();
            return FALSE;
        }
        KVPDDialog::Use use(*self);
        return self->onMessage(msg, wp, lp) ? TRUE : FALSE;
    }

    std::string variable_;
    // True only while CreateDialogIndirectParamA runs.
    bool creating_;
    COLORREF bk_color_;
    COLORREF key_color_;
    int alpha_;
    int max_fps_;
    int drag_;
};

}  // namespace

// The object has no window yet; create() makes it.
KVPDDialog* kvpd_new_dialog(int style, const char* big_icon, const char* small_icon,
                            const char* title, const char* movie) {
    return new KVPDPlainDialog(style, big_icon, small_icon, title, movie);
}
