/*
 * Sizes and fills a buffer kept either in its own growing storage or in storage of fixed capacity
 * that the caller lends, and builds whole reads out of a stream's partial ones.
 */
#include <mp4/ap4_common.h>

#include <cstring>
#include <new>
#include <stdexcept>

bool AP4_DataBuffer::SetDataSize(AP4_Size size) {
  if (m_external) {
    if (size > m_capacity) return false;
  } else if (size > m_owned.size()) {
    try {
      m_owned.resize(size);
    } catch (const std::exception&) {
      return false;
    }
  }
  m_size = size;
  return true;
}

void AP4_DataBuffer::SetData(const AP4_Byte* data, AP4_Size size) {
  if (SetDataSize(size) && size) memcpy(UseData(), data, size);
}

void AP4_DataBuffer::SetBuffer(AP4_Byte* storage, AP4_Size capacity) {
  m_external = storage;
  m_capacity = capacity;
  m_size = 0;
}

AP4_Result AP4_ByteStream::Read(void* buffer, AP4_Size count) {
  auto* out = static_cast<AP4_Byte*>(buffer);
  while (count > 0) {
    AP4_Size read = 0;
    AP4_Result r = ReadPartial(out, count, read);
    if (AP4_FAILED(r)) return r;
    // A partial read that succeeds with no bytes counts as the end; otherwise the loop would never
    // finish.
    if (read == 0) return AP4_ERROR_EOS;
    out += read;
    count -= read;
  }
  return AP4_SUCCESS;
}
