// The rig of the dialog window tests: the controller linked in and started over a
// copy of the default data set whose skin is the test skin beside these tests, on
// a thread of its own that becomes the engine thread; a polling hook client on
// the test thread; the engine's entries wrapped so that every call the controller
// makes is noted with its thread; the dialogs found by title and their movies'
// variables read through the player's probe.
#ifndef KVPM_DLG_RIG_H
#define KVPM_DLG_RIG_H

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvtest_support.h"

namespace kvpmdlg {

const unsigned WAIT_MS = 5000;

// Uuids and titles of the test skin's templates, by their place in it.
std::string uuid(int n);
extern const char* const MAIN_TITLE;

// ---- the data set

class DataSet {
public:
    DataSet();
    bool ok() const { return ok_; }
    const std::string& root() const { return dir_.path(); }
    std::string skin() const { return root() + "\\skins\\standard\\skin.xml"; }
    std::string settings() const { return root() + "\\settings\\kvph.xml"; }
    std::string log() const { return root() + "\\kvphone.log"; }
    // Replaces the first `from` in a file of the copy; false when it is not there.
    bool edit(const std::string& path, const std::string& from, const std::string& to);
    bool set_zoom(int zoom);

private:
    kvtest::TempDir dir_;
    bool ok_;
};

// ---- the engine's entries, wrapped

struct EngineCall {
    std::string name;
    std::string args;  // "a,b,c": numbers in decimal, colours as numbers, texts as they are
    DWORD thread;
    std::string text() const { return name + "(" + args + ")"; }
};

// Wraps every bound entry (after a start: the start binds the engine anew).
void record_engine_calls();
std::vector<EngineCall> engine_calls();
void forget_engine_calls();
// The calls of one entry, as texts "name(args)".
std::vector<std::string> calls_of(const std::string& name);
// kvpd_create refuses (-1, no call) dialogs of this title; "" refuses none.
void refuse_create(const std::string& title);
// kvpd_send_msg refuses (-1, no call) texts that begin with this; "" refuses none.
void refuse_texts(const std::string& head);
// While held, the engine thread's next kvpd_send_msg waits; sends_waiting() tells
// that it does.
void hold_sends(bool hold);
bool sends_waiting();

// ---- the controller

class Phone {
public:
    // With stop_on_engine_thread, a user interface that ends on its own is followed
    // by kvpm_stop on the engine thread, as the launcher does.
    explicit Phone(const DataSet& data, bool stop_on_engine_thread = true);
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    // kvpm_init here, kvpm_start on the engine thread; true once the main dialog's
    // window shows (with_main) or kvpm_start has returned (without).
    bool start(bool with_main = true);
    // kvpm_stop from this thread, then the wait for kvpm_start to return. When the
    // user interface has ended on its own, the engine thread has stopped the
    // controller already, as the launcher does on its thread: its result.
    int stop();
    // True once kvpm_start has returned (and the stop after it is done).
    bool start_returned(unsigned ms = WAIT_MS);
    int start_result() const { return start_result_; }
    DWORD engine_thread() const { return engine_thread_; }
    // The main dialog's window and its object's oid, once started.
    HWND main_window() const { return main_window_; }
    const std::string& main_oid() const { return main_oid_; }
    // The main dialog's engine id, learnt from an activation at the start.
    int main_id() const { return main_id_; }
    bool running() const { return running_; }

    int send(const std::string& request);
    // What the hook client received since the last call, waiting up to ms for
    // one that pred accepts (none: everything within ms).
    std::vector<std::string> received(unsigned ms = 0,
                                      const std::function<bool(const std::string&)>& pred = nullptr);

private:
    static DWORD WINAPI engine_main(void* self);

    std::string root_;
    bool stop_on_engine_thread_;
    int client_ = 0;
    bool initialised_ = false;
    bool running_ = false;
    HANDLE thread_ = NULL;
    DWORD engine_thread_ = 0;
    volatile LONG returned_ = 0;
    CRITICAL_SECTION stop_lock_;
    bool stop_taken_ = false;  // the stop is this thread's or the engine thread's
    int stop_result_ = -100;
    int start_result_ = -100;
    HWND main_window_ = NULL;
    int main_id_ = 0;
    std::string main_oid_;
};

// The engine id that the controller got for the last dialog made with this
// title (the first argument of the kvpd_set_bkcolor call after its
// kvpd_create), 0 when none; and every call whose first argument is that id.
int engine_id(const std::string& title);
std::vector<std::string> calls_for(int id);
// The last kvpd_create call for this title, its arguments split ("" for none).
std::vector<std::string> create_args(const std::string& title);
std::vector<std::string> split_args(const std::string& args);
bool has(const std::vector<std::string>& texts, const std::string& text);

// ---- windows and movies

// The first top-level window with this title, waiting up to ms for it.
HWND find_window(const std::string& title, unsigned ms = WAIT_MS);
// Every top-level window with this title now.
std::vector<HWND> windows_titled(const std::string& title);
bool wait_gone(HWND wnd, unsigned ms = WAIT_MS);
RECT window_rect(HWND wnd);
SIZE window_size(HWND wnd);

// A variable of the dialog's movie ("" when it cannot be read).
std::string movie_var(HWND dialog, const char* name);
// The texts noted in the movie's "log", in order.
std::vector<std::string> movie_log(HWND dialog);
// Waits until the movie's variable satisfies pred.
bool wait_var(HWND dialog, const char* name, const std::function<bool(const std::string&)>& pred,
              unsigned ms = WAIT_MS);
// Waits until the movie's log holds a text that begins with head.
bool wait_logged(HWND dialog, const std::string& head, unsigned ms = WAIT_MS);
// The dialog object's oid as the movie heard it in 2368.
std::string oid_of(HWND dialog);
std::vector<std::string> starting_with(const std::vector<std::string>& texts, const std::string& head);

// The new window with this title that the hook client's request makes, NULL when
// none shows up.
HWND window_made_by(Phone& phone, const std::string& title, const std::string& request);
// A dialog of template n made by the hook client's request 320, and its window
// (NULL when none showed up); and its close through request 322.
HWND make_dialog(Phone& phone, int n, const std::string& title, const std::string& ref,
                 const std::string& show = "1", const std::string& param = "");
bool close_dialog(Phone& phone, HWND dialog);
// The store XML of a dialog object made from the skin's Sender template by
// request 321, whose movie sends `request` once it is made; `extra` is added to
// its children (a code filter, another request in param2 for the pair movie).
std::string sender_xml(const std::string& request, const std::string& movie = "sender.kvm",
                       const std::string& extra = "");
// Such a dialog made by the hook client, and its window.
HWND make_sender(Phone& phone, const std::string& ref, const std::string& request,
                 const std::string& movie = "sender.kvm", const std::string& extra = "");
extern const char* const SENDER_TITLE;

// The reply of the hook client's request 64 for this oid (its XML), "" when none came.
std::string get_object(Phone& phone, const std::string& oid);

// Waits until pred holds.
bool wait_for(const std::function<bool()>& pred, unsigned ms = WAIT_MS);

// ---- a suite of tests over one started controller

// The data set (at this zoom) and the controller of the suite, started before its
// first test and stopped after its last; each test starts with no engine calls noted.
template <int Zoom>
class PhoneSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new DataSet;
        ASSERT_TRUE(data->ok());
        if (Zoom != 100) ASSERT_TRUE(data->set_zoom(Zoom));
        phone = new Phone(*data);
        ASSERT_TRUE(phone->start()) << "the main dialog shows";
    }
    static void TearDownTestSuite() {
        delete phone;
        phone = nullptr;
        delete data;
        data = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(nullptr, phone);
        ASSERT_TRUE(phone->running());
        forget_engine_calls();
    }

    static DataSet* data;
    static Phone* phone;
};

template <int Zoom>
DataSet* PhoneSuite<Zoom>::data = nullptr;
template <int Zoom>
Phone* PhoneSuite<Zoom>::phone = nullptr;

// ---- trace and log

// The trace file that KVPT_TRACELEVEL names ("" when none).
std::string trace_path();
// Lines of a file from a byte offset on.
std::vector<std::string> lines_from(const std::string& path, size_t offset);
size_t file_size(const std::string& path);

}  // namespace kvpmdlg

#endif
