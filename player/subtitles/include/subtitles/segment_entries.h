// The entries of one subtitle segment, in read order. Most segments hold one or two: those are kept in
// place, so that a script of many events makes no allocation per segment.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class SegmentEntries {
 public:
  SegmentEntries() = default;
  SegmentEntries(const SegmentEntries&) = default;
  SegmentEntries& operator=(const SegmentEntries&) = default;
  SegmentEntries(SegmentEntries&& other) noexcept
      : count_(std::exchange(other.count_, 0)), spilled_(std::move(other.spilled_)) {
    CopyInPlace(other);
    other.spilled_.clear();
  }
  SegmentEntries& operator=(SegmentEntries&& other) noexcept {
    if (this != &other) {
      count_ = std::exchange(other.count_, 0);
      spilled_ = std::move(other.spilled_);
      other.spilled_.clear();
      CopyInPlace(other);
    }
    return *this;
  }

  size_t GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  int* GetData() { return spilled_.empty() ? inPlace_ : spilled_.data(); }
  const int* GetData() const { return spilled_.empty() ? inPlace_ : spilled_.data(); }
  int& operator[](size_t i) { return GetData()[i]; }
  int operator[](size_t i) const { return GetData()[i]; }

  // New entries are 0.
  void SetCount(size_t count) {
    if (spilled_.empty() && count <= kInPlace) {
      for (size_t i = count_; i < count; ++i) inPlace_[i] = 0;
    } else {
      Spill();
      spilled_.resize(count);
    }
    count_ = count;
  }
  void InsertAt(size_t i, int entry) {
    if (spilled_.empty() && count_ < kInPlace) {
      for (size_t k = count_; k > i; --k) inPlace_[k] = inPlace_[k - 1];
      inPlace_[i] = entry;
    } else {
      Spill();
      spilled_.insert(spilled_.begin() + static_cast<std::ptrdiff_t>(i), entry);
    }
    ++count_;
  }
  size_t Add(int entry) {
    InsertAt(count_, entry);
    return count_ - 1;
  }
  void Copy(const SegmentEntries& other) { *this = other; }
  void RemoveAll() {
    spilled_.clear();
    count_ = 0;
  }

 private:
  static constexpr size_t kInPlace = 2;

  void CopyInPlace(const SegmentEntries& other) {
    for (size_t i = 0; i < kInPlace; ++i) inPlace_[i] = other.inPlace_[i];
  }
  void Spill() {
    if (spilled_.empty()) spilled_.assign(inPlace_, inPlace_ + count_);
  }

  size_t count_ = 0;
  int inPlace_[kInPlace] = {0, 0};
  std::vector<int> spilled_;  // holds every entry once there were more than fit in place
};
