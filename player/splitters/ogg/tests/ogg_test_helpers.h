// What the tests read back from a splitter: its chapters and a pin's name.
#pragma once

#include <dsutil/dsm_bags.h>

#include <string>
#include <utility>
#include <vector>

namespace oggtest {

using Chapter = std::pair<REFERENCE_TIME, std::wstring>;

inline std::vector<Chapter> Chapters(IDSMChapterBag* bag) {
  std::vector<Chapter> chapters;
  for (DWORD i = 0; i < bag->GetChapterCount(); ++i) {
    REFERENCE_TIME start = 0;
    CComBSTR name;
    if (bag->GetChapter(i, &start, &name) == S_OK) chapters.emplace_back(start, name.m_str ? name.m_str : L"");
  }
  return chapters;
}

inline std::wstring PinName(IPin* pin) {
  PIN_INFO info = {};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

}  // namespace oggtest
