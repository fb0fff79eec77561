// Time to make one RSA key pair at 512 bits and at the default 1536 bits.
// Run by hand: wine build/tests/kvpslib/kvps_rsa_bench.exe [runs]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kvpscrypt.h"
#include "kvtest_support.h"

namespace {

double now_ms() { return kvtest::seconds_now() * 1e3; }

void measure(int bits, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        kvps_crypt c;
        double t0 = now_ms();
        if (c.create_key_pair(bits) != 0) {
            printf("%d bits: key generation failed\n", bits);
            return;
        }
        times.push_back(now_ms() - t0);
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    printf("%4d bits: %d pairs, mean %7.1f ms, median %7.1f ms, min %7.1f ms, max %7.1f ms\n", bits, runs,
           sum / runs, times[runs / 2], times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    measure(512, runs);
    measure(KVPS_RSA_DEFAULT_BITS, runs);
    return 0;
}
