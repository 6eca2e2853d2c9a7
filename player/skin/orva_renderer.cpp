/*
 * Draws a borrowed bitmap onto a target context: plainly, stretched, with a transparent key
 * colour, or mixed with the background. AttachBitmap sets the default bitmap, BeginDraw selects it
 * into a memory context, and the drawing methods work until EndDraw. SelectBitmap swaps in another
 * bitmap for a while and RestoreBitmap returns to the attached one. Both also update the recorded
 * size, which the keyed and blended drawing use for clipping.
 */
#include <skin/orva_renderer.h>

#include <algorithm>

namespace {

int WidthOf(const RECT* r) { return r->right - r->left; }
int HeightOf(const RECT* r) { return r->bottom - r->top; }

// A memory context holding a bitmap it owns, both deleted on scope exit.
struct ScratchBitmap {
  // Owns the bitmap from here on, even if the context could not be created; callers check ok()
  // before use.
  ScratchBitmap(HDC compatible_with, HBITMAP made) : dc(::CreateCompatibleDC(compatible_with)), bitmap(made) {
    if (dc && bitmap) old = ::SelectObject(dc, bitmap);
  }
  ~ScratchBitmap() {
    if (dc) {
      // A bitmap still selected into a context cannot be deleted, so the old one goes back first.
      if (old) ::SelectObject(dc, old);
      ::DeleteDC(dc);
    }
    if (bitmap) ::DeleteObject(bitmap);
  }
  bool ok() const { return dc && bitmap; }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old = nullptr;
};

// Where `mask` (a monochrome copy, set on the key colour) is set the target keeps its pixels; elsewhere the
// source replaces them: target ^ source, & mask, ^ source.
void KeyedTransfer(HDC target, int x, int y, int w, int h, HDC source, int mask_w, int mask_h, COLORREF key) {
  if (key == kNoColorKey) {
    ::BitBlt(target, x, y, w, h, source, 0, 0, SRCCOPY);
    return;
  }
  ScratchBitmap mask(source, ::CreateBitmap(mask_w, mask_h, 1, 1, nullptr));
  if (!mask.ok()) return;
  // A blit from colour to monochrome sets pixels equal to the source's background colour to 1 and
  // the others to 0, so the key serves as background for this one copy.
  const COLORREF old_source_bk = ::SetBkColor(source, key);
  ::BitBlt(mask.dc, 0, 0, mask_w, mask_h, source, 0, 0, SRCCOPY);
  ::SetBkColor(source, old_source_bk);
  // A monochrome source takes the target's text colour for 0 and its background colour for 1.
  const COLORREF old_bk = ::SetBkColor(target, RGB(255, 255, 255));
  // With these colours a mask bit 1 acts as all ones and 0 as zero. For target 0x0F and source
  // 0x3C the first XOR gives 0x33; mask 1 leads back to 0x0F, mask 0 to 0x3C.
  const COLORREF old_text = ::SetTextColor(target, RGB(0, 0, 0));
  ::BitBlt(target, x, y, w, h, source, 0, 0, SRCINVERT);
  ::BitBlt(target, x, y, w, h, mask.dc, 0, 0, SRCAND);
  ::BitBlt(target, x, y, w, h, source, 0, 0, SRCINVERT);
  ::SetBkColor(target, old_bk);
  ::SetTextColor(target, old_text);
}

}  // namespace

HBITMAP CreateDibSectionBitmap(HDC reference, int width, int height, int bitsPerPixel, int* stride, BYTE** bits) {
  // Depths up to 8 bits need a colour table, and BITMAPINFO has room for just one entry.
  if (bitsPerPixel <= 8 || width <= 0 || height <= 0) return nullptr;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes for 15 of data.
  const int row = ((width * bitsPerPixel + 31) / 32) * 4;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(row) * static_cast<DWORD>(height);
  void* pixels = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(reference, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) return nullptr;
  if (stride) *stride = row;
  if (bits) *bits = static_cast<BYTE*>(pixels);
  return bitmap;
}

COrvaRenderer::~COrvaRenderer() {
  m_pTarget = nullptr;
  m_memDC.DeleteDC();
  // The bitmap is borrowed; without Detach the wrapper's destructor would delete it.
  m_bitmap.Detach();
}

// Keeps the target pointer without owning it, so the target must live until EndDraw. A context
// left from an earlier drawing is dropped first.
BOOL COrvaRenderer::BeginDraw(CDC* target, int cx, int cy) {
  if (!target) return FALSE;
  m_memDC.DeleteDC();
  if (!m_memDC.CreateCompatibleDC(target)) return FALSE;
  if (m_bitmap.m_hObject) m_memDC.SelectObject(&m_bitmap);
  m_pTarget = target;
  m_targetWidth = cx;
  m_targetHeight = cy;
  return TRUE;
}

void COrvaRenderer::EndDraw() {
  m_memDC.DeleteDC();
  m_pTarget = nullptr;
}

void COrvaRenderer::RecordSize(HBITMAP bitmap) {
  BITMAP info{};
  if (::GetObjectW(bitmap, sizeof(info), &info)) {
    m_bitmapWidth = info.bmWidth;
    m_bitmapHeight = info.bmHeight;
  }
}

// Leaves m_bitmap untouched, so that RestoreBitmap can find its way back.
void COrvaRenderer::SelectBitmap(HBITMAP bitmap) {
  if (!bitmap || !HasMemoryContext()) return;
  RecordSize(bitmap);
  m_memDC.SelectObject(bitmap);
}

void COrvaRenderer::RestoreBitmap() {
  if (!HasMemoryContext() || !m_bitmap.m_hObject) return;
  RecordSize(m_bitmap);
  m_memDC.SelectObject(&m_bitmap);
}

// Null is refused and the earlier bitmap stays attached. A new bitmap is not selected into an open
// context, so it shows from the next BeginDraw or RestoreBitmap.
BOOL COrvaRenderer::AttachBitmap(HBITMAP bitmap) {
  if (!bitmap) return FALSE;
  RecordSize(bitmap);
  m_bitmap.Detach();
  m_bitmap.Attach(bitmap);
  return TRUE;
}

void COrvaRenderer::DrawBitmap(int srcX, int srcY, const RECT* dst, COLORREF key) {
  if (!m_pTarget || !HasMemoryContext() || !dst) return;
  const HDC target = m_pTarget->m_hDC, source = m_memDC.m_hDC;
  const int w = WidthOf(dst), h = HeightOf(dst);
  if (w <= 0 || h <= 0) return;
  if (key == kNoColorKey) {
    ::BitBlt(target, dst->left, dst->top, w, h, source, srcX, srcY, SRCCOPY);
    return;
  }
  ScratchBitmap mono(source, ::CreateBitmap(w, h, 1, 1, nullptr));
  ScratchBitmap colour_mask(target, ::CreateCompatibleBitmap(target, w, h));
  ScratchBitmap blackened(target, ::CreateCompatibleBitmap(target, w, h));
  if (!mono.ok() || !colour_mask.ok() || !blackened.ok()) return;

  const COLORREF old_bk = ::SetBkColor(source, key);
  ::BitBlt(mono.dc, 0, 0, w, h, source, srcX, srcY, SRCCOPY);  // key pixels 1, the rest 0
  ::SetBkColor(source, old_bk);
  ::SetBkColor(colour_mask.dc, RGB(255, 255, 255));
  ::SetTextColor(colour_mask.dc, RGB(0, 0, 0));
  ::BitBlt(colour_mask.dc, 0, 0, w, h, mono.dc, 0, 0, SRCCOPY);  // key pixels white, the rest black
  ::BitBlt(blackened.dc, 0, 0, w, h, source, srcX, srcY, SRCCOPY);
  ::BitBlt(blackened.dc, 0, 0, w, h, colour_mask.dc, 0, 0, 0x220326);  // key pixels black

  // The AND keeps the target under white key pixels and clears it elsewhere. The XOR then fills
  // the cleared pixels, while the blackened key pixels change nothing.
  const int old_mode = ::SetBkMode(target, TRANSPARENT);
  ::BitBlt(target, dst->left, dst->top, w, h, colour_mask.dc, 0, 0, SRCAND);
  ::BitBlt(target, dst->left, dst->top, w, h, blackened.dc, 0, 0, SRCINVERT);
  ::SetBkMode(target, old_mode);
}

// Scales src to fit dst, unlike the other drawing methods, and leaves the target's stretch mode
// changed.
void COrvaRenderer::StretchDraw(const RECT* src, const RECT* dst) {
  if (!m_pTarget || !HasMemoryContext() || !src || !dst) return;
  ::SetStretchBltMode(m_pTarget->m_hDC, COLORONCOLOR);
  ::StretchBlt(m_pTarget->m_hDC, dst->left, dst->top, WidthOf(dst), HeightOf(dst), m_memDC.m_hDC, src->left,
               src->top, WidthOf(src), HeightOf(src), SRCCOPY);
}

BOOL COrvaRenderer::DrawKeyed(int x, int y, const RECT* dst, COLORREF key, int offset) {
  if (!dst) return FALSE;
  if (x > WidthOf(dst) && y > HeightOf(dst)) return FALSE;
  // Drawing outside BeginDraw and EndDraw paints nothing, yet still returns TRUE.
  if (!m_pTarget || !HasMemoryContext()) return TRUE;
  // The bitmap is cut, not scaled: one 40 wide in a rectangle 30 wide shows its first 30 columns.
  // The offset shifts it equally right and down.
  const int w = std::min(m_bitmapWidth, WidthOf(dst)), h = std::min(m_bitmapHeight, HeightOf(dst));
  if (w > 0 && h > 0 && m_bitmapWidth > 0 && m_bitmapHeight > 0)
    KeyedTransfer(m_pTarget->m_hDC, dst->left + x + offset, dst->top + y + offset, w, h, m_memDC.m_hDC,
                  m_bitmapWidth, m_bitmapHeight, key);
  return TRUE;
}

// Copies the target area and the bitmap into two 24-bit sections, mixes them byte by byte and
// writes the result back through KeyedTransfer.
BOOL COrvaRenderer::DrawBlended(int x, int y, const RECT* dst, COLORREF key) {
  if (!dst) return FALSE;
  const int W = WidthOf(dst), H = HeightOf(dst), bw = m_bitmapWidth, bh = m_bitmapHeight;
  if (x > W && y > H) return FALSE;
  if (!m_pTarget || !HasMemoryContext() || W <= 0 || H <= 0 || bw <= 0 || bh <= 0) return FALSE;
  const HDC target = m_pTarget->m_hDC;

  int bg_stride = 0, fg_stride = 0;
  // These point straight at the sections' pixels. GDI may batch its calls, so both blits must be
  // flushed before the loop reads the bytes.
  BYTE *bg_bits = nullptr, *fg_bits = nullptr;
  ScratchBitmap background(target, CreateDibSectionBitmap(target, W, H, 24, &bg_stride, &bg_bits));
  ScratchBitmap face(target, CreateDibSectionBitmap(target, bw, bh, 24, &fg_stride, &fg_bits));
  if (!background.ok() || !face.ok()) return FALSE;
  ::BitBlt(background.dc, 0, 0, W, H, target, dst->left, dst->top, SRCCOPY);
  ::BitBlt(face.dc, 0, 0, bw, bh, m_memDC.m_hDC, 0, 0, SRCCOPY);
  ::GdiFlush();

  // The face is drawn at weight 255 of 256 over the background.
  const int cols = std::min(bw, W - x), rows = std::min(bh, H - y);
  for (int r = 0; r < rows; ++r) {
    if (y + r < 0) continue;
    // Rows are stored bottom-up: with H = 10 the top line, 0, lies in row 9.
    BYTE* bg_row = bg_bits + static_cast<size_t>(H - 1 - (y + r)) * bg_stride;
    const BYTE* fg_row = fg_bits + static_cast<size_t>(bh - 1 - r) * fg_stride;
    for (int c = 0; c < cols; ++c) {
      // With x = -2 the first two columns fall left of the rectangle; writing them would land
      // before the row's start.
      if (x + c < 0) continue;
      for (int k = 0; k < 3; ++k) {
        BYTE& b = bg_row[(x + c) * 3 + k];
        // Face 200 over background 100 gives (51000 + 100) / 256 = 199. The largest case, 65280 /
        // 256 = 255, still fits a byte.
        b = static_cast<BYTE>((255 * fg_row[c * 3 + k] + b) / 256);
      }
    }
  }
  KeyedTransfer(target, dst->left, dst->top, W, H, background.dc, W, H, key);
  return TRUE;
}

// Returns a new 24-bit bitmap that the caller must delete, or null when the part is empty or
// creation fails.
HBITMAP COrvaRenderer::CopyBitmapRect(HDC reference, HBITMAP source, const RECT* part) {
  if (!source || !part) return nullptr;
  HWND desktop = nullptr;
  HDC ref = reference;
  // Without a reference context the desktop's is borrowed, and desktop being set marks that it
  // must be released below.
  if (!ref) {
    desktop = ::GetDesktopWindow();
    ref = ::GetDC(desktop);
  }
  HBITMAP copy = CreateDibSectionBitmap(ref, WidthOf(part), HeightOf(part), 24, nullptr, nullptr);
  if (copy) {
    HDC from = ::CreateCompatibleDC(ref), to = ::CreateCompatibleDC(ref);
    HGDIOBJ old_from = ::SelectObject(from, source), old_to = ::SelectObject(to, copy);
    ::BitBlt(to, 0, 0, WidthOf(part), HeightOf(part), from, part->left, part->top, SRCCOPY);
    ::SelectObject(from, old_from);
    ::SelectObject(to, old_to);
    ::DeleteDC(from);
    ::DeleteDC(to);
  }
  if (desktop) ::ReleaseDC(desktop, ref);
  return copy;
}
