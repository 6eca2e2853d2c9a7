/*
 * Switches a button between two sets of images. m_images keeps the first set at 0 to 3 and the
 * second at 4 to 7, each ordered normal, over, down, disabled. SelectImageSet turns the chosen set
 * into fresh bitmaps and gives their ownership to SetBitmaps, so the images stay available for the
 * next switch.
 */
#include <skin/orva_button.h>

#include <image/cx_image.h>

COrva2ImageButton::~COrva2ImageButton() { DeleteImages(); }

void COrva2ImageButton::DeleteImages() {
  if (m_imagesOwned)
    for (CxImage*& image : m_images) delete image;
  for (CxImage*& image : m_images) image = nullptr;
}

BOOL COrva2ImageButton::SetImages(LPCWSTR n1, LPCWSTR o1, LPCWSTR d1, LPCWSTR x1, LPCWSTR n2, LPCWSTR o2, LPCWSTR d2,
                                  LPCWSTR x2, COLORREF key) {
  DeleteImages();
  LPCWSTR paths[8] = {n1, o1, d1, x1, n2, o2, d2, x2};
  for (int i = 0; i < 8; ++i) {
    if (!paths[i]) continue;
    auto* image = new CxImage;
    if (image->Load(paths[i])) {
      m_images[i] = image;
      continue;
    }
    delete image;
    // Only the normal image of each set is required; other states may fail to load and stay null.
    if (i == 0 || i == 4) {
      // DeleteImages frees only owned images, so the flag must be set first or those already
      // loaded would leak.
      m_imagesOwned = TRUE;
      DeleteImages();
      return FALSE;
    }
  }
  m_imagesOwned = TRUE;
  m_faceOwned = FALSE;
  if (key != kNoColorKey) SetTransparentColor(key);
  m_firstSet = TRUE;  // so that the second set is built even when it was current
  return SelectImageSet(FALSE);
}

BOOL COrva2ImageButton::SelectImageSet(BOOL first) {
  if ((first != FALSE) == (m_firstSet != FALSE)) return TRUE;
  CxImage** set = m_images + (first ? 0 : 4);
  if (!set[0]) return FALSE;
  HBITMAP normal = set[0]->MakeBitmap();
  if (!normal) return FALSE;
  HBITMAP others[3] = {};
  for (int i = 0; i < 3; ++i) others[i] = set[i + 1] ? set[i + 1]->MakeBitmap() : nullptr;
  COLORREF key = m_keyed ? m_key : kNoColorKey;
  SetBitmaps(normal, others[0], others[1], others[2], key, TRUE);
  m_firstSet = first;
  if (m_hWnd) Invalidate(FALSE);
  return TRUE;
}
