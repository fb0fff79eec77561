// FlashDialog: the engine's dialog window with the movie player in it. It
// subclasses the player's host window, hands it mouse moves, cursor queries and
// paints at a limited rate, paints the movie itself (with or without a back
// buffer), makes the window see-through by a key colour, a region cut from the
// movie's pixels or an alpha value, lets the movie drag the window, and keeps
// the dialog's background colour equal to the movie's.
#ifndef KVPDFW_FLASH_H
#define KVPDFW_FLASH_H

#include <windows.h>
#include <ocidl.h>

#include "kvpdfw_axhost.h"
#include "kvpdfw_dlg.h"
#include "kvpmovie.h"

// Delivery of deferred mouse moves, cursor queries and paints.
#define KVPD_TIMER_RATE 1424

// Test seam: what reaches the player and when an update is performed.
struct KVPDFlashProbe {
    void (*offered)(HWND host, UINT msg, WPARAM wp, LPARAM lp);
    void (*updated)(HWND dialog);
};
void kvpd_set_flash_probe(const KVPDFlashProbe* probe);

class FlashDialog : public KVPDDialog, private KVPDAxEvents {
public:
    FlashDialog(int style, const char* big_icon, const char* small_icon, const char* title, const char* movie);
    ~FlashDialog() override;

    bool create(HWND owner) override;

    bool setBkColor(COLORREF color) override { return setBkColor(color, true); }
    COLORREF bkColor() override;
    void setKeyColor(COLORREF key) override;
    COLORREF keyColor() const override { return key_color_; }
    void setAlpha(int alpha) override;
    int alpha() const override { return alpha_; }
    void setMaxFps(int fps) override;
    int maxFps() const override { return max_fps_; }
    void setDrag(int on) override;

    void setColorKey(int key, int region, bool request_update);
    void setAlphaFlag(int on) { alpha_flag_ = on; }
    void setDoubleBuffer(int on);
    void setPaintDeferral(int on);
    bool setBkColor(COLORREF color, bool refresh);

    HWND host() const { return host_; }
    HRGN region() const { return region_; }
    unsigned ratePeriod() const { return 750u / static_cast<unsigned>(max_fps_); }
    int screenDepth() const { return screen_depth_; }

protected:
    void startMovie() override;
    void applyStyle() override;
    void hostUpdate(bool deferred) override;
    void preparePopup() override;
    int moviePercent() override;
    bool setVariable(const char* text) override;

private:
    struct Deferred {
        HWND wnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        int state;  // 0 empty, 1 pending, 2 being delivered
    };

    static INT_PTR CALLBACK dialogProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    static INT_PTR dispatch(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK hostProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

    // The dialog's own messages: true when handled, with the result.
    bool onFlashMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
    void onInitDialog();
    void onDestroy();
    LRESULT onHostMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT toPlayer(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onHostKey(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT onHostPaint(HWND wnd);
    void dragStep(WPARAM wp);
    void deliverDeferred();
    void applyLayered();
    void placeChildren();
    void restartRate();
    void detachHost();
    // Paints the host window (kvpdfw_paint.cpp).
    void paint(HWND wnd);
    void drawMovie(HDC dc, const RECT& bounds);
    void buildRegion();
    void dropBackBuffer();
    void setBrush(COLORREF color);
    COLORREF adjust(COLORREF color) const;

    // The player's interfaces, fetched on first use.
    IKvpMoviePlayer* player();
    IOleInPlaceActiveObject* activeObject();
    IOleInPlaceObjectWindowless* windowless();
    IViewObject* view();
    void releaseInterfaces();

    void onFSCommand(BSTR command, BSTR args) override;
    void onReadyStateChange(long) override {}
    void onProgress(long) override {}
    void onFlashCall(BSTR) override {}

    KVPDCom<IKvpMoviePlayer> player_;
    KVPDCom<IOleInPlaceActiveObject> active_;
    KVPDCom<IOleInPlaceObjectWindowless> windowless_;
    KVPDCom<IViewObject> view_;
    KVPDAxSink sink_;
    WNDPROC host_proc_;
    int color_key_;
    int region_flag_;
    int alpha_flag_;
    int update_pending_;
    COLORREF key_color_;
    int alpha_;
    HRGN region_;
    int destroying_;
    int screen_depth_;
    int drag_;
    POINT last_cursor_;
    Deferred mouse_, cursor_, paint_;
    HRGN paint_rgn_;
    HWND host_;
    int paint_deferral_;
    int altf4_;
    int max_fps_;
    int double_buffer_;
    HBITMAP back_bmp_;
    HDC back_dc_;
    HGDIOBJ back_old_;
    int erase_host_;
    HBRUSH brush_;

    bool creating_;
};

// Pixels of a bitmap whose colour (compared on the bitmap's significant bits)
// differs from the key, as one region of row runs; NULL when every pixel is the key.
HRGN kvpd_region_from_bitmap(HDC dc, HBITMAP bitmap, COLORREF key, int screen_depth);

#endif
