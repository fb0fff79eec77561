// Text cipher on CryptoAPI: RC4-128 keyed from MD5 of the pass phrase, base64 output.
#include "kvp_cipher.h"

#include "kvp_base64.h"

#include <wincrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const DWORD kChunk = 1000;
// 128-bit key length in the upper 16 bits, no other flag.
const DWORD kRc4KeyFlags = 0x00800000;
const int kAcquireRounds = 5;
const DWORD kAcquirePauseMs = 20;

class CryptContext {
public:
    CryptContext() = default;
    ~CryptContext() {
        if (handle_) CryptReleaseContext(handle_, 0);
    }
    CryptContext(const CryptContext&) = delete;
    CryptContext& operator=(const CryptContext&) = delete;

    // The default key container; a fresh profile has none yet, and another thread or
    // process may be creating it while we try, so a few rounds are allowed.
    bool acquire() {
        for (int round = 0; round < kAcquireRounds; ++round) {
            if (round) Sleep(kAcquirePauseMs);
            if (open(CRYPT_SILENT)) return true;
            if (GetLastError() != static_cast<DWORD>(NTE_BAD_KEYSET)) continue;
            if (open(CRYPT_SILENT | CRYPT_NEWKEYSET)) return true;
        }
        return false;
    }
    HCRYPTPROV get() const { return handle_; }

private:
    bool open(DWORD flags) {
        return CryptAcquireContextA(&handle_, nullptr, nullptr, PROV_RSA_FULL, flags) != FALSE;
    }
    HCRYPTPROV handle_ = 0;
};

class CryptHash {
public:
    CryptHash() = default;
    ~CryptHash() {
        if (handle_) CryptDestroyHash(handle_);
    }
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;

    bool create(HCRYPTPROV context) {
        return CryptCreateHash(context, CALG_MD5, 0, 0, &handle_) != FALSE;
    }
    bool add(const std::string& data) {
        return CryptHashData(handle_, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size()), 0) != FALSE;
    }
    HCRYPTHASH get() const { return handle_; }

private:
    HCRYPTHASH handle_ = 0;
};

class CryptKey {
public:
    CryptKey() = default;
    ~CryptKey() {
        if (handle_) CryptDestroyKey(handle_);
    }
    CryptKey(const CryptKey&) = delete;
    CryptKey& operator=(const CryptKey&) = delete;

    bool derive(HCRYPTPROV context, HCRYPTHASH hash) {
        return CryptDeriveKey(context, CALG_RC4, hash, kRc4KeyFlags, &handle_) != FALSE;
    }
    // A copy in the state the source is in: a key never used gives the stream from its start.
    bool duplicate(HCRYPTKEY source) {
        return CryptDuplicateKey(source, nullptr, 0, &handle_) != FALSE;
    }
    HCRYPTKEY get() const { return handle_; }

private:
    HCRYPTKEY handle_ = 0;
};

// The key derived from one pass phrase; it is never used itself, only copied, so each
// value gets the key stream from its start. Its context outlives it.
struct DerivedKey {
    std::shared_ptr<CryptContext> context;
    CryptKey key;
    std::string pass_phrase;
};

bool process_ending() {
    typedef BOOLEAN(WINAPI * Query)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const FARPROC found = ntdll ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
    const Query ending = reinterpret_cast<Query>(reinterpret_cast<void*>(found));
    return ending && ending();
}

// The process's provider context and the key of the last pass phrase: acquiring a
// context and deriving a key cost milliseconds each, copying a key next to nothing.
class KeyStore {
public:
    ~KeyStore() {
        // When the whole process ends the provider may have gone before us: its handles
        // are left to the system then. A module unloaded on its own releases them.
        if (!process_ending()) return;
        new std::shared_ptr<DerivedKey>(std::move(key_));
        new std::shared_ptr<CryptContext>(std::move(context_));
    }

    // The key of the pass phrase, derived on first use and again when the phrase
    // changes; NULL on success, else the message of the failed step.
    const char* key_for(const std::string& pass_phrase, const char* context_error,
                        std::shared_ptr<DerivedKey>& out) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!key_ || key_->pass_phrase != pass_phrase) {
            if (!context_) {
                std::shared_ptr<CryptContext> context = std::make_shared<CryptContext>();
                if (!context->acquire()) return context_error;
                context_ = context;
            }
            std::shared_ptr<DerivedKey> key = std::make_shared<DerivedKey>();
            key->context = context_;
            CryptHash hash;
            if (!hash.create(context_->get())) return "Invalid hash object";
            if (!hash.add(pass_phrase)) return "Creating hash failed";
            if (!key->key.derive(context_->get(), hash.get())) return "Deriving session key failed";
            key->pass_phrase = pass_phrase;
            key_ = key;  // the old key goes when its last user is done with it
        }
        out = key_;
        return nullptr;
    }

    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        key_.reset();
        context_.reset();
    }

private:
    std::mutex lock_;
    std::shared_ptr<CryptContext> context_;
    std::shared_ptr<DerivedKey> key_;
};

KeyStore g_keys;

// The key of one call: a fresh copy of the pass phrase's key, destroyed before the
// derived key (and its context) may go.
struct Rc4Session {
    std::shared_ptr<DerivedKey> derived;
    CryptKey key;
};

// Sets the session up; NULL on success, else the message of the failed step.
const char* open_session(const std::string& pass_phrase, const char* context_error,
                         Rc4Session& s) {
    if (const char* error = g_keys.key_for(pass_phrase, context_error, s.derived)) return error;
    if (!s.key.duplicate(s.derived->key.get())) return "Deriving session key failed";
    return nullptr;
}

// Runs op(chunk, length, final) over the data in chunks of at most kChunk bytes; one
// key serves all of them, so the RC4 stream runs on across the chunks.
template <class Op>
bool for_each_chunk(std::vector<BYTE>& data, Op op) {
    const size_t size = data.size();
    for (size_t offset = 0; offset < size; offset += kChunk) {
        const DWORD length = static_cast<DWORD>(std::min<size_t>(kChunk, size - offset));
        if (!op(&data[offset], length, offset + length == size)) return false;
    }
    return true;
}

bool fail(std::string& out, const char* message) {
    out = message;
    return false;
}

bool to_base64(const std::vector<BYTE>& data, std::string& out) {
    const int n = data.size() > INT_MAX
                      ? 0
                      : base64_encoded_len(static_cast<int>(data.size()), KVP_BASE64_NOCRLF);
    if (n < 1) return false;
    std::vector<char> text(static_cast<size_t>(n) + 1);
    int length = n + 1;
    if (!base64_encode(data.data(), static_cast<int>(data.size()), text.data(), &length,
                       KVP_BASE64_NOCRLF))
        return false;
    out.assign(text.data(), length);
    return true;
}

bool from_base64(const std::string& in, std::vector<BYTE>& data) {
    if (in.size() > INT_MAX) return false;
    data.resize(in.size());
    int length = static_cast<int>(data.size());
    if (!base64_decode(in.data(), static_cast<int>(in.size()), data.data(), &length))
        return false;
    data.resize(length);
    return true;
}

}  // namespace

void release_cipher_keys() { g_keys.release(); }

bool encrypt_text(const std::string& in, const std::string& pass_phrase, std::string& out) {
    out.clear();
    if (in.empty() || pass_phrase.empty()) return fail(out, "Invalid crypt params");
    Rc4Session session;
    if (const char* error = open_session(pass_phrase, "Invalid encrypt context", session))
        return fail(out, error);

    std::vector<BYTE> data(in.begin(), in.end());
    const bool encrypted = for_each_chunk(data, [&](BYTE* chunk, DWORD length, bool final) {
        DWORD done = length;
        return CryptEncrypt(session.key.get(), 0, final, 0, chunk, &done, length) &&
               done == length;
    });
    if (!encrypted) return fail(out, "Error during encrypting");

    std::string text;
    if (!to_base64(data, text)) return fail(out, "Error during Base64 conversion");
    out.swap(text);
    return true;
}

bool decrypt_text(const std::string& in, const std::string& pass_phrase, std::string& out) {
    out.clear();
    if (in.empty() || pass_phrase.empty()) return fail(out, "Invalid decrypt params");
    Rc4Session session;
    if (const char* error = open_session(pass_phrase, "Invalid crypt context", session))
        return fail(out, error);

    std::vector<BYTE> data;
    if (!from_base64(in, data)) return fail(out, "Error during Base64 conversion");

    std::string plain;
    const bool decrypted = for_each_chunk(data, [&](BYTE* chunk, DWORD length, bool final) {
        DWORD done = length;
        if (!CryptDecrypt(session.key.get(), 0, final, 0, chunk, &done) || done != length)
            return false;
        // Each chunk is taken as a text: it ends at its first NUL byte.
        const char* text = reinterpret_cast<const char*>(chunk);
        plain.append(text, strnlen(text, length));
        return true;
    });
    if (!decrypted) return fail(out, "Error during decrypting");
    out.swap(plain);
    return true;
}
