// AM_MEDIA_TYPE as a value type, and the helpers that copy and free the
// structure, its format block and its IUnknown.
#pragma once

#include <dshow_base/com_platform.h>

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
void FreeMediaType(AM_MEDIA_TYPE& type);
// A task-allocated copy; DeleteMediaType frees it.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
void DeleteMediaType(AM_MEDIA_TYPE* type);

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majorType);
  CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& type, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& type);
  CMediaType& operator=(const AM_MEDIA_TYPE& type);
  // Same major type, subtype, format type and format block.
  bool operator==(const CMediaType& type) const;
  bool operator!=(const CMediaType& type) const { return !(*this == type); }

  HRESULT Set(const CMediaType& type);
  HRESULT Set(const AM_MEDIA_TYPE& type);
  BOOL IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }

  ULONG FormatLength() const { return cbFormat; }
  BYTE* Format() const { return pbFormat; }
  // Copies the block; FALSE when it cannot be allocated.
  BOOL SetFormat(const BYTE* format, ULONG length);
  void ResetFormatBuffer();
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length);

  void InitMediaType();
  // Every field this type sets (not GUID_NULL) equals the partial type's.
  BOOL MatchesPartial(const CMediaType* partial) const;
  BOOL IsPartiallySpecified() const;

  void SetSampleSize(ULONG size);
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
};
