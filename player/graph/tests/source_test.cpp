// Source choice: check-byte patterns, token splitting, and the candidates listed for files and addresses.
#include <graph/source_choice.h>

#include <dsutil/ds_util.h>
#include <filters/sources/cdxa_reader.h>
#include <filters/sources/dtsac3_source.h>
#include <filters/sources/flic_source.h>
#include <splitters/asf/asf_splitter.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/dirac/dirac_splitter.h>
#include <splitters/flv/flv_splitter.h>
#include <splitters/mkv/matroska_splitter.h>
#include <splitters/mp4/mp4_splitter.h>
#include <splitters/mpa/mpa_splitter.h>
#include <splitters/mpeg/mpeg_splitter.h>
#include <splitters/ogg/ogg_splitter.h>
#include <splitters/realmedia/realmedia_splitter.h>

#include "graph_fixture.h"

namespace {

// Owns a file on disk for the length of a scope: the destructor deletes it by path. A copy would
// delete the same path a second time, so the tables below refer to these objects by pointer or
// build them inside the loop.
struct TempBytes {
  explicit TempBytes(const wchar_t* name, std::vector<BYTE> bytes) : path(TempFile(name, bytes)) {}
  ~TempBytes() { DeleteFileW(path.c_str()); }
  std::wstring path;
};

// Pads the given head with 0x11 up to the size, which keeps the filler distinct from the
// signatures under test. A head longer than the size would be cut, as resize works both ways.
std::vector<BYTE> Repeat(std::vector<BYTE> head, size_t size) {
  head.resize(size, 0x11);
  return head;
}

TEST(CheckBytes, PatternsAgainstFileBytes) {
  std::vector<BYTE> riff = Repeat({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 300);
  // Index 172 is 128 bytes before the end of the 300. The filler around it is 0x11, so the pattern
  // at offset -128 can match only if it is counted from the end of the file.
  riff[300 - 128] = 0x47;
  TempBytes avi(L"checkbytes_avi.bin", riff);
  // The first two bytes, FFF3, masked with FFE0 give FFE0, so the first pattern asked of this file
  // matches although the bytes themselves differ from its value.
  TempBytes mpa(L"checkbytes_mpa.bin", Repeat({0xFF, 0xF3, 0x0B, 0x77}, 16));
  const struct {
    const TempBytes* file;
    // Groups of four tokens: offset, byte count, hex mask, hex value. "0,4,,52494646" asks for the
    // four bytes "RIFF" at offset 0. Every group has to match: the second case fails by its last
    // byte alone, 58 where the file has 20.
    const wchar_t* pattern;
    bool match;
  } cases[] = {
      {&avi, L"0,4,,52494646,8,4,,41564920", true},
      {&avi, L"0,4,,52494646,8,4,,41564958", false},
      {&avi, L"0,4,,52494646,8", false},            // five tokens: the first group alone does not do
      {&avi, L"0,3,,4156", false},                  // value not twice the count
      {&avi, L"0,2,,524", false},                   // odd value length
      {&avi, L",4,,52494646", false},               // empty offset
      {&avi, L"-128,1,,47", true},                  // from the end
      {&avi, L"-100000,1,,47", false},              // before the start
      {&avi, L"1000,1,,47", false},                 // past the end
      {&avi, L"0,100000,,52", false},               // an outsized group is refused, not allocated
      {&mpa, L"0,2,FFE0,FFE0", true},
      {&mpa, L"2,2,,0B77", true},                   // an empty mask compares all bits
      {&mpa, L"0,2,F,FFF3", true},                  // a short mask is padded with F
      {&mpa, L"0,2,F,FFF2", false},
      {&mpa, L"0,4", false},
  };
  for (const auto& c : cases) {
    // Each case opens its own handle, so a file position moved by one match cannot reach the next.
    HANDLE file = CreateFileW(c.file->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(MatchCheckBytes(file, c.pattern), c.match) << static_cast<const char*>(CStringA(c.pattern));
    CloseHandle(file);
  }
}

// The call returns the first token and fills the vector with the tokens. A lone space between two
// commas is trimmed to an empty token and still counted. Limit 0 splits without end, while limit 3
// leaves the rest unsplit in the third token, "c,d". The extension is looked for in the last path
// component only, so the dot in "dir.x" does not count, and its letter case is kept.
TEST(SplitString, TrimsKeepsEmptyTokensAndHonoursTheLimit) {
  std::vector<CStringW> out;
  EXPECT_EQ(SplitString(L" a , ,b ", L',', 0, out), L"a");
  EXPECT_EQ(out, (std::vector<CStringW>{L"a", L"", L"b"}));
  SplitString(L"a,b,c,d", L',', 3, out);
  EXPECT_EQ(out, (std::vector<CStringW>{L"a", L"b", L"c,d"}));
  EXPECT_EQ(GetFileExtension(L"C:\\dir.x\\file.MkV"), L".MkV");
  EXPECT_EQ(GetFileExtension(L"C:\\dir.x\\file"), L"");
}

// A source candidate the test names, selected by what the test gives it.
class NamedSource : public CFGFilter {
 public:
  explicit NamedSource(const wchar_t* name) : CFGFilter(GUID_NULL, name) {}
  // These sources exist to be listed; an attempt to load one fails.
  HRESULT Create(IBaseFilter**, CInterfaceList<IUnknown>&) override { return E_FAIL; }
};

// Takes the class ids in the order in which the graph would try the candidates, so that tests can
// compare positions.
std::vector<CLSID> Classes(CFGFilterList& list) {
  std::vector<CLSID> out;
  for (CFGFilter* f : list.SortedCandidates()) out.push_back(f->m_clsid);
  return out;
}

class SourceChoice : public GraphTest {};

TEST_F(SourceChoice, InternalSourcesByCheckBytesThenTheSystemReaders) {
  // All three names end in .dat, so the name tells nothing of the container and the leading bytes
  // have to decide.
  TempBytes avi(L"choice.dat", Repeat({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 64));
  TempBytes mkv(L"choice2.dat", Repeat({0x1A, 0x45, 0xDF, 0xA3}, 64));
  TempBytes other(L"choice3.dat", Repeat({'x', 'y'}, 64));
  Make();
  CFGFilterList list;
  ASSERT_EQ(manager->ListSourceCandidates(avi.path.c_str(), list), S_OK);
  std::vector<CLSID> classes = Classes(list);
  // Stops the test before the index size() - 2 below could wrap around on a short list.
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes.front(), CLSID_AviSourceFilter);
  EXPECT_EQ(classes[classes.size() - 2], CLSID_AsyncReader);
  EXPECT_EQ(classes.back(), (CLSID{0x187463A0, 0x5BB7, 0x11D3, {0xAC, 0xBE, 0x00, 0x80, 0xC7, 0x5E, 0x24, 0x6E}}));
  // The same list is used again on purpose: the front entry has to belong to this question, not to
  // the AVI file asked before.
  ASSERT_EQ(manager->ListSourceCandidates(mkv.path.c_str(), list), S_OK);
  EXPECT_EQ(Classes(list).front(), CLSID_MatroskaSource);
  ASSERT_EQ(manager->ListSourceCandidates(other.path.c_str(), list), S_OK);
  for (const CLSID& c : Classes(list)) {
    EXPECT_NE(c, CLSID_AviSourceFilter);
    EXPECT_NE(c, CLSID_MatroskaSource);
  }
  EXPECT_EQ(manager->ListSourceCandidates(L"C:\\no\\such\\file.avi", list), VFW_E_NOT_FOUND);
  // The list was filled by the earlier questions, so a count of zero shows that a failed question
  // also empties it.
  EXPECT_EQ(list.EntryCount(), 0u);
  EXPECT_EQ(manager->ListSourceCandidates(nullptr, list), E_POINTER);
}

TEST_F(SourceChoice, ProtocolsExtensionsAndTheCatchAllGroupInOrder) {
  TempBytes file(L"choice.tst", Repeat({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 64));
  Make(L"", 0);  // no internal sources but the test's
  auto* http = new NamedSource(L"http source");
  http->m_protocols = {L"http"};
  auto* ext = new NamedSource(L"tst source");
  ext->m_extensions = {L".tst"};
  // This one fits a file in two ways, by bytes and by extension. It must be listed once, at the
  // place of the stronger match.
  auto* both = new NamedSource(L"bytes and tst source");
  both->m_extensions = {L".tst"};
  both->m_checkBytes = {L"0,4,,52494646"};
  auto* any = new NamedSource(L"any source");
  // The order here shows in the result: where two sources match equally well, as the two .tst
  // sources do for an address, the one added first is expected first.
  for (CFGFilter* f : {static_cast<CFGFilter*>(http), static_cast<CFGFilter*>(ext), static_cast<CFGFilter*>(both),
                       static_cast<CFGFilter*>(any)}) {
    manager->m_sources.emplace_back(f);
  }
  auto names = [](CFGFilterList& list) {
    std::vector<CStringW> out;
    for (CFGFilter* f : list.SortedCandidates()) {
      // The test's sources carry GUID_NULL as their class, which sets them apart from the system
      // readers that the list also holds.
      if (f->m_clsid == GUID_NULL) out.push_back(f->GetName());
    }
    return out;
  };
  CFGFilterList list;
  // A file: check bytes (group 1) before the extension (2) before the catch-all (3); listed once each.
  std::wstring upper = file.path.substr(0, file.path.size() - 3) + L"TST";
  // The extension is asked in capitals while the sources registered ".tst", so the comparison has
  // to ignore case. The http source must stay out, as a path has no such protocol.
  ASSERT_EQ(manager->ListSourceCandidates(upper.c_str(), list), S_OK);
  EXPECT_EQ(names(list), (std::vector<CStringW>{L"bytes and tst source", L"tst source", L"any source"}));
  // "file:" in any letter case is a file too.
  ASSERT_EQ(manager->ListSourceCandidates((L"FILE:" + file.path).c_str(), list), VFW_E_NOT_FOUND);
  // An address: its protocol first, no file opened (no check bytes), then the extension, the URL reader and
  // the two last resorts.
  ASSERT_EQ(manager->ListSourceCandidates(L"  HTTP://127.0.0.1/clip.tst", list), S_OK);
  // The address had leading spaces and a protocol in capitals, and still finds "http". With no
  // bytes to read, "bytes and tst source" falls back to its extension and now stands behind "tst
  // source", the reverse of the file's order.
  EXPECT_EQ(names(list),
            (std::vector<CStringW>{L"http source", L"tst source", L"bytes and tst source", L"any source"}));
  std::vector<CLSID> classes = Classes(list);
  ASSERT_GE(classes.size(), 6u);
  EXPECT_EQ(classes[classes.size() - 3], CLSID_URLReader);
  EXPECT_EQ(classes[classes.size() - 2], CLSID_AsyncReader);
}

TEST_F(SourceChoice, AddSourceFilterLoadsTheFirstSourceThatOpensTheFile) {
  Make(ORVALON_TINY_AVI);
  CComPtr<IBaseFilter> source;
  ASSERT_EQ(graph->AddSourceFilter(ORVALON_TINY_AVI, L"Source", &source), S_OK);
  // The class is asked of the filter that came back, so this covers what was really loaded and not
  // just what was listed.
  EXPECT_EQ(GetFilterClsid(source), CLSID_AviSourceFilter);
  EXPECT_EQ(graph->AddSourceFilter(L"C:\\no\\such\\file.avi", L"Source", &source.p), VFW_E_NOT_FOUND);
}

TEST_F(SourceChoice, TheMpegAudioMpegFlvAsfOggMp4DiracAndRealMediaSourcesTakeTheirFilesByCheckBytes) {
  const struct {
    std::wstring path;
    CLSID clsid;
  } cases[] = {{ORVALON_SPLITTER_FIXTURES L"\\mpa\\tests\\fixtures\\cbr_id3.mp3", CLSID_MpaSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\mpa\\tests\\fixtures\\adts.aac", CLSID_MpaSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\mpeg\\tests\\fixtures\\mpeg1.mpg", CLSID_MpegSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\mpeg\\tests\\fixtures\\h264.ts", CLSID_MpegSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\flv\\tests\\fixtures\\h263_mp3.flv", CLSID_FlvSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\asf\\tests\\fixtures\\wmv2_wmav2.wmv", CLSID_AsfSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\asf\\tests\\fixtures\\audio.wma", CLSID_AsfSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\ogg\\tests\\fixtures\\vorbis.ogg", CLSID_OggSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\mp4\\tests\\fixtures\\avc_aac.mp4", CLSID_MP4SourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\mp4\\tests\\fixtures\\quicktime.mov", CLSID_MP4SourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\dirac\\tests\\fixtures\\vc2_420.drc", CLSID_DiracSourceFilter},
               {ORVALON_SPLITTER_FIXTURES L"\\realmedia\\tests\\fixtures\\rv20_ac3.rm", CLSID_RealMediaSourceFilter}};
  for (const auto& c : cases) {
    Make(c.path.c_str());
    // Declared inside the loop, so this reference is released before the next file's Make.
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(c.path.c_str(), L"Source", &source), S_OK) << c.path;
    EXPECT_EQ(GetFilterClsid(source), c.clsid) << c.path;
  }
}

// A bare MPEG video stream opens in the MPEG source by its sequence header, also without the name's
// extension that tells it.
TEST_F(SourceChoice, TheMpegSourceTakesABareVideoStreamByItsSequenceHeader) {
  HANDLE in = CreateFileW(ORVALON_SPLITTER_FIXTURES L"\\mpeg\\tests\\fixtures\\mpeg2_open.m2v", GENERIC_READ,
                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  // One MiB at most is taken from the start of the stream. If the read fails, the count stays 0,
  // the vector becomes empty and the size check below stops the test.
  std::vector<BYTE> bytes(1 << 20);
  DWORD read = 0;
  ReadFile(in, bytes.data(), DWORD(bytes.size()), &read, nullptr);
  CloseHandle(in);
  bytes.resize(read);
  ASSERT_GT(read, 1000u);
  // The copy's name has no dot and so no extension, which leaves only the content to choose the
  // source by.
  TempBytes bare(L"bare_mpeg_video", bytes);
  Make(bare.path.c_str());
  CComPtr<IBaseFilter> source;
  ASSERT_EQ(graph->AddSourceFilter(bare.path.c_str(), L"Source", &source), S_OK);
  EXPECT_EQ(GetFilterClsid(source), CLSID_MpegSourceFilter);
}

// The frame sources open by their check bytes whatever the name, and the graph drops one that cannot.
TEST_F(SourceChoice, InternalFrameSourcesOpenTheirFiles) {
  std::vector<BYTE> ac3(1792 * 2, 0);
  // The AC-3 sync word, then in byte 4 the rate and size codes: 0x1E is 48 kHz with size code 30,
  // 448 kbit/s. A frame of 1536 samples then takes 448000 * 1536 / 48000 / 8 = 1792 bytes, the
  // unit of the buffer's size.
  ac3[0] = 0x0B, ac3[1] = 0x77, ac3[4] = 0x1E;
  std::vector<BYTE> dts = Repeat({0x7F, 0xFE, 0x80, 0x01, 0x00, 0x00, 0x3F, 0xF0, 0x35, 0xE0}, 2048);
  // An 8x4 FLC of one frame whose one chunk is black.
  std::vector<BYTE> flc(128, 0);
  // Little-endian header fields: the type 0xAF12 at offset 4, width 8, height 4 and a depth of 8
  // bits.
  flc[4] = 0x12, flc[5] = 0xAF, flc[8] = 8, flc[10] = 4, flc[12] = 8;
  // The frame's size of 22 is its 16-byte header plus one chunk of 6 bytes. That chunk is only a
  // size and the type 13, as black needs no pixel data. Both sizes must be kept in step if a chunk
  // is added.
  for (BYTE b : {22, 0, 0, 0, 0xFA, 0xF1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 13, 0}) flc.push_back(b);
  // A CD-XA file of one sector whose payload is Matroska.
  std::vector<BYTE> cdxa = {'R', 'I', 'F', 'F', 0x34, 0x09, 0, 0, 'C', 'D', 'X', 'A'};
  cdxa.resize(40, 0);
  for (BYTE b : {0x10, 0x09, 0, 0}) cdxa.push_back(b);
  // The 44 bytes of header built so far are followed by one raw sector of 2352 bytes.
  cdxa.resize(44 + 2352, 0);
  // The payload starts 24 bytes into the sector, after 12 bytes of sync, 4 of header and 8 of
  // subheader. The shifts write the lowest byte first, giving 1A 45 DF A3, the EBML signature that
  // opens a Matroska file.
  for (int i = 0; i < 4; ++i) cdxa[44 + 24 + i] = BYTE(0xA3DF451A >> (8 * i));
  // The AC-3 and FLC bytes each come twice, under their usual extension and under a neutral one,
  // and must reach the same source. The two .dat names hold different formats and must reach
  // different ones.
  const struct {
    const wchar_t* name;
    std::vector<BYTE> bytes;
    CLSID clsid;
  } cases[] = {
      {L"track.dat", cdxa, CLSID_CDXAReader},
      {L"frames.ac3", ac3, CLSID_DTSAC3Source},
      {L"frames.dts", dts, CLSID_DTSAC3Source},
      {L"frames.bin", ac3, CLSID_DTSAC3Source},
      {L"frames.flc", flc, CLSID_FLICSource},
      {L"frames.dat", flc, CLSID_FLICSource},
  };
  for (const auto& c : cases) {
    // Declared before the source pointer, so the pointer is released first and the file is deleted
    // after it.
    TempBytes file(c.name, c.bytes);
    Make(file.path.c_str());
    CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(file.path.c_str(), L"Source", &source), S_OK) << CStringA(c.name).GetString();
    EXPECT_EQ(GetFilterClsid(source), c.clsid) << CStringA(c.name).GetString();
  }
}

}  // namespace
