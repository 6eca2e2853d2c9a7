// Typed payloads of EBML elements. Each value carries a valid flag, so that a
// default (valid from construction) differs from an element that was absent.
#pragma once

#include <dshow_base.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MatroskaReader {

class CElementCursor;

// Larger text and binary payloads are refused: no element of the model needs them.
constexpr int64_t kMaxValuePayload = 64 << 20;

template <class T, class D>
class CSimpleVar {
 public:
  CSimpleVar() = default;
  explicit CSimpleVar(T value) : m_value(value), m_valid(true) {}
  virtual ~CSimpleVar() = default;

  virtual HRESULT Parse(CElementCursor* cursor) = 0;

  D& operator=(T value) {
    m_value = value;
    m_valid = true;
    return static_cast<D&>(*this);
  }
  operator T() const { return m_value; }
  T Value() const { return m_value; }
  bool IsValid() const { return m_valid; }

 protected:
  T m_value{};
  bool m_valid = false;
};

class CID : public CSimpleVar<DWORD, CID> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CLength : public CSimpleVar<uint64_t, CLength> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
  // The value as a signed number (lace size differences).
  int64_t Signed() const { return static_cast<int64_t>(m_value); }
  // Every value bit was set: the element reaches to the end of the file.
  bool IsUnknown() const { return m_unknown; }
  // The real end of an element of unknown size was found.
  void Resolve(uint64_t size) {
    m_value = size;
    m_unknown = false;
    m_valid = true;
  }

 protected:
  bool m_signed = false;
  bool m_unknown = false;
};

class CSignedLength : public CLength {
 public:
  CSignedLength() { m_signed = true; }
};

class CUInt : public CSimpleVar<uint64_t, CUInt> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CInt : public CSimpleVar<int64_t, CInt> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CFloat : public CSimpleVar<double, CFloat> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CByte : public CSimpleVar<BYTE, CByte> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CShort : public CSimpleVar<int16_t, CShort> {
 public:
  using CSimpleVar::CSimpleVar;
  using CSimpleVar::operator=;
  HRESULT Parse(CElementCursor* cursor) override;
};

class CBinaryValue : public std::vector<BYTE> {
 public:
  HRESULT Parse(CElementCursor* cursor);
  std::string ToString() const { return std::string(begin(), end()); }
};

class CAnsiText : public std::string {
 public:
  CAnsiText() = default;
  CAnsiText(const char* text) : std::string(text) {}
  HRESULT Parse(CElementCursor* cursor);
};

class CUtf8Text : public std::wstring {
 public:
  HRESULT Parse(CElementCursor* cursor);
};

}  // namespace MatroskaReader
