// Builds arrays of 1,000, 10,000 and 100,000 items and times 100,000 lookups
// of random item oids in each (best of five rounds): the cost should not grow
// with the array.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kvpx_obj.h"
#include "kvtest_support.h"

namespace {

const int LOOKUPS = 100000;
const int ROUNDS = 5;  // the best round counts

double seconds_now() { return kvtest::seconds_now(); }

// Returns nanoseconds per lookup, or a negative number when a lookup missed.
double time_lookups(int items, std::mt19937& rng) {
    KVPXObj::Init();
    KVPXObj* root = KVPXObj::get_root();
    KVPXObj* bench = new KVPXObj("bench", "");
    root->attach(bench);
    KVPXObj* list = new KVPXObj("list", "array");
    bench->attach(list);
    std::vector<std::string> oids;
    for (int i = 0; i < items; ++i) {
        KVPXObj* item = new KVPXObj("0", "");
        list->attach(item);
        item->attach(new KVPXObj("name", ""));
        oids.push_back("bench.list." + item->name() + ".name");
    }
    std::uniform_int_distribution<int> pick(0, items - 1);
    // Copies in lookup order, so reading the oid texts costs the same at every size.
    std::vector<std::string> order;
    for (int i = 0; i < LOOKUPS; ++i) order.push_back(oids[pick(rng)]);

    int misses = 0;
    double best = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        double start = seconds_now();
        for (const std::string& oid : order) misses += root->getChild(oid.c_str()) == NULL;
        double elapsed = seconds_now() - start;
        if (elapsed < best) best = elapsed;
    }
    KVPXObj::Exit();
    return misses ? -1.0 : best * 1e9 / LOOKUPS;
}

}  // namespace

int main() {
    std::mt19937 rng(4711);
    const int sizes[] = {1000, 10000, 100000};
    double base = 0;
    for (int items : sizes) {
        double ns = time_lookups(items, rng);
        if (ns < 0) {
            printf("%7d items: lookups missed\n", items);
            return 1;
        }
        if (!base) base = ns;
        printf("%7d items: %8.1f ns per lookup\n", items, ns);
        if (items != sizes[0]) printf("ratio: lookup in %d items %.2f of the cost in 1,000\n", items, ns / base);
    }
    return 0;
}
