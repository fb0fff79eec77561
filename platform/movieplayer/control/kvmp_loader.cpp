// The hidden window that reads a movie file piece by piece.
#include "kvmp_loader.h"

#include "com/kvmp_com.h"

namespace {

// Loads a movie file in 16 KB pieces from the message loop, so the host stays responsive. start
// turns the url into a path and posts a step to a hidden window; proc passes it to step, which
// reads one piece and posts the next until the file is complete, then parses it. The client hears
// load_progress on the way and load_done from finish, while cancel drops a load without telling
// it. job_ ties each posted step to its load, and 0 means that none is running.
const char kClassName[] = "KvpMoviePlayerLoader";
const UINT WM_KVMP_STEP = WM_APP + 1;
const DWORD kPiece = 16 * 1024;
const DWORD kMaxMovie = 4 * 1024 * 1024;
ATOM g_class = 0;

KVMPError fault(const std::string& reason) {
    KVMPError e;
    e.reason = reason;
    return e;
}

}  // namespace

std::string kvmp_movie_path(const std::string& url) {
    std::string p = url;
    if (p.compare(0, 5, "file:") == 0 || p.compare(0, 5, "FILE:") == 0) {
        p = p.substr(5);
        while (p.size() > 2 && p[0] == '/' && (p[1] == '/' || p[2] == ':' || p[2] == '|')) p = p.substr(1);
        if (p.size() >= 2 && p[1] == '|') p[1] = ':';
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    size_t colon = p.find(':');
    // "C:\..." has its colon second; anything else before a colon is a scheme.
    if (colon != std::string::npos && colon != 1) return std::string();
    return p;
}

KVMPLoader::KVMPLoader(KVMPLoaderClient* client)
    : client_(client), wnd_(kvmp_message_window(kClassName, &g_class, proc, this)) {}

KVMPLoader::~KVMPLoader() {
    cancel();
    kvmp_close_message_window(&wnd_);
}

void KVMPLoader::unregister_class() { kvmp_unregister_class(kClassName, &g_class); }

bool KVMPLoader::start(const std::string& url) {
    cancel();
    job_ = next_job_++;
    // 0 is reserved for no load, so a counter that wraps around goes on with 1.
    if (next_job_ == 0) next_job_ = 1;
    url_ = url;
    path_ = kvmp_movie_path(url);
    size_t slash = path_.find_last_of("\\/");
    // The folder keeps its trailing separator: "C:\movies\a.kvm" gives "C:\movies\". A bare file
    // name gives an empty folder.
    folder_ = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    percent_ = 0;
    // No file is touched yet, so a bad path shows up in load_done and not in this result.
    if (post()) return true;
    job_ = 0;
    return false;
}

void KVMPLoader::cancel() {
    // A step still in the queue fails proc's test against job_, so the message need not be
    // removed.
    job_ = 0;
    file_.reset();
    data_.clear();
    size_ = 0;
}

bool KVMPLoader::post() { return wnd_ && PostMessageA(wnd_, WM_KVMP_STEP, job_, 0); }

LRESULT CALLBACK KVMPLoader::proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return kvmp_guard_wnd([&]() -> LRESULT {
        // The pointer can still be null for messages that arrive while the window is being
        // created.
        auto* self = reinterpret_cast<KVMPLoader*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (msg == WM_KVMP_STEP) {
            // A step of a load that was dropped or replaced finds another job number.
            if (self && self->job_ != 0 && wparam == self->job_) self->step();
            return 0;
        }
        return DefWindowProcA(wnd, msg, wparam, lparam);
    });
}

void KVMPLoader::step() {
    if (path_.empty()) return finish(nullptr, fault("only movie files on this computer are played: \"" + url_ + "\""));
    if (!file_.get()) {
        HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return finish(nullptr, fault("cannot open movie file \"" + path_ + "\""));
        file_.reset(h);
        // If GetFileSize fails it returns 0xFFFFFFFF, which the limit below rejects as well.
        size_ = GetFileSize(h, nullptr);
        if (size_ > kMaxMovie) return finish(nullptr, fault("movie file larger than 4 MB"));
        data_.reserve(size_);
    }
    char buf[kPiece];
    DWORD got = 0;
    if (!ReadFile(file_.get(), buf, kPiece, &got, nullptr)) return finish(nullptr, fault("cannot read movie file"));
    data_.append(buf, got);
    // The limit is tested again on the bytes really read, whatever size was reported.
    if (data_.size() > kMaxMovie) return finish(nullptr, fault("movie file larger than 4 MB"));
    // Reading ends at the reported size or at an empty read, whichever comes first.
    if (got > 0 && data_.size() < size_) {
        // Scaling to 99 keeps 100 out of these reports. The first piece of a 64 KB file gives
        // 16384 * 99 / 65536, which is 24.
        int percent = (int)((unsigned long long)data_.size() * 99 / size_);
        if (percent != percent_) {
            percent_ = percent;
            unsigned job = job_;
            client_->load_progress(percent);
            if (job != job_) return;  // the client started another load meanwhile
        }
        if (!post()) finish(nullptr, fault("cannot go on loading"));
        return;
    }
    std::unique_ptr<KVMPMovie> movie(new KVMPMovie);
    KVMPError error;
    if (data_.find('\0') != std::string::npos) return finish(nullptr, fault("movie file holds a NUL byte"));
    // After a failed parse the client gets a null movie together with the error.
    if (!kvmp_parse_movie(data_, folder_, movie.get(), &error)) movie.reset();
    finish(std::move(movie), error);
}

void KVMPLoader::finish(std::unique_ptr<KVMPMovie> movie, const KVMPError& error) {
    // The load is cleared away before the client is called, so a new one started from load_done is
    // not cancelled here.
    cancel();
    client_->load_done(std::move(movie), error);
}
