#include <skin/skin_files.h>

#include <app/core/orvalon_config.h>
#include <image/cx_image.h>

CString DefaultSkinFolder() { return COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin); }

HBITMAP LoadSkinBitmap(const CString& folder, LPCWSTR name) {
  if (!name || !*name) return nullptr;
  CxImage image;
  CString path = folder + L"\\" + name;
  if (!image.Load(path)) return nullptr;
  return image.MakeDib();
}

void DeleteSkinBitmap(HBITMAP& bitmap) {
  if (bitmap) ::DeleteObject(bitmap);
  bitmap = nullptr;
}
