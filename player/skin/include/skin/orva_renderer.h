// Per-control drawing context for skin bitmaps: binds to a target for one paint and transfers the
// selected skin bitmap opaque, colour-keyed, stretched or blended. The renderer never owns a skin bitmap.
#pragma once

#include <afx.h>
// windowsx.h (through afx.h) names a macro like the operation below.
#undef SelectBitmap

// "No colour key": the transfer is an opaque copy.
constexpr COLORREF kNoColorKey = 0xFFFFFFFF;
// The colour that skin bitmaps leave transparent.
constexpr COLORREF kSkinColorKey = 0xFF00FF;

// A bottom-up device-independent section of `width` x `height`; the row stride in bytes and the pixels
// come back through the out-parameters. Null for 8 bits per pixel or fewer, or when it cannot be made.
HBITMAP CreateDibSectionBitmap(HDC reference, int width, int height, int bitsPerPixel, int* stride, BYTE** bits);

class COrvaRenderer {
 public:
  COrvaRenderer() = default;
  COrvaRenderer(const COrvaRenderer&) = delete;
  COrvaRenderer& operator=(const COrvaRenderer&) = delete;
  virtual ~COrvaRenderer();

  BOOL BeginDraw(CDC* target, int cx, int cy);
  void EndDraw();
  void SelectBitmap(HBITMAP bitmap);
  void RestoreBitmap();
  // The renderer takes the bitmap as its own face without owning it (it is detached, never deleted).
  BOOL AttachBitmap(HBITMAP bitmap);

  void DrawBitmap(int srcX, int srcY, const RECT* dst, COLORREF key = kNoColorKey);
  void StretchDraw(const RECT* src, const RECT* dst);
  BOOL DrawKeyed(int x, int y, const RECT* dst, COLORREF key, int offset = 0);
  BOOL DrawBlended(int x, int y, const RECT* dst, COLORREF key = kNoColorKey);
  // A new 24-bit bitmap holding `part` of `source`; the caller owns it. A null reference means the
  // desktop window's context.
  HBITMAP CopyBitmapRect(HDC reference, HBITMAP source, const RECT* part);

 private:
  void RecordSize(HBITMAP bitmap);
  BOOL HasMemoryContext() const { return m_memDC.m_hDC != nullptr; }

  CDC m_memDC;
  CDC* m_pTarget = nullptr;
  CBitmap m_bitmap;
  int m_bitmapWidth = 0;
  int m_bitmapHeight = 0;
  int m_targetWidth = 0;
  int m_targetHeight = 0;
};
