// A double buffer for one paint: drawing goes into an off-screen bitmap that reaches the screen in one
// copy when the object goes out of scope.
#pragma once

#include <afx.h>

class CMemDC : public CDC {
 public:
  // `rect` is the area to buffer in the target's logical units (the target's clip box when null). With
  // `copyBackground` the buffer starts as the target's pixels, otherwise filled with its background colour.
  explicit CMemDC(CDC* target, const RECT* rect = nullptr, BOOL copyBackground = FALSE);
  ~CMemDC() override;

  CMemDC* operator->() { return this; }
  operator CMemDC*() { return this; }
  BOOL IsMemoryMode() const { return m_bMemDC; }

 private:
  CBitmap m_bitmap;
  HGDIOBJ m_oldBitmap = nullptr;
  CDC* m_pDC = nullptr;
  RECT m_rect{};
  BOOL m_bMemDC = FALSE;
};
