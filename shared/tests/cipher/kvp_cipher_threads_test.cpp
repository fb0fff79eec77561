// The cipher on several threads at once while the profile has no key container yet,
// as on the first start of a fresh installation.
#include "kvp_cipher.h"

#include "kvp_cipher_reference.h"

#include <gtest/gtest.h>
#include <wincrypt.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kDefault = KVP_CIPHER_DEFAULT_PASS_PHRASE;

// Whether a plain acquire fails the way a fresh profile makes it fail.
bool default_container_missing() {
    HCRYPTPROV context = 0;
    if (CryptAcquireContextA(&context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_SILENT)) {
        CryptReleaseContext(context, 0);
        return false;
    }
    return GetLastError() == static_cast<DWORD>(NTE_BAD_KEYSET);
}

// Removes the default key container, so the next plain acquire fails with
// NTE_BAD_KEYSET as in a fresh Wine prefix (tests run in a throwaway prefix only), and
// lets the cipher start afresh as in a new process. Another test program may create the
// container again at any moment: a few tries.
bool remove_default_key_container() {
    release_cipher_keys();
    for (int attempt = 0; attempt < 5; ++attempt) {
        HCRYPTPROV unused = 0;
        CryptAcquireContextA(&unused, nullptr, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
        if (default_container_missing()) return true;
    }
    return false;
}

TEST(CipherKeyContainer, MissingContainerIsCreated) {
    ASSERT_TRUE(remove_default_key_container());
    std::string out;
    ASSERT_TRUE(encrypt_text("abc", kDefault, out)) << out;
    EXPECT_EQ(reference_encrypt("abc", kDefault), out);
    EXPECT_FALSE(default_container_missing());
}

TEST(CipherKeyContainer, EightThreadsAtOnceWithoutContainer) {
    const int kThreads = 8;
    const int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(remove_default_key_container());

        std::promise<void> start;
        std::shared_future<void> go = start.get_future().share();
        std::vector<std::string> plain(kThreads), cipher(kThreads), back(kThreads);
        std::vector<int> ok(kThreads, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            plain[i] = sample_text(1 + 700 * i, i + round * kThreads);
            threads.emplace_back([&, i] {
                go.wait();
                ok[i] = encrypt_text(plain[i], kDefault, cipher[i]) &&
                        decrypt_text(cipher[i], kDefault, back[i]);
            });
        }
        start.set_value();
        for (std::thread& t : threads) t.join();

        for (int i = 0; i < kThreads; ++i) {
            ASSERT_TRUE(ok[i]) << "round " << round << " thread " << i << ": " << cipher[i]
                               << back[i];
            EXPECT_EQ(reference_encrypt(plain[i], kDefault), cipher[i]);
            EXPECT_EQ(plain[i], back[i]);
        }
    }
}

}  // namespace
