// Fonts carried inside subtitle scripts. They are installed privately to this process for as long as the
// owning document keeps them, and removed again when it lets them go.
#pragma once

#include <windows.h>

#include <afx_string.h>

#include <vector>

class CTextFile;

class CEmbeddedFontSet {
 public:
  CEmbeddedFontSet() = default;
  CEmbeddedFontSet(const CEmbeddedFontSet&) = delete;
  CEmbeddedFontSet& operator=(const CEmbeddedFontSet&) = delete;
  ~CEmbeddedFontSet();

  // True when the font bytes were installed.
  bool Install(const BYTE* data, size_t size);
  void RemoveAll();
  size_t GetCount() const { return m_memoryFonts.size() + m_fontFiles.size(); }

 private:
  bool InstallFile(const BYTE* data, size_t size);

  // Files this set wrote itself, under unique names, installed for this process only.
  std::vector<CString> m_fontFiles;
  // Only used where a font file cannot be written or installed.
  std::vector<HANDLE> m_memoryFonts;
};

// Decodes one font of a script's font section (six bits per character, offset 33) and installs it.
bool DecodeEmbeddedFont(const CString& encoded, CEmbeddedFontSet& fonts);
std::vector<BYTE> DecodeEmbeddedFontBytes(const CString& encoded);
// Reads the font section that follows a "fontname" line, up to an empty line or a section header.
bool ReadEmbeddedFonts(CTextFile* file, CEmbeddedFontSet& fonts);
