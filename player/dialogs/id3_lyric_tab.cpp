/*
 * Shows the lyrics of an ID3v2 tag and stores edited text back; m_filled is raised after the
 * initial fill, so that the fill's own change notice is not taken for an edit.
 */
#include <dialogs/id3_tabs.h>

BEGIN_MESSAGE_MAP(CID3_LyricTab, CTabPageSSL)
ON_EN_CHANGE(3145, &CID3_LyricTab::OnLyricsChange)
END_MESSAGE_MAP()

BOOL CID3_LyricTab::OnInitDialog() {
  CTabPageSSL::OnInitDialog();
  if (m_info->GetID3v2Info()->present) SetDlgItemText(3145, m_info->GetID3v2Info()->lyrics);
  m_filled = 1;
  return TRUE;
}

void CID3_LyricTab::OnLyricsChange() {
  if (m_filled) m_modified = 1;
}

int CID3_LyricTab::Store(CMP3FileInfo* info) {
  if (!m_modified) return 0;
  ID3v2TagInfo& v2 = *info->GetID3v2Info();
  v2.present = 1;
  GetDlgItemText(3145, v2.lyrics);
  info->SetModified(kID3Lyrics);
  return 1;
}
