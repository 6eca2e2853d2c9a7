// Whether a font family is installed for this process: the attached-font tests.
#pragma once

#include <windows.h>

namespace mkvtest {

inline int CALLBACK NoteFontFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

inline bool FontFamilyInstalled(const wchar_t* family) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(dc, &lf, NoteFontFamily, LPARAM(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace mkvtest
