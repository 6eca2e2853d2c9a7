/*
 * Gathers candidate filters and hands them back in the order they should be tried. AddCandidate
 * turns away duplicates and drops the cached order, which SortedCandidates rebuilds on the next
 * request. RemoveAll, which the destructor also runs, deletes the candidates that were added with
 * autoDelete, so pointers from SortedCandidates must not be used after it.
 */
#include <graph/fg_filter_list.h>

#include <algorithm>

CFGFilterList::~CFGFilterList() { RemoveAll(); }

void CFGFilterList::AddCandidate(CFGFilter* filter, int group, bool exactMatch, bool autoDelete) {
  if (!filter) return;
  for (const Entry& e : m_entries) {
    if (e.filter == filter) return;
  }
  if (auto* reg = dynamic_cast<CFGFilterRegistry*>(filter)) {
    for (const Entry& e : m_entries) {
      auto* other = dynamic_cast<CFGFilterRegistry*>(e.filter);
      if (e.group != group || !other) continue;
      const bool sameMoniker = reg->GetMoniker() && other->GetMoniker() && reg->GetMoniker() == other->GetMoniker();
      const bool sameClass = reg->m_clsid != GUID_NULL && reg->m_clsid == other->m_clsid;
      if (sameMoniker || sameClass) {
        // A rejected duplicate is deleted at once when the list was to own it, so the caller must
        // not touch the pointer after this call.
        if (autoDelete) delete filter;
        return;
      }
    }
  }
  m_entries.push_back({static_cast<int>(m_entries.size()), filter, group, exactMatch, autoDelete});
  m_sorted.clear();
}

const std::vector<CFGFilter*>& CFGFilterList::SortedCandidates() {
  if (!m_sorted.empty()) return m_sorted;
  std::vector<Entry> entries = m_entries;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.group != b.group) return a.group < b.group;
    if (a.filter->m_clsid == b.filter->m_clsid) {
      const bool aFile = dynamic_cast<CFGFilterFile*>(a.filter) != nullptr;
      const bool bFile = dynamic_cast<CFGFilterFile*>(b.filter) != nullptr;
      if (aFile != bFile) return aFile;
    }
    if (a.filter->m_merit != b.filter->m_merit) return a.filter->m_merit > b.filter->m_merit;
    if (a.exactMatch != b.exactMatch) return a.exactMatch;
    // std::sort is not stable, so insertion order has to be compared explicitly to settle ties.
    return a.index < b.index;
  });
  for (const Entry& e : entries) {
    // Unusable candidates are dropped here and not in AddCandidate. Until then they hold their
    // place, so a blocked registered filter keeps out a later one of the same class in its group.
    if (e.filter->m_merit >= MERIT64_USABLE) m_sorted.push_back(e.filter);
  }
  return m_sorted;
}

void CFGFilterList::RemoveAll() {
  for (const Entry& e : m_entries) {
    if (e.autoDelete) delete e.filter;
  }
  m_entries.clear();
  m_sorted.clear();
}
