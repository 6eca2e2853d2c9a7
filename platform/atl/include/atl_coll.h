// ATL-style collections: list, array, map, owning pointers and interface lists.
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>
#include <vector>

#include <atl_com.h>
#include <atl_hash_table.h>
#include <atl_node_list.h>
#include <atl_position.h>

// Sole owner of one heap object; copying hands the object over, as the lists that hold these expect.
template <typename T>
class CAutoPtr {
 public:
  CAutoPtr() = default;
  explicit CAutoPtr(T* p) : m_p(p) {}
  // The source is emptied, not shared: Detach leaves other null, so only one of the two deletes
  // the object.
  CAutoPtr(CAutoPtr& other) : m_p(other.Detach()) {}
  CAutoPtr(CAutoPtr&& other) noexcept : m_p(other.Detach()) {}
  ~CAutoPtr() { Free(); }

  CAutoPtr& operator=(CAutoPtr& other) {
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
  }
  CAutoPtr& operator=(CAutoPtr&& other) noexcept {
    if (this != std::addressof(other)) Attach(other.Detach());
    return *this;
  }

  operator T*() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }

  void Attach(T* p) {
    // Attaching the pointer already held must do nothing. Otherwise Free would delete the object
    // and m_p would be left pointing at it.
    if (p != m_p) {
      Free();
      m_p = p;
    }
  }
  T* Detach() { return std::exchange(m_p, nullptr); }
  // m_p is nulled before delete runs, so a destructor of T that reaches back here finds no object,
  // and a second Free deletes null, which does nothing.
  void Free() { delete std::exchange(m_p, nullptr); }

  T* m_p = nullptr;
};

// Doubly linked list over NodeList. A POSITION stands for a node, with AsPos and AsNode converting
// between them, and null marks the end of a walk or a failed search. GetHead, GetTail, RemoveHead
// and RemoveTail read through the end node without a check, so the list must not be empty.
template <typename E>
class CAtlList {
  using Core = atl_detail::NodeList<E>;
  using Node = typename Core::Node;

 public:
  explicit CAtlList(UINT block_size = 10) {}
  CAtlList(const CAtlList&) = delete;
  CAtlList& operator=(const CAtlList&) = delete;
  virtual ~CAtlList() = default;

  size_t GetCount() const { return core_.Count(); }
  bool IsEmpty() const { return core_.Count() == 0; }

  E& GetHead() { return core_.Head()->value; }
  const E& GetHead() const { return core_.Head()->value; }
  E& GetTail() { return core_.Tail()->value; }
  const E& GetTail() const { return core_.Tail()->value; }

  POSITION AddHead() { return Core::AsPos(core_.InsertBefore(core_.Head(), E())); }
  POSITION AddHead(const E& e) { return Core::AsPos(core_.InsertBefore(core_.Head(), e)); }
  POSITION AddTail() { return Core::AsPos(core_.InsertAfter(core_.Tail(), E())); }
  POSITION AddTail(const E& e) { return Core::AsPos(core_.InsertAfter(core_.Tail(), e)); }
  // Walks other backwards so that its order survives the repeated insertion at the head: adding
  // [1, 2] to [3] inserts 2, then 1, and gives [1, 2, 3].
  void AddHeadList(const CAtlList& other) {
    for (Node* n = other.core_.Tail(); n; n = n->prev) AddHead(n->value);
  }
  void AddTailList(const CAtlList& other) {
    for (Node* n = other.core_.Head(); n; n = n->next) AddTail(n->value);
  }

  E RemoveHead() { return Take(core_.Head()); }
  E RemoveTail() { return Take(core_.Tail()); }
  void RemoveHeadNoReturn() { core_.Remove(core_.Head()); }
  void RemoveTailNoReturn() { core_.Remove(core_.Tail()); }
  void RemoveAll() { core_.Clear(); }
  void RemoveAt(POSITION pos) { core_.Remove(Core::AsNode(pos)); }

  POSITION GetHeadPosition() const { return Core::AsPos(core_.Head()); }
  POSITION GetTailPosition() const { return Core::AsPos(core_.Tail()); }
  E& GetNext(POSITION& pos) { return Step(pos, true)->value; }
  const E& GetNext(POSITION& pos) const { return Step(pos, true)->value; }
  E& GetPrev(POSITION& pos) { return Step(pos, false)->value; }
  const E& GetPrev(POSITION& pos) const { return Step(pos, false)->value; }
  E& GetAt(POSITION pos) { return Core::AsNode(pos)->value; }
  const E& GetAt(POSITION pos) const { return Core::AsNode(pos)->value; }
  void SetAt(POSITION pos, const E& e) { Core::AsNode(pos)->value = e; }

  POSITION InsertBefore(POSITION pos, const E& e) { return Core::AsPos(core_.InsertBefore(Core::AsNode(pos), e)); }
  POSITION InsertAfter(POSITION pos, const E& e) { return Core::AsPos(core_.InsertAfter(Core::AsNode(pos), e)); }

  // The search starts behind `after`, so passing the last result back in finds the next match.
  // With the tail as `after` there is nothing left to look at and the result is null.
  POSITION Find(const E& e, POSITION after = nullptr) const {
    for (Node* n = after ? Core::AsNode(after)->next : core_.Head(); n; n = n->next)
      if (n->value == e) return Core::AsPos(n);
    return nullptr;
  }
  POSITION FindIndex(size_t index) const { return Core::AsPos(core_.At(index)); }

  // Relinks the same node, so the value is not copied and pos still refers to it. Unlink has to
  // come first: Head() is then read from a list without n, and n is not linked next to itself.
  void MoveToHead(POSITION pos) {
    Node* n = Core::AsNode(pos);
    core_.Unlink(n);
    core_.LinkBefore(core_.Head(), n);
  }
  void MoveToTail(POSITION pos) {
    Node* n = Core::AsNode(pos);
    core_.Unlink(n);
    core_.LinkAfter(core_.Tail(), n);
  }
  // The values change places while the nodes stay, so afterwards position a leads to what b held,
  // and b to what a held.
  void SwapElements(POSITION a, POSITION b) {
    using std::swap;
    swap(Core::AsNode(a)->value, Core::AsNode(b)->value);
  }

 protected:
  Core core_;

  // Forwards the value's category, so an rvalue such as a CAutoPtr can be moved into the node.
  // CAutoPtrList relies on this to pass ownership on.
  template <typename U>
  POSITION AddTailValue(U&& e) {
    return Core::AsPos(core_.InsertAfter(core_.Tail(), std::forward<U>(e)));
  }
  template <typename U>
  POSITION AddHeadValue(U&& e) {
    return Core::AsPos(core_.InsertBefore(core_.Head(), std::forward<U>(e)));
  }

 private:
  E Take(Node* n) {
    // The value is moved out before Remove, because the node holding it is gone afterwards.
    E e(std::move(n->value));
    core_.Remove(n);
    return e;
  }
  // Moves pos on before the caller gets the node, so the element just returned can be removed
  // without losing the walk. pos must not be null on entry; it becomes null after the last element
  // in that direction.
  static Node* Step(POSITION& pos, bool forward) {
    Node* n = Core::AsNode(pos);
    pos = Core::AsPos(forward ? n->next : n->prev);
    return n;
  }
};

// A list that owns the objects it holds; removing an element hands it back to the caller.
template <typename T>
class CAutoPtrList : public CAtlList<CAutoPtr<T>> {
  using Base = CAtlList<CAutoPtr<T>>;

 public:
  // These overloads hide the base's AddHead and AddTail. The T* forms take over a raw pointer, so
  // the caller must not delete it; the CAutoPtr& forms take the object out of the caller's owner.
  POSITION AddHead(T* p) { return this->AddHeadValue(CAutoPtr<T>(p)); }
  POSITION AddHead(CAutoPtr<T>& p) { return this->AddHeadValue(std::move(p)); }
  POSITION AddTail(T* p) { return this->AddTailValue(CAutoPtr<T>(p)); }
  POSITION AddTail(CAutoPtr<T>& p) { return this->AddTailValue(std::move(p)); }
  POSITION Find(T* p) const {
    for (POSITION pos = this->GetHeadPosition(); pos;) {
      // GetNext advances pos, so the position of the element under test is saved first.
      POSITION here = pos;
      if (static_cast<T*>(this->GetNext(pos)) == p) return here;
    }
    return nullptr;
  }
};

// Each element is a CComPtr, so the list keeps its own reference to an interface for as long as
// the element stays in it.
template <typename I>
class CInterfaceList : public CAtlList<CComPtr<I>> {};

// Array over std::vector. Indexes are not checked, and whatever makes the vector reallocate
// invalidates references and GetData pointers taken earlier.
template <typename E>
class CAtlArray {
 public:
  CAtlArray() = default;
  CAtlArray(const CAtlArray&) = delete;
  CAtlArray& operator=(const CAtlArray&) = delete;
  // Moves let arrays of arrays shift their elements without copying what each one holds.
  CAtlArray(CAtlArray&& other) noexcept : items_(std::move(other.items_)) {}
  CAtlArray& operator=(CAtlArray&& other) noexcept {
    items_ = std::move(other.items_);
    return *this;
  }
  virtual ~CAtlArray() = default;

  size_t GetCount() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  // Growth adds value-initialised elements (zero for an int) and shrinking destroys those at the
  // end. The result is always true: a failed allocation leaves as the vector's exception.
  bool SetCount(size_t count, int grow_by = -1) {
    items_.resize(count);
    return true;
  }
  // Room for `count` elements, for a caller that knows how many it will add: the count is unchanged.
  void Reserve(size_t count) { items_.reserve(count); }
  size_t Add() {
    items_.emplace_back();
    return items_.size() - 1;
  }
  size_t Add(const E& e) {
    items_.push_back(e);
    return items_.size() - 1;
  }
  // Returns the index of the first appended element: appending two elements to an array of three
  // returns 3, the old count.
  size_t Append(const CAtlArray& other) {
    size_t first = items_.size();
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    return first;
  }
  void Copy(const CAtlArray& other) {
    if (this != std::addressof(other)) items_ = other.items_;
  }
  E& GetAt(size_t i) { return items_[i]; }
  const E& GetAt(size_t i) const { return items_[i]; }
  void SetAt(size_t i, const E& e) { items_[i] = e; }
  // Writing past the end fills the gap with value-initialised elements: with a count of 2 and i =
  // 5 the count becomes 6, and 2 to 4 hold default values.
  void SetAtGrow(size_t i, const E& e) {
    if (i >= items_.size()) items_.resize(i + 1);
    items_[i] = e;
  }
  E& operator[](size_t i) { return items_[i]; }
  const E& operator[](size_t i) const { return items_[i]; }
  E* GetData() { return items_.data(); }
  const E* GetData() const { return items_.data(); }
  // i may equal the count, which appends, but must not exceed it.
  void InsertAt(size_t i, const E& e, size_t count = 1) { items_.insert(items_.begin() + i, count, e); }
  // The whole range must exist: i + count may not exceed the current count.
  void RemoveAt(size_t i, size_t count = 1) { items_.erase(items_.begin() + i, items_.begin() + i + count); }
  void RemoveAll() { items_.clear(); }
  void FreeExtra() { items_.shrink_to_fit(); }

 private:
  std::vector<E> items_;
};

// Hash map over HashTable; KTraits is handed on to the table. A POSITION stands for a table node,
// as in CAtlList.
template <typename K, typename V, typename KTraits = CElementTraits<K>>
class CAtlMap {
  using Core = atl_detail::HashTable<K, V, KTraits>;

 public:
  using CPair = typename Core::Pair;

  explicit CAtlMap(UINT bins = 17) : core_(bins) {}
  CAtlMap(const CAtlMap&) = delete;
  CAtlMap& operator=(const CAtlMap&) = delete;
  virtual ~CAtlMap() = default;

  size_t GetCount() const { return core_.Count(); }
  bool IsEmpty() const { return core_.Count() == 0; }
  bool InitHashTable(UINT bins, bool = true) {
    core_.Rehash(bins);
    return true;
  }

  // On a miss, value keeps what the caller had in it; only the return value tells.
  bool Lookup(const K& key, V& value) const {
    auto* n = core_.Find(key);
    if (n) value = n->pair.m_value;
    return n != nullptr;
  }
  CPair* Lookup(const K& key) { return AsPair(core_.Find(key)); }
  const CPair* Lookup(const K& key) const { return AsPair(core_.Find(key)); }
  // FindOrAdd gets only the key, so V must be default constructible; the value is then assigned,
  // overwriting that of an existing key.
  POSITION SetAt(const K& key, const V& value) {
    auto* n = core_.FindOrAdd(key);
    n->pair.m_value = value;
    return Core::AsPos(n);
  }
  // A missing key is added with the value FindOrAdd gives a new pair, so merely reading through
  // this operator can grow the map. Use Lookup to test for a key.
  V& operator[](const K& key) { return core_.FindOrAdd(key)->pair.m_value; }
  bool RemoveKey(const K& key) { return core_.Remove(key); }
  void RemoveAtPos(POSITION pos) { core_.Remove(Core::AsNode(pos)); }
  void RemoveAll() { core_.Clear(); }

  POSITION GetStartPosition() const { return Core::AsPos(core_.First()); }
  CPair* GetNext(POSITION& pos) {
    auto* n = Core::AsNode(pos);
    // The successor is looked up before the pair is handed out; pos must refer to an element.
    pos = Core::AsPos(core_.Next(n));
    return AsPair(n);
  }
  void GetNextAssoc(POSITION& pos, K& key, V& value) const {
    auto* n = Core::AsNode(pos);
    pos = Core::AsPos(core_.Next(n));
    key = n->pair.m_key;
    value = n->pair.m_value;
  }
  const K& GetKeyAt(POSITION pos) const { return Core::AsNode(pos)->pair.m_key; }
  V& GetValueAt(POSITION pos) { return Core::AsNode(pos)->pair.m_value; }
  const V& GetValueAt(POSITION pos) const { return Core::AsNode(pos)->pair.m_value; }

 private:
  // The null test keeps a miss null; the address of a member of a null node need not be.
  static CPair* AsPair(typename Core::Node* n) { return n ? &n->pair : nullptr; }

  // mutable lets the const methods obtain non-const nodes from the table; their return types are
  // what keep a const map's values read-only.
  mutable Core core_;
};
