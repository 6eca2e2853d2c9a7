// The DVD language table of the play page.
#pragma once

#include <windows.h>

struct DvdLanguage {
  LCID lcid;
  const wchar_t* name;
};
constexpr int kDvdLanguageCount = 140;
extern const DvdLanguage kDvdLanguages[kDvdLanguageCount];
