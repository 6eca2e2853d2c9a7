// Doubly linked node list shared by the framework's and ATL's list classes. A POSITION is a node.
#pragma once

#include <cstddef>
#include <utility>

#include <atl_position.h>

namespace atl_detail {

// Keeps values in heap nodes that the list owns, chained both ways between head_ and tail_.
// Inserting or relinking first sets the node's own two pointers; Link then points its neighbours,
// or the list's ends, back at it and counts it. Unlink reverses this, and Remove also deletes the
// node. Nodes never move, so a POSITION stays usable until its node is deleted.
template <typename T>
class NodeList {
 public:
  struct Node {
    Node* prev;
    Node* next;
    T value;
  };

  NodeList() = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() { Clear(); }

  static Node* AsNode(POSITION pos) { return reinterpret_cast<Node*>(pos); }
  static POSITION AsPos(Node* node) { return reinterpret_cast<POSITION>(node); }

  size_t Count() const { return count_; }
  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }

  template <typename U>
  Node* InsertAfter(Node* after, U&& value) {
    // A null after means the front: prev is null and next is the old head_, so Link makes this
    // node the new head_.
    Node* node = new Node{after, after ? after->next : head_, T(std::forward<U>(value))};
    Link(node);
    return node;
  }

  template <typename U>
  Node* InsertBefore(Node* before, U&& value) {
    Node* node = new Node{before ? before->prev : tail_, before, T(std::forward<U>(value))};
    Link(node);
    return node;
  }

  void Remove(Node* node) {
    Unlink(node);
    delete node;
  }

  // Takes a node out without destroying its value holder, so that it can be linked again elsewhere.
  void Unlink(Node* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->prev = node->next = nullptr;
    --count_;
  }

  // The node must already be out of its list, as Unlink leaves it; otherwise its old neighbours
  // would still point at it.
  void LinkAfter(Node* after, Node* node) {
    node->prev = after;
    node->next = after ? after->next : head_;
    Link(node);
  }

  void LinkBefore(Node* before, Node* node) {
    node->prev = before ? before->prev : tail_;
    node->next = before;
    Link(node);
  }

  void Clear() {
    Node* node = head_;
    while (node) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
  }

  Node* At(size_t index) const {
    // With three nodes, At(2) takes two steps from the head and At(3) gives null instead of
    // walking off the tail.
    if (index >= count_) return nullptr;
    Node* node = head_;
    while (index--) node = node->next;
    return node;
  }

 private:
  void Link(Node* node) {
    (node->prev ? node->prev->next : head_) = node;
    (node->next ? node->next->prev : tail_) = node;
    ++count_;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t count_ = 0;
};

}  // namespace atl_detail
