/*
 * Copies, compares and frees AM_MEDIA_TYPE structures, each of which owns its format block and a
 * reference on pUnk. The free functions manage that ownership, and CMediaType builds on them so
 * that its destructor gives back what it holds. Format blocks come from CoTaskMemAlloc and must
 * return through CoTaskMemFree. When an allocation fails, Set and the format buffer methods keep
 * the old contents.
 */
#include <dshow_base/media_type.h>

#include <cstring>

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  // After the plain copy above, target still shares the source's pointers; here it gets a block of
  // its own. A size without a block, or a block without a size, becomes an empty format.
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
      // No AddRef has been done yet, so the shared pUnk is cleared; a later FreeMediaType would
      // otherwise release a reference the target never took.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

// Frees the contents but not the structure itself, and resets the members, so a second call does
// nothing.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) {
    CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
  }
  type.cbFormat = 0;
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  if (!source) return nullptr;
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

CMediaType::CMediaType() {
  InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) {
  InitMediaType();
  majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) {
  InitMediaType();
  HRESULT hr = CopyMediaType(this, &type);
  if (FAILED(hr)) {
    // CopyMediaType has already filled in some members when it fails. The failed copy owns
    // nothing, so blanking it loses no memory.
    InitMediaType();
    if (phr) *phr = hr;
  }
}

CMediaType::CMediaType(const CMediaType& type, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type), phr) {}

CMediaType::~CMediaType() {
  FreeMediaType(*this);
}

// Drops the result of Set; callers that must know whether the copy worked should call Set
// directly.
CMediaType& CMediaType::operator=(const CMediaType& type) {
  Set(type);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  Set(type);
  return *this;
}

// Sample size, the fixed-size and compression flags and pUnk take no part, so types that differ
// just there count as equal.
bool CMediaType::operator==(const CMediaType& type) const {
  if (majortype != type.majortype || subtype != type.subtype || formattype != type.formattype ||
      cbFormat != type.cbFormat)
    return false;
  return cbFormat == 0 || memcmp(pbFormat, type.pbFormat, cbFormat) == 0;
}

HRESULT CMediaType::Set(const CMediaType& type) {
  return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
  if (&type == this) return S_OK;
  // A plain AM_MEDIA_TYPE has no destructor, so the assignment below moves the block and the pUnk
  // reference into this object without a second free.
  AM_MEDIA_TYPE copy;
  HRESULT hr = CopyMediaType(&copy, &type);
  if (FAILED(hr)) return hr;  // the old type stays
  FreeMediaType(*this);
  *static_cast<AM_MEDIA_TYPE*>(this) = copy;
  return S_OK;
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  if (!AllocFormatBuffer(length)) return FALSE;
  memcpy(pbFormat, format, length);
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  // A block of the right size is reused with its old bytes, and a new one is uninitialised, so the
  // caller has to fill it either way.
  if (pbFormat && cbFormat == length) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;  // the old block stays
  ResetFormatBuffer();
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

// Keeps the leading bytes that fit: growing from 40 to 88 keeps 40 and leaves 48 unset, shrinking
// from 88 to 40 keeps the first 40. On null the old block stays.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  if (pbFormat) {
    memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
  }
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

// Overwrites the pointers without freeing them, so it may run only while the object owns nothing.
void CMediaType::InitMediaType() {
  memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

// GUID_NULL in partial is a wildcard for that member. Format bytes are compared only when partial
// names a format type.
BOOL CMediaType::MatchesPartial(const CMediaType* partial) const {
  if (partial->majortype != GUID_NULL && majortype != partial->majortype) return FALSE;
  if (partial->subtype != GUID_NULL && subtype != partial->subtype) return FALSE;
  if (partial->formattype != GUID_NULL) {
    if (formattype != partial->formattype || cbFormat != partial->cbFormat) return FALSE;
    if (cbFormat && memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

// A missing subtype alone does not make the type partial.
BOOL CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || formattype == GUID_NULL;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}
