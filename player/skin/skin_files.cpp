#include <skin/skin_files.h>

#include <app/core/orvalon_config.h>
#include <image/cx_image.h>

CString DefaultSkinFolder() { return COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin); }

HBITMAP LoadSkinBitmap(const CString& folder, LPCWSTR name) {
  if (!name || !*name) return nullptr;
  return LoadBitmapFile(folder + L"\\" + name);
}

void DeleteSkinBitmap(HBITMAP& bitmap) {
  if (bitmap) ::DeleteObject(bitmap);
  bitmap = nullptr;
}

HBITMAP LoadBitmapFile(const CString& path) {
  CxImage image;
  return image.Load(path) ? image.MakeDib() : nullptr;
}
