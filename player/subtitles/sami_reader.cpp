// SAMI: captions between SYNC lines, each labelled with the class named on its own SYNC line, and the language
// classes declared in the style block.
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <app/core/diagnostics.h>

#include <subtitles/html_color_map.h>
#include <subtitles/simple_text_subtitle.h>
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

// Class names, display names and languages as text in upper case. Text from a file that is not Unicode holds
// one byte per character; folding those bytes would change the double-byte characters they belong to.
CString SamiUpperText(const CString& raw, bool unicode, int charSet) {
  CString text(raw);
  if (!unicode) {
    CStringA bytes = NarrowString(raw);
    text = CString::FromCodePage(bytes.GetString(), CodePageOfCharSet(charSet), bytes.GetLength());
  }
  text.MakeUpper();
  return text;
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

// Whether a caption line holds something to show outside its tags.
bool HasTextOutsideTags(const CString& line) {
  bool inTag = false;
  for (int i = 0; i < line.GetLength(); ++i) {
    const wchar_t c = line[i];
    if (c == L'<') inTag = true;
    if (!inTag && !IsAsciiSpace(c)) return true;
    if (c == L'>') inTag = false;
  }
  return false;
}

// The lines of one caption, joined as HTML joins them: a line break is white space, except at the start of
// the caption and beside a <br>.
class SamiCaption {
 public:
  void Append(const CString& line) {
    const CString lower = LowerAscii(line);
    if (hasText_ && !StartsWith(lower, L"<br") && !EndsWithNoCase(text_, L"<br>")) text_ += L' ';
    text_ += line;
    hasText_ = hasText_ || HasTextOutsideTags(line);
  }
  const CString& text() const { return text_; }

 private:
  CString text_;
  bool hasText_ = false;
};

// Captions of several classes run side by side: a caption lasts until the next SYNC line of its own class.
// A SYNC line without a class ends every caption, and a caption without a class ends at any SYNC line.
class SamiTracks {
 public:
  SamiTracks(CSimpleTextSubtitle& doc, bool unicode, int charSet)
      : doc_(doc), unicode_(unicode), byteCodePage_(unicode ? 0 : CodePageOfCharSet(charSet)) {}

  void Sync(int time, const CString& samiClass) {
    if (samiClass.IsEmpty()) {
      for (auto& open : open_) Close(open.first, open.second, time);
      open_.clear();
    } else {
      CloseTrack(samiClass, time);
      CloseTrack(CString(), time);
    }
    Caption& caption = open_[std::wstring(samiClass.GetString())];
    caption.start = time;
    caption.lines = SamiCaption();
    current_ = &caption;
  }
  // Lines before the first SYNC line belong to a caption without a class that starts at 0.
  void Append(const CString& line) {
    if (!current_) {
      current_ = &open_[std::wstring()];
      current_->start = 0;
    }
    current_->lines.Append(line);
  }
  void Finish() {
    for (auto& open : open_) Close(open.first, open.second, INT_MAX);
    open_.clear();
    current_ = nullptr;
  }

 private:
  struct Caption {
    int start = 0;
    SamiCaption lines;
  };

  void CloseTrack(const CString& samiClass, int time) {
    auto it = open_.find(std::wstring(samiClass.GetString()));
    if (it == open_.end()) return;
    Close(it->first, it->second, time);
    if (current_ == &it->second) current_ = nullptr;
    open_.erase(it);
  }
  void Close(const std::wstring& samiClass, const Caption& caption, int end) {
    const CString text = SamiToSsa(caption.lines.text(), byteCodePage_);
    if (end < caption.start && !TrimSpaces(text).IsEmpty())
      diag::Reject(L"sami", L"caption of class \"%ls\" at %d ms ends earlier, at %d ms; it is dropped",
                   samiClass.c_str(), caption.start, end);
    doc_.Add(text, unicode_, caption.start, end, CString(samiClass.c_str()));
  }

  CSimpleTextSubtitle& doc_;
  const bool unicode_;
  const UINT byteCodePage_;
  std::map<std::wstring, Caption> open_;
  Caption* current_ = nullptr;
};

}  // namespace

bool ReadSami(CTextFile* file, CSimpleTextSubtitle& doc, int charSet) {
  const ULONGLONG start = file->GetPosition();
  CString line;
  // Scripts of every other format pass here: their bytes are searched, their lines not made.
  const std::optional<bool> markedInBytes = file->BytesHoldAsciiNoCase("<SAMI>");
  bool marked = markedInBytes.value_or(false);
  while (!markedInBytes && !marked && file->ReadString(line)) marked = ContainsUpperAscii(line, L"<SAMI>");
  if (!marked) return false;
  file->Seek(static_cast<LONGLONG>(start), CFile::begin);

  const bool unicode = file->HasUnicodeEncoding();
  SamiTracks tracks(doc, unicode, charSet);
  // The class named on a line of its own right after a SYNC line without one: the paragraph that
  // line opens belongs to the SYNC line.
  auto className = [&](const CString& trimmed, const std::vector<CString>& tokens, size_t at) {
    if (tokens.size() <= at + 1 || tokens[at] != L"P CLASS") return CString();
    const std::vector<CString> named = SplitTokens(SamiUpperText(trimmed, unicode, charSet), L"<=>");
    return named.size() > at + 1 ? named[at + 1] : tokens[at + 1];
  };
  bool syncPending = false;
  int pendingTime = 0;
  CString pendingLine;
  auto flushSync = [&](const CString& samiClass) {
    if (!syncPending) return;
    syncPending = false;
    tracks.Sync(pendingTime, samiClass);
    tracks.Append(pendingLine);
  };
  bool inComment = false;
  while (file->ReadString(line)) {
    CString trimmed = TrimSpaces(line);
    if (trimmed.IsEmpty()) continue;
    CString upper = UpperAscii(trimmed);
    if (upper.Find(L"<!--") >= 0 || upper.Find(L"<TITLE>") >= 0) inComment = true;
    if (!inComment) {
      std::vector<CString> tokens = SplitTokens(upper, L"<=>");
      flushSync(className(trimmed, tokens, 0));
      if (!tokens.empty() && tokens[0] == L"SYNC START") {
        const int time = tokens.size() > 1 ? LeadingInt(tokens[1].GetString()) : 0;
        const CString samiClass = className(trimmed, tokens, 2);
        if (samiClass.IsEmpty()) {
          syncPending = true;
          pendingTime = time;
          pendingLine = trimmed;
        } else {
          tracks.Sync(time, samiClass);
        }
      }
      if (!syncPending) tracks.Append(trimmed);
    } else if (upper.Find(L"SAMITYPE:CC") >= 0) {
      DeclareSamiClass(SamiUpperText(trimmed, unicode, charSet), doc, unicode, charSet);
    }
    if (upper.Find(L"-->") >= 0 || upper.Find(L"--!>") >= 0 || upper.Find(L"</TITLE>") >= 0 ||
        upper.Find(L"<BODY>") >= 0)
      inComment = false;
  }
  flushSync(CString());
  tracks.Finish();
  return true;
}
