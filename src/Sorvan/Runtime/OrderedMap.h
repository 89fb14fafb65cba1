#pragma once
// A small map that enumerates in insertion order. The window manager walks
// its window index, its hidden set and its pending re-hides in a fixed order
// (reaping, saving, re-hiding), so the order must not depend on hashing.
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Sorvan::Runtime {

template <class K, class V>
class OrderedMap {
public:
    using Item = std::pair<K, V>;

    V* Find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    const V* Find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    bool Contains(const K& key) const { return index_.count(key) != 0; }

    // Replaces the value in place (keeping its position) or appends a new entry.
    V& Set(const K& key, V value) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            items_[it->second].second = std::move(value);
            return items_[it->second].second;
        }
        index_.emplace(key, items_.size());
        items_.emplace_back(key, std::move(value));
        return items_.back().second;
    }

    bool Erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        const std::size_t at = it->second;
        index_.erase(it);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < items_.size(); ++i) index_[items_[i].first] = i;
        return true;
    }

    void Clear() {
        items_.clear();
        index_.clear();
    }

    std::size_t Size() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }

    std::vector<K> Keys() const {
        std::vector<K> keys;
        keys.reserve(items_.size());
        for (const Item& item : items_) keys.push_back(item.first);
        return keys;
    }

    typename std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<Item>::const_iterator end() const { return items_.end(); }

private:
    std::vector<Item> items_;
    std::unordered_map<K, std::size_t> index_;
};

}  // namespace Sorvan::Runtime
