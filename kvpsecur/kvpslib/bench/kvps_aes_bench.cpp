// Cost of encrypting and decrypting one 164-byte mini frame with aes128 through the
// method reference, against the bare AES block work for the same 11 blocks, measured
// side by side in one run. Run by scripts/run-bench.sh.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "kvpsaes.h"
#include "kvpsencsession.h"
#include "kvtest_support.h"

namespace {

const int kFrame = 164;  // 4-byte mini header and 160 bytes of voice
const int kIterations = 5000;
const int kRounds = 200;

double now_ns() { return kvtest::seconds_now() * 1e9; }

// Nanoseconds per call of one round.
double round_ns(const std::function<void()>& work) {
    double t0 = now_ns();
    for (int i = 0; i < kIterations; ++i) work();
    return (now_ns() - t0) / kIterations;
}

// Rounds of all candidates interleaved, so that a busy machine slows them alike;
// the best round of each.
std::vector<double> best_ns(const std::vector<std::function<void()>>& work) {
    std::vector<double> best(work.size(), 1e30);
    for (int r = 0; r < kRounds; ++r)
        for (size_t i = 0; i < work.size(); ++i) best[i] = std::min(best[i], round_ns(work[i]));
    return best;
}

volatile unsigned char g_sink;

}  // namespace

int main() {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(i * 17 + 3);
    kvps_method_providers list;
    list.load("Z:\\no\\plug-ins\\here");
    kvps_method_ref ref = list.create_from_key("aes128", key, 16);
    if (!ref.is_complete()) return 1;

    std::vector<unsigned char> frame(kFrame), enc(256), dec(256);
    for (int i = 0; i < kFrame; ++i) frame[i] = uint8_t(i);
    frame[0] = 0x00;  // mini frame: top bit clear
    const int enclen = kvps_encrypt_frame(ref, frame.data(), kFrame, enc.data(), int(enc.size()));
    const int blocks = (enclen - 2 - 1) / 16;

    // The bare block work: one EVP call over the same number of blocks, schedules made up front.
    EVP_CIPHER_CTX* ectx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ectx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_DecryptInit_ex(dctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ectx, 0);
    EVP_CIPHER_CTX_set_padding(dctx, 0);
    std::vector<unsigned char> in(blocks * 16, 0x5A), out(blocks * 16);
    AES_KEY low;
    AES_set_encrypt_key(key, 128, &low);

    std::vector<double> t = best_ns({
        [&] {
            kvps_encrypt_frame(ref, frame.data(), kFrame, enc.data(), int(enc.size()));
            g_sink = enc[5];
        },
        [&] {
            int n = 0;
            EVP_EncryptUpdate(ectx, out.data(), &n, in.data(), int(in.size()));
            g_sink = out[5];
        },
        [&] {
            kvps_decrypt_frame(ref, enc.data(), enclen, dec.data(), int(dec.size()));
            g_sink = dec[5];
        },
        [&] {
            int n = 0;
            EVP_DecryptUpdate(dctx, out.data(), &n, in.data(), int(in.size()));
            g_sink = out[5];
        },
        [&] {
            for (int b = 0; b < blocks; ++b) AES_encrypt(in.data() + 16 * b, out.data() + 16 * b, &low);
            g_sink = out[5];
        },
    });
    double frame_enc = t[0], bare_enc = t[1], frame_dec = t[2], bare_dec = t[3], low_enc = t[4];

    printf("mini frame of %d bytes -> %d bytes, %d AES blocks\n", kFrame, enclen, blocks);
    printf("aes128 frame encrypt   %8.1f ns   bare EVP blocks %8.1f ns   ratio %.2f\n", frame_enc, bare_enc,
           frame_enc / bare_enc);
    printf("aes128 frame decrypt   %8.1f ns   bare EVP blocks %8.1f ns   ratio %.2f\n", frame_dec, bare_dec,
           frame_dec / bare_dec);
    printf("(AES_encrypt block by block, no AES-NI: %.1f ns)\n", low_enc);
    printf("ratio: aes128 frame encrypt %.2f times the bare EVP block work\n", frame_enc / bare_enc);
    printf("ratio: aes128 frame decrypt %.2f times the bare EVP block work\n", frame_dec / bare_dec);
    EVP_CIPHER_CTX_free(ectx);
    EVP_CIPHER_CTX_free(dctx);
    return 0;
}
