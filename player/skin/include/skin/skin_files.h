// Skin pieces from the skin folder: the folder plus a backslash plus the piece's fixed name, decoded
// with the format found from the content. A piece that fails is null and is not drawn.
#pragma once

#include <afx.h>

// The skin folder of this installation.
CString DefaultSkinFolder();
// A device-independent bitmap of the piece; the caller owns it.
HBITMAP LoadSkinBitmap(const CString& folder, LPCWSTR name);
void DeleteSkinBitmap(HBITMAP& bitmap);
// The normal, over and down faces of a stem ("btn_min_" + "normal.bmp" ...); all three or none.
bool LoadThreeFaces(const CString& folder, const CString& stem, HBITMAP faces[3]);
// A device-independent bitmap of any image file; the caller owns it.
HBITMAP LoadBitmapFile(const CString& path);

// Start-up makes several windows of the same pieces (the title bar and the full-screen one, the panels'
// scroll bars): while one of these lives, each file is read and decoded once, and every caller still gets
// a bitmap of its own. The decoded pieces go with the last of them.
class SkinImageCacheScope {
 public:
  SkinImageCacheScope();
  ~SkinImageCacheScope();
  SkinImageCacheScope(const SkinImageCacheScope&) = delete;
  SkinImageCacheScope& operator=(const SkinImageCacheScope&) = delete;
};
