// Chained hash table shared by the framework's and ATL's maps. A POSITION is a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include <atl_position.h>

// Hash and equality of a key type; string classes bring their own.
template <typename T, typename = void>
struct CElementTraits {
  // Pointers hash by address, not by what they point to. Dropping the low four bits removes those
  // that alignment tends to leave equal: 0x1230 and 0x1240 give 0x123 and 0x124.
  static size_t Hash(const T& key) {
    if constexpr (std::is_pointer_v<T>) {
      return static_cast<size_t>(reinterpret_cast<uintptr_t>(key) >> 4);
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<size_t>(key);
    } else {
      return std::hash<T>()(key);
    }
  }
  static bool CompareElements(const T& a, const T& b) { return a == b; }
};

namespace atl_detail {

template <typename K, typename V>
struct KeyValuePair {
  // Constant because the node's chain and stored hash derive from the key; changing it in place
  // would make the node unfindable.
  const K m_key;
  V m_value;
};

// A node always sits in the chain buckets_[hash % buckets_.size()], newest first. The table owns
// its nodes, and buckets_ is never empty, so the modulo cannot divide by zero.
template <typename K, typename V, typename Traits>
class HashTable {
 public:
  using Pair = KeyValuePair<K, V>;
  struct Node {
    Node* next;
    size_t hash;
    Pair pair;
  };

  explicit HashTable(size_t buckets = 17) : buckets_(buckets ? buckets : 17, nullptr) {}
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;
  ~HashTable() { Clear(); }

  static Node* AsNode(POSITION pos) { return reinterpret_cast<Node*>(pos); }
  static POSITION AsPos(Node* node) { return reinterpret_cast<POSITION>(node); }

  size_t Count() const { return count_; }

  void Rehash(size_t buckets) {
    if (buckets == 0) return;
    std::vector<Node*> fresh(buckets, nullptr);
    for (Node* head : buckets_) {
      while (head) {
        // The link is saved before head->next is overwritten, or the rest of the old chain would
        // be lost. Nodes are relinked, not copied, so a POSITION survives, but the walking order
        // can change.
        Node* next = head->next;
        size_t b = head->hash % buckets;
        head->next = fresh[b];
        fresh[b] = head;
        head = next;
      }
    }
    buckets_.swap(fresh);
  }

  Node* Find(const K& key) const {
    size_t h = Traits::Hash(key);
    for (Node* n = buckets_[h % buckets_.size()]; n; n = n->next)
      if (n->hash == h && Traits::CompareElements(n->pair.m_key, key)) return n;
    return nullptr;
  }

  // Returns the node of the key, adding one with a default value when it is missing.
  Node* FindOrAdd(const K& key) {
    if (Node* n = Find(key)) return n;
    // Keeps the average chain at two nodes or fewer: with 17 buckets, the 35th key triggers growth
    // to 35. This comes before the bucket index is computed, since hash 20 moves from bucket 3 to
    // bucket 20.
    if (count_ + 1 > buckets_.size() * 2) Rehash(buckets_.size() * 2 + 1);
    size_t h = Traits::Hash(key);
    size_t b = h % buckets_.size();
    Node* n = new Node{buckets_[b], h, Pair{key, V()}};
    buckets_[b] = n;
    ++count_;
    return n;
  }

  bool Remove(const K& key) {
    Node* n = Find(key);
    if (!n) return false;
    Remove(n);
    return true;
  }

  // The node must belong to this table, because the walk stops only on finding it. Holding the
  // address of the link lets a chain's head and its later nodes be removed alike.
  void Remove(Node* node) {
    Node** link = &buckets_[node->hash % buckets_.size()];
    while (*link != node) link = &(*link)->next;
    *link = node->next;
    delete node;
    --count_;
  }

  void Clear() {
    for (Node*& head : buckets_) {
      while (head) {
        Node* next = head->next;
        delete head;
        head = next;
      }
    }
    count_ = 0;
  }

  Node* First() const { return FirstFrom(0); }
  // Finishes the node's own chain, then looks from the following bucket: hash 20 among 17 buckets
  // continues at bucket 4. It reads the node, so fetch the next one before removing it.
  Node* Next(Node* node) const { return node->next ? node->next : FirstFrom(node->hash % buckets_.size() + 1); }

 private:
  Node* FirstFrom(size_t bucket) const {
    for (; bucket < buckets_.size(); ++bucket)
      if (buckets_[bucket]) return buckets_[bucket];
    return nullptr;
  }

  std::vector<Node*> buckets_;
  size_t count_ = 0;
};

}  // namespace atl_detail
