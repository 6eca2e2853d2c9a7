// A byte stream over bytes in memory for the box reader's tests.
#pragma once

#include <mp4/ap4_common.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace boxes {

// A stream over bytes in memory that claims `claimedLength` (to stand for a file larger than its bytes).
class MemoryStream : public AP4_ByteStream {
 public:
  explicit MemoryStream(std::vector<AP4_Byte> data, AP4_LargeSize claimedLength = 0)
      : m_data(std::move(data)), m_length(claimedLength ? claimedLength : m_data.size()) {}
  void AddReference() override { ++m_refs; }
  void Release() override { --m_refs; }
  AP4_Result ReadPartial(void* buffer, AP4_Size count, AP4_Size& read) override {
    read = 0;
    if (m_position >= m_data.size()) return AP4_ERROR_EOS;
    read = AP4_Size(std::min<AP4_UI64>(count, m_data.size() - m_position));
    memcpy(buffer, m_data.data() + m_position, read);
    m_position += read;
    return AP4_SUCCESS;
  }
  AP4_Result WritePartial(const void*, AP4_Size, AP4_Size&) override { return AP4_ERROR_WRITE_FAILED; }
  AP4_Result Seek(AP4_Position position) override {
    if (position > m_length) return AP4_FAILURE;
    m_position = position;
    return AP4_SUCCESS;
  }
  AP4_Result Tell(AP4_Position& position) override {
    position = m_position;
    return AP4_SUCCESS;
  }
  AP4_Result GetSize(AP4_LargeSize& size) override {
    size = m_length;
    return AP4_SUCCESS;
  }
  int m_refs = 1;

 private:
  std::vector<AP4_Byte> m_data;
  AP4_LargeSize m_length;
  AP4_Position m_position = 0;
};

}  // namespace boxes
