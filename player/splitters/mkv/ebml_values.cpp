/*
 * Turns big-endian file bytes into typed values. CID, CLength, CByte and CShort read on from the
 * current file position, so successive calls consume successive fields. The other parsers seek to
 * the payload of an element whose header the cursor has already parsed, and take their length from
 * it. They differ on a payload cut short by its parent or the file: the numeric ones refuse it,
 * CAnsiText keeps the bytes but reports failure, and CBinaryValue and CUtf8Text accept what is
 * readable.
 */
#include <splitters/mkv/ebml_values.h>

#include <splitters/mkv/ebml_cursor.h>
#include "text_conversion.h"

#include <cstring>

namespace MatroskaReader {

namespace {

HRESULT ReadByte(CElementCursor* cursor, BYTE* b) {
  HRESULT hr = cursor->ReadAlignedBytes(b, 1);
  // Callers test with FAILED, so a success code other than S_OK has to become an error here.
  return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

// Reads the payload of the cursor's element, which must be exactly `size` readable bytes.
HRESULT ReadPayload(CElementCursor* cursor, BYTE* out, int64_t size) {
  cursor->SeekTo(cursor->PayloadPosition());
  if (size == 0) return S_OK;
  HRESULT hr = cursor->ReadAlignedBytes(out, size);
  return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

}  // namespace

// The length marker stays part of the id, as in the ElementId constants: 1A announces three more
// bytes and 1A 45 DF A3 gives 0x1A45DFA3. A first byte below 0x10 would mean an id too long for a
// DWORD.
HRESULT CID::Parse(CElementCursor* cursor) {
  m_value = 0;
  BYTE b = 0;
  HRESULT hr = ReadByte(cursor, &b);
  if (FAILED(hr)) return hr;
  int more;
  if (b >= 0x80)
    more = 0;
  else if (b >= 0x40)
    more = 1;
  else if (b >= 0x20)
    more = 2;
  else if (b >= 0x10)
    more = 3;
  else
    return E_FAIL;
  DWORD id = b;
  for (int i = 0; i < more; ++i) {
    if (FAILED(hr = ReadByte(cursor, &b))) return hr;
    id = (id << 8) | b;
  }
  m_value = id;
  m_valid = true;
  return S_OK;
}

HRESULT CLength::Parse(CElementCursor* cursor) {
  m_value = 0;
  m_unknown = false;
  BYTE b = 0;
  HRESULT hr = ReadByte(cursor, &b);
  if (FAILED(hr)) return hr;
  // Without a marker bit the loop below would never end.
  if (b == 0) return E_FAIL;
  int n = 1;
  while (!(b & (0x80 >> (n - 1)))) ++n;
  // The position of the first set bit gives the length, and the mask removes that bit: 41 20 has n
  // = 2 and yields 0x0120, or 288.
  uint64_t value = b & (0xFF >> n);
  bool allOnes = value == (0xFFu >> n);
  for (int i = 1; i < n; ++i) {
    if (FAILED(hr = ReadByte(cursor, &b))) return hr;
    value = (value << 8) | b;
    allOnes = allOnes && b == 0xFF;
  }
  if (allOnes) {
    m_unknown = true;
    // A provisional size, from just after the size field to the end of the file; for a cluster,
    // the cursor later replaces it through Resolve.
    int64_t rest = cursor->GetLength() - cursor->GetPosition();
    value = uint64_t(rest < 0 ? 0 : rest);
  }
  // Signed values are stored with a bias of 2^(7n-1) - 1, which is 63 for one byte: BF holds 63
  // and means 0, 80 holds 0 and means -63. The subtraction wraps in unsigned arithmetic and
  // Signed() recovers the negative number.
  if (m_signed) value -= (uint64_t(1) << (7 * n - 1)) - 1;
  m_value = value;
  m_valid = true;
  return S_OK;
}

HRESULT CUInt::Parse(CElementCursor* cursor) {
  m_value = 0;
  int64_t size = cursor->ReadablePayload();
  if (uint64_t(size) != cursor->Size()) return E_FAIL;
  // Only the last 8 bytes of a longer payload count; the rest is not read.
  int64_t skip = size > 8 ? size - 8 : 0;
  BYTE bytes[8] = {};
  cursor->SeekTo(cursor->PayloadPosition() + skip);
  int64_t n = size - skip;
  if (n > 0) {
    HRESULT hr = cursor->ReadAlignedBytes(bytes, n);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  }
  uint64_t value = 0;
  for (int64_t i = 0; i < n; ++i) value = (value << 8) | bytes[i];
  m_value = value;
  m_valid = true;
  return S_OK;
}

HRESULT CInt::Parse(CElementCursor* cursor) {
  m_value = 0;
  int64_t size = cursor->ReadablePayload();
  // A signed number wider than 64 bits has no meaning here: refused.
  if (uint64_t(size) != cursor->Size() || size > 8) return E_FAIL;
  // Empty means zero; it must return here, since the final shift would otherwise be by 64 bits,
  // which is undefined.
  if (size == 0) {
    m_valid = true;
    return S_OK;
  }
  BYTE bytes[8] = {};
  HRESULT hr = ReadPayload(cursor, bytes, size);
  if (FAILED(hr)) return hr;
  uint64_t word = 0;
  for (int64_t i = 0; i < size; ++i) word |= uint64_t(bytes[i]) << (56 - 8 * i);
  // The bytes were packed at the top of the word, so shifting down copies the sign bit: FF FE
  // becomes 0xFFFE000000000000, and 48 bits lower it is -2.
  m_value = static_cast<int64_t>(word) >> (64 - 8 * size);
  m_valid = true;
  return S_OK;
}

HRESULT CFloat::Parse(CElementCursor* cursor) {
  m_value = 0;
  int64_t size = cursor->ReadablePayload();
  // Unlike the integers, an empty payload is refused.
  if (uint64_t(size) != cursor->Size() || (size != 4 && size != 8)) return E_FAIL;
  BYTE bytes[8] = {};
  HRESULT hr = ReadPayload(cursor, bytes, size);
  if (FAILED(hr)) return hr;
  if (size == 4) {
    uint32_t bits = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    float f;
    memcpy(&f, &bits, 4);
    m_value = f;
  } else {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
    double d;
    memcpy(&d, &bits, 8);
    m_value = d;
  }
  m_valid = true;
  return S_OK;
}

HRESULT CByte::Parse(CElementCursor* cursor) {
  m_value = 0;
  m_valid = true;
  BYTE b = 0;
  HRESULT hr = ReadByte(cursor, &b);
  if (FAILED(hr)) return hr;
  m_value = b;
  return S_OK;
}

HRESULT CShort::Parse(CElementCursor* cursor) {
  m_value = 0;
  m_valid = true;
  BYTE b[2] = {};
  HRESULT hr = cursor->ReadAlignedBytes(b, 2);
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  m_value = static_cast<int16_t>((b[0] << 8) | b[1]);
  return S_OK;
}

HRESULT CBinaryValue::Parse(CElementCursor* cursor) {
  clear();
  int64_t size = cursor->ReadablePayload();
  // Checked before the allocation, because the size comes from the file.
  if (size > kMaxValuePayload) return E_FAIL;
  try {
    resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = ReadPayload(cursor, data(), size);
  if (FAILED(hr)) clear();
  return hr;
}

HRESULT CAnsiText::Parse(CElementCursor* cursor) {
  clear();
  int64_t size = cursor->ReadablePayload();
  if (size > kMaxValuePayload) return E_FAIL;
  cursor->SeekTo(cursor->PayloadPosition());
  for (int64_t i = 0; i < size; ++i) {
    BYTE b = 0;
    if (FAILED(ReadByte(cursor, &b))) return E_FAIL;
    push_back(char(b));
  }
  // A shortened text stays in the string, but the caller is told of the failure.
  return uint64_t(size) == cursor->Size() ? S_OK : E_FAIL;
}

HRESULT CUtf8Text::Parse(CElementCursor* cursor) {
  clear();
  int64_t size = cursor->ReadablePayload();
  if (size > kMaxValuePayload) return E_FAIL;
  std::vector<char> text;
  try {
    // One extra byte for the terminator: the conversion receives a bare pointer, so the text also
    // ends at the first zero byte inside the payload.
    text.resize(size_t(size) + 1);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  if (FAILED(ReadPayload(cursor, reinterpret_cast<BYTE*>(text.data()), size))) return E_FAIL;
  text[size_t(size)] = 0;
  assign(Utf8ToWide(text.data()));
  return S_OK;
}

}  // namespace MatroskaReader
