// KVVector: the growable array that the store, the controller and the dialog
// engine keep their lists in. Blocks grow in steps of 16 slots and shrink only
// when more than 64 slots are free, so lists that change by one item at a time
// do not reallocate each time.
#ifndef KVVECTOR_H
#define KVVECTOR_H

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <typename T>
class KVVector {
    // Items are relocated with their own move constructor; a throwing one
    // would leave a half-moved block behind.
    static_assert(std::is_nothrow_move_constructible<T>::value,
                  "KVVector items must be nothrow move-constructible");

public:
    typedef T* iterator;
    typedef const T* const_iterator;

    KVVector() : items_(NULL), capacity_(0), count_(0) {}
    KVVector(const KVVector& other) : items_(NULL), capacity_(0), count_(0) {
        try {
            reserve(other.capacity_);
            for (uint32_t i = 0; i < other.count_; ++i) push_back(other.items_[i]);
        } catch (...) {
            free();
            throw;
        }
    }
    KVVector(KVVector&& other) noexcept
        : items_(other.items_), capacity_(other.capacity_), count_(other.count_) {
        other.items_ = NULL;
        other.capacity_ = other.count_ = 0;
    }
    ~KVVector() { free(); }

    KVVector& operator=(const KVVector& other) {
        assign(other);
        return *this;
    }
    KVVector& operator=(KVVector&& other) noexcept {
        if (this != &other) {
            free();
            swap(other);
        }
        return *this;
    }

    // Largest count: (2^32 - 1) / sizeof(T) in unsigned 32-bit arithmetic.
    static uint32_t max_count() { return UINT32_MAX / static_cast<uint32_t>(sizeof(T)); }

    uint32_t size() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }

    iterator begin() { return items_; }
    iterator end() { return items_ + count_; }
    const_iterator begin() const { return items_; }
    const_iterator end() const { return items_ + count_; }

    T& at(uint32_t i) {
        check_index(i);
        return items_[i];
    }
    const T& at(uint32_t i) const {
        check_index(i);
        return items_[i];
    }
    T& back() { return at(count_ - 1); }

    // Index of an item position; a position outside [begin, end] throws.
    uint32_t index(const_iterator pos) const {
        if (pos < items_ || static_cast<uint32_t>(pos - items_) > count_)
            throw std::runtime_error("Iterator out of range");
        return static_cast<uint32_t>(pos - items_);
    }

    // First index whose item equals value; -1 when none.
    int index_of(const T& value) const {
        for (uint32_t i = 0; i < count_; ++i)
            if (items_[i] == value) return static_cast<int>(i);
        return -1;
    }

    // A block of exactly n slots, the items moved over (never fewer slots than items).
    void reserve(uint32_t n) {
        if (n < count_) n = count_;
        T* block = NULL;
        if (n) {
            block = static_cast<T*>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
            if (!block) throw std::bad_alloc();
        }
        for (uint32_t i = 0; i < count_; ++i) relocate(block + i, items_ + i);
        std::free(items_);
        items_ = block;
        capacity_ = n;
    }

    // Room for k more items: the next multiple of 16 above the needed count.
    void grow(uint32_t k) {
        uint64_t needed = static_cast<uint64_t>(count_) + k;
        if (needed > max_count()) throw std::runtime_error("Vector has maximal size");
        if (capacity_ - count_ >= k) return;
        uint64_t slots = (needed & ~static_cast<uint64_t>(15)) + 16;
        reserve(static_cast<uint32_t>(slots > max_count() ? max_count() : slots));
    }

    void push_back(const T& value) {
        if (capacity_ > count_) {
            construct(count_, value);
        } else {
            // value may be one of our own items: copy it before the block moves.
            T copy(value);
            grow(1);
            new (items_ + count_) T(std::move(copy));
        }
        ++count_;
    }

    void pop_back() {
        if (!count_) return;
        --count_;
        destroy(count_);
        shrink();
    }

    // Removes the item at pos; returns the position of the same index.
    iterator erase(iterator pos) {
        if (pos == end()) return pos;
        uint32_t idx = index(pos);
        destroy(idx);
        for (uint32_t i = idx + 1; i < count_; ++i) relocate(items_ + i - 1, items_ + i);
        --count_;
        shrink();
        return items_ + idx;
    }

    // Inserts a copy of value before pos; returns the position of the new item.
    iterator insert(iterator pos, const T& value) {
        uint32_t idx = index(pos);  // before growing: pos dies with the old block
        T copy(value);              // a throwing copy leaves the vector untouched
        grow(1);
        for (uint32_t i = count_; i > idx; --i) relocate(items_ + i, items_ + i - 1);
        new (items_ + idx) T(std::move(copy));
        ++count_;
        return items_ + idx;
    }

    void clear() {
        while (count_) destroy(--count_);
        shrink();
    }

    // clear and release the block.
    void free() {
        clear();
        std::free(items_);
        items_ = NULL;
        capacity_ = 0;
    }

    // Copies another vector: its capacity, then each item. A failed copy leaves this one as it was.
    void assign(const KVVector& other) {
        if (this == &other) return;
        KVVector copy(other);
        swap(copy);
    }

    void resize(uint32_t n, const T& value = T()) {
        if (n == count_) return;
        if (n > max_count()) throw std::runtime_error("Invalid vector size");
        if (n < count_) {
            while (count_ > n) destroy(--count_);
            return;
        }
        T fill(value);  // value may be one of our own items
        uint32_t old_capacity = capacity_;
        if (capacity_ < n) {
            uint64_t slots = (static_cast<uint64_t>(n) / 16 + 1) * 16;
            reserve(static_cast<uint32_t>(slots > max_count() ? max_count() : slots));
        }
        uint32_t first = count_;
        try {
            for (; count_ < n; ++count_) construct(count_, fill);
        } catch (...) {
            while (count_ > first) destroy(--count_);
            reserve(old_capacity);
            throw;
        }
    }

    void swap(KVVector& other) noexcept {
        std::swap(items_, other.items_);
        std::swap(capacity_, other.capacity_);
        std::swap(count_, other.count_);
    }

private:
    void check_index(uint32_t i) const {
        if (i >= count_) throw std::runtime_error("Vector index out of range");
    }

    // Copy-construct or destroy one item in place; count unchanged.
    void construct(uint32_t i, const T& value) { new (items_ + i) T(value); }
    void destroy(uint32_t i) { items_[i].~T(); }

    static void relocate(T* to, T* from) noexcept {
        new (to) T(std::move(*from));
        from->~T();
    }

    // Shrinking only saves memory: when the smaller block cannot be had, keep the old one.
    void shrink() noexcept {
        if (capacity_ - count_ <= 64) return;
        try {
            reserve(count_ + 16);
        } catch (const std::bad_alloc&) {
        }
    }

    T* items_;
    uint32_t capacity_;
    uint32_t count_;
};

#endif
