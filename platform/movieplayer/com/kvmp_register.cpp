// Registry entries of the server: HKCR\CLSID\{ours} with its InprocServer32.
#include <string>

#include "com/kvmp_com.h"
#include "com/kvmp_server.h"
#include "kvpmovie.h"

namespace {

// Writes and removes the registry keys through which COM finds the in-process server. The class
// key comes first, then its subkey with the module path and threading model; the first failed step
// ends the chain and kvmp_unregister removes what was written.
const char kClassKey[] = "CLSID\\" KVPMOVIE_CLSID_TEXT;
const char kServerKey[] = "CLSID\\" KVPMOVIE_CLSID_TEXT "\\InprocServer32";

class Key {
public:
    ~Key() { if (h_) RegCloseKey(h_); }
    bool create(const char* path) {
        return RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &h_, nullptr) ==
               ERROR_SUCCESS;
    }
    bool set(const char* name, const std::string& value) {
        // The stored size includes the terminating null, as REG_SZ data requires.
        return RegSetValueExA(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              (DWORD)value.size() + 1) == ERROR_SUCCESS;
    }

private:
    HKEY h_ = nullptr;
};

std::string module_path() {
    char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(kvmp_module_instance(), path, sizeof path);
    // A truncated path returns n equal to the buffer size and is treated as a failure.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// A missing key counts as removed, so unregistering twice still succeeds.
bool gone(LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND; }

}  // namespace

HRESULT kvmp_register() {
    std::string path = module_path();
    if (path.empty()) return SELFREG_E_CLASS;
    Key cls, server;
    bool ok = cls.create(kClassKey) && cls.set(nullptr, "KVP movie player") && server.create(kServerKey) &&
              server.set(nullptr, path) && server.set("ThreadingModel", "Apartment");
    if (ok) return S_OK;
    kvmp_unregister();  // nothing half-written
    return SELFREG_E_CLASS;
}

HRESULT kvmp_unregister() {
    // The subkey goes first because RegDeleteKeyA refuses a key that still has subkeys.
    bool ok = gone(RegDeleteKeyA(HKEY_CLASSES_ROOT, kServerKey)) && gone(RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey));
    return ok ? S_OK : SELFREG_E_CLASS;
}
