// The style operations of the subtitle document.
#include <set>

#include <subtitles/simple_text_subtitle.h>
#include "subtitle_alerts.h"
#include "text_scan.h"

// Takes ownership of style: the pointer ends up in the map or, when an equal style already has
// that name, is deleted. A caller may go on using it only if it knows the name was free.
void CSimpleTextSubtitle::InsertStyle(CString name, STSStyle* style) {
  if (name.IsEmpty()) name = L"Default";
  STSStyle* stored = nullptr;
  if (!m_styles.Lookup(name, stored)) {
    m_styles.SetAt(name, style);
    return;
  }
  if (*stored == *style) {
    delete style;
    return;
  }
  // Keep the stored style under a free numbered name, and point its entries there.
  int digits = name.GetLength();
  while (digits > 0 && name[digits - 1] >= L'0' && name[digits - 1] <= L'9') --digits;
  CString base = name;
  int idx = 1;
  // "Sign7" gives base "Sign" and idx 7, so the first name tried is "Sign8". "Default" has no
  // digits and starts with "Default2". The upper limit keeps ++idx below from overflowing.
  if (digits < name.GetLength() && ScanText(name.Mid(digits).GetString(), L"%d", &idx) == 1 && idx < 0x7FFFFFFF) {
    base = name.Left(digits);
  } else {
    idx = 1;
  }
  CString renamed;
  STSStyle* taken = nullptr;
  do {
    ++idx;
    renamed.Format(L"%s%d", base.GetString(), idx);
  } while (m_styles.Lookup(renamed, taken) && idx < 0x7FFFFFFF);
  m_styles.RemoveKey(name);
  m_styles.SetAt(renamed, stored);
  // Existing entries follow the old style to its new name, so their look doesn't change. Entries
  // added later under the plain name get the new style.
  for (size_t i = 0; i < GetCount(); ++i)
    if (GetAt(i).style == name) GetAt(i).style = renamed;
  m_styles.SetAt(name, style);
}

STSStyle* CSimpleTextSubtitle::EnsureDefaultStyle(int charSet) {
  STSStyle* style = nullptr;
  if (m_styles.Lookup(L"Default", style)) {
    m_defaultStyleGenerated = false;
    return style;
  }
  style = new STSStyle();
  style->charSet = charSet;
  // The lookup above failed, so InsertStyle stores this pointer rather than deleting it, and it
  // can still be returned.
  InsertStyle(L"Default", style);
  m_defaultStyleGenerated = true;
  return style;
}

// Overwrites the stored object in place, so pointers to the Default style stay valid. Returns
// false if there is none.
bool CSimpleTextSubtitle::ReplaceDefaultStyle(const STSStyle& style) {
  STSStyle* stored = nullptr;
  if (!m_styles.Lookup(L"Default", stored)) return false;
  *stored = style;
  m_defaultStyleGenerated = false;
  return true;
}

// Fills out with a copy, falling back to Default when the entry's style name is unknown. This
// lookup can change the document, because a missing Default is created here.
bool CSimpleTextSubtitle::ResolveEntryStyle(int i, STSStyle& out) {
  if (i < 0 || static_cast<size_t>(i) >= GetCount()) return false;
  STSStyle* s = nullptr;
  STSStyle* d = nullptr;
  m_styles.Lookup(GetAt(i).style, s);
  m_styles.Lookup(L"Default", d);
  if (!s) {
    if (!d) d = EnsureDefaultStyle(DEFAULT_CHARSET);
    s = d;
    if (!s) return false;
  }
  out = *s;
  if (out.relativeTo == 2 && d) out.relativeTo = d->relativeTo;
  return true;
}

int CSimpleTextSubtitle::EntryCharSet(int i) {
  STSStyle style;
  return ResolveEntryStyle(i, style) ? style.charSet : DEFAULT_CHARSET;
}

void CSimpleTextSubtitle::CopyStylesFrom(CSTSStyleMap& map, bool append) {
  // Without this test, the clearing below would destroy the source before it was copied.
  if (&map == &m_styles) return;
  if (!append) m_styles.DeleteAllStyles();
  for (POSITION pos = map.GetStartPosition(); pos;) {
    auto* pair = map.GetNext(pos);
    // The map gets its own clone, since each map deletes its styles itself.
    InsertStyle(pair->m_key, new STSStyle(*pair->m_value));
  }
}

void CSimpleTextSubtitle::MapUnknownStylesToDefault() {
  std::set<std::wstring> unknown;
  bool report = true;
  const CString* known = nullptr;  // the name found last: events mostly repeat one style
  for (size_t i = 0; i < GetCount(); ++i) {
    STSEntry& e = GetAt(i);
    if (known && e.style == *known) continue;
    STSStyle* style = nullptr;
    if (m_styles.Lookup(e.style, style)) {
      known = &e.style;
      continue;
    }
    // One message is shown for each distinct unknown name. Cancel silences the later ones, but the
    // entries are still moved to Default.
    if (unknown.insert(e.style.Str()).second && report) {
      if (ShowSubtitleMessageBox(L"알 수 없는 에러가 발생하였습니다.", L"경고", MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        report = false;
    }
    e.style = L"Default";
  }
}
