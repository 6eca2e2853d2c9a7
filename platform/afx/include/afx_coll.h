// The framework's collections: lists, arrays and maps. POSITION is an opaque node handle.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

#include <afx_object.h>
#include <afx_string.h>
#include <atl_hash_table.h>
#include <atl_node_list.h>
#include <atl_position.h>

// Provides list, array and map classes over a linked node list, a std::vector and a hash table,
// with ready-made classes for common element types at the end. Lists and maps are walked with a
// POSITION: the caller takes a start position, then GetNext, GetPrev or GetNextAssoc hands out the
// current element and moves the position on, until it is null. Arrays are indexed from 0 instead.
// Containers hold their elements by value and cannot be copy-constructed or assigned. A pointer
// element is only an address, so removing it does not free what it points to.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(-1))

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CList : public CObject {
  using Core = atl_detail::NodeList<TYPE>;
  using Node = typename Core::Node;

 public:
  // The block size is accepted but ignored; it does not affect how nodes are allocated.
  explicit CList(INT_PTR block_size = 10) {}
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;

  INT_PTR GetCount() const { return static_cast<INT_PTR>(core_.Count()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return core_.Count() == 0; }

  // The list must not be empty: the head node is dereferenced without a check. The same holds for
  // GetTail, RemoveHead and RemoveTail.
  TYPE& GetHead() { return core_.Head()->value; }
  const TYPE& GetHead() const { return core_.Head()->value; }
  TYPE& GetTail() { return core_.Tail()->value; }
  const TYPE& GetTail() const { return core_.Tail()->value; }

  POSITION AddHead(ARG_TYPE e) { return Core::AsPos(core_.InsertBefore(core_.Head(), e)); }
  POSITION AddTail(ARG_TYPE e) { return Core::AsPos(core_.InsertAfter(core_.Tail(), e)); }
  void AddHead(const CList* other) {
    // Walks the other list backwards because each insertion goes in front of the last one; this
    // keeps its order. Adding {1, 2} to {3} inserts 2, then 1, and gives {1, 2, 3}.
    for (Node* n = other->core_.Tail(); n; n = n->prev) AddHead(n->value);
  }
  void AddTail(const CList* other) {
    for (Node* n = other->core_.Head(); n; n = n->next) AddTail(n->value);
  }

  TYPE RemoveHead() { return Take(core_.Head()); }
  TYPE RemoveTail() { return Take(core_.Tail()); }
  void RemoveAll() { core_.Clear(); }
  void RemoveAt(POSITION pos) { core_.Remove(Core::AsNode(pos)); }

  POSITION GetHeadPosition() const { return Core::AsPos(core_.Head()); }
  POSITION GetTailPosition() const { return Core::AsPos(core_.Tail()); }
  // Returns the element at pos and moves pos to the following one, so pos must not be null on
  // entry. To remove the element just returned, the caller has to save pos before the call.
  TYPE& GetNext(POSITION& pos) { return Step(pos, true)->value; }
  const TYPE& GetNext(POSITION& pos) const { return Step(pos, true)->value; }
  TYPE& GetPrev(POSITION& pos) { return Step(pos, false)->value; }
  const TYPE& GetPrev(POSITION& pos) const { return Step(pos, false)->value; }
  TYPE& GetAt(POSITION pos) { return Core::AsNode(pos)->value; }
  const TYPE& GetAt(POSITION pos) const { return Core::AsNode(pos)->value; }
  void SetAt(POSITION pos, ARG_TYPE e) { Core::AsNode(pos)->value = e; }

  POSITION InsertBefore(POSITION pos, ARG_TYPE e) {
    // A null position means the front of the list here, and the back in InsertAfter.
    return pos ? Core::AsPos(core_.InsertBefore(Core::AsNode(pos), e)) : AddHead(e);
  }
  POSITION InsertAfter(POSITION pos, ARG_TYPE e) {
    return pos ? Core::AsPos(core_.InsertAfter(Core::AsNode(pos), e)) : AddTail(e);
  }

  POSITION Find(ARG_TYPE e, POSITION after = nullptr) const {
    // The search starts behind `after`, not at it, so passing the last result finds the next
    // match. In {7, 3, 7}, Find(7) gives the first node, and Find(7, first) gives the third.
    for (Node* n = after ? Core::AsNode(after)->next : core_.Head(); n; n = n->next)
      if (n->value == e) return Core::AsPos(n);
    return nullptr;
  }
  POSITION FindIndex(INT_PTR index) const {
    return index < 0 ? nullptr : Core::AsPos(core_.At(static_cast<size_t>(index)));
  }

 private:
  TYPE Take(Node* n) {
    // The value is moved out before Remove, which ends the life of the node that holds it.
    TYPE e(std::move(n->value));
    core_.Remove(n);
    return e;
  }
  static Node* Step(POSITION& pos, bool forward) {
    Node* n = Core::AsNode(pos);
    // The position is advanced while n is still at hand; the caller then reads the value from the
    // node that was left.
    pos = Core::AsPos(forward ? n->next : n->prev);
    return n;
  }

  Core core_;
};

template <typename TYPE, typename ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;
  CArray(const CArray&) = delete;
  CArray& operator=(const CArray&) = delete;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  // Gives -1 for an empty array, so a loop of the form i <= GetUpperBound() does not run.
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  BOOL IsEmpty() const { return items_.empty(); }
  // A size of zero or less empties the array, and grow_by is ignored. Elements added by growth are
  // value-initialized, so numbers and pointers start at zero.
  void SetSize(INT_PTR size, INT_PTR grow_by = -1) { items_.resize(size > 0 ? static_cast<size_t>(size) : 0); }
  void FreeExtra() { items_.shrink_to_fit(); }
  void RemoveAll() { items_.clear(); }

  // Checked access: a bad index throws std::out_of_range. A negative one becomes a huge size_t and
  // is caught by the same check.
  TYPE& GetAt(INT_PTR i) { return items_.at(static_cast<size_t>(i)); }
  const TYPE& GetAt(INT_PTR i) const { return items_.at(static_cast<size_t>(i)); }
  void SetAt(INT_PTR i, ARG_TYPE e) { items_.at(static_cast<size_t>(i)) = e; }
  TYPE& ElementAt(INT_PTR i) { return GetAt(i); }
  TYPE& operator[](INT_PTR i) { return GetAt(i); }
  const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
  // The pointer is valid only until the array next reallocates, for example in Add, InsertAt or
  // SetSize.
  TYPE* GetData() { return items_.data(); }
  const TYPE* GetData() const { return items_.data(); }

  void SetAtGrow(INT_PTR i, ARG_TYPE e) {
    // Grows just enough to make i valid. With 2 elements and i = 4 the size becomes 5, and
    // elements 2 and 3 are value-initialized.
    if (static_cast<size_t>(i) >= items_.size()) items_.resize(static_cast<size_t>(i) + 1);
    items_[static_cast<size_t>(i)] = e;
  }
  INT_PTR Add(ARG_TYPE e) {
    items_.push_back(e);
    return GetUpperBound();
  }
  // Returns the index of the first appended element, which is the old size even when `other` is
  // empty.
  INT_PTR Append(const CArray& other) {
    INT_PTR first = GetSize();
    if (&other == this) {
      // vector::insert must not take its source range from the vector it changes, so appending an
      // array to itself goes through a copy.
      std::vector<TYPE> copy(items_);
      items_.insert(items_.end(), copy.begin(), copy.end());
    } else {
      items_.insert(items_.end(), other.items_.begin(), other.items_.end());
    }
    return first;
  }
  void Copy(const CArray& other) {
    if (&other != this) items_ = other.items_;
  }
  void InsertAt(INT_PTR i, ARG_TYPE e, INT_PTR count = 1) {
    // An index past the end first pads the array up to i. With 2 elements, i = 5 and count = 1,
    // the size goes to 5 and then to 6.
    if (static_cast<size_t>(i) > items_.size()) items_.resize(static_cast<size_t>(i));
    TYPE copy(e);
    items_.insert(items_.begin() + i, static_cast<size_t>(count), copy);
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    size_t from = static_cast<size_t>(i);
    // Clamps the range to the end of the array. With 5 elements, i = 3 and count = 10, only
    // elements 3 and 4 go; a start at or past the end removes nothing.
    size_t to = std::min(items_.size(), from + static_cast<size_t>(count));
    if (from < to) items_.erase(items_.begin() + from, items_.begin() + to);
  }

 private:
  std::vector<TYPE> items_;
};

template <typename KEY, typename ARG_KEY, typename VALUE, typename ARG_VALUE>
class CMap : public CObject {
  using Core = atl_detail::HashTable<KEY, VALUE, CElementTraits<KEY>>;

 public:
  using CPair = typename Core::Pair;

  explicit CMap(INT_PTR block_size = 10) {}
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  INT_PTR GetCount() const { return static_cast<INT_PTR>(core_.Count()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return core_.Count() == 0; }
  void InitHashTable(UINT size, BOOL = TRUE) { core_.Rehash(size); }
  UINT GetHashTableSize() const { return 0; }

  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    auto* n = core_.Find(key);
    // When the key is missing, value keeps what the caller put in it.
    if (n) value = n->pair.m_value;
    return n != nullptr;
  }
  // Points into the table's own entry, so a change to m_value through it changes the map. Unlike
  // operator[], a missing key gives null and adds nothing.
  CPair* PLookup(ARG_KEY key) {
    auto* n = core_.Find(key);
    return n ? &n->pair : nullptr;
  }
  // Adds an entry when the key is missing, so even a read through this operator can grow the map.
  // Use Lookup or PLookup to test for a key.
  VALUE& operator[](ARG_KEY key) { return core_.FindOrAdd(key)->pair.m_value; }
  void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
  BOOL RemoveKey(ARG_KEY key) { return core_.Remove(key); }
  void RemoveAll() { core_.Clear(); }

  POSITION GetStartPosition() const { return Core::AsPos(core_.First()); }
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    auto* n = Core::AsNode(pos);
    // Moves pos on before the current pair is copied out. pos must not be null on entry.
    pos = Core::AsPos(core_.Next(n));
    key = n->pair.m_key;
    value = n->pair.m_value;
  }

 private:
  // Mutable so that the const lookup and traversal methods can use the table as a non-const
  // object.
  mutable Core core_;
};

class CStringList : public CList<CString, const CString&> {
 public:
  using CList::CList;
  // A name declared here hides the base's overloads of that name, so both the single-string and
  // the whole-list forms are declared again and forwarded.
  POSITION AddHead(const CString& s) { return CList::AddHead(s); }
  POSITION AddTail(const CString& s) { return CList::AddTail(s); }
  void AddHead(const CStringList* other) { CList::AddHead(other); }
  void AddTail(const CStringList* other) { CList::AddTail(other); }
};

class CStringArray : public CArray<CString, const CString&> {};
class CPtrList : public CList<void*, void*> {
 public:
  using CList::CList;
};
class CPtrArray : public CArray<void*, void*> {};
class CDWordArray : public CArray<DWORD, DWORD> {};
class CUIntArray : public CArray<UINT, UINT> {};
class CWordArray : public CArray<WORD, WORD> {};
class CByteArray : public CArray<BYTE, BYTE> {};
class CMapStringToPtr : public CMap<CString, const CString&, void*, void*> {};
class CMapStringToString : public CMap<CString, const CString&, CString, const CString&> {};
class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {};
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {};
