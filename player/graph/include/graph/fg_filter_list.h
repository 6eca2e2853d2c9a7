// The candidates for one decision (which source loads a file, which filter goes behind a pin), with
// duplicates of registered filters dropped, handed out in a fixed order: group, then a library-file
// candidate before others of its class id, then merit, then exact type match, then insertion order.
#pragma once

#include <graph/fg_filter.h>

#include <vector>

class CFGFilterList {
 public:
  CFGFilterList() = default;
  ~CFGFilterList();
  CFGFilterList(const CFGFilterList&) = delete;
  CFGFilterList& operator=(const CFGFilterList&) = delete;

  // With autodelete the list owns the candidate (also when it drops it as a duplicate).
  void AddCandidate(CFGFilter* filter, int group = 0, bool exactMatch = false, bool autoDelete = true);
  // Candidates of merit MERIT64_USABLE and above, sorted.
  const std::vector<CFGFilter*>& SortedCandidates();
  void RemoveAll();
  size_t EntryCount() const { return m_entries.size(); }

 private:
  struct Entry {
    int index;
    CFGFilter* filter;
    int group;
    bool exactMatch;
    bool autoDelete;
  };
  std::vector<Entry> m_entries;
  std::vector<CFGFilter*> m_sorted;
};
