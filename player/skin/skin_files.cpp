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

bool LoadThreeFaces(const CString& folder, const CString& stem, HBITMAP faces[3]) {
  const wchar_t* states[3] = {L"normal.bmp", L"over.bmp", L"down.bmp"};
  bool all = true;
  for (int i = 0; i < 3; ++i) all = (faces[i] = LoadSkinBitmap(folder, stem + states[i])) && all;
  if (!all)
    for (int i = 0; i < 3; ++i) DeleteSkinBitmap(faces[i]);
  return all;
}
