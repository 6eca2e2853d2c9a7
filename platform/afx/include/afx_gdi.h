// Owners of GDI objects and device contexts.
#pragma once

#include <windows.h>

#include <afx_object.h>
#include <afx_types.h>

// Wraps GDI handles so that their lifetime follows C++ objects. The CGdiObject family owns its
// handle: a create call passes the new handle to Attach, which deletes the old one, and the
// destructor deletes what is left. CDC tracks ownership in a flag, since a context may only be
// borrowed, and forwards drawing calls to the handle. Selecting an object into a context does not
// transfer ownership, so the previous object should be selected back before the wrapper of the
// selected one is destroyed.
class CWnd;

class CGdiObject : public CObject {
 public:
  CGdiObject() = default;
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  ~CGdiObject() override { DeleteObject(); }

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  // Takes ownership of the handle. Null is refused before anything is deleted, so a failed create
  // call in a derived class returns FALSE and leaves the old object in place.
  BOOL Attach(HGDIOBJ object) {
    if (!object) return FALSE;
    DeleteObject();
    m_hObject = object;
    return TRUE;
  }
  // Gives up ownership: the caller must now delete the handle, and the destructor will find
  // nothing to do.
  HGDIOBJ Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  BOOL DeleteObject() {
    if (!m_hObject) return FALSE;
    // The member is cleared before the system call, so no stale handle remains and a second call
    // just returns FALSE.
    HGDIOBJ h = Detach();
    return ::DeleteObject(h);
  }
  int GetObject(int size, void* out) const { return ::GetObjectW(m_hObject, size, out); }

  HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
 public:
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  BOOL CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
  int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // The result of the creation is not reported here; a null GetSafeHandle() shows that it failed.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  // From the framework's current resource module.
  BOOL LoadBitmap(UINT id);
  // The bitmap takes the colour format of dc. A fresh memory context holds a monochrome bitmap, so
  // pass the window or screen context to get a colour one.
  BOOL CreateCompatibleBitmap(HDC dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc, width, height));
  }
  int GetBitmap(BITMAP* out) const { return GetObject(sizeof(BITMAP), out); }
};

class CRgn : public CGdiObject {
 public:
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
  // The right and bottom edges are excluded: (0, 0, 10, 10) covers pixels 0 to 9 both ways.
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
  }
  // Stores the result in this object's region, which must already exist, as the system call does
  // not create one. b may be null for RGN_COPY. The return value is the kind of region, or ERROR.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->m_hObject),
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
  }
};

// A device context that is either owned (created, deleted on destruction) or only attached.
class CDC : public CObject {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  ~CDC() override {
    // A context that was only attached is left alone, as its provider has to release it.
    if (m_hDC && owned_) ::DeleteDC(m_hDC);
  }

  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc) {
    m_hDC = dc;
    // Marks the context as borrowed, so the destructor will not delete it.
    owned_ = false;
    return dc != nullptr;
  }
  HDC Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
  }
  // With a null `other` the context matches the screen. It starts with a 1 by 1 pixel bitmap, so a
  // real one must be selected before drawing.
  BOOL CreateCompatibleDC(CDC* other) {
    m_hDC = ::CreateCompatibleDC(other ? other->m_hDC : nullptr);
    owned_ = true;
    return m_hDC != nullptr;
  }
  BOOL DeleteDC() {
    if (!m_hDC) return FALSE;
    return ::DeleteDC(Detach());
  }

  // Returns the object that was selected before; keep it to restore the context later.
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object ? object->m_hObject : nullptr); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  BOOL TextOut(int x, int y, LPCWSTR text, int length) { return ::TextOutW(m_hDC, x, y, text, length); }
  int DrawText(LPCWSTR text, int length, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text, length, rect, format);
  }
  // Draws an empty text with an opaque background, which fills the rectangle without creating a
  // brush. The context's background colour stays at `color` afterwards.
  void FillSolidRect(LPCRECT rect, COLORREF color) {
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  }
  BOOL BitBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, rop);
  }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  HDC m_hDC = nullptr;

 protected:
  bool owned_ = false;
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  // Keeps the window handle itself, so the object does not hold on to the CWnd pointer passed to
  // the constructor.
  HWND hwnd_;
};

class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  HWND hwnd_;
};

class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* window);
  ~CWindowDC() override;

 private:
  HWND hwnd_;
};
