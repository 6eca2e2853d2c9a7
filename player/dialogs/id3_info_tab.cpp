/*
 * Edits the text fields of an MP3 tag on one tab page. OnInitDialog fills the controls from the
 * ID3v2 tag, or from ID3v1 if there is no ID3v2, and OnCommand notes changes by the user. Store
 * writes the controls into the ID3v2 data alone and marks those fields as modified; saving the
 * file is left to the caller.
 */
#include <dialogs/id3_tabs.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace {

const int kEdits[] = {3136, 11064, 11068, 11066, 11065, 11067, 1135, 1002, 11069};
const int kGenreList = 3137;
const int kGenreCount = 148;

void SetNumber(CWnd* page, int id, int value) {
  // Zero stands for an absent number and leaves the field empty. Number reads an empty field back
  // as 0, so the value survives the round trip.
  if (!value) return;
  CString text;
  text.Format(L"%d", value);
  page->SetDlgItemText(id, text);
}

int Number(CWnd* page, int id) {
  CString text;
  page->GetDlgItemText(id, text);
  return int(wcstol(text, nullptr, 10));
}

CString Text(CWnd* page, int id) {
  CString text;
  page->GetDlgItemText(id, text);
  return text;
}

}  // namespace

BOOL CID3_InfoTab::OnInitDialog() {
  CTabPageSSL::OnInitDialog();
  const ID3v2TagInfo& v2 = *m_info->GetID3v2Info();
  const ID3v1TagInfo& v1 = *m_info->GetID3v1Info();
  CString genre;
  bool any = true;
  // One tag supplies the whole page; fields missing from ID3v2 are not filled in from ID3v1.
  if (v2.present) {
    SetDlgItemText(3136, v2.title);
    SetDlgItemText(11064, v2.artist);
    SetDlgItemText(11068, v2.album);
    SetDlgItemText(11069, v2.comment);
    SetNumber(this, 11066, v2.track);
    SetNumber(this, 11065, v2.year);
    SetDlgItemText(11067, v2.composer);
    SetDlgItemText(1135, v2.copyright);
    SetDlgItemText(1002, v2.url);
    genre = v2.genre;
  } else if (v1.present) {
    SetDlgItemText(3136, v1.title);
    SetDlgItemText(11064, v1.artist);
    SetDlgItemText(11068, v1.album);
    SetDlgItemText(11069, v1.comment);
    SetNumber(this, 11066, v1.track);
    SetNumber(this, 11065, v1.year);
    genre = v1.genre;
  } else {
    any = false;
  }
  if (any) {
    for (int i = 0; i < kGenreCount; ++i)
      SendDlgItemMessage(kGenreList, CB_ADDSTRING, 0, LPARAM(CMP3FileInfo::GetGenreName(i).GetString()));
    const int index = CMP3FileInfo::GetGenreIndex(genre);
    // An index of -1 clears the selection, so Store then leaves the genre as it is.
    SendDlgItemMessage(kGenreList, CB_SETCURSEL, index < kGenreCount ? WPARAM(index) : WPARAM(-1));
  }
  // Filling the edits above sends EN_CHANGE too. Raising m_filled only now keeps those notices
  // from counting as edits.
  m_filled = 1;
  return TRUE;
}

BOOL CID3_InfoTab::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (m_filled && ((code == EN_CHANGE && std::find(std::begin(kEdits), std::end(kEdits), id) != std::end(kEdits)) ||
                   (code == CBN_SELCHANGE && id == kGenreList)))
    m_modified = 1;
  return CTabPageSSL::OnCommand(wParam, lParam);
}

int CID3_InfoTab::Store(CMP3FileInfo* info, BOOL force) {
  // With force set, the shown fields are stored even if unedited, so values shown from ID3v1 reach
  // the ID3v2 data as well.
  if (!m_modified && !force) return 0;
  ID3v2TagInfo& v2 = *info->GetID3v2Info();
  v2.present = 1;
  v2.title = Text(this, 3136);
  v2.artist = Text(this, 11064);
  v2.album = Text(this, 11068);
  v2.comment = Text(this, 11069);
  // A stored genre outside TagLib's list has no entry to select; it is kept rather than removed.
  const int genre = int(SendDlgItemMessage(kGenreList, CB_GETCURSEL));
  if (genre >= 0) {
    const int length = int(SendDlgItemMessage(kGenreList, CB_GETLBTEXTLEN, WPARAM(genre)));
    CString name;
    // The reported length leaves out the terminating null, hence one more character.
    SendDlgItemMessage(kGenreList, CB_GETLBTEXT, WPARAM(genre), LPARAM(name.GetBuffer(length + 1)));
    name.ReleaseBuffer();
    v2.genre = name;
  }
  v2.track = Number(this, 11066);
  v2.year = Number(this, 11065);
  v2.composer = Text(this, 11067);
  v2.copyright = Text(this, 1135);
  v2.url = Text(this, 1002);
  info->SetModified(kID3InfoPageFields);
  return 1;
}
