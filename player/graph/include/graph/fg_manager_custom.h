// The graph manager filled with the player's knowledge: the internal sources, splitters and decoders at
// the merits the flag words choose, the blocked filters, the user's filter overrides and the preferred and
// blocked outside decoders; AddFilter configures DMO wrappers as they join.
#pragma once

#include <graph/fg_manager.h>

#include <app/settings/filter_override.h>

#include <memory>
#include <vector>

class CFGManagerCustom : public CFGManager {
 public:
  CFGManagerCustom(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags, LPCWSTR itemName,
                   COrvalonPlayerAppSettings& settings);
  ~CFGManagerCustom() override;

  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;

  static bool IsAsfSeekable(LPCWSTR name);

 protected:
  COrvalonPlayerAppSettings& Settings() { return *m_settings; }
  // Turns one record list into override candidates; `libraryList` ranks every record as preferred.
  void AppendOverrideCandidates(const std::vector<std::unique_ptr<FilterOverride>>& records, bool libraryList);

 private:
  void RegisterInternalFilters(UINT sourceFlags, UINT transformFlags);
  void RegisterBlockedFilters();
  void RegisterUserOverrides();
  void RegisterOutsideDecoders();

  // False for an image item: no subtitle overlay is offered then.
  bool m_subtitleFilter = true;
  // The preferred and blocked outside decoders, one list per group.
  std::vector<std::unique_ptr<FilterOverride>> m_recordLists[8];
};
