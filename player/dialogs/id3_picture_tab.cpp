/*
 * Shows the album picture of an MP3 tag and lets the user replace or remove it. The choice is kept
 * as a path in m_path, with m_picture as its preview, and Store passes the path to the ID3v2 data.
 */
#include <dialogs/id3_tabs.h>

#include <commdlg.h>
#include <skin/mem_dc.h>

BEGIN_MESSAGE_MAP(CID3_PictureTab, CTabPageSSL)
ON_BN_CLICKED(1046, &CID3_PictureTab::OnAdd)
ON_BN_CLICKED(1078, &CID3_PictureTab::OnDelete)
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CID3_PictureTab::OnInitDialog() {
  CTabPageSSL::OnInitDialog();
  if (m_info->GetID3v2Info()->present) {
    m_path = m_info->GetID3v2Info()->picturePath;
    m_picture.Load(m_path);
  }
  return TRUE;
}

bool CID3_PictureTab::ChooseImageFile(CString& path) {
  // The buffer starts out empty because the system dialog reads it as the initial file name.
  wchar_t file[MAX_PATH * 4] = {};
  // The filter text "이미지 파일|*.jpg; *.jpeg; *.png ||" in the system's form.
  static const wchar_t filter[] = L"이미지 파일\0*.jpg; *.jpeg; *.png\0\0";
  OPENFILENAMEW box{};
  box.lStructSize = sizeof(box);
  box.hwndOwner = m_hWnd;
  box.lpstrFilter = filter;
  box.lpstrFile = file;
  box.nMaxFile = DWORD(std::size(file));
  box.Flags = OFN_HIDEREADONLY | OFN_NOVALIDATE | OFN_EXPLORER | OFN_ENABLEINCLUDENOTIFY | OFN_ENABLESIZING |
              OFN_DONTADDTORECENT;
  // Cancelling leaves the caller's path untouched.
  if (!GetOpenFileNameW(&box)) return false;
  path = file;
  return true;
}

void CID3_PictureTab::SetPicture(const CString& path) {
  m_modified = 1;
  m_path = path;
  m_picture.Load(m_path);
  Invalidate();
}

void CID3_PictureTab::OnAdd() {
  CString path;
  if (ChooseImageFile(path)) SetPicture(path);
}

void CID3_PictureTab::OnDelete() {
  m_modified = 1;
  // Store then hands on an empty path.
  m_path.Empty();
  m_picture.Release();
  Invalidate();
}

int CID3_PictureTab::Store(CMP3FileInfo* info) {
  if (!m_modified) return 0;
  ID3v2TagInfo& v2 = *info->GetID3v2Info();
  v2.present = 1;
  v2.picturePath = m_path;
  info->SetModified(kID3Picture);
  return 1;
}

void CID3_PictureTab::OnPaint() {
  CPaintDC paint(this);
  CMemDC dc(&paint);
  CRect client;
  GetClientRect(&client);
  // Centres a box of 320 by 240. In a client 400 wide, a is 40: the box spans 40 to 360 and the
  // frame, 2 pixels further out, 38 to 362.
  const int a = (client.Width() - 320) / 2;
  CBrush black;
  black.CreateSolidBrush(RGB(0, 0, 0));
  CRect frame(a - 2, 28, a + 322, 272);
  FrameRect(dc.m_hDC, &frame, HBRUSH(black.m_hObject));
  const CRect target = FitPictureInBox(m_picture.GetSize(&dc), CRect(a, 30, a + 320, 270));
  m_picture.Draw(&dc, target.left, target.top, target.Width(), target.Height());
}
