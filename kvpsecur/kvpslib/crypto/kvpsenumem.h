// Method providers: the built-in AES provider and the plug-in libraries of a folder,
// and the references that own the methods they make.
#ifndef KVPSENUMEM_H
#define KVPSENUMEM_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "kvpslib.h"

// Longest method key: what IE 64 carries RSA-encrypted with the smallest peer key.
const int KVPS_METHOD_KEY_MAX = 156;
// Key buffer of a random method creation.
const int KVPS_METHOD_KEY_BUF = 256;

struct kvps_method_provider {
    HMODULE m_module;  // none for the built-in provider
    std::string m_file;
    kvps_enum_methods_fn enum_methods;
    kvps_create_encryption_method_fn create;
    kvps_create_random_encryption_method_fn create_random;
    kvps_destroy_encryption_method_fn destroy;
    kvps_encrypt_fn encrypt;
    kvps_decrypt_fn decrypt;

    // Whether its enumeration lists exactly this name.
    bool lists(const char* name) const;
};

// Owns one method of a provider; moving it hands the method over.
class kvps_method_ref {
public:
    kvps_method_ref() : m_plugin(nullptr), m_method(nullptr) {}
    kvps_method_ref(const kvps_method_provider* plugin, void* method)
        : m_plugin(plugin), m_method(method) {}
    ~kvps_method_ref() { reset(); }
    kvps_method_ref(kvps_method_ref&& other) noexcept;
    kvps_method_ref& operator=(kvps_method_ref&& other) noexcept;
    kvps_method_ref(const kvps_method_ref&) = delete;
    kvps_method_ref& operator=(const kvps_method_ref&) = delete;

    bool is_complete() const { return m_plugin && m_method; }
    // Through the provider; a result beyond dstlen counts as a failure (-1).
    int encrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) const;
    int decrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) const;
    void reset();

    const kvps_method_provider* m_plugin;
    void* m_method;
};

class kvps_method_providers {
public:
    kvps_method_providers();
    ~kvps_method_providers();
    kvps_method_providers(const kvps_method_providers&) = delete;
    kvps_method_providers& operator=(const kvps_method_providers&) = delete;

    // The built-in provider, then every plug-in of the folder (resolved against this
    // library's own folder). Always 0.
    int load(const std::string& folder);
    // Every provider in list order until one answers non-zero: that value, else 0; -1
    // without a callback.
    int enumerate(kvps_enum_callback cb, void* user) const;
    // The first provider that lists the name, or none.
    const kvps_method_provider* provider_of(const char* name) const;

    kvps_method_ref create_from_key(const char* name, const unsigned char* key, int keylen) const;
    // key: a buffer of *keylen bytes (in), the key's length (out).
    kvps_method_ref create_random(const char* name, unsigned char* key, int* keylen) const;

    size_t size() const { return m_list.size(); }
    const kvps_method_provider& at(size_t i) const { return *m_list[i]; }

private:
    void release();
    const kvps_method_provider* provider_or_log(const char* name) const;
    void load_plugin(const std::string& folder, const char* entry);

    std::vector<std::unique_ptr<kvps_method_provider>> m_list;
};

// The folder with a trailing "\": a relative one is taken below this library's folder.
std::string kvps_resolve_plugin_folder(const std::string& folder);

#endif
