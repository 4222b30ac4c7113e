#pragma once
// A small open-addressing map keyed by views into strings that outlive it. Batches of 50,000
// commands build these on every recompute; node allocations per alias would cost more than the
// lookups themselves.

#include <cstddef>
#include <cstdint>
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
        entries_.reserve(expected);
    }
    // Keeps the first value of a key.
    void try_emplace(std::string_view key, V value) {
        const std::size_t h = hash(key);
        Slot& s = probe(key, h);
        if (!s.tag) add(s, key, h, std::move(value));
    }
    // The value of a key, value-initialised when new.
    V& operator[](std::string_view key) { return at(key, hash(key)); }
    const V* find(std::string_view key) const { return find(key, hash(key)); }

    // The same with the key's hash() at hand: a key's hash is kept with it and never computed twice.
    static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
    void try_emplace(std::string_view key, std::size_t h, V value) {
        Slot& s = probe(key, h);
        if (!s.tag) add(s, key, h, std::move(value));
    }
    V& at(std::string_view key, std::size_t h) {
        Slot& s = probe(key, h);
        if (!s.tag) add(s, key, h, V{});
        return entries_[s.entry].value;
    }
    const V* find(std::string_view key, std::size_t h) const {
        const Slot& s = const_cast<FlatViewMap*>(this)->probe(key, h);
        return s.tag ? &entries_[s.entry].value : nullptr;
    }

private:
    // The table holds only a part of each hash and the entry's place: probing stays in a small,
    // dense array, and entries are only read when the hashes agree. Tag 0 marks a free slot.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    struct Entry {
        std::string_view key;
        V value;
    };
    static std::uint32_t tag_of(std::size_t h) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32) | 1u;
    }

    Slot& probe(std::string_view key, std::size_t h) {
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t tag = tag_of(h);
        std::size_t i = h & mask;
        while (slots_[i].tag && (slots_[i].tag != tag || entries_[slots_[i].entry].key != key)) i = (i + 1) & mask;
        return slots_[i];
    }
    void add(Slot& s, std::string_view key, std::size_t h, V value) {
        s.tag = tag_of(h);
        s.entry = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{key, std::move(value)});
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
};

}  // namespace murvale::import
