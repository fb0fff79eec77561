// Background loading of a movie file through a hidden message window of the
// control's own thread: the file is read a piece per posted message, so that
// LoadMovie returns at once and the host's message loop drives the progress.
#ifndef KVMP_LOADER_H
#define KVMP_LOADER_H

#include <windows.h>

#include <memory>
#include <string>

#include "kvhandle.h"
#include "movie/kvmp_movie.h"

class KVMPLoaderClient {
public:
    virtual void load_progress(int percent) = 0;
    // A movie, or NULL and the reason it cannot be played.
    virtual void load_done(std::unique_ptr<KVMPMovie> movie, const KVMPError& error) = 0;

protected:
    ~KVMPLoaderClient() = default;
};

class KVMPLoader {
public:
    explicit KVMPLoader(KVMPLoaderClient* client);
    ~KVMPLoader();
    KVMPLoader(const KVMPLoader&) = delete;
    KVMPLoader& operator=(const KVMPLoader&) = delete;

    // Starts loading `url` (a path or a file: address), dropping a load under way.
    // False when the window is missing or the message cannot be posted.
    bool start(const std::string& url);
    void cancel();
    bool busy() const { return job_ != 0; }

    static void unregister_class();

private:
    static LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
    void step();
    void finish(std::unique_ptr<KVMPMovie> movie, const KVMPError& error);
    bool post();

    KVMPLoaderClient* client_;
    HWND wnd_ = nullptr;
    unsigned job_ = 0;       // 0 = no load under way
    unsigned next_job_ = 1;
    std::string url_, path_, folder_, data_;
    KVHandle file_;
    DWORD size_ = 0;
    int percent_ = 0;
};

// A movie address as a file path: "file:" addresses lose their scheme; other
// schemes give "" (a movie has no network access).
std::string kvmp_movie_path(const std::string& url);

#endif
