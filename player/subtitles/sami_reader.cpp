// SAMI: captions between SYNC lines, labelled with the class named on the SYNC line, and the language classes
// declared in the style block.
#include <climits>
#include <vector>

#include "html_color_map.h"
#include "simple_text_subtitle.h"
#include "subtitle_readers.h"
#include "subtitle_text.h"
#include "text_file.h"
#include "text_scan.h"

namespace {

std::vector<CString> SplitTokens(const CString& text, const wchar_t* separators) {
  std::vector<CString> tokens;
  int pos = 0;
  while (pos >= 0) {
    CString token = text.Tokenize(separators, pos);
    if (pos < 0) break;
    tokens.push_back(token);
  }
  return tokens;
}

void DeclareSamiClass(const CString& upper, CSimpleTextSubtitle& doc, bool unicode, int charSet) {
  CString name, displayName, language;
  for (const CString& token : SplitTokens(upper, L" {;}")) {
    if (token[0] == L'.') {
      name = token.Mid(1);
      continue;
    }
    int colon = token.Find(L':');
    CString key = colon < 0 ? CString() : token.Left(colon);
    CString value = colon < 0 ? token : token.Mid(colon + 1);
    if (key == L"NAME") displayName = value;
    if (key == L"LANG") language = value;
  }
  doc.AddSamiClass(name, displayName, language, unicode, charSet);
}

}  // namespace

bool ReadSami(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const ULONGLONG start = file->GetPosition();
  CString line;
  bool marked = false;
  while (!marked && file->ReadString(line)) marked = UpperAscii(line).Find(L"<SAMI>") >= 0;
  if (!marked) return false;
  file->Seek(static_cast<LONGLONG>(start), CFile::begin);

  const bool unicode = file->HasUnicodeEncoding();
  CString caption;
  int startTime = 0;
  bool inComment = false;
  while (file->ReadString(line)) {
    CString trimmed = TrimSpaces(line);
    if (trimmed.IsEmpty()) continue;
    CString upper = UpperAscii(trimmed);
    if (upper.Find(L"<!--") >= 0 || upper.Find(L"<TITLE>") >= 0) inComment = true;
    if (!inComment) {
      std::vector<CString> tokens = SplitTokens(upper, L"<=>");
      if (!tokens.empty() && tokens[0] == L"SYNC START") {
        const int time = tokens.size() > 1 ? LeadingInt(tokens[1].GetString()) : 0;
        CString samiClass;
        if (tokens.size() > 3 && tokens[2] == L"P CLASS") samiClass = tokens[3];
        doc.Add(SamiToSsa(caption), unicode, startTime, time, samiClass);
        startTime = time;
        caption.Empty();
      }
      caption += trimmed;
    } else if (upper.Find(L"SAMITYPE:CC") >= 0) {
      DeclareSamiClass(upper, doc, unicode, charSet);
    }
    if (upper.Find(L"-->") >= 0 || upper.Find(L"--!>") >= 0 || upper.Find(L"</TITLE>") >= 0 ||
        upper.Find(L"<BODY>") >= 0)
      inComment = false;
  }
  doc.Add(SamiToSsa(caption), unicode, startTime, INT_MAX);
  return true;
}
