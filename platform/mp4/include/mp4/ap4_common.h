// The box reader's basic vocabulary: integer types, result codes, box types,
// the data buffer and the byte stream every file is read through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef uint8_t AP4_UI08;
typedef uint8_t AP4_Byte;
typedef uint16_t AP4_UI16;
typedef uint32_t AP4_UI32;
typedef uint64_t AP4_UI64;
typedef int8_t AP4_SI08;
typedef int16_t AP4_SI16;
typedef int32_t AP4_SI32;
typedef int64_t AP4_SI64;
typedef uint32_t AP4_Size;
typedef uint64_t AP4_LargeSize;
typedef uint64_t AP4_Position;
typedef uint32_t AP4_Ordinal;
typedef uint32_t AP4_Cardinal;
typedef int AP4_Result;

const AP4_Result AP4_SUCCESS = 0;
const AP4_Result AP4_FAILURE = -1;
const AP4_Result AP4_ERROR_OUT_OF_MEMORY = -2;
const AP4_Result AP4_ERROR_INVALID_PARAMETERS = -3;
const AP4_Result AP4_ERROR_READ_FAILED = -4;
const AP4_Result AP4_ERROR_WRITE_FAILED = -5;
const AP4_Result AP4_ERROR_EOS = -6;
const AP4_Result AP4_ERROR_OUT_OF_RANGE = -7;
const AP4_Result AP4_ERROR_INVALID_FORMAT = -8;

inline bool AP4_SUCCEEDED(AP4_Result r) { return r == AP4_SUCCESS; }
inline bool AP4_FAILED(AP4_Result r) { return r != AP4_SUCCESS; }

// A four-character code as the file stores it, first character in the highest byte.
constexpr AP4_UI32 AP4_ATOM_TYPE(char a, char b, char c, char d) {
  return AP4_UI32(AP4_UI08(a)) << 24 | AP4_UI32(AP4_UI08(b)) << 16 | AP4_UI32(AP4_UI08(c)) << 8 | AP4_UI08(d);
}

// Bytes owned by the buffer, or a caller's storage lent to it (SetBuffer): reads then land there.
class AP4_DataBuffer {
 public:
  AP4_DataBuffer() = default;
  AP4_DataBuffer(const AP4_DataBuffer&) = delete;
  AP4_DataBuffer& operator=(const AP4_DataBuffer&) = delete;

  const AP4_Byte* GetData() const { return m_external ? m_external : m_owned.data(); }
  AP4_Byte* UseData() { return m_external ? m_external : m_owned.data(); }
  AP4_Size GetDataSize() const { return m_size; }
  // False when the size does not fit (lent storage) or memory runs out.
  bool SetDataSize(AP4_Size size);
  void SetData(const AP4_Byte* data, AP4_Size size);
  // Lends storage of `capacity` bytes; the buffer never frees or grows it.
  void SetBuffer(AP4_Byte* storage, AP4_Size capacity);

 private:
  std::vector<AP4_Byte> m_owned;
  AP4_Byte* m_external = nullptr;
  AP4_Size m_capacity = 0;
  AP4_Size m_size = 0;
};

class AP4_Referenceable {
 public:
  virtual ~AP4_Referenceable() = default;
  virtual void AddReference() = 0;
  virtual void Release() = 0;
};

// A seekable source of bytes. Positions and sizes are 64-bit: files over 4 GB are read whole.
class AP4_ByteStream : public AP4_Referenceable {
 public:
  virtual AP4_Result ReadPartial(void* buffer, AP4_Size count, AP4_Size& read) = 0;
  virtual AP4_Result WritePartial(const void* buffer, AP4_Size count, AP4_Size& written) = 0;
  virtual AP4_Result Seek(AP4_Position position) = 0;
  virtual AP4_Result Tell(AP4_Position& position) = 0;
  virtual AP4_Result GetSize(AP4_LargeSize& size) = 0;

  // All `count` bytes or a failure (AP4_ERROR_EOS when the stream ends first).
  AP4_Result Read(void* buffer, AP4_Size count);
};
