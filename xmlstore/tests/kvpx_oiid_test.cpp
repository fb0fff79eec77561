/*
 * Checks how kvpx_next_oiid numbers objects. With the counter at 0, the first call takes a seed
 * from the clock and returns the number after it; later calls count up by one. The tests replace
 * the clock and the counter in the shared state, so both must be put back afterwards.
 */
#include <gtest/gtest.h>

#include <climits>

#include "kvpx_obj.h"
#include "kvpx_state.h"

namespace {

long long g_now = 0;
long long fake_clock() { return g_now; }

struct OiidCase {
    const char* name;
    long long now;  // clock at the first call
    int first;
    int second;
};

// Seed: (now - 1149240000), brought below 21473836 in steps of 21408301, times 100.
const OiidCase kOiidCases[] = {
    {"at_epoch", 1149240000LL, 65537, 65538},
    {"small_seed_lifted", 1149240000LL + 600, 65537, 65538},
    {"ten_minutes_in", 1149240000LL + 656, 65601, 65602},
    {"largest_seed", 1149240000LL + 21473836, 2147383601, 2147383602},
    {"one_cycle_on", 1149240000LL + 21473837, 6553601, 6553602},
    {"recent_clock", 1700000000LL, 1555247501, 1555247502},
    {"far_future", 1149240000LL + 50LL * 21408301 + 100000, 10000001, 10000002},
    {"before_epoch", 1149239999LL, -99, -98},
    {"long_before_epoch", 1000000000LL, 65537, 65538},
};

void PrintTo(const OiidCase& c, std::ostream* os) { *os << c.name; }

class GenOiid : public ::testing::TestWithParam<OiidCase> {
protected:
    void SetUp() override {
        kvpx_state().oiidClock = fake_clock;
        kvpx_state().oiidCounter = 0;
    }
    void TearDown() override {
        kvpx_state().oiidCounter = 0;
        kvpx_state().oiidClock = saved_;
    }
    // Initialised when the fixture is constructed, before SetUp swaps the clock, so it holds the
    // real one.
    long long (*saved_)() = kvpx_state().oiidClock;
};

TEST_P(GenOiid, SeededFromTheClock) {
    const OiidCase& c = GetParam();
    g_now = c.now;
    EXPECT_EQ(c.first, kvpx_next_oiid());
    // A new seed would be 100000 higher here, so a plain step of one proves the clock was not read
    // again.
    g_now += 1000;  // the clock is read only for the seed
    EXPECT_EQ(c.second, kvpx_next_oiid());
}

INSTANTIATE_TEST_SUITE_P(Table, GenOiid, ::testing::ValuesIn(kOiidCases),
                         [](const ::testing::TestParamInfo<OiidCase>& i) { return i.param.name; });

// TEST_F runs this once without a parameter, so GetParam must not be called. Stepping from -1
// would give 0, and the floor is returned instead.
TEST_F(GenOiid, NegativeIdsRunIntoTheFloor) {
    kvpx_state().oiidCounter = -2;
    EXPECT_EQ(-1, kvpx_next_oiid());
    EXPECT_EQ(65537, kvpx_next_oiid());
}

TEST_F(GenOiid, ExhaustedCounterStartsAgainAtTheFloor) {
    kvpx_state().oiidCounter = INT_MAX - 1;
    EXPECT_EQ(INT_MAX, kvpx_next_oiid());
    EXPECT_EQ(65537, kvpx_next_oiid());
}

}  // namespace
