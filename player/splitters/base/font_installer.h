// Fonts attached to media, installed for the life of the holder. This is the
// least form the splitters need until the shared installer replaces it: it
// installs memory fonts and removes them again.
#pragma once

#ifdef ORVALON_SPLITTERS_SHARED_BAGS
// dshow.h brings the windowsx.h macros, which collide with the framework's member names.
#undef SubclassWindow
#include <FontInstaller.h>
#else

#include <dshow_base.h>

#include <vector>

class CFontInstaller {
 public:
  CFontInstaller() = default;
  virtual ~CFontInstaller() { UninstallAll(); }
  CFontInstaller(const CFontInstaller&) = delete;
  CFontInstaller& operator=(const CFontInstaller&) = delete;

  bool Install(const BYTE* data, UINT length) {
    if (!data || !length) return false;
    DWORD fonts = 0;
    HANDLE h = AddFontMemResourceEx(const_cast<BYTE*>(data), length, nullptr, &fonts);
    if (!h) return false;
    m_memoryFonts.push_back(h);
    return true;
  }
  void UninstallAll() {
    for (HANDLE h : m_memoryFonts) RemoveFontMemResourceEx(h);
    m_memoryFonts.clear();
  }

 private:
  std::vector<HANDLE> m_memoryFonts;
};

#endif  // ORVALON_SPLITTERS_SHARED_BAGS
