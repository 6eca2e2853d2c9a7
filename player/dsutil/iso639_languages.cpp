/*
 * Translates between ISO 639 codes and English language names by scanning one table from the top,
 * so the first matching row wins. Codes are normalised before they are compared, and each lookup
 * answers an empty string when nothing matches.
 */
#include "iso639_languages.h"

#include <cstring>

#include <dsutil/ds_util.h>

namespace {

// The code cut to its column's width and lower-cased (A-Z only).
CStringA NormalizeCode(const char* code, int width) {
  CStringA out;
  // A null code gives an empty result; "ENG-x" with width 3 gives "eng".
  for (int i = 0; code && i < width && code[i]; ++i) {
    char c = code[i];
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Every lookup scans through the end row, so an empty code matches the first empty column.
template <typename Column>
const Iso639Language* FindRow(const CStringA& code, Column column) {
  for (size_t i = 0; i <= Iso639LanguageCount; ++i) {
    if (code == column(Iso639LanguageTable[i])) return &Iso639LanguageTable[i];
  }
  return nullptr;
}

}  // namespace

CStringW LanguageNameFromIso6392(const char* code) {
  const Iso639Language* row = FindRow(NormalizeCode(code, 3), [](const Iso639Language& r) { return r.iso6392; });
  if (!row) return CStringW();
  CStringW names = CStringW::FromUtf8(row->names);
  int semicolon = names.Find(L';');
  // Keeps only the display name: "Spanish; Castilian" becomes "Spanish".
  return semicolon > 0 ? names.Left(semicolon) : names;
}

CStringW Iso6392FromIso6391(const char* code) {
  const Iso639Language* row = FindRow(NormalizeCode(code, 2), [](const Iso639Language& r) { return r.iso6391; });
  return row ? CStringW(row->iso6392) : CStringW();
}

CStringW Iso6392FromLanguageName(LPCWSTR name) {
  CStringW wanted(name);
  wanted.Trim();
  for (size_t i = 0; i <= Iso639LanguageCount; ++i) {
    CStringW names = CStringW::FromUtf8(Iso639LanguageTable[i].names);
    for (int start = 0; start <= names.GetLength();) {
      int end = names.Find(L';', start);
      if (end < 0) end = names.GetLength();
      CStringW token = names.Mid(start, end - start);
      token.Trim();
      // Any of a row's names matches, whatever its case, not just the display name.
      if (token.CompareNoCase(wanted) == 0) return CStringW(Iso639LanguageTable[i].iso6392);
      // After the last name this moves start past the length, which ends the loop.
      start = end + 1;
    }
  }
  return CStringW();
}
