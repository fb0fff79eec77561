// KVPDDialog: one dialog of the engine as the exports see it: its id, style,
// icons, title and movie, the events it raises, its tick, the slide-in of a
// popup, the notification-area icon, the delayed close and the covered test.
// The window that hosts and paints the movie is the job of a derived class,
// reached through the virtual operations below and made by kvpd_new_dialog.
#ifndef KVPDFW_DLG_H
#define KVPDFW_DLG_H

#include <windows.h>

#include <time.h>

#include "flash_hint.h"
#include "kvpdfw_tray.h"

// Tick timer of every dialog and the popup's slide-in step.
#define KVPD_TIMER_TICK 1434
#define KVPD_TIMER_SLIDE 1435
// Private messages of the dialog window.
#define WM_KVPD_UPDATE (WM_USER + 301)
#define WM_KVPD_TRAY (WM_USER + 303)
#define WM_KVPD_INVALIDATE (WM_USER + 304)
// The notification-area icon's id.
#define KVPD_TRAY_ID 103

#define KVPD_TITLE_SIZE 255
#define KVPD_MOVIE_SIZE 1024

class KVPDDialog {
public:
    // Takes the next id and joins the dialog list, first dropping every listed
    // dialog whose window is gone. A popup never keeps the region style. The
    // icons are loaded from their files; title and movie are cut to fit.
    KVPDDialog(int style, const char* big_icon, const char* small_icon, const char* title,
               const char* movie);
    // Leaves the dialog list, destroys the icons and removes the tray icon.
    virtual ~KVPDDialog();
    KVPDDialog(const KVPDDialog&) = delete;
    KVPDDialog& operator=(const KVPDDialog&) = delete;

    // Keeps the dialog object for the scope: a window destroyed meanwhile
    // deletes the object only when the last such scope ends. Every entry from
    // outside (an export, a window message) holds one, and so does a wait for
    // the movie, which dispatches messages that may destroy the window.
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
    const char* title() const { return title_; }
    const char* movie() const { return movie_; }
    int movieState() const { return movie_state_; }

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
    // The first update once, the style into the host's flags, then the host's
    // deferred (performed once when visible) or immediate update.
    void update(bool deferred);
    // Hands a text to the movie, first waiting for it to load; false when the
    // movie is not started, is being waited for, went meanwhile or refused it.
    bool send(const char* text);

    FlashHint& hint() { return hint_; }
    TrayIcon& tray() { return tray_; }

    // Creates the window, hidden, under the owner; false when it cannot be made.
    virtual bool create(HWND owner) = 0;

    virtual bool setBkColor(COLORREF color) = 0;
    virtual COLORREF bkColor() = 0;
    virtual void setKeyColor(COLORREF key) = 0;
    virtual COLORREF keyColor() const = 0;
    virtual void setAlpha(int alpha) = 0;
    virtual int alpha() const = 0;
    virtual void setMaxFps(int fps) = 0;
    virtual int maxFps() const = 0;
    virtual void setDrag(int on) = 0;

    // Test seam: how far the movie has loaded (0..100), asked instead of the
    // host while set; NULL gives the host back.
    typedef int (*PercentSource)(KVPDDialog* dialog);
    static void setPercentSource(PercentSource source);

protected:
    // The window's initialisation once the host has its control: the first
    // update, the main dialog's player check, the window kind, KVPD_EV_CREATED.
    void initDialog();
    // The engine's handling of a window message: true when it is handled.
    bool onMessage(UINT msg, WPARAM wp, LPARAM lp);
    void raise(int ev, int pdata = 0);

    // The host's part: start loading the movie (loop and menu off).
    virtual void startMovie() {}
    // The style's transparency, alpha and paint bits into the host's flags.
    virtual void applyStyle() {}
    // The host's own update, deferred or immediate.
    virtual void hostUpdate(bool deferred) {}
    // A popup's host neither erases its background nor scales the movie.
    virtual void preparePopup() {}
    // How far the movie has loaded, 0..100.
    virtual int moviePercent() { return 100; }
    // Sets the movie's channel variable.
    virtual bool setVariable(const char* text) = 0;

    // Dispatches messages until the movie has loaded, a time limit has passed,
    // a quit message came (posted again afterwards) or the window is gone. The
    // caller holds a Use, since the messages may destroy the window.
    void waitForMovie();

    HWND window_;

private:
    void firstUpdate();
    bool movieReady();
    int percentLoaded();
    void tick();
    void trayTick();
    bool coveredTest();
    void startSlide();
    void slideStep();
    void stopSlide();
    void enableOwner(bool enable);
    void onDestroy();
    void onShowWindow(bool shown);
    void onSysCommand(WPARAM wp);
    void onPosChanged(const WINDOWPOS* pos);
    bool onCommand(WORD id);

    int user_value_;
    TrayIcon tray_;
    time_t tray_time_;
    DWORD close_time_;
    int state_changed_;
    int covered_;
    int covered_countdown_;
    int slide_x_;
    int slide_top_;
    int slide_bottom_;
    int slide_target_;
    int slide_width_;
    int slide_state_;
    int busy_;
    bool release_pending_;
    bool destroying_;
    int id_;
    int style_;
    HICON big_icon_;
    HICON small_icon_;
    char title_[KVPD_TITLE_SIZE];
    char movie_[KVPD_MOVIE_SIZE];
    int movie_state_;
    FlashHint hint_;
};

// The dialog object for kvpd_create; the caller creates its window.
KVPDDialog* kvpd_new_dialog(int style, const char* big_icon, const char* small_icon,
                            const char* title, const char* movie);

#endif
