/*
 * Loads skin pictures and hands them out as GDI bitmaps, which the holder releases through
 * DeleteSkinBitmap. Folder and name lookups all end in LoadBitmapFile. While at least one
 * SkinImageCacheScope lives, that function keeps the decoded images, so a file asked for again is
 * not decoded again.
 */
#include <skin/skin_files.h>

#include <app/core/orvalon_config.h>
#include <image/cx_image.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

CString DefaultSkinFolder() { return COrvalonConfig::GetInstance()->GetPath(kConfigPathSkin); }

HBITMAP LoadSkinBitmap(const CString& folder, LPCWSTR name) {
  if (!name || !*name) return nullptr;
  return LoadBitmapFile(folder + L"\\" + name);
}

void DeleteSkinBitmap(HBITMAP& bitmap) {
  if (bitmap) ::DeleteObject(bitmap);
  bitmap = nullptr;
}

namespace {

// The pieces decoded while a scope lives, by their path as given (the skin's names are fixed); a file that
// failed is remembered as failed.
struct SkinImageCache {
  std::mutex lock;
  int scopes = 0;
  std::map<std::wstring, std::unique_ptr<CxImage>> images;
};

SkinImageCache& Cache() {
  static SkinImageCache cache;
  return cache;
}

}  // namespace

SkinImageCacheScope::SkinImageCacheScope() {
  std::lock_guard<std::mutex> hold(Cache().lock);
  ++Cache().scopes;
}

SkinImageCacheScope::~SkinImageCacheScope() {
  std::lock_guard<std::mutex> hold(Cache().lock);
  // Scopes may nest or overlap; the images go when the last one ends.
  if (--Cache().scopes == 0) Cache().images.clear();
}

HBITMAP LoadBitmapFile(const CString& path) {
  SkinImageCache& cache = Cache();
  std::unique_lock<std::mutex> hold(cache.lock);
  if (cache.scopes == 0) {
    // Nothing shared is touched from here, so the decoding runs without the lock.
    hold.unlock();
    CxImage image;
    return image.Load(path) ? image.MakeDib() : nullptr;
  }
  // The lookup inserts a null entry for a new path. A failed load leaves a non-null but invalid
  // image, so the file is not tried again.
  std::unique_ptr<CxImage>& image = cache.images[std::wstring(path.GetString())];
  if (!image) {
    image = std::make_unique<CxImage>();
    image->Load(path);
  }
  return image->IsValid() ? image->MakeDib() : nullptr;
}

bool LoadThreeFaces(const CString& folder, const CString& stem, HBITMAP faces[3]) {
  const wchar_t* states[3] = {L"normal.bmp", L"over.bmp", L"down.bmp"};
  bool all = true;
  // The load stands left of && so that it runs for every face even after a failure; otherwise the
  // clean-up below would read slots that were never assigned.
  for (int i = 0; i < 3; ++i) all = (faces[i] = LoadSkinBitmap(folder, stem + states[i])) && all;
  if (!all)
    for (int i = 0; i < 3; ++i) DeleteSkinBitmap(faces[i]);
  return all;
}
