/*
 * Shows a separate bitmap for each button state. m_face is only an alias of m_normal, set as not
 * owned, and DeleteStateBitmaps alone frees the four handles.
 */
#include <skin/orva_button.h>

COrvaImageButton::~COrvaImageButton() {
  m_renderer.AttachBitmap(nullptr);
  // Dropping the alias before the bitmaps go leaves the base destructor no stale handle to delete.
  m_face = nullptr;
  DeleteStateBitmaps();
}

void COrvaImageButton::DeleteStateBitmaps() {
  if (m_bitmapsOwned) {
    for (HBITMAP b : {m_normal, m_over, m_down, m_disabledBitmap})
      if (b) ::DeleteObject(b);
  }
  m_normal = m_over = m_down = m_disabledBitmap = nullptr;
}

// Owned old bitmaps are deleted first, so none of them may be passed in again. Passing kNoColorKey
// keeps an earlier key in force.
void COrvaImageButton::SetBitmaps(HBITMAP normal, HBITMAP over, HBITMAP down, HBITMAP disabled, COLORREF key,
                                  BOOL owned) {
  m_renderer.AttachBitmap(nullptr);
  if (m_face == m_normal) m_face = nullptr;
  DeleteStateBitmaps();
  m_normal = normal;
  m_over = over;
  m_down = down;
  m_disabledBitmap = disabled;
  m_bitmapsOwned = owned;
  if (key != kNoColorKey) SetTransparentColor(key);
  SetFaceBitmap(normal, FALSE);
}

void COrvaImageButton::SetStateOffsets(short normal, short over, short down, short disabled) {
  m_offsets[0] = normal;
  m_offsets[1] = over;
  m_offsets[2] = down;
  m_offsets[3] = disabled;
}

void COrvaImageButton::DrawFace(const RECT* client) {
  HBITMAP bitmap = m_normal;
  int state = 0;
  if (m_disabled) bitmap = m_disabledBitmap, state = 3;
  else if (m_pressed) bitmap = m_down, state = 2;
  else if (m_hover) bitmap = m_over, state = 1;
  // A state without its own bitmap shows the normal one, but keeps its own offset.
  if (!bitmap) bitmap = m_normal;
  if (!bitmap) return;
  m_renderer.SelectBitmap(bitmap);
  if (m_keyed)
    m_renderer.DrawKeyed(0, 0, client, m_key, m_offsets[state]);
  else
    m_renderer.DrawBlended(0, 0, client);
  m_renderer.RestoreBitmap();
}
