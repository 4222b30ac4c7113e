#pragma once
// A small open-addressing map keyed by views into strings that outlive it. Batches of 50,000
// commands build these on every recompute; node allocations per alias would cost more than the
// lookups themselves.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace murvale::import {

template <class V>
class FlatViewMap {
public:
    explicit FlatViewMap(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < expected * 2) cap <<= 1;
        slots_.resize(cap);
    }
    // Keeps the first value of a key.
    void try_emplace(std::string_view key, V value) {
        Slot& s = probe(key);
        if (!s.used) s = Slot{key, value, true};
    }
    // The value of a key, value-initialised when new.
    V& operator[](std::string_view key) {
        Slot& s = probe(key);
        if (!s.used) s = Slot{key, V{}, true};
        return s.value;
    }
    const V* find(std::string_view key) const {
        const Slot& s = const_cast<FlatViewMap*>(this)->probe(key);
        return s.used ? &s.value : nullptr;
    }

private:
    struct Slot {
        std::string_view key;
        V value{};
        bool used = false;
    };
    Slot& probe(std::string_view key) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(key) & mask;
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
        return slots_[i];
    }
    std::vector<Slot> slots_;
};

}  // namespace murvale::import
