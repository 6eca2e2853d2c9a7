// The hand-over record as the main window reads it, from good and hostile senders.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>
#include "instance_copy_data_reader.h"
#include <app/single_instance.h>

#include <string>
#include <vector>

namespace {

// Little-endian, as the record holds it: Count(2) gives 02 00 00 00 and Count(-1) gives FF FF FF
// FF. The shifts work on the unsigned copy, so no sign bits come into play.
std::vector<BYTE> Count(int32_t count) {
  const auto u = static_cast<uint32_t>(count);
  return {static_cast<BYTE>(u), static_cast<BYTE>(u >> 8), static_cast<BYTE>(u >> 16), static_cast<BYTE>(u >> 24)};
}

// Lets a case spell its record as a sum, count first and then each path in order.
std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The code units of `text`, with the zero that ends a path when `terminated`.
std::vector<BYTE> Units(const std::wstring& text, bool terminated = true) {
  std::vector<BYTE> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<BYTE>(c));
    // Low byte first: `a` becomes 61 00. A Windows wchar_t has 16 bits, so two bytes hold the
    // whole unit.
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// What one read gave: the reader's answer and the paths it put in the list. An accepted record may
// still have no paths.
struct Outcome {
  bool accepted;
  std::vector<std::wstring> paths;
};

Outcome Read(ULONG_PTR code, std::vector<BYTE> data, size_t offset = 0) {
  // An offset copy of the data shows that unaligned senders are read right.
  std::vector<BYTE> buffer(offset, 0xCC);
  buffer.insert(buffer.end(), data.begin(), data.end());
  COPYDATASTRUCT copy{};
  copy.dwData = code;
  // Counts the record only; the filler bytes before it are not part of what is sent.
  copy.cbData = static_cast<DWORD>(data.size());
  // With empty data this covers both forms of nothing: a null pointer at offset 0, and a valid
  // pointer with a size of 0 at offset 1.
  copy.lpData = buffer.empty() ? nullptr : buffer.data() + offset;
  CStringList files;
  // The reader runs inside this initialiser, so `files` is filled before the loop below copies it.
  Outcome out{ReadInstanceCopyData(copy, files), {}};
  for (POSITION pos = files.GetHeadPosition(); pos;) out.paths.push_back(files.GetNext(pos).GetString());
  return out;
}

TEST(InstanceCopyDataReader, ReadsGoodAndHostilePayloads) {
  const std::wstring korean = L"C:\\동영상\\첫 번째.avi";
  // The rules behind the table: codes 0x6ABE51 to 0x6ABE55 with at least the four count bytes are
  // accepted, whatever follows. The count is only an upper limit, and a path is taken only when
  // its whole two-byte terminator lies within the data. For `ab` with a split terminator the
  // record has 4 + 4 + 1 = 9 bytes: one zero byte is not enough, so the list stays empty.
  const struct {
    const char* name;
    ULONG_PTR code;
    std::vector<BYTE> data;
    Outcome expected;
  } cases[] = {
      {"two paths", 0x6ABE51, Count(2) + Units(korean) + Units(L"http://a/b?c=d"), {true, {korean, L"http://a/b?c=d"}}},
      {"empty list", 0x6ABE52, Count(0), {true, {}}},
      {"empty path kept", 0x6ABE55, Count(3) + Units(L"a") + Units(L"") + Units(L"bc"), {true, {L"a", L"", L"bc"}}},
      {"count larger than the data", 0x6ABE53, Count(1000000) + Units(L"x") + Units(L"y"), {true, {L"x", L"y"}}},
      {"negative count", 0x6ABE54, Count(-1) + Units(L"x"), {true, {}}},
      {"count smaller than the data", 0x6ABE51, Count(1) + Units(L"x") + Units(L"y"), {true, {L"x"}}},
      {"missing terminator", 0x6ABE51, Count(2) + Units(L"ok") + Units(L"cut", false), {true, {L"ok"}}},
      {"only an unterminated path", 0x6ABE51, Count(1) + Units(L"cut", false), {true, {}}},
      {"odd byte count", 0x6ABE51, Count(2) + Units(L"ok") + std::vector<BYTE>{'z'}, {true, {L"ok"}}},
      {"terminator split by the end", 0x6ABE51, Count(1) + Units(L"ab", false) + std::vector<BYTE>{0}, {true, {}}},
      {"code below the range", 0x6ABE50, Count(1) + Units(L"x"), {false, {}}},
      {"code above the range", 0x6ABE56, Count(1) + Units(L"x"), {false, {}}},
      {"fewer than four bytes", 0x6ABE51, {1, 0, 0}, {false, {}}},
      {"no data", 0x6ABE51, {}, {false, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs twice; at offset 1 the count and the code units lie on odd addresses.
    for (size_t offset : {0, 1}) {
      Outcome got = Read(c.code, c.data, offset);
      EXPECT_EQ(got.accepted, c.expected.accepted);
      EXPECT_EQ(got.paths, c.expected.paths);
    }
  }
}

// Ties the two sides together: the table above spells its bytes by hand, while here the sender's
// own builder makes them, for each of the five modes.
TEST(InstanceCopyDataReader, ReadsWhatTheSenderBuilds) {
  CStringList sent;
  // The empty path in the middle must survive the trip, so that the ones after it keep their
  // places.
  for (const wchar_t* path : {L"C:\\a.avi", L"", L"D:\\긴 이름\\b.mkv"}) sent.AddTail(path);
  for (int mode = 0; mode <= 4; ++mode) {
    Outcome got = Read(InstanceCopyDataCode(mode), BuildInstanceCopyData(sent));
    EXPECT_TRUE(got.accepted) << mode;
    EXPECT_EQ(got.paths, (std::vector<std::wstring>{L"C:\\a.avi", L"", L"D:\\긴 이름\\b.mkv"}));
  }
}

// The reader adds at the tail and does not clear the list: a caller that wants only the new paths
// has to empty it first.
TEST(InstanceCopyDataReader, AppendsToWhatTheListHolds) {
  std::vector<BYTE> data = Count(1) + Units(L"new");
  COPYDATASTRUCT copy{0x6ABE51, static_cast<DWORD>(data.size()), data.data()};
  CStringList files;
  files.AddTail(L"old");
  ASSERT_TRUE(ReadInstanceCopyData(copy, files));
  // Fatal on failure, since GetTail below needs a list that is not empty.
  ASSERT_EQ(files.GetCount(), 2);
  EXPECT_EQ(files.GetTail(), L"new");
}

}  // namespace
