/*
 * Loads a picture from a file or from memory into one COM picture object, then measures and draws
 * it. Load reads the whole file and passes the bytes to LoadFromBuffer. Both drop the old picture
 * first, so a failed load leaves the object empty, and an empty object has size 0 by 0 and draws
 * nothing.
 */
#include <dialogs/picture.h>

#include <cstdio>
#include <vector>

CPicture::~CPicture() { Release(); }

void CPicture::Release() {
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
}

bool CPicture::Load(const CString& path) {
  Release();
  FILE* in = path.IsEmpty() ? nullptr : _wfopen(path, L"rb");
  if (!in) return false;
  std::vector<BYTE> bytes;
  BYTE chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool failed = ferror(in) != 0;
  fclose(in);
  return !failed && !bytes.empty() && LoadFromBuffer(bytes.data(), bytes.size());
}

bool CPicture::LoadFromBuffer(const BYTE* bytes, size_t size) {
  Release();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  void* target = GlobalLock(memory);
  memcpy(target, bytes, size);
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // TRUE makes the stream own the memory block and free it with its last reference. Only when no
  // stream was created must the block be freed here.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return false;
  }
  const HRESULT hr = OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&m_picture));
  stream->Release();
  if (FAILED(hr)) m_picture = nullptr;
  return m_picture != nullptr;
}

CSize CPicture::GetSize(CDC* dc) const {
  if (!m_picture || !dc) return CSize(0, 0);
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
  m_picture->get_Width(&width);
  m_picture->get_Height(&height);
  // The picture's size is in hundredths of a millimetre, 2540 to the inch, so a width of 2540 at
  // 96 dpi becomes 96 pixels.
  return CSize(MulDiv(width, GetDeviceCaps(dc->m_hDC, LOGPIXELSX), 2540),
               MulDiv(height, GetDeviceCaps(dc->m_hDC, LOGPIXELSY), 2540));
}

bool CPicture::Draw(CDC* dc, int x, int y, int width, int height) const {
  if (!m_picture || !dc) return false;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  m_picture->get_Width(&w);
  m_picture->get_Height(&h);
  // The picture's own y axis points up, so the source starts at h and runs by -h; otherwise the
  // image would be upside down.
  return SUCCEEDED(m_picture->Render(dc->m_hDC, x, y, width, height, 0, h, w, -h, nullptr));
}

CRect FitPictureInBox(CSize picture, const CRect& box) {
  const int boxW = box.Width(), boxH = box.Height();
  if (picture.cx <= 0 || picture.cy <= 0) return CRect(box.left, box.top, box.left, box.top);
  // Narrower than the box: full height, centred across; else full width, centred down.
  if (LONGLONG(picture.cx) * boxH < LONGLONG(boxW) * picture.cy) {
    // A 300x400 picture in a 200x200 box becomes 150 wide with 25 free on each side. The
    // comparison above uses 64 bits so that the products cannot overflow.
    const int width = MulDiv(boxH, picture.cx, picture.cy);
    const int x = box.left + (boxW - width) / 2;
    return CRect(x, box.top, x + width, box.top + boxH);
  }
  const int height = MulDiv(boxW, picture.cy, picture.cx);
  const int y = box.top + (boxH - height) / 2;
  return CRect(box.left, y, box.left + boxW, y + height);
}
