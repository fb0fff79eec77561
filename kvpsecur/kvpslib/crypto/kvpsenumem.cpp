/*
 * Keeps the list of encryption method providers, the built-in one first and then the plugin DLLs
 * found in a folder, and creates methods from them by name. load() rebuilds the list, and the
 * create calls pick the first provider that lists the name. The new method comes back in a
 * kvps_method_ref, which sends encrypt, decrypt and destroy to that same provider. A ref only
 * points at its provider, so refs must be gone before release(), another load() or the destructor
 * frees the list and unloads the DLLs.
 */
#include "kvpsenumem.h"

#include <openssl/crypto.h>

#include <cstring>

#include "kv_pathstr.h"
#include "kvpsaes.h"
#include "kvpsdbg.h"

namespace {

bool ends_with_dll(const char* name) {
    size_t n = strlen(name);
    // Case does not matter, and a file named just ".dll" does not count.
    return n > 4 && _stricmp(name + n - 4, ".dll") == 0;
}

bool is_absolute(const std::string& p) {
    // A drive letter with a colon, or a leading slash of either kind, which includes network
    // paths.
    return (p.size() >= 2 && p[1] == ':') || (!p.empty() && (p[0] == '\\' || p[0] == '/'));
}

// Folder of the module that holds this code, with its trailing "\".
std::string own_folder() {
    HMODULE self = NULL;
    // Looks the module up by the address of this very function, so inside a DLL it finds the DLL's
    // folder and not the program's. The reference count is left alone, so there is nothing to
    // free.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&own_folder), &self);
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(self, path, sizeof path);
    // A return value equal to the buffer size means that the path was cut off.
    if (n == 0 || n >= sizeof path) return std::string();
    return get_file_dir(path, 1);
}

template <typename T>
bool bind(HMODULE module, const char* name, T& fn) {
    // The cast takes the field's type on faith, so a plugin's export must match its signature and
    // calling convention exactly.
    fn = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return fn != nullptr;
}

// Binds all six entry points; false at the first one missing.
bool bind_entry_points(kvps_method_provider& p) {
    return bind(p.m_module, "kvps_enum_methods", p.enum_methods) &&
           bind(p.m_module, "kvps_create_encryption_method", p.create) &&
           bind(p.m_module, "kvps_create_random_encryption_method", p.create_random) &&
           bind(p.m_module, "kvps_destroy_encryption_method", p.destroy) &&
           bind(p.m_module, "kvps_encrypt", p.encrypt) && bind(p.m_module, "kvps_decrypt", p.decrypt);
}

std::unique_ptr<kvps_method_provider> builtin_provider() {
    // The null module marks this provider as not loaded from a DLL, and release() skips
    // FreeLibrary for it.
    std::unique_ptr<kvps_method_provider> p(new kvps_method_provider{
        NULL, std::string(), kvps_aes_enum_methods, kvps_aes_create_encryption_method,
        kvps_aes_create_random_encryption_method, kvps_aes_destroy_encryption_method,
        kvps_aes_encrypt, kvps_aes_decrypt});
    return p;
}

struct find_name {
    const char* name;
    bool found;
};

int KVPS_CALL match_name(const char* name, const char*, void* user) {
    find_name* f = static_cast<find_name*>(user);
    if (name && strcmp(name, f->name) == 0) f->found = true;
    // A nonzero return asks the provider to stop listing once the name has been found.
    return f->found ? 1 : 0;
}

// A search handle, closed on destruction.
class find_handle {
public:
    explicit find_handle(HANDLE h) : h_(h) {}
    ~find_handle() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    HANDLE get() const { return h_; }
    find_handle(const find_handle&) = delete;
    find_handle& operator=(const find_handle&) = delete;

private:
    HANDLE h_;
};

// A result no larger than the buffer, else a failure.
int bounded(int result, int dstlen, const char* what) {
    // Negative results are error codes and pass through unchanged.
    if (result <= dstlen) return result;
    kvps_log(KVPS_LOG_ERROR, "Encryption method %s result too long (%d - %d)\n", what, result, dstlen);
    return -1;
}

}  // namespace

bool kvps_method_provider::lists(const char* name) const {
    find_name f{name, false};
    // The return value is ignored because match_name leaves its answer in f.
    enum_methods(match_name, &f);
    return f.found;
}

kvps_method_ref::kvps_method_ref(kvps_method_ref&& other) noexcept
    : m_plugin(other.m_plugin), m_method(other.m_method) {
    // The source is emptied so that the method is destroyed once, by its new holder.
    other.m_plugin = nullptr;
    other.m_method = nullptr;
}

kvps_method_ref& kvps_method_ref::operator=(kvps_method_ref&& other) noexcept {
    // Moving a ref onto itself must do nothing, since reset() would destroy the very method about
    // to be taken over.
    if (this != &other) {
        reset();
        m_plugin = other.m_plugin;
        m_method = other.m_method;
        other.m_plugin = nullptr;
        other.m_method = nullptr;
    }
    return *this;
}

void kvps_method_ref::reset() {
    if (m_plugin && m_method) m_plugin->destroy(m_method);
    m_plugin = nullptr;
    m_method = nullptr;
}

int kvps_method_ref::encrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) const {
    KVPS_ASSERT(m_plugin && m_method);
    if (!is_complete()) return -1;
    return bounded(m_plugin->encrypt(m_method, dst, dstlen, src, srclen), dstlen, "encrypt");
}

int kvps_method_ref::decrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) const {
    KVPS_ASSERT(m_plugin && m_method);
    if (!is_complete()) return -1;
    return bounded(m_plugin->decrypt(m_method, dst, dstlen, src, srclen), dstlen, "decrypt");
}

kvps_method_providers::kvps_method_providers() {}

kvps_method_providers::~kvps_method_providers() { release(); }

void kvps_method_providers::release() {
    // The libraries are unloaded before the entries go, which leaves function pointers to unloaded
    // code in the list until it is cleared just below.
    for (std::unique_ptr<kvps_method_provider>& p : m_list)
        if (p->m_module) FreeLibrary(p->m_module);
    m_list.clear();
}

int kvps_method_providers::load(const std::string& folder) {
    release();
    // The built-in provider goes in before the folder is searched, so it is there even when the
    // search fails, and its names win over the same names in a plugin.
    m_list.push_back(builtin_provider());
    std::string dir = kvps_resolve_plugin_folder(folder);
    WIN32_FIND_DATAA fd;
    find_handle search(FindFirstFileA((dir + "*.*").c_str(), &fd));
    if (search.get() == INVALID_HANDLE_VALUE) {
        kvps_log(KVPS_LOG_WARNING, "Failed to enum encryption methods - %s\n",
                 kvps_error_text(GetLastError()).c_str());
        return 0;
    }
    do {
        // Only regular files named *.dll: no folders, devices or other files.
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        // In a do-while loop, continue jumps to the condition, so the search still moves on to the
        // next file.
        if (!ends_with_dll(fd.cFileName)) continue;
        load_plugin(dir, fd.cFileName);
    } while (FindNextFileA(search.get(), &fd));
    return 0;
}

void kvps_method_providers::load_plugin(const std::string& folder, const char* entry) {
    std::string path = folder + entry;
    HMODULE module = LoadLibraryA(path.c_str());
    // A file that Windows cannot load is passed over without a log entry.
    if (!module) return;
    std::unique_ptr<kvps_method_provider> p(new kvps_method_provider());
    p->m_module = module;
    p->m_file = path;
    if (!bind_entry_points(*p)) {
        // Read at once, because logging and FreeLibrary may change the last error. Binding stops
        // at the first missing export, so this is that lookup's error.
        DWORD error = GetLastError();
        kvps_log(KVPS_LOG_ERROR, "Failed to load %s plugin - %s\n", entry, kvps_error_text(error).c_str());
        FreeLibrary(module);
        return;
    }
    m_list.push_back(std::move(p));
}

int kvps_method_providers::enumerate(kvps_enum_callback cb, void* user) const {
    if (!cb) return -1;
    for (const std::unique_ptr<kvps_method_provider>& p : m_list) {
        int r = p->enum_methods(cb, user);
        // The first nonzero result ends the walk, so later providers are not asked.
        if (r != 0) return r;
    }
    return 0;
}

const kvps_method_provider* kvps_method_providers::provider_of(const char* name) const {
    if (!name) return nullptr;
    for (const std::unique_ptr<kvps_method_provider>& p : m_list)
        if (p->lists(name)) return p.get();
    return nullptr;
}

const kvps_method_provider* kvps_method_providers::provider_or_log(const char* name) const {
    const kvps_method_provider* p = provider_of(name);
    if (!p) kvps_log(KVPS_LOG_ERROR, "%s method not found.\n", name ? name : "");
    return p;
}

kvps_method_ref kvps_method_providers::create_from_key(const char* name, const unsigned char* key,
                                                       int keylen) const {
    const kvps_method_provider* p = provider_or_log(name);
    if (!p) return kvps_method_ref();
    void* method = nullptr;
    int r = p->create(name, key, keylen, &method);
    // The ref takes the method before r is checked, so one that was handed out along with an error
    // is still destroyed.
    kvps_method_ref ref(p, method);
    if (r != 0) {
        kvps_log(KVPS_LOG_ERROR, "failed to create %s method.\n", name);
        return kvps_method_ref();
    }
    return ref;
}

kvps_method_ref kvps_method_providers::create_random(const char* name, unsigned char* key,
                                                     int* keylen) const {
    const kvps_method_provider* p = provider_or_log(name);
    if (!p) return kvps_method_ref();
    // The provider may overwrite *keylen, so the buffer size is saved here for the check and the
    // wipe below.
    int size = keylen ? *keylen : 0;
    void* method = nullptr;
    int r = p->create_random(name, key, keylen, &method);
    kvps_method_ref ref(p, method);
    // A key that does not fit the buffer or IE 64 cannot be handed to the peer.
    if (r != 0 || !keylen || *keylen < 0 || *keylen > size || *keylen > KVPS_METHOD_KEY_MAX) {
        kvps_log(KVPS_LOG_ERROR, "failed to create %s method.\n", name);
        // Wipes the whole buffer by its saved size, as *keylen cannot be relied on after a
        // failure.
        if (key && size > 0) OPENSSL_cleanse(key, size);
        return kvps_method_ref();
    }
    return ref;
}

std::string kvps_resolve_plugin_folder(const std::string& folder) {
    // A relative folder is taken from this module's own folder, not from the current directory,
    // and an empty one means that folder itself.
    std::string dir = is_absolute(folder) ? folder : own_folder() + folder;
    // Callers append a file name or "*.*" directly, so the result must end in a separator.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}
