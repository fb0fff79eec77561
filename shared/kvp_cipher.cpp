// Text cipher on CryptoAPI: RC4-128 keyed from MD5 of the pass phrase, base64 output.
#include "kvp_cipher.h"

#include "kvp_base64.h"

#include <wincrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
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
    HCRYPTKEY get() const { return handle_; }

private:
    HCRYPTKEY handle_ = 0;
};

// Context, hash and key of one call, released in reverse order.
struct Rc4Session {
    CryptContext context;
    CryptHash hash;
    CryptKey key;
};

// Sets the session up; NULL on success, else the message of the failed step.
const char* open_session(const std::string& pass_phrase, const char* context_error,
                         Rc4Session& s) {
    if (!s.context.acquire()) return context_error;
    if (!s.hash.create(s.context.get())) return "Invalid hash object";
    if (!s.hash.add(pass_phrase)) return "Creating hash failed";
    if (!s.key.derive(s.context.get(), s.hash.get())) return "Deriving session key failed";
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
