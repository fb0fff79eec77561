#define OPENSSL_SUPPRESS_DEPRECATED  // the bare reference uses the RSA calls the proxy uses
// Time to make one RSA key pair at 512 bits and at the default 1536 bits, against
// OpenSSL's bare key generation in the same run.
// Run by scripts/run-bench.sh, or by hand with a count of runs: kvps_rsa_bench.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kvpscrypt.h"
#include "kvtest_support.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

namespace {

double now_ms() { return kvtest::seconds_now() * 1e3; }

// Milliseconds of each of `runs` key pairs that make() produces, sorted; empty when
// one failed.
template <class Make>
std::vector<double> times_of(int runs, Make make) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double t0 = now_ms();
        if (!make()) return {};
        times.push_back(now_ms() - t0);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// OpenSSL's own key generation with the same public exponent: the reference.
bool bare_key_pair(int bits) {
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    const bool ok = rsa && e && BN_set_word(e, RSA_F4) == 1 && RSA_generate_key_ex(rsa, bits, e, nullptr) == 1;
    BN_free(e);
    RSA_free(rsa);
    return ok;
}

void measure(int bits, int runs) {
    const std::vector<double> times = times_of(runs, [&] {
        kvps_crypt c;
        return c.create_key_pair(bits) == 0;
    });
    const std::vector<double> bare = times_of(runs, [&] { return bare_key_pair(bits); });
    if (times.empty() || bare.empty()) {
        printf("%d bits: key generation failed\n", bits);
        return;
    }
    double sum = 0;
    for (double t : times) sum += t;
    printf("%4d bits: %d pairs, mean %7.1f ms, median %7.1f ms, min %7.1f ms, max %7.1f ms\n", bits, runs,
           sum / runs, times[runs / 2], times.front(), times.back());
    printf("ratio: %d-bit key pair, median %.2f times OpenSSL's bare key generation\n", bits,
           times[runs / 2] / bare[runs / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    measure(512, runs);
    measure(KVPS_RSA_DEFAULT_BITS, runs);
    return 0;
}
