// Files, text lines and folder listing over a scratch folder.
#include <afx.h>
#include <afx_gtest.h>
#include <gtest/gtest.h>

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel runs apart, and the trailing backslash lets the tests append a
    // file name directly.
    folder_.Format(L"%safx_file_test_%lu\\", temp, GetCurrentProcessId());
    CreateDirectoryW(folder_, nullptr);
  }
  void TearDown() override {
    CFileFind find;
    for (BOOL more = find.FindFile(folder_ + L"*"); more;) {
      // FindNextFile has to run before the entry is read. Its result tells whether another one
      // follows, so the last entry is still handled after more turns false.
      more = find.FindNextFile();
      if (!find.IsDots()) DeleteFileW(find.GetFilePath());
    }
    // The search handle is closed first, since an open one can keep the folder from being removed.
    find.Close();
    RemoveDirectoryW(folder_);
  }
  CString folder_;
};

TEST_F(FileTest, WritesReadsSeeksAndReportsTheLength) {
  CString path = folder_ + L"data.bin";
  {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetLength(), 10u);
    EXPECT_EQ(file.GetFileName(), L"data.bin");
    EXPECT_EQ(file.GetFileTitle(), L"data");
  }
  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeReadWrite));
  // Zero-filled, so the three characters read below already end in a terminator for the text
  // comparison.
  char buffer[8] = {};
  EXPECT_EQ(file.Seek(4, CFile::begin), 4u);
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_STREQ(buffer, "456");
  EXPECT_EQ(file.GetPosition(), 7u);
  // The position is 7 in a file of ten bytes, so a request for eight yields the remaining three.
  EXPECT_EQ(file.Read(buffer, 8), 3u);
  EXPECT_EQ(file.Read(buffer, 8), 0u);  // at the end
  file.SetLength(5);
  EXPECT_EQ(file.GetLength(), 5u);
}

TEST_F(FileTest, MissingFilesFailWithTheirCause) {
  CFileException error;
  CFile file;
  EXPECT_FALSE(file.Open(folder_ + L"missing.bin", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  bool thrown = false;
  try {
    CFile opened(folder_ + L"missing.bin", CFile::modeRead);
  } catch (CFileException* e) {
    thrown = e->m_cause == CFileException::fileNotFound;
    // The exception is caught by pointer and has to be released through Delete.
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

TEST_F(FileTest, TextLinesInTheAnsiCodePage) {
  CString path = folder_ + L"lines.txt";
  {
    CFile raw(path, CFile::modeCreate | CFile::modeWrite);
    // Mixes CR LF with bare LF, includes an empty line and ends without a line break; that still
    // makes four lines.
    CStringA text = CString(L"첫 줄\r\nsecond\n\nlast").ToAnsi();
    raw.Write(text.GetString(), text.GetLength());
  }
  CStdioFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::typeText));
  std::vector<CString> lines;
  CString line;
  while (file.ReadString(line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], L"첫 줄");
  EXPECT_EQ(lines[1], L"second");
  EXPECT_EQ(lines[2], L"");
  EXPECT_EQ(lines[3], L"last");
  // Closed before the same path is created afresh for writing.
  file.Close();

  CStdioFile out(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText);
  out.WriteString(L"가\n나");
  out.Close();
  CFile check(path, CFile::modeRead);
  char bytes[16] = {};
  // The line feed is written as CR LF in text mode, so the carriage return sits at index 2, right
  // after the first syllable's two bytes.
  EXPECT_EQ(check.Read(bytes, sizeof(bytes)), 6u);  // two syllables of two bytes and CR LF
  EXPECT_EQ(bytes[2], '\r');
}

TEST_F(FileTest, FindListsEntriesWithTheirPaths) {
  // Each CFile is a temporary that is closed at the end of its statement, which leaves an empty
  // file behind.
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.dat"})
    CFile(folder_ + name, CFile::modeCreate | CFile::modeWrite);
  CFileFind find;
  int found = 0;
  for (BOOL more = find.FindFile(folder_ + L"*.txt"); more;) {
    more = find.FindNextFile();
    ++found;
    EXPECT_EQ(find.GetFilePath(), folder_ + find.GetFileName());
    EXPECT_FALSE(find.IsDirectory());
  }
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(find.FindFile(folder_ + L"*.none"));
}

}  // namespace
