// Points, sizes and rectangles as value classes over the Win32 structures.
#pragma once

#include <windows.h>

#include <utility>

// Adds constructors, comparison and arithmetic to the Win32 SIZE, POINT and RECT structures. Each
// class derives from its structure and adds no data, so its objects can be handed to Win32 calls
// directly. Subtracting two points gives a size, and adding a size to a point gives a point. Width
// and height are plain differences, so they are negative while a rectangle's edges are reversed,
// until NormalizeRect swaps them.
class CSize : public tagSIZE {
 public:
  CSize() { cx = cy = 0; }
  CSize(int x, int y) {
    cx = x;
    cy = y;
  }
  CSize(SIZE s) {  // NOLINT
    cx = s.cx;
    cy = s.cy;
  }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
};

class CPoint : public tagPOINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int px, int py) {
    x = px;
    y = py;
  }
  CPoint(POINT p) {  // NOLINT
    x = p.x;
    y = p.y;
  }
  // The packed coordinates of a mouse message.
  explicit CPoint(LPARAM packed) {
    // The cast to short keeps the sign, since coordinates can be negative with several monitors: a
    // low word of 0xFFF6 gives -10, not 65526.
    x = static_cast<short>(LOWORD(packed));
    y = static_cast<short>(HIWORD(packed));
  }
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public tagRECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  CRect(const RECT& r) { ::CopyRect(this, &r); }  // NOLINT
  CRect(const RECT* r) { ::CopyRect(this, r); }   // NOLINT
  CRect(POINT p, SIZE s) { ::SetRect(this, p.x, p.y, p.x + s.cx, p.y + s.cy); }

  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division rounds towards zero, so edges 1 and 4 give 2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Stricter than IsRectEmpty: the edges 5, 5, 5, 9 enclose no area, yet they are not all zero.
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // The right and bottom edges count as outside: a span from 0 to 10 contains 9 but not 10.
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() { ::SetRectEmpty(this); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Without an overlap this rectangle is set to all zeros and the result is FALSE.
  BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
  bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != 0; }
  bool operator!=(const RECT& r) const { return !(*this == r); }
};
