// The installation's value pass phrase and the store's encrypt and decrypt callbacks.
#include "kvp_cipher.h"

#include "kv_pathstr.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using TextCipher = bool (*)(const std::string&, const std::string&, std::string&);

std::mutex g_pass_phrase_lock;
std::string g_pass_phrase = KVP_CIPHER_DEFAULT_PASS_PHRASE;

std::string read_ini_value(const std::string& ini_path) {
    std::vector<char> buf(256);
    for (;;) {
        const DWORD n = GetPrivateProfileStringA(KVP_CIPHER_INI_SECTION, KVP_CIPHER_INI_KEY, "",
                                                 buf.data(), static_cast<DWORD>(buf.size()),
                                                 ini_path.c_str());
        // n == size - 1 means the value was cut: try again with more room.
        if (n + 1 < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

// Both callbacks: the cipher of the input under the two-call size protocol.
int answer(TextCipher cipher, const char* in, int in_len, char* out, int out_size) {
    if (!in) return -1;
    try {
        const std::string text = in_len > 0 ? std::string(in, in_len) : std::string(in);
        std::string result;
        if (!cipher(text, value_pass_phrase(), result) || result.size() >= INT_MAX) return -1;
        int n = static_cast<int>(result.size()) + 1;
        if (out && out_size > 0) {
            n = std::min(n, out_size);
            memcpy(out, result.data(), n - 1);
            out[n - 1] = '\0';
        }
        return n;
    } catch (...) {
        // Out of memory: the store falls back to the plain or stored text.
        return -1;
    }
}

}  // namespace

std::string value_pass_phrase() {
    std::lock_guard<std::mutex> guard(g_pass_phrase_lock);
    return g_pass_phrase;
}

void set_value_pass_phrase(const std::string& pass_phrase) {
    const std::string phrase = pass_phrase.empty() ? KVP_CIPHER_DEFAULT_PASS_PHRASE : pass_phrase;
    std::lock_guard<std::mutex> guard(g_pass_phrase_lock);
    if (phrase == g_pass_phrase) return;
    g_pass_phrase = phrase;
    release_cipher_keys();  // the old phrase's key is of no further use
}

void load_value_pass_phrase(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    set_value_pass_phrase(path.empty() ? std::string() : read_ini_value(path + KVP_CIPHER_INI_FILE));
}

void load_value_pass_phrase(HMODULE module) {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        set_value_pass_phrase(std::string());
        return;
    }
    load_value_pass_phrase(get_file_dir(std::string(path, n), 1));
}

int WINAPI encrypt_setting(const char* in, int in_len, char* out, int out_size) {
    return answer(encrypt_text, in, in_len, out, out_size);
}

int WINAPI decrypt_setting(const char* in, int in_len, char* out, int out_size) {
    return answer(decrypt_text, in, in_len, out, out_size);
}
