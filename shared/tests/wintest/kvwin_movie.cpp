/*
 * Asks a movie control for a variable by exchanging two WM_COPYDATA messages. kvp_movie_var()
 * finds the probe window through a property of the dialog, creates a Receiver on the calling
 * thread and sends it the name with the receiver's handle as sender. The answer has to reach
 * receiver_proc() while that send is still waiting; it fills the Answer that the window's user
 * data points to.
 */
#include "kvwin_movie.h"

#include <cstring>

#include "kvpmovie.h"

namespace {

const char kReceiverClass[] = "KvwinMovieProbeReceiver";

// Where an answer lands while the receiver waits for it.
struct Answer {
    bool got = false;
    std::string value;
};

LRESULT CALLBACK receiver_proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_COPYDATA) return DefWindowProcA(wnd, msg, wparam, lparam);
    auto* answer = reinterpret_cast<Answer*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // Without an attached Answer, or with another tag, the message is refused and the Answer stays
    // untouched.
    if (!answer || !data || data->dwData != KVPMOVIE_PROBE_VALUE) return FALSE;
    answer->value.assign(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
    answer->got = true;
    return TRUE;
}

// A message-only window of the calling thread, destroyed with its owner.
class Receiver {
public:
    explicit Receiver(Answer* answer) {
        // The class is registered once per process, on first use; a failed registration is
        // remembered, and later receivers then have no window.
        static const ATOM registered = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = receiver_proc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.lpszClassName = kReceiverClass;
            return RegisterClassA(&wc);
        }();
        if (!registered) return;
        wnd_ = CreateWindowA(kReceiverClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, GetModuleHandleA(NULL), NULL);
        if (wnd_) SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(answer));
    }
    ~Receiver() {
        if (wnd_) DestroyWindow(wnd_);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    HWND wnd() const { return wnd_; }

private:
    HWND wnd_ = NULL;
};

}  // namespace

bool kvp_movie_var(HWND dialog, const char* name, std::string* value, unsigned timeout_ms) {
    if (!dialog || !name || !value) return false;
    HWND probe = static_cast<HWND>(GetPropA(dialog, KVPMOVIE_PROBE_PROP));
    if (!probe) return false;
    // Declared before the receiver so that it outlives the window that points to it.
    Answer answer;
    Receiver receiver(&answer);
    if (!receiver.wnd()) return false;
    COPYDATASTRUCT request = {};
    request.dwData = KVPMOVIE_PROBE_GETVAR;
    // The name travels without its terminator, so the length alone marks its end.
    request.cbData = static_cast<DWORD>(strlen(name));
    request.lpData = const_cast<char*>(name);
    DWORD_PTR result = 0;
    // Messages sent to this thread's windows are still handled during the wait, which lets the
    // answer come in.
    if (!SendMessageTimeoutA(probe, WM_COPYDATA, reinterpret_cast<WPARAM>(receiver.wnd()),
                             reinterpret_cast<LPARAM>(&request), SMTO_ABORTIFHUNG, timeout_ms, &result))
        return false;
    // Both are needed: the probe accepted the request and an answer arrived. value is written on
    // success alone.
    if (!result || !answer.got) return false;
    *value = answer.value;
    return true;
}
