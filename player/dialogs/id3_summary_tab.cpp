/*
 * Shows a short summary of one MP3 file and paints its cover by hand. OnInitDialog copies tag and
 * audio values out of the shared CMP3FileInfo once, so later changes to that object do not reach
 * the page. The cover loaded there stays in m_picture, and OnPaint scales it anew on each repaint.
 */
#include <dialogs/id3_tabs.h>

#include <skin/mem_dc.h>

BEGIN_MESSAGE_MAP(CID3_SummaryTab, CTabPageSSL)
ON_WM_PAINT()
END_MESSAGE_MAP()

CString CID3_SummaryTab::FormatFileSize(int bytes) {
  // The strict comparison leaves exactly 1024 in its unit: 1024 gives "1024.00 Bytes", 1536 gives
  // "1.50 KB". The bound of 3 keeps the index inside units.
  static const LPCWSTR units[] = {L"Bytes", L"KB", L"MB", L"GB"};
  double size = bytes;
  int unit = 0;
  while (size > 1024 && unit < 3) {
    size *= 1.0 / 1024;
    ++unit;
  }
  CString text;
  text.Format(L"%.02f %s", size, units[unit]);
  return text;
}

CString CID3_SummaryTab::FormatLength(int seconds) {
  CString text;
  // For example, 3725 seconds gives 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05".
  text.Format(L"%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

BOOL CID3_SummaryTab::OnInitDialog() {
  CTabPageSSL::OnInitDialog();
  const ID3v2TagInfo& v2 = *m_info->GetID3v2Info();
  const ID3v1TagInfo& v1 = *m_info->GetID3v1Info();
  // The ID3v2 tag wins as a whole: its blank fields are not filled from ID3v1. Only this branch
  // loads a cover.
  if (v2.present) {
    SetDlgItemText(3138, v2.title);
    SetDlgItemText(3139, v2.artist);
    SetDlgItemText(3140, v2.album);
    m_picture.Load(v2.picturePath);
  } else if (v1.present) {
    SetDlgItemText(3138, v1.title);
    SetDlgItemText(3139, v1.artist);
    SetDlgItemText(3140, v1.album);
  }
  const MP3AudioInfo& audio = *m_info->GetAudioInfo();
  SetDlgItemText(3141, audio.version);
  SetDlgItemText(1098, FormatFileSize(audio.fileSize));
  SetDlgItemText(3142, FormatLength(audio.length));
  CString text;
  text.Format(L"%d Kbps", audio.bitRate);
  SetDlgItemText(1091, text);
  text.Format(L"%i Hz, %s", audio.sampleRate, audio.channelMode.GetString());
  SetDlgItemText(3143, text);
  SetDlgItemText(3144, m_info->GetPath());
  return TRUE;
}

void CID3_SummaryTab::OnPaint() {
  CPaintDC paint(this);
  CMemDC dc(&paint);
  CBrush black;
  black.CreateSolidBrush(RGB(0, 0, 0));
  CRect frame(18, 18, 142, 112);
  FrameRect(dc.m_hDC, &frame, HBRUSH(black.m_hObject));
  CRect line1(18, 124, 570, 125), line2(18, 248, 570, 249);
  FrameRect(dc.m_hDC, &line1, HBRUSH(black.m_hObject));
  FrameRect(dc.m_hDC, &line2, HBRUSH(black.m_hObject));
  // The box lies two pixels inside the frame, one for its line and one as a gap.
  const CRect target = FitPictureInBox(m_picture.GetSize(&dc), CRect(20, 20, 140, 110));
  m_picture.Draw(&dc, target.left, target.top, target.Width(), target.Height());
}
