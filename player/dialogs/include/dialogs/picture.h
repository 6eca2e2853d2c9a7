// A picture the system's OLE loader reads (JPEG, GIF, BMP and what else it knows), drawn scaled.
#pragma once

#include <afx.h>
#include <ocidl.h>
#include <olectl.h>

class CPicture {
 public:
  CPicture() = default;
  ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  bool Load(const CString& path);
  bool LoadFromBuffer(const BYTE* bytes, size_t size);
  void Release();
  bool IsLoaded() const { return m_picture != nullptr; }
  // Pixels on the device; 0 by 0 without a picture.
  CSize GetSize(CDC* dc) const;
  bool Draw(CDC* dc, int x, int y, int width, int height) const;

 private:
  IPicture* m_picture = nullptr;
};

// The rectangle that shows a picture of this size inside a box, keeping its proportions and centred.
CRect FitPictureInBox(CSize picture, const CRect& box);
