// Packages unpacked by the extractor: archives written here, honest and hostile.
#include <afx.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <updater/zip_extractor.h>

#include <string>
#include <vector>

namespace {

// One archive member to be written by Zip. The defaults give an honest deflated entry; the last
// three fields falsify its headers while the packed bytes stay as they are, so a case can break
// one thing at a time.
struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
  // 0xFFFF means no override, and the method then follows deflate: 8 when packed, 0 when stored.
  // With deflate false and method 12 the raw bytes are labelled as method 12.
  uint16_t method = 0xFFFF;  // override of the method written
  int32_t crcDelta = 0;
  uint32_t claimedSize = 0;  // 0: the true size
};

// ZIP numbers are little-endian whatever the host, so the low byte goes first: 0x4b50 becomes 50
// 4B.
void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}
// The low half goes first for the same reason: 0x04034b50 is written as 50 4B 03 04, the "PK" mark
// that opens a local header.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Negative window bits make zlib write a raw deflate stream without its own header and checksum,
// which is the form a ZIP member needs. The buffer is sized by deflateBound, so a single call with
// Z_FINISH can complete the stream.
std::string Deflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A one-volume ZIP archive of the entries, in order.
std::string Zip(const std::vector<Entry>& entries) {
  // The two parts grow side by side, since each member needs a local header before its data and a
  // second record in the directory that follows all the data.
  std::string body, directory;
  for (const Entry& e : entries) {
    const std::string packed = e.deflate ? Deflate(e.data) : e.data;
    const uint16_t method = e.method != 0xFFFF ? e.method : (e.deflate ? 8 : 0);
    // The checksum covers the unpacked data. The delta is added before either header is written,
    // so both agree with each other and only the data contradicts them.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())) + e.crcDelta);
    // Only the unpacked size can be falsified; the packed size written below stays true. A stored
    // "small" can thus claim 0xC0000000 bytes while 5 are present.
    const uint32_t size = e.claimedSize ? e.claimedSize : uint32_t(e.data.size());
    // Must be taken before this entry is appended, because the directory points at the start of
    // the local header. The first entry is at 0; after a stored "a.txt" holding "data" the next
    // would be at 30 + 5 + 4 = 39.
    const uint32_t offset = uint32_t(body.size());
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20), Put16(local, 0), Put16(local, method), Put16(local, 0), Put16(local, 0);
    Put32(local, crc), Put32(local, uint32_t(packed.size())), Put32(local, size);
    Put16(local, uint16_t(e.name.size())), Put16(local, 0);
    body += local + e.name + packed;
    Put32(directory, 0x02014b50);
    Put16(directory, 20), Put16(directory, 20), Put16(directory, 0), Put16(directory, method);
    Put16(directory, 0), Put16(directory, 0);
    Put32(directory, crc), Put32(directory, uint32_t(packed.size())), Put32(directory, size);
    Put16(directory, uint16_t(e.name.size())), Put16(directory, 0), Put16(directory, 0);
    Put16(directory, 0), Put16(directory, 0), Put32(directory, 0), Put32(directory, offset);
    directory += e.name;
  }
  std::string end;
  Put32(end, 0x06054b50);
  // The entry count appears twice, for this volume and for the whole archive. Below, the body size
  // doubles as the directory's offset, as the directory starts where the body ends.
  Put16(end, 0), Put16(end, 0), Put16(end, uint16_t(entries.size())), Put16(end, uint16_t(entries.size()));
  Put32(end, uint32_t(directory.size())), Put32(end, uint32_t(body.size())), Put16(end, 0);
  return body + directory + end;
}

// Each test runs in its own process beside the others of this suite: the folder is the process's own.
CString TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  CString folder;
  folder.Format(L"%s%s-%lu", temp, name, GetCurrentProcessId());
  return folder;
}

void WriteFileBytes(const CString& path, const std::string& data) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, data.data(), DWORD(data.size()), &written, nullptr);
  CloseHandle(f);
}

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file, read as
// "".
std::string ReadFileBytes(const CString& path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string data(GetFileSize(f, nullptr), '\0');
  DWORD read = 0;
  if (!data.empty()) ReadFile(f, &data[0], DWORD(data.size()), &read, nullptr);
  CloseHandle(f);
  return data;
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. A folder that does not
// exist is passed over quietly, so SetUp can call this before anything was created.
void RemoveTree(const CString& folder) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(folder + L"\\*", &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const CString name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(folder + L"\\" + name);
      else
        DeleteFileW(folder + L"\\" + name);
    } while (FindNextFileW(h, &found));
    // The search handle is closed before the folder is removed, as an open one would keep the
    // folder from disappearing.
    FindClose(h);
  }
  RemoveDirectoryW(folder);
}

// The window procedure is a plain function and cannot reach the fixture, so it shares state with
// the tests through these globals. While this is null, progress is only recorded.
CZipExtractor* g_cancelling = nullptr;
std::vector<LPARAM> g_percents;

// The tests pump no messages after Extract, so the percentages they compare must have arrived here
// before it returned. A cancel is therefore issued in the middle of the extraction.
LRESULT CALLBACK ProgressProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kZipProgressMessage) {
    g_percents.push_back(lp);
    if (g_cancelling) g_cancelling->Cancel();
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

class ZipExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TempFolder(L"orvalon_zip_test");
    RemoveTree(root_);
    CreateDirectoryW(root_, nullptr);
    archive_ = root_ + L"\\package.zip";
    // Two levels below the root and not created here. "../../evil.dll" would climb from unpacked
    // over work to the root, and "ok/..\..\evil.dll" only to work, so an escaped file would land
    // where the test looks and TearDown cleans.
    destination_ = root_ + L"\\work\\unpacked";
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProgressProc;
    wc.lpszClassName = L"OrvalonZipProgressTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The globals outlive a fixture, so they are reset before each test.
    g_percents.clear();
    g_cancelling = nullptr;
  }
  void TearDown() override {
    DestroyWindow(window_);
    RemoveTree(root_);
  }
  CString root_, archive_, destination_;
  HWND window_ = nullptr;
};

}  // namespace

TEST_F(ZipExtraction, WritesEveryEntryBelowTheFolderWithProgress) {
  WriteFileBytes(archive_, Zip({{"OrvalonPlayer.exe", std::string(70000, 'e')},
                                {"SKIN/", ""},
                                {"SKIN/bg_main.bmp", "BMdata", false},
                                {"docs/readme.txt", "업그레이드"}}));
  CZipExtractor extractor;
  ASSERT_TRUE(extractor.Extract(window_, archive_, destination_)) << extractor.FailureReason();
  EXPECT_EQ(ReadFileBytes(destination_ + L"\\OrvalonPlayer.exe"), std::string(70000, 'e'));
  EXPECT_EQ(ReadFileBytes(destination_ + L"\\SKIN\\bg_main.bmp"), "BMdata");
  EXPECT_EQ(ReadFileBytes(destination_ + L"\\docs\\readme.txt"), "업그레이드");
  EXPECT_NE(GetFileAttributesW(destination_ + L"\\SKIN") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The folder entry counts as one of the four, so each step is 25.
  EXPECT_EQ(g_percents, (std::vector<LPARAM>{25, 50, 75, 100}));
}

TEST_F(ZipExtraction, ACancelStopsAfterTheCurrentEntry) {
  WriteFileBytes(archive_, Zip({{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
  CZipExtractor extractor;
  g_cancelling = &extractor;
  // A cancelled extraction still returns true; only WasCancelled tells it from a complete one. The
  // first of three entries reports 100 / 3 = 33, and the cancel sent from there keeps b.txt from
  // being written.
  EXPECT_TRUE(extractor.Extract(window_, archive_, destination_)) << extractor.FailureReason();
  EXPECT_TRUE(extractor.WasCancelled());
  EXPECT_EQ(ReadFileBytes(destination_ + L"\\a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(destination_ + L"\\b.txt"), "<missing>");
  EXPECT_EQ(g_percents, (std::vector<LPARAM>{33}));
}

TEST_F(ZipExtraction, HostileOrDamagedPackagesFailAndWriteNothingOutside) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    // "garbage" replaces the archive with plain text, and an empty value leaves it whole.
    std::string cut;  // "half": only the first half of the archive
  } cases[] = {
      {"parent", {{"../../evil.dll", "x"}}, ""},
      {"parent backslash", {{"ok/..\\..\\evil.dll", "x"}}, ""},
      {"drive", {{"C:/evil.dll", "x"}}, ""},
      {"rooted", {{"/evil.dll", "x"}}, ""},
      {"device", {{"CON.txt", "x"}}, ""},
      {"stream", {{"a.txt:evil", "x"}}, ""},
      {"crc", {{"a.txt", "data", true, 0xFFFF, 1}}, ""},
      {"method", {{"a.txt", "data", false, 12}}, ""},
      {"huge claim", {{"a.bin", "small", false, 0xFFFF, 0, 0xC0000000u}}, ""},
      {"cut", {{"a.txt", std::string(5000, 'q')}}, "half"},
      {"not a zip", {}, "garbage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string archive = Zip(c.entries);
    // The end record is the last thing in an archive, so the half that remains has lost it along
    // with the directory.
    if (c.cut == "half") archive.resize(archive.size() / 2);
    if (c.cut == "garbage") archive = "this is no archive at all, just text";
    WriteFileBytes(archive_, archive);
    CZipExtractor extractor;
    EXPECT_FALSE(extractor.Extract(nullptr, archive_, destination_));
    EXPECT_EQ(ReadFileBytes(root_ + L"\\evil.dll"), "<missing>");
    EXPECT_EQ(ReadFileBytes(root_ + L"\\work\\evil.dll"), "<missing>");
  }
  CZipExtractor extractor;
  EXPECT_FALSE(extractor.Extract(nullptr, L"", destination_));
  EXPECT_FALSE(extractor.Extract(nullptr, archive_, L""));
}

// Accepted names come back with backslashes, a trailing one kept for folders. Refused are dot
// components, empty components, share and drive prefixes, a trailing dot, wildcards and device
// names, which Windows reserves even with an extension, as in "lpt1.dll".
TEST(ZipEntryPath, OnlyPlainRelativeNamesPass) {
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;  // nullptr: refused
  } cases[] = {
      {L"a.txt", L"a.txt"},          {L"SKIN/btn_play_normal.bmp", L"SKIN\\btn_play_normal.bmp"},
      {L"folder/", L"folder\\"},     {L"한글/파일.txt", L"한글\\파일.txt"},
      {L"", nullptr},                {L"..", nullptr},
      {L"a/../b", nullptr},          {L"./a", nullptr},
      {L"\\\\server\\share\\x", nullptr}, {L"C:evil", nullptr},
      {L"nul", nullptr},             {L"lpt1.dll", nullptr},
      {L"a//b", nullptr},            {L"trailing.", nullptr},
      {L"what?.txt", nullptr},
  };
  for (const Case& c : cases) {
    CString relative;
    const bool ok = MakeSafeEntryPath(c.name, relative);
    EXPECT_EQ(ok, c.expected != nullptr) << CStringA(c.name).GetString();
    // The path is compared only for accepted names; the second condition keeps a wrongly accepted
    // one from being compared with a null pointer.
    if (ok && c.expected) {
      EXPECT_EQ(relative, c.expected);
    }
  }
}
