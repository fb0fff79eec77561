/*
 * Drives KVVector through its public calls and checks sizes, capacities, item order and error
 * texts. The expected numbers pin two rules: a full block grows to a multiple of 16 slots, and an
 * erase, pop or clear that leaves more than 64 slots free shrinks the block to the size plus 16.
 * Strings from item() go through filled() and are compared by expect_items(), while SelfRef
 * reveals items moved as raw bytes and Fragile makes copies throw. Fragile::budget is shared
 * static state, so a test sets it just before the copies it means to count.
 */
#include "kvvector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Odd items are short (kept inside the string), even ones long (on the heap).
std::string item(int i) {
    // Both forms carry the number, so an item in the wrong slot compares unequal. Neighbours
    // alternate between the two kinds of storage, so shifting by one slot exercises both.
    return i % 2 ? std::to_string(i) : "item number " + std::to_string(i) + " with a heap-sized text";
}

// Built by push_back from an empty vector, so the capacity is n rounded up to 16: 16 items leave a
// full block, 20 items leave 12 free slots.
KVVector<std::string> filled(int n) {
    KVVector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(item(i));
    return v;
}

void expect_items(const KVVector<std::string>& v, const std::vector<int>& ids) {
    // A failed ASSERT leaves this helper but not the test that called it. Stopping here keeps the
    // loop from asking for slots the vector does not have.
    ASSERT_EQ(ids.size(), v.size());
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(item(ids[i]), v.at(i)) << "slot " << i;
}

// Takes a plain function pointer, which a lambda without captures converts to. An empty result
// means that nothing was thrown; an exception of another type passes through to the test
// framework.
std::string thrown_text(void (*f)()) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// In the growing test items is the number pushed; in the shrinking test it is the size that the
// vector is erased down to.
struct GrowCase {
    uint32_t items;
    uint32_t capacity;
};

TEST(KVVectorCapacity, GrowsToNextMultipleOf16Above) {
    // The pairs sit on both sides of a block's edge: 16 items still fit 16 slots, the 17th asks
    // for 32.
    const GrowCase cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32},
                              {32, 32}, {33, 48}, {100, 112}, {112, 112}, {113, 128}};
    for (const GrowCase& c : cases) {
        KVVector<int> v;
        for (uint32_t i = 0; i < c.items; ++i) v.push_back(static_cast<int>(i));
        EXPECT_EQ(c.capacity, v.capacity()) << c.items << " items";
    }
}

TEST(KVVectorCapacity, ShrinksOnlyWhenMoreThan64SlotsAreFree) {
    // One vector runs through the cases in turn, so the sizes must fall from case to case. At 48
    // items 112 - 48 = 64 slots are free and the block stays; at 47 there are 65, and the new
    // capacity is 47 + 16 = 63. From there even an empty vector has just 63 free slots.
    const GrowCase cases[] = {{99, 112}, {70, 112}, {48, 112}, {47, 63}, {40, 63}, {0, 63}};
    KVVector<int> v;
    for (int i = 0; i < 100; ++i) v.push_back(i);
    for (const GrowCase& c : cases) {
        while (v.size() > c.items) v.erase(v.begin());
        EXPECT_EQ(c.capacity, v.capacity()) << "erased down to " << c.items;
    }
}

TEST(KVVectorCapacity, PopBackAndClearShrinkToo) {
    KVVector<int> v;
    for (int i = 0; i < 100; ++i) v.push_back(i);
    while (v.size() > 47) v.pop_back();
    EXPECT_EQ(63u, v.capacity());
    v.clear();  // 63 free slots: the block stays
    EXPECT_EQ(63u, v.capacity());
    for (int i = 0; i < 100; ++i) v.push_back(i);
    v.clear();
    EXPECT_EQ(0u, v.size());
    // Clearing 100 items frees more than 64 slots, so the block shrinks to 0 + 16; clear() alone
    // does not give up the block, free() does.
    EXPECT_EQ(16u, v.capacity());
    v.free();
    EXPECT_EQ(0u, v.capacity());
    v.pop_back();  // empty: nothing
    EXPECT_EQ(0u, v.size());
}

TEST(KVVectorStrings, PushBackKeepsItemsAcrossGrowth) {
    KVVector<std::string> v = filled(100);
    std::vector<int> ids;
    for (int i = 0; i < 100; ++i) ids.push_back(i);
    expect_items(v, ids);
}

TEST(KVVectorStrings, InsertAcrossGrowth) {
    struct Case {
        const char* name;
        int start;     // items before the insert
        uint32_t pos;  // insert position
        std::vector<int> expected;
    };
    // Id 99 marks the new item. With 16 items the block is full, so the insert must place the item
    // and carry the others to a new block; the last two cases cover an empty vector and an insert
    // with free slots.
    const Case cases[] = {
        {"front_at_full_block", 16, 0, {99, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"middle_at_full_block", 16, 8, {0, 1, 2, 3, 4, 5, 6, 7, 99, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"end_at_full_block", 16, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 99}},
        {"into_empty", 0, 0, {99}},
        {"with_room", 3, 1, {0, 99, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVVector<std::string> v = filled(c.start);
        // The position passed in belongs to the old block when the vector grows, so the test goes
        // on with the returned one.
        auto at = v.insert(v.begin() + c.pos, item(99));
        EXPECT_EQ(item(99), *at);
        expect_items(v, c.expected);
    }
}

TEST(KVVectorStrings, EraseAcrossShrink) {
    KVVector<std::string> v = filled(100);
    // Erase from the front while the block shrinks under us.
    auto pos = v.begin();
    // The position must be taken from each erase, because the 53rd leaves 47 items and moves them
    // to a smaller block, after which older positions point nowhere.
    for (int i = 0; i < 53; ++i) pos = v.erase(pos);
    EXPECT_EQ(63u, v.capacity());
    std::vector<int> ids;
    for (int i = 53; i < 100; ++i) ids.push_back(i);
    expect_items(v, ids);
    // Erasing at the front keeps index 0, so the last returned position must be the start of the
    // new block.
    EXPECT_EQ(v.begin(), pos);
}

TEST(KVVectorStrings, EraseReturnsPositionOfSameIndex) {
    KVVector<std::string> v = filled(5);
    auto next = v.erase(v.begin() + 2);
    EXPECT_EQ(v.begin() + 2, next);
    expect_items(v, {0, 1, 3, 4});
    EXPECT_EQ(v.end(), v.erase(v.end()));  // the end position: nothing
    expect_items(v, {0, 1, 3, 4});
}

TEST(KVVectorStrings, OwnItemPushedAtFullCapacity) {
    KVVector<std::string> v = filled(16);
    // The argument refers to a slot inside the full block, so it has to be copied before that
    // block is given up.
    v.push_back(v.at(3));
    EXPECT_EQ(32u, v.capacity());
    EXPECT_EQ(item(3), v.at(16));
    // No growth here, with 17 items in 32 slots, but the shift moves the very item that the
    // argument refers to.
    v.insert(v.begin(), v.at(16));
    EXPECT_EQ(item(3), v.at(0));
}

TEST(KVVectorStrings, OwnItemAsResizeFill) {
    KVVector<std::string> v = filled(16);
    // The fill value lies in the old block, and 24 new items are made from it while the vector
    // grows from 16 to 48 slots.
    v.resize(40, v.at(0));
    EXPECT_EQ(48u, v.capacity());
    EXPECT_EQ(item(0), v.at(39));
}

TEST(KVVectorStrings, CopiesDoNotShareTheBlock) {
    KVVector<std::string> a = filled(20);
    KVVector<std::string> b(a);
    KVVector<std::string> c;
    c = a;
    EXPECT_EQ(a.capacity(), b.capacity());
    EXPECT_NE(a.begin(), b.begin());
    EXPECT_NE(a.begin(), c.begin());
    // Changing and then clearing the source shows up in b or c if either still uses its block or
    // its strings.
    a.at(0) = "changed";
    a.clear();
    EXPECT_EQ(item(0), b.at(0));
    EXPECT_EQ(item(0), c.at(0));
    c.assign(c);  // itself: unchanged
    EXPECT_EQ(20u, c.size());
}

TEST(KVVectorStrings, MoveTakesTheBlock) {
    KVVector<std::string> a = filled(20);
    // The address is kept before the move, so the test can tell a block handed over from one newly
    // made with equal items.
    const std::string* block = a.begin();
    KVVector<std::string> b(std::move(a));
    EXPECT_EQ(block, b.begin());
    EXPECT_EQ(0u, a.size());
    expect_items(b, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
}

TEST(KVVector, ResizeGrowsAndShrinks) {
    KVVector<int> v;
    v.resize(20, 7);
    EXPECT_EQ(20u, v.size());
    EXPECT_EQ(32u, v.capacity());
    EXPECT_EQ(7, v.at(19));
    v.resize(32, 1);  // fits: no new block
    EXPECT_EQ(32u, v.capacity());
    // This leaves 27 of 32 slots free, within the 64 that a vector may keep.
    v.resize(5);
    EXPECT_EQ(5u, v.size());
    EXPECT_EQ(32u, v.capacity());
}

TEST(KVVector, IndexOf) {
    KVVector<int> v;
    for (int i : {4, 8, 4}) v.push_back(i);
    EXPECT_EQ(0, v.index_of(4));
    EXPECT_EQ(1, v.index_of(8));
    EXPECT_EQ(-1, v.index_of(5));
}

TEST(KVVector, ErrorTexts) {
    struct Case {
        const char* text;
        void (*f)();
    };
    // With one item, begin() + 1 is the end, a valid place to insert, so the iterator cases use
    // begin() + 2. The second grow case asks for max_count() on top of the item already held, one
    // more than the limit.
    const Case cases[] = {
        {"Vector index out of range", [] { KVVector<int> v; v.push_back(1); v.at(1); }},
        {"Vector index out of range", [] { KVVector<int> v; v.at(0); }},
        {"Iterator out of range", [] { KVVector<int> v; v.push_back(1); v.index(v.begin() + 2); }},
        {"Iterator out of range", [] { KVVector<int> v; v.push_back(1); v.erase(v.begin() + 2); }},
        {"Iterator out of range", [] { KVVector<int> v; v.push_back(1); v.insert(v.begin() + 2, 0); }},
        {"Vector has maximal size", [] { KVVector<int> v; v.grow(KVVector<int>::max_count() + 1); }},
        {"Vector has maximal size", [] { KVVector<int> v; v.push_back(1); v.grow(KVVector<int>::max_count()); }},
        {"Invalid vector size", [] { KVVector<int> v; v.resize(KVVector<int>::max_count() + 1); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, thrown_text(c.f));
    EXPECT_EQ(0x3FFFFFFFu, KVVector<void*>::max_count());
}

// Knows its own address, as a short string's local buffer does: an item moved
// as raw bytes points into the old block.
struct SelfRef {
    const SelfRef* self;
    int v;
    explicit SelfRef(int x = 0) : self(this), v(x) {}
    SelfRef(const SelfRef& o) : self(this), v(o.v) {}
    // The source is marked with -1, so a value read from an item after it was moved away is
    // visible.
    SelfRef(SelfRef&& o) noexcept : self(this), v(o.v) { o.v = -1; }
    // The volatile write keeps the compiler from dropping a store to an object that is about to
    // end.
    ~SelfRef() { *const_cast<volatile int*>(&v) = -999; }  // a read after destruction shows
    // Assignment is not defined here, so the implicit one copies self too; an item filled by
    // assignment from another slot also fails this check.
    bool placed() const { return self == this; }
};

TEST(KVVectorRelocation, ItemsAreMovedNotCopiedAsBytes) {
    KVVector<SelfRef> v;
    // Inserting in the middle makes items both shift within a block and move to a larger one, up
    // to 112 slots.
    for (int i = 0; i < 100; ++i) v.insert(v.begin() + (i / 2), SelfRef(i));  // grows and shifts
    while (v.size() > 10) v.erase(v.begin() + 1);                            // shifts and shrinks
    EXPECT_EQ(63u, v.capacity());
    for (const SelfRef& r : v) EXPECT_TRUE(r.placed());
}

TEST(KVVectorRelocation, OwnItemAtFullCapacityIsCopiedBeforeTheBlockMoves) {
    KVVector<SelfRef> v;
    for (int i = 0; i < 16; ++i) v.push_back(SelfRef(i));
    v.push_back(v.at(5));
    EXPECT_EQ(5, v.at(16).v);
    for (int i = 17; i < 32; ++i) v.push_back(SelfRef(i));
    // The vector holds 32 items in 32 slots again, so this insert must take its copy of item 30
    // before growing. A late read would give -1 or -999.
    v.insert(v.begin() + 1, v.at(30));
    EXPECT_EQ(30, v.at(1).v);
    v.resize(64, v.at(2));
    // The insert at index 1 pushed item 1 to index 2, so the fill value is 1; 64 items exceed the
    // 48 slots and force another move.
    EXPECT_EQ(1, v.at(63).v);
}

// Copies that fail after a set number of successes.
struct Fragile {
    static int budget;
    int v;
    explicit Fragile(int x = 0) : v(x) {}
    Fragile(const Fragile& o) : v(o.v) {
        // The test comes before the decrement: a budget of 3 lets three copies through and fails
        // the fourth. Moves are not counted.
        if (budget-- <= 0) throw std::runtime_error("copy failed");
    }
    Fragile(Fragile&& o) noexcept : v(o.v) {}
    Fragile& operator=(const Fragile&) = default;
};
int Fragile::budget = 0;

TEST(KVVector, FailedCopiesLeaveTheVectorAsItWas) {
    KVVector<Fragile> v;
    Fragile::budget = 1000;
    for (int i = 0; i < 16; ++i) v.push_back(Fragile(i));

    // The block is full and the first copy fails, so neither a larger block nor a gap at index 3
    // may remain.
    Fragile::budget = 0;
    EXPECT_THROW(v.insert(v.begin() + 3, Fragile(99)), std::runtime_error);
    EXPECT_EQ(16u, v.size());
    EXPECT_EQ(16u, v.capacity());
    EXPECT_EQ(3, v.at(3).v);

    Fragile::budget = 5;  // the fill copy and four new items, then a failure
    EXPECT_THROW(v.resize(40, Fragile(7)), std::runtime_error);
    EXPECT_EQ(16u, v.size());
    EXPECT_EQ(16u, v.capacity());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(i, v.at(i).v);

    // Three items are copied and the fourth fails; the target must not report the three as its
    // contents.
    Fragile::budget = 3;
    KVVector<Fragile> copy;
    EXPECT_THROW(copy.assign(v), std::runtime_error);
    EXPECT_EQ(0u, copy.size());
}

}  // namespace
