/*
 * Runs the phone library on a thread of its own and lets tests watch what it does to the dialogs.
 * Once the main window exists, the entries of the engine table are swapped for recorders that note
 * each call, may hold or refuse it, and then pass it to the real entry. Tests send requests
 * through Phone, then poll the recorded calls, the windows and the variables of the movies until
 * the expected state appears or time runs out. The recorded calls are shared by all threads under
 * one lock, and the engine ids of dialogs are worked out from them, so an id must be read before
 * the list is cleared.
 */
#include "kvpm_dlg_rig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "kvp_program_copy.h"
#include "kvpm_dlg_api.h"
#include "kvpmlib.h"
#include "kvwin_movie.h"

namespace kvpmdlg {

const char* const MAIN_TITLE = "KVPM Main";
const char* const SENDER_TITLE = "KVPM Sender";

// The number is padded to the 12 digits of the last group, so uuid(16) ends in -000000000016}.
std::string uuid(int n) {
    char text[64];
    snprintf(text, sizeof text, "{7E57D1A0-0000-4000-8000-%012d}", n);
    return text;
}

// ---- the data set

namespace {

const char* const MOVIES[] = {"log.kvm", "keyhole.kvm", "sender.kvm", "pair.kvm"};

}  // namespace

DataSet::DataSet() {
    const std::string skins = root() + "\\skins\\standard\\";
    // The fixture's skin is copied after the data set, so it is the one that remains at skin().
    ok_ = kvtest::copy_data_set(root()) &&
          kvtest::copy_file(std::string(KVPM_DLG_FIXTURES) + "skin\\skin.xml", skin());
    for (const char* movie : MOVIES)
        ok_ = kvtest::copy_file(std::string(KVPM_DLG_FIXTURES) + "movies\\" + movie, skins + movie) && ok_;
}

// Replaces the first match only. A text that is not found gives false and leaves the file
// unwritten, so a test notices when the settings no longer look as it expects.
bool DataSet::edit(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = kvtest::read_file(path);
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return kvtest::write_file(path, text);
}

bool DataSet::set_zoom(int zoom) {
    // Finds only a zoom of 100, so after a change to another value a second call returns false.
    return edit(settings(), "<zoom>100</zoom>", "<zoom>" + std::to_string(zoom) + "</zoom>");
}

// ---- the engine's entries, wrapped

namespace {

// The engine's own entries, copied before the table is changed; the recorders call through this
// copy.
KVPDApi s_real;
// Guards the call list and the two refusal texts. It is not held while a send waits at the gate or
// while the real entry runs, so other threads can go on recording and reading.
std::mutex s_lock;
std::vector<EngineCall> s_calls;
std::string s_refused;
std::string s_refused_title;
HANDLE s_hold = NULL;  // manual-reset: set = sends go on
// 1 while a send is held at the gate, so that a test can tell when the library has reached it.
volatile LONG s_waiting = 0;

void put(std::string& out, int v) { out += std::to_string(v); }
void put(std::string& out, unsigned v) { out += std::to_string(v); }
void put(std::string& out, unsigned long v) { out += std::to_string(v); }
void put(std::string& out, const char* v) { out += v ? v : "(null)"; }
// Takes the pointers that are not const char*. Their addresses differ from run to run, so a star
// keeps the recorded text comparable.
template <class T>
void put(std::string& out, T*) {
    out += "*";
}

// Ends the recursion of the template below.
std::string arg_text() { return std::string(); }
template <class First, class... Rest>
std::string arg_text(First first, Rest... rest) {
    std::string out;
    put(out, first);
    const std::string more = arg_text(rest...);
    // The comma depends on the number of arguments left, not on their text, so an empty last
    // argument still counts: 1 and an empty text give "1,".
    return sizeof...(Rest) ? out + "," + more : out;
}

void note(const char* name, const std::string& args) {
    std::lock_guard<std::mutex> g(s_lock);
    s_calls.push_back({name, args, GetCurrentThreadId()});
}

// The gate and the refusal of kvpd_send_msg: -1 for a refused text, else 0 to go on.
int before_send(const char* text) {
    // A wait of 0 only asks whether the gate is closed. A held send goes on after 30 seconds even
    // if nobody opens the gate, so a failed test does not block the engine's thread for good. The
    // lock is taken after the wait, not before.
    if (s_hold && WaitForSingleObject(s_hold, 0) == WAIT_TIMEOUT) {
        InterlockedExchange(&s_waiting, 1);
        WaitForSingleObject(s_hold, 30000);
        InterlockedExchange(&s_waiting, 0);
    }
    std::lock_guard<std::mutex> g(s_lock);
    return !s_refused.empty() && text && kvtest::begins_with(text, s_refused) ? -1 : 0;
}
// Runs before each wrapped entry with its arguments: 0 to go on, else the entry fails.
struct Check {
    const char* name;
    template <class... Args>
    int operator()(Args...) const {
        return 0;
    }
    // Other entries may have the same two parameter types, hence the comparison of the name.
    int operator()(int, const char* text) const { return strcmp(name, "kvpd_send_msg") == 0 ? before_send(text) : 0; }
    // Fits the parameters of kvpd_create, whose fifth argument is the title; last_create counts on
    // the same place.
    int operator()(int, int, const char*, const char*, const char* title, const char*, int*) const {
        std::lock_guard<std::mutex> g(s_lock);
        return !s_refused_title.empty() && title && s_refused_title == title ? -1 : 0;
    }
};

// The call is noted first, so a held or refused one is in the list too. A refused call returns
// KVPD_ERR_FAIL and does not reach the engine. Both params and args come with their parentheses,
// which makes arg_text args a complete call.
#define KVPM_RIG_RECORDER(name, params, args)                      \
    int __stdcall record_##name params {                           \
        note(#name, arg_text args);                                \
        if (Check{#name} args != 0) return KVPD_ERR_FAIL;          \
        return s_real.name args;                                   \
    }
KVPD_TABLE(KVPM_RIG_RECORDER)
#undef KVPM_RIG_RECORDER

}  // namespace

// The table must still hold the engine's own entries here: wrapping it twice would put the
// recorders into s_real, and they would call themselves without end. Entries that are null stay
// null, and calls made before this point are not recorded.
void record_engine_calls() {
    std::lock_guard<std::mutex> g(s_lock);
    s_real = kvpd_api;
#define KVPM_RIG_WRAP(name, params, args) \
    if (kvpd_api.name) kvpd_api.name = record_##name;
    KVPD_TABLE(KVPM_RIG_WRAP)
#undef KVPM_RIG_WRAP
}

// Returns a copy, so callers can walk through it while the engine goes on recording.
std::vector<EngineCall> engine_calls() {
    std::lock_guard<std::mutex> g(s_lock);
    return s_calls;
}

// This also drops the create calls, after which engine_id gives 0 and create_args an empty list
// for dialogs made earlier.
void forget_engine_calls() {
    std::lock_guard<std::mutex> g(s_lock);
    s_calls.clear();
}

std::vector<std::string> calls_of(const std::string& name) {
    std::vector<std::string> found;
    for (const EngineCall& c : engine_calls())
        if (c.name == name) found.push_back(c.text());
    return found;
}

// Refuses each send whose text begins with head; an empty head ends the refusal.
void refuse_texts(const std::string& head) {
    std::lock_guard<std::mutex> g(s_lock);
    s_refused = head;
}

void refuse_create(const std::string& title) {
    std::lock_guard<std::mutex> g(s_lock);
    s_refused_title = title;
}

void hold_sends(bool hold) {
    // Created open, so making the event holds nothing by itself. Being manual-reset, it releases
    // all waiting sends at once when set.
    if (!s_hold) s_hold = CreateEventA(NULL, TRUE, TRUE, NULL);
    if (hold)
        ResetEvent(s_hold);
    else
        SetEvent(s_hold);
}

bool sends_waiting() { return s_waiting != 0; }

// Empty parts are kept: "3,,5" gives three parts, and an empty text gives one empty part. Commas
// inside a text argument split it too, so places after such an argument are shifted.
std::vector<std::string> split_args(const std::string& args) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t comma = args.find(',', at);
        parts.push_back(args.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return parts;
        at = comma + 1;
    }
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}

namespace {

// The place of the last kvpd_create call for this title, -1 for none.
int last_create(const std::vector<EngineCall>& calls, const std::string& title) {
    int found = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name != "kvpd_create") continue;
        const std::vector<std::string> args = split_args(calls[i].args);
        // Later matches overwrite earlier ones, so a title used again leads to its newest dialog.
        if (args.size() > 4 && args[4] == title) found = static_cast<int>(i);
    }
    return found;
}

}  // namespace

std::vector<std::string> create_args(const std::string& title) {
    const std::vector<EngineCall> calls = engine_calls();
    const int at = last_create(calls, title);
    return at < 0 ? std::vector<std::string>() : split_args(calls[at].args);
}

// The create call does not show the id, as its output pointer is recorded as a star. The id is
// taken from the first kvpd_set_bkcolor after it, where atoi stops at the comma: "7,255" gives 7.
// This needs that call to belong to the same dialog. The result is 0 when either call is not in
// the list.
int engine_id(const std::string& title) {
    const std::vector<EngineCall> calls = engine_calls();
    const int at = last_create(calls, title);
    if (at < 0) return 0;
    for (size_t i = at + 1; i < calls.size(); ++i)
        if (calls[i].name == "kvpd_set_bkcolor") return atoi(calls[i].args.c_str());
    return 0;
}

std::vector<std::string> calls_for(int id) {
    std::vector<std::string> found;
    for (const EngineCall& c : engine_calls()) {
        const std::vector<std::string> args = split_args(c.args);
        // Compares the whole first argument, so id 1 does not pick up the calls for 12.
        if (!args.empty() && args[0] == std::to_string(id)) found.push_back(c.text());
    }
    return found;
}

// ---- the controller

Phone::Phone(const DataSet& data, bool stop_on_engine_thread)
    : root_(data.root()), stop_on_engine_thread_(stop_on_engine_thread) {
    // Under this lock engine_main and stop agree on which of them calls kvpm_stop.
    InitializeCriticalSection(&stop_lock_);
}

// The engine thread is stopped before the client is released, and the lock goes last because stop
// uses it.
Phone::~Phone() {
    if (running_) stop();
    if (initialised_) kvpm_exit(client_);
    if (thread_) CloseHandle(thread_);
    DeleteCriticalSection(&stop_lock_);
}

// Body of the engine thread. The test of stop_taken_ and its setting happen under one lock, so
// kvpm_stop is called by this thread or by stop, but not by both. returned_ is set at the end,
// when both results have been written.
DWORD WINAPI Phone::engine_main(void* arg) {
    Phone* self = static_cast<Phone*>(arg);
    self->start_result_ =
        kvpm_start(self->root_.c_str(), "$(rootDir)/settings/kvph.xml", "$(rootDir)/kvphone.log");
    EnterCriticalSection(&self->stop_lock_);
    const bool mine = !self->stop_taken_ && self->stop_on_engine_thread_;
    if (mine) self->stop_taken_ = true;
    LeaveCriticalSection(&self->stop_lock_);
    if (mine) self->stop_result_ = kvpm_stop();
    InterlockedExchange(&self->returned_, 1);
    return 0;
}

bool Phone::start(bool with_main) {
    if (kvpm_init(KVPM_CLIENT_POLL, &client_) != KVPM_OK) return false;
    initialised_ = true;
    thread_ = CreateThread(NULL, 0, engine_main, this, 0, &engine_thread_);
    if (!thread_) return false;
    // Set before the waits below, so the destructor also stops a phone whose start failed later
    // on.
    running_ = true;
    // Without a main dialog, success means that kvpm_start has returned in time.
    if (!with_main) return start_returned();
    if (!(main_window_ = find_window(MAIN_TITLE))) return false;
    // The main window shows that the engine is loaded and its table filled, so the entries can be
    // wrapped now. The main dialog's own create call came too early to be recorded, and engine_id
    // cannot find it.
    record_engine_calls();
    main_oid_ = oid_of(main_window_);
    // Command 8 reaches the engine as command 9, and the first argument of that call is the main
    // dialog's id.
    if (main_oid_.empty() || send("322," + main_oid_ + ",8") != KVPM_OK) return false;
    wait_for([&] {
        for (const EngineCall& c : engine_calls()) {
            const std::vector<std::string> args = split_args(c.args);
            if (c.name == "kvpd_do_command" && args.size() == 2 && args[1] == "9") main_id_ = atoi(args[0].c_str());
        }
        return main_id_ != 0;
    });
    // The call made to learn the id must not appear among those of a test.
    forget_engine_calls();
    return main_id_ != 0;
}

int Phone::stop() {
    // Cleared first, so the destructor does not stop the phone a second time.
    running_ = false;
    EnterCriticalSection(&stop_lock_);
    const bool mine = !stop_taken_;
    stop_taken_ = true;
    LeaveCriticalSection(&stop_lock_);
    if (mine) stop_result_ = kvpm_stop();
    // If the engine thread took the stop, stop_result_ is written there, so the result is read
    // after waiting for that thread. A timeout is reported as a test failure and the function
    // still returns.
    if (!start_returned(10000)) ADD_FAILURE_AT(__FILE__, __LINE__) << "kvpm_start did not return";
    return stop_result_;
}

bool Phone::start_returned(unsigned ms) {
    return thread_ && WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0 && returned_;
}

int Phone::send(const std::string& request) { return kvpm_send_msg(client_, request.c_str()); }

// Messages are taken off the client's queue, including those that pred turns down; they are all
// returned, with the match last. The time is checked only when the queue is empty. Without pred it
// collects until the time is up.
std::vector<std::string> Phone::received(unsigned ms, const std::function<bool(const std::string&)>& pred) {
    std::vector<std::string> got;
    const DWORD start = GetTickCount();
    for (;;) {
        const char* text = NULL;
        if (kvpm_get_msg(client_, 0, &text) == KVPM_OK && text) {
            got.push_back(text);
            if (pred && pred(got.back())) return got;
            continue;
        }
        if (GetTickCount() - start >= ms) return got;
        Sleep(10);
    }
}

// ---- windows and movies

bool wait_for(const std::function<bool()>& pred, unsigned ms) {
    // The predicate runs at least once, even with 0 ms, and a slow one can exceed the limit, as
    // the time is checked between runs. The unsigned difference stays right when the tick count
    // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    for (DWORD start = GetTickCount();; Sleep(10)) {
        if (pred()) return true;
        if (GetTickCount() - start >= ms) return false;
    }
}

HWND find_window(const std::string& title, unsigned ms) {
    HWND found = NULL;
    wait_for([&] { return (found = FindWindowA(NULL, title.c_str())) != NULL; }, ms);
    return found;
}

std::vector<HWND> windows_titled(const std::string& title) {
    struct Search {
        std::string title;
        std::vector<HWND> found;
        static BOOL CALLBACK each(HWND wnd, LPARAM arg) {
            auto* s = reinterpret_cast<Search*>(arg);
            // Titles are cut to 255 characters here, so a longer one would not match.
            char text[256] = "";
            GetWindowTextA(wnd, text, sizeof text);
            if (s->title == text) s->found.push_back(wnd);
            return TRUE;
        }
    } search{title, {}};
    EnumWindows(&Search::each, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool wait_gone(HWND wnd, unsigned ms) {
    return wait_for([&] { return !IsWindow(wnd); }, ms);
}

RECT window_rect(HWND wnd) {
    RECT r = {0, 0, 0, 0};
    GetWindowRect(wnd, &r);
    return r;
}

SIZE window_size(HWND wnd) {
    const RECT r = window_rect(wnd);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::string movie_var(HWND dialog, const char* name) {
    std::string value;
    // A variable that cannot be read gives the same empty text as one that is empty, so callers
    // poll until something arrives.
    return kvp_movie_var(dialog, name, &value, 2000) ? value : std::string();
}

std::vector<std::string> movie_log(HWND dialog) {
    const std::string log = movie_var(dialog, "log");
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < log.size()) {
        // Each entry follows a bar, and at stands on that bar: "|a|bc" gives "a" from place 1,
        // then "bc" from place 3. An entry that contains a bar itself would be split.
        const size_t bar = log.find('|', at + 1);
        texts.push_back(log.substr(at + 1, bar == std::string::npos ? std::string::npos : bar - at - 1));
        at = bar == std::string::npos ? log.size() : bar;
    }
    return texts;
}

bool wait_var(HWND dialog, const char* name, const std::function<bool(const std::string&)>& pred,
              unsigned ms) {
    return wait_for([&] { return pred(movie_var(dialog, name)); }, ms);
}

std::vector<std::string> starting_with(const std::vector<std::string>& texts, const std::string& head) {
    std::vector<std::string> found;
    for (const std::string& t : texts)
        if (kvtest::begins_with(t, head)) found.push_back(t);
    return found;
}

// Entries logged before the call count as well, so to see a new one compare the number of entries.
bool wait_logged(HWND dialog, const std::string& head, unsigned ms) {
    return wait_for([&] { return !starting_with(movie_log(dialog), head).empty(); }, ms);
}

std::string oid_of(HWND dialog) {
    std::string oid;
    // The movie has no oid until it has loaded and been given one, hence the wait; the result is
    // empty if it runs out of time.
    wait_var(dialog, "oid", [&](const std::string& v) { return !(oid = v).empty(); });
    return oid;
}

HWND window_made_by(Phone& phone, const std::string& title, const std::string& request) {
    // Listed before the request is sent, so that the new window can be told from others with the
    // same title by its handle.
    const std::vector<HWND> before = windows_titled(title);
    if (phone.send(request) != KVPM_OK) return NULL;
    HWND made = NULL;
    wait_for([&] {
        for (HWND wnd : windows_titled(title))
            if (std::find(before.begin(), before.end(), wnd) == before.end()) made = wnd;
        return made != NULL;
    });
    return made;
}

HWND make_dialog(Phone& phone, int n, const std::string& title, const std::string& ref,
                 const std::string& show, const std::string& param) {
    return window_made_by(phone, title, "320," + ref + "," + uuid(n) + ",0,0,," + show + "," + param);
}

bool close_dialog(Phone& phone, HWND dialog) {
    // The oid comes from the dialog's movie, so it must be read while the window still exists.
    const std::string oid = oid_of(dialog);
    return !oid.empty() && phone.send("322," + oid + ",7") == KVPM_OK && wait_gone(dialog);
}

// The request goes into the XML as it is, so characters such as & and < must be escaped by the
// caller. The extra text becomes further elements at the end of the root element.
std::string sender_xml(const std::string& request, const std::string& movie, const std::string& extra) {
    return "<?xml version=\"1.0\" ?><xObjEnt otype=\"dialog\"><uuid>" + uuid(16) +
           "</uuid><name><value>" + SENDER_TITLE + "</value></name><source>$(rootDir)/skins/standard/" + movie +
           "</source><base_sz><width>240</width><height>200</height></base_sz>"
           "<options><state>1</state><itype>1</itype></options><param>" +
           request + "</param>" + extra + "</xObjEnt>";
}

HWND make_sender(Phone& phone, const std::string& ref, const std::string& request, const std::string& movie,
                 const std::string& extra) {
    return window_made_by(phone, SENDER_TITLE, "321," + ref + "," + sender_xml(request, movie, extra));
}

// Messages queued ahead of the 2112 answer are read and dropped, so a test that needs them must
// fetch them first. The result is empty if the send fails or no answer comes in time.
std::string get_object(Phone& phone, const std::string& oid) {
    if (phone.send("64,get," + oid + ",") != KVPM_OK) return "";
    for (const std::string& text : phone.received(WAIT_MS, [&](const std::string& t) {
             return kvtest::begins_with(t, "2112,");
         }))
        if (kvtest::begins_with(text, "2112,")) return text;
    return "";
}

// ---- trace and log

std::string trace_path() {
    const char* setting = getenv("KVPT_TRACELEVEL");
    const char* gt = setting ? strchr(setting, '>') : NULL;
    // The path is what follows the first > of the setting, so "x>trace.txt" gives "trace.txt".
    // Without the variable or the sign it is empty.
    return gt ? gt + 1 : "";
}

// Taken before an action, the size can serve as the offset for lines_from, which then leaves out
// the older lines.
size_t file_size(const std::string& path) { return kvtest::read_file(path).size(); }

std::vector<std::string> lines_from(const std::string& path, size_t offset) {
    return kvtest::read_lines_from(path, offset);
}

}  // namespace kvpmdlg
