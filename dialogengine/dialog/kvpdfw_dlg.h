// KVPDDialog: one dialog of the engine as the exports see it. The engine side
// (id, style, user value, close time, the events and the tick) lives here; the
// window that shows the dialog's movie is the job of a derived class, reached
// through the virtual operations below and made by kvpd_new_dialog.
#ifndef KVPDFW_DLG_H
#define KVPDFW_DLG_H

#include <windows.h>

// Tick timer of every dialog.
#define KVPD_TIMER_TICK 1434

class KVPDDialog {
public:
    // Takes the next id and joins the dialog list, first dropping every listed
    // dialog whose window is gone. A popup never keeps the region style.
    explicit KVPDDialog(int style);
    // Leaves the dialog list.
    virtual ~KVPDDialog();
    KVPDDialog(const KVPDDialog&) = delete;
    KVPDDialog& operator=(const KVPDDialog&) = delete;

    // Keeps the dialog object for the scope: a window destroyed meanwhile
    // deletes the object only when the last such scope ends. Every entry from
    // outside (an export, a window message) holds one.
    class Use {
    public:
        explicit Use(KVPDDialog& dialog) : dialog_(dialog) { ++dialog_.busy_; }
        ~Use() {
            if (--dialog_.busy_ == 0 && dialog_.release_pending_) delete &dialog_;
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        KVPDDialog& dialog_;
    };

    bool busy() const { return busy_ != 0; }
    // Deletes the object now, or when the last Use ends.
    void release();
    // Destroys the window unless it is gone or already going.
    void destroy();

    int id() const { return id_; }
    int style() const { return style_; }
    HWND window() const { return window_; }
    // The window handle is set and still names a window.
    bool alive() const { return window_ != NULL && IsWindow(window_); }

    int userValue() const { return user_value_; }
    void setUserValue(int value) { user_value_ = value; }
    bool covered() const { return covered_ != 0; }
    int slideState() const { return slide_state_; }
    // The dialog closes itself at the first tick at or after now + delay.
    void setCloseTime(int delay_ms);
    // An unchanged style does nothing; else stored and a deferred update requested.
    void setStyle(int style);

    // The show operation with a window show code, raising the matching event.
    void show(int code);
    // Restores a minimised window, shows it and brings it to the foreground.
    void activate();

    // Creates the window, hidden, under the owner; false when it cannot be made.
    virtual bool create(HWND owner) = 0;
    // Deferred (posted, performed once when visible) or immediate update.
    virtual void update(bool deferred) = 0;
    // Hands a text to the movie; false when the movie did not take it.
    virtual bool send(const char* text) = 0;

    virtual bool setBkColor(COLORREF color) = 0;
    virtual COLORREF bkColor() = 0;
    virtual void setKeyColor(COLORREF key) = 0;
    virtual COLORREF keyColor() const = 0;
    virtual void setAlpha(int alpha) = 0;
    virtual int alpha() const = 0;
    virtual void setMaxFps(int fps) = 0;
    virtual int maxFps() const = 0;
    virtual void setDrag(int on) = 0;

    // Hint at a screen point; colours of -1 mean the system's defaults.
    virtual void showHint(int x, int y, unsigned timeout_ms, const char* text) = 0;
    virtual void hideHint() = 0;
    virtual void setHintColors(COLORREF text, COLORREF back, COLORREF frame) = 0;
    virtual void hintColors(COLORREF* text, COLORREF* back, COLORREF* frame) const = 0;

protected:
    // The end of the window's initialisation: the main dialog's player check,
    // the window kind and KVPD_EV_CREATED.
    void onInit();
    // The engine's handling of a window message: true when it is handled.
    bool onMessage(UINT msg, WPARAM wp, LPARAM lp);
    // Whether the movie can take ticks and texts.
    virtual bool movieReady() = 0;

    void raise(int ev, int pdata = 0);
    void startTick();

    HWND window_;

private:
    void tick();
    void onDestroy();
    void onSysCommand(WPARAM wp);
    void onPosChanged(const WINDOWPOS* pos);

    int user_value_;
    DWORD close_time_;
    int state_changed_;
    int covered_;
    int slide_state_;
    int busy_;
    bool release_pending_;
    bool destroying_;
    int id_;
    int style_;
};

// The dialog object for kvpd_create; the caller creates its window.
KVPDDialog* kvpd_new_dialog(int style, const char* big_icon, const char* small_icon,
                            const char* title, const char* movie);

#endif
