// The subtitle input pin: format blocks and samples read inside their bounds, and tracks of the media
// reaching the overlay filter through it.
#include "subtitle_samples.h"
#include "text_input_pin.h"

#include <gtest/gtest.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>
#include <subtitles/overlay/direct_orva_sub_filter.h>
#include <subtitles/render/rendered_text_subtitle.h>
#include <subtitles/vobsub/vob_sub_stream.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "overlay_test_files.h"

using filtertest::PacketSource;
using filtertest::TestGraph;

namespace {

// Writes x low byte first over four bytes that must already exist: 520 is 0x208, so it is stored
// as 08 02 00 00. The vector is not grown here.
void Put32(std::vector<BYTE>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

// A subtitle information record of 520 bytes, then the header.
std::vector<BYTE> FormatBlock(const char* language, const wchar_t* track, const std::string& header,
                              uint32_t offset = 520) {
  // The zero fill supplies the terminators. The language has four bytes at 4 and the track name
  // 512 bytes at 8, which is 256 characters of two bytes. A longer name would be copied past the
  // record.
  std::vector<BYTE> block(520, 0);
  Put32(block, 0, offset);
  memcpy(&block[4], language, strlen(language));
  memcpy(&block[8], track, wcslen(track) * sizeof(wchar_t));
  // The header goes in at 520 whatever `offset` says, so a test can make the stored offset
  // disagree with the real layout.
  block.insert(block.end(), header.begin(), header.end());
  return block;
}

// Appends one record: a two-byte tag, a size of two or four bytes and the data, numbers low byte
// first. With the narrow size, data over 65535 bytes would get a truncated length.
void PutRecord(std::vector<BYTE>& v, uint16_t tag, const std::vector<BYTE>& data, bool wideSize) {
  v.push_back(tag & 0xFF);
  v.push_back(tag >> 8);
  const uint32_t size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < (wideSize ? 4 : 2); i++) v.push_back(static_cast<BYTE>(size >> (8 * i)));
  v.insert(v.end(), data.begin(), data.end());
}

// Builds the data of a timed record: two 32-bit times, the text and a closing zero. "first" gives
// 8 + 5 + 1 = 14 bytes.
std::vector<BYTE> Timed(uint32_t start, uint32_t stop, const std::string& text) {
  std::vector<BYTE> d(8);
  Put32(d, 0, start);
  Put32(d, 4, stop);
  d.insert(d.end(), text.begin(), text.end());
  d.push_back(0);
  return d;
}

}  // namespace

TEST(SubtitleFormatBlock, RecordAndHeaderStayInsideTheBlock) {
  overlay::SubtitleTrack track;
  std::vector<BYTE> block = FormatBlock("kor", L"Dialogue", "[Script Info]");
  ASSERT_TRUE(overlay::ReadSubtitleTrack(block.data(), block.size(), track));
  EXPECT_STREQ(track.isoLanguage, "kor");
  EXPECT_EQ(track.trackName, CString(L"Dialogue"));
  EXPECT_EQ(std::string(track.header.begin(), track.header.end()), "[Script Info]");

  // Offsets past the end, at the end or 0 give no header; a block shorter than the record is refused.
  for (uint32_t offset : {0u, 533u, 534u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // The header has 13 characters, so the block is 533 bytes long: 533 points at its end and 534
    // one past it. The two huge values would catch a bounds check that wraps or goes negative.
    block = FormatBlock("eng", L"", "[Script Info]", offset);
    // A bad offset costs only the header; the record itself is still accepted.
    ASSERT_TRUE(overlay::ReadSubtitleTrack(block.data(), block.size(), track)) << offset;
    // `track` held "[Script Info]" from the call above, so this also shows that a read without a
    // header clears the old one.
    EXPECT_TRUE(track.header.empty()) << offset;
    EXPECT_TRUE(overlay::TextHeaderWithMark(block.data(), block.size()).empty()) << offset;
  }
  // One byte less than the record. Only the size passed in says so, as the vector behind it is
  // longer.
  EXPECT_FALSE(overlay::ReadSubtitleTrack(block.data(), 519, track));
  EXPECT_TRUE(overlay::TextHeaderWithMark(block.data(), 8).empty());

  // A track name that fills its field without a terminating zero stays inside it.
  block = FormatBlock("eng", std::wstring(256, L'n').c_str(), "x");
  overlay::ReadSubtitleTrack(block.data(), block.size(), track);
  // All 256 characters are taken and the header byte that follows directly is not.
  EXPECT_EQ(track.trackName.GetLength(), 256);
}

TEST(SubtitleFormatBlock, TextHeaderGetsAByteOrderMarkUnlessItHasOne) {
  const struct {
    std::string header;
    uint32_t offset;
    // The literal for "a" is written in two pieces because a hex escape takes every hex digit
    // after it, so \xBFa would be read as one escape.
    std::string expected;
  } cases[] = {
      {"[Script Info]", 520, "\xEF\xBB\xBF[Script Info]"},
      {"\xEF\xBB\xBF[Script Info]", 520, "\xEF\xBB\xBF[Script Info]"},
      {"a", 520,
       "\xEF\xBB\xBF"
       "a"},  // a header shorter than a mark
  };
  for (const auto& c : cases) {
    std::vector<BYTE> block = FormatBlock("eng", L"", c.header, c.offset);
    std::vector<BYTE> text = overlay::TextHeaderWithMark(block.data(), block.size());
    // The second case comes back unchanged, so a mark is never doubled. The third must be compared
    // without reading three bytes from a header of one.
    EXPECT_EQ(std::string(text.begin(), text.end()), c.expected);
  }
}

TEST(SubtitleSamples, GabRecordSizesAreBoundedByTheSample) {
  std::vector<BYTE> gab1 = {'G', 'A', 'B', '1', 0};
  // The narrow form: after the five-byte signature each record has a two-byte size.
  PutRecord(gab1, 1, Timed(1000, 2500, "first"), false);
  PutRecord(gab1, 9, {1, 2, 3}, false);  // skipped tag
  std::vector<BYTE> oversized = gab1;
  PutRecord(oversized, 3, Timed(3000, 4000, "cut"), false);
  // The record claims 12 bytes (8 of times, "cut" and a zero), but only 8 are left after the cut.
  oversized.resize(oversized.size() - 4);  // the last record claims more than is left
  std::vector<overlay::GabRecord> records;
  ASSERT_EQ(overlay::ReadGabRecords(oversized.data(), oversized.size(), records), overlay::GabKind::Gab1);
  // Three records went in and two come out; the timed text is the first of them.
  ASSERT_EQ(records.size(), 2u);
  overlay::TimedText timed;
  ASSERT_TRUE(overlay::ReadTimedText(records[0], timed));
  EXPECT_EQ(timed.start, 1000);
  EXPECT_EQ(timed.stop, 2500);
  EXPECT_EQ(timed.text, CString(L"first"));

  std::vector<BYTE> gab2 = {'G', 'A', 'B', '2', 0};
  // GAB2 records have four-byte sizes, and their text is two bytes a character: these four bytes
  // are "Nm".
  PutRecord(gab2, 2, {'N', 0, 'm', 0}, true);
  // The size 0x7FFFFFFF has one byte behind it. Adding such a size to a position may overflow, so
  // it has to be compared with what is left.
  gab2.insert(gab2.end(), {4, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x'});  // a 2 GB record in an 18-byte sample
  ASSERT_EQ(overlay::ReadGabRecords(gab2.data(), gab2.size(), records), overlay::GabKind::Gab2);
  // `records` still held two entries from the GAB1 sample, so a count of one also shows that each
  // read starts a fresh list.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(overlay::WideText(records[0].data, records[0].size), CString(L"Nm"));

  // A timed record too short for its times, and a text without its zero.
  overlay::GabRecord shortRecord{1, gab1.data(), 7};
  // Seven bytes are one short of the two times. The buffer behind the pointer is longer, so the
  // refusal must come from the record's size.
  EXPECT_FALSE(overlay::ReadTimedText(shortRecord, timed));
  const BYTE unterminated[3] = {'a', 'b', 'c'};
  // The count stops the text before 'c', although no zero was met.
  EXPECT_EQ(overlay::AnsiBytesAsText(unterminated, 2), CString(L"ab"));
  // A signature with another digit is no GAB sample at all.
  EXPECT_EQ(overlay::ReadGabRecords(reinterpret_cast<const BYTE*>("GAB3x"), 5, records), overlay::GabKind::None);
}

TEST(SubtitleSamples, SsaEventLinesNeedAllTheirFields) {
  overlay::SsaEvent e;
  // With `false` the line has three margins, left, right and one vertical value, then the effect.
  // The text is whatever follows the ninth field separator's place in the line, so its own commas
  // stay in it.
  ASSERT_TRUE(overlay::ReadSsaEvent(L"3,1,Sign,Bob,10,20,30,fx,Hi, there, you, all", false, e));
  EXPECT_EQ(e.readOrder, 3);
  EXPECT_EQ(e.layer, 1);
  EXPECT_EQ(e.style, CString(L"Sign"));
  EXPECT_EQ(e.actor, CString(L"Bob"));
  EXPECT_EQ(e.effect, CString(L"fx"));
  EXPECT_EQ(e.text, CString(L"Hi, there, you, all"));
  EXPECT_EQ(e.margins.left, 10);
  EXPECT_EQ(e.margins.right, 20);
  EXPECT_EQ(e.margins.top, 30);
  // The single vertical margin, 30, fills both top and bottom.
  EXPECT_EQ(e.margins.bottom, 30);
  // The same line ending after the effect: without a text field it is refused rather than read as
  // an empty text.
  EXPECT_FALSE(overlay::ReadSsaEvent(L"3,1,Sign,Bob,10,20,30,fx", false, e));
  // With `true` there are four margins, so 3 is the top and 4 the bottom. The empty effect still
  // counts as a field.
  ASSERT_TRUE(overlay::ReadSsaEvent(L"0,0,Default,,1,2,3,4,,text", true, e));
  EXPECT_EQ(e.margins.bottom, 4);
  EXPECT_EQ(e.text, CString(L"text"));
}

namespace {

CMediaType SubtitleType(const GUID& major, const GUID& subtype, const std::vector<BYTE>& format) {
  CMediaType mt;
  mt.majortype = major;
  mt.subtype = subtype;
  // Without format bytes the format type is left alone too, which gives the tests a connection
  // that has no format block.
  if (!format.empty()) {
    mt.formattype = dsguid::FormatSubtitleInfo;
    mt.SetFormat(format.data(), static_cast<ULONG>(format.size()));
  }
  return mt;
}

// Makes a sample with times in units of 100 ns, so 10000000 is one second. A packet without times
// has to be built by hand.
filtertest::Packet Sample(const std::vector<BYTE>& data, REFERENCE_TIME start, REFERENCE_TIME stop) {
  filtertest::Packet p;
  p.data = data;
  p.timed = true;
  p.start = start;
  p.stop = stop;
  return p;
}

std::vector<BYTE> Bytes(const std::string& s) {
  return std::vector<BYTE>(s.begin(), s.end());
}

// A graph with one packet source feeding the overlay filter. `sourceObject` and `filter` are
// uncounted pointers to the objects that `source` and `overlay` keep alive, and are null until
// Connect has run.
struct SubtitleTrackGraph {
  TestGraph graph;
  CComPtr<IBaseFilter> source, overlay;
  CDirectOrvaSubFilter* filter = nullptr;
  PacketSource* sourceObject = nullptr;
  size_t packetCount = 0;

  HRESULT Connect(const CMediaType& type, std::vector<filtertest::Packet> packets) {
    HRESULT hr = S_OK;
    // Taken before the packets are moved into the source; the wait for delivery compares against
    // it.
    packetCount = packets.size();
    sourceObject = new PacketSource(type, std::move(packets), &hr);
    source = sourceObject;
    filter = new CDirectOrvaSubFilter(nullptr, &hr);
    overlay = filter;
    graph.Add(source, L"track");
    graph.Add(overlay, L"overlay");
    // This index counts inputs, while GetPin(2) in the tests counts pins; both name the first
    // subtitle pin.
    return graph.Connect(source, overlay, 1);  // input 1: the first subtitle pin
  }
  // The entries of the text provider of the first subtitle pin once the samples are in.
  int Entries() {
    // Failures give -1, which no entry count can equal. The wait below ends after about ten
    // seconds, so a lost sample fails the test instead of hanging it.
    if (FAILED(graph.Run())) return -1;
    // Delivered counts a sample once the pin's Receive has returned.
    for (int i = 0; i < 1000 && sourceObject->Delivered() < packetCount; i++) Sleep(10);
    // The graph is stopped before the stream is looked at, so that no sample is added while the
    // entries are counted.
    graph.Stop();
    CComPtr<ISubStream> stream;
    // Attach adds no reference of its own: the smart pointer takes over the one GetSubStream
    // returned and releases it at the end.
    stream.Attach(static_cast<CTextInputPin*>(filter->GetPin(2))->GetSubStream());
    CLSID clsid = GUID_NULL;
    // The class is compared first because the static_cast below checks nothing and would misread
    // another kind of stream.
    if (!stream || FAILED(stream->GetClassID(&clsid)) || clsid != kRenderedTextSubtitleClass) return -1;
    return static_cast<int>(static_cast<CRenderedTextSubtitle*>(stream.p)->GetCount());
  }
};

}  // namespace

// Three refusals: a subtitle type without a subtype, a plain video type, and a known subtype whose
// 12-byte block is far below the 520 of the record.
TEST(SubtitleInputPin, RefusesUnknownTypesAndBlocksShorterThanTheirRecord) {
  const struct {
    GUID major, subtype;
    std::vector<BYTE> format;
  } cases[] = {
      {dsguid::MediaTypeSubtitle, GUID_NULL, FormatBlock("eng", L"", "")},
      {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, {}},
      {dsguid::MediaTypeSubtitle, dsguid::SubtypeAss, std::vector<BYTE>(12, 0)},
  };
  for (const auto& c : cases) {
    diag::ScopedCapture capture;
    SubtitleTrackGraph g;
    EXPECT_TRUE(FAILED(g.Connect(SubtitleType(c.major, c.subtype, c.format), {})));
    // A refused connection leaves the count at three; a successful one raises it to four.
    EXPECT_EQ(g.filter->GetPinCount(), 3);
  }
  diag::ScopedCapture capture;
  SubtitleTrackGraph g;
  // Only the message matters in this part, so the result of the connection is not looked at.
  g.Connect(SubtitleType(dsguid::MediaTypeSubtitle, dsguid::SubtypeSsa, std::vector<BYTE>(12, 0)), {});
  EXPECT_TRUE(capture.Has(L"subtitle input", L"shorter"));
}

// Runs samples of three formats through a real connection and counts the entries that come out,
// with one or more samples in each case that must add nothing.
TEST(SubtitleInputPin, TracksAddTheirEntriesAndAFreePinFollows) {
  const std::string header =
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Sign,Arial,20\n"
      "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  std::vector<BYTE> gab1 = {'G', 'A', 'B', '1', 0};
  // The length 6 includes the literal's terminating zero, so the name is stored as a terminated
  // string.
  PutRecord(gab1, 0, Bytes(std::string("track", 6)), false);
  PutRecord(gab1, 1, Timed(1000, 2500, "from GAB"), false);
  // Tag 1 with a size of 0xFFFF and no data at all; the entry before it must survive.
  gab1.insert(gab1.end(), {1, 0, 0xFF, 0xFF});  // a record claiming more than the sample holds
  const struct {
    const char* name;
    CMediaType type;
    std::vector<filtertest::Packet> samples;
    // Expected counts. "ass": the second line lacks effect and text, leaving 2 of 3. "utf-8": one
    // character between blanks counts, blanks alone do not. "text": one entry from the GAB sample
    // and one from the plain text, none from the sample that starts with a zero.
    int entries;
  } cases[] = {
      {"ass",
       SubtitleType(dsguid::MediaTypeSubtitle, dsguid::SubtypeAss, FormatBlock("kor", L"Signs", header)),
       {Sample(Bytes("1,0,Sign,,0,0,0,,one"), 0, 10000000), Sample(Bytes("2,0,Sign,,0,0,0"), 0, 10000000),
        Sample(Bytes("3,0,Sign,,0,0,0,,three, with commas"), 10000000, 20000000)},
       2},
      {"utf-8",
       SubtitleType(dsguid::MediaTypeSubtitle, dsguid::SubtypeUtf8, FormatBlock("eng", L"", "")),
       {Sample(Bytes("  \xED\x95\x9C  "), 0, 10000000), Sample(Bytes("   "), 0, 10000000)},
       1},
      {"text",
       SubtitleType(MEDIATYPE_Text, GUID_NULL, {}),
       {Sample(gab1, 0, 10000000), Sample(Bytes("plain\r\ntext"), 0, 10000000),
        Sample(Bytes(std::string("\0x", 2)), 0, 1)},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SubtitleTrackGraph g;
    ASSERT_EQ(g.Connect(c.type, c.samples), S_OK);
    EXPECT_EQ(g.filter->GetPinCount(), 4) << "one free subtitle pin after the connected one";
    // Entries runs and stops the graph, so it is called once for each graph.
    EXPECT_EQ(g.Entries(), c.entries);
  }
}

namespace {

// A DVD subpicture unit of a 2 x 2 picture: size, control offset, four bytes of pixels, then one control
// sequence that shows it (colours, contrast, area, field offsets).
std::vector<BYTE> TwoByTwoUnit() {
  // Numbers are high byte first. 0x0020 is the whole size and 0x0008 the control sequence, whose
  // next-sequence offset is 8 again, marking it as the last. The areas 00 00 01 are two 12-bit
  // values, 0 to 1, in each direction. The fields start at 4 and 6, one line of two bytes each,
  // and 0xFF ends the commands.
  return {0x00, 0x20, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x08, 0x01, 0x03, 0x12, 0x34,
          0x04, 0xFF, 0xF0, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x06, 0x00, 0x04, 0x00, 0x06, 0xFF};
}

}  // namespace

// The subpicture stream of a DVD or a program stream (as our MPEG splitter offers it) is taken as VobSub
// packets: each whole packet becomes a subpicture.
TEST(SubtitleInputPin, DvdSubpicturesBecomeVobSubPictures) {
  const std::vector<BYTE> packet = TwoByTwoUnit();
  // Ties the number of bytes to the size written in the unit; if they differed, the unit would
  // count as cut or overlong.
  ASSERT_EQ(packet.size(), 0x20u);
  for (const GUID& major : {MEDIATYPE_Video, MEDIATYPE_MPEG2_PES, MEDIATYPE_DVD_ENCRYPTED_PACK}) {
    SubtitleTrackGraph g;
    // The second sample announces nine bytes and holds three, so it never becomes complete.
    ASSERT_EQ(g.Connect(SubtitleType(major, MEDIASUBTYPE_DVD_SUBPICTURE, {}),
                        {Sample(packet, 10000000, 30000000), Sample({0x00, 0x09, 0x00}, 40000000, 50000000)}),
              S_OK);
    ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
    // Polls for at most about ten seconds until the pin has taken both samples; stopping earlier
    // could lose one.
    for (int i = 0; i < 1000 && g.sourceObject->Delivered() < g.packetCount; i++) Sleep(10);
    g.graph.Stop();
    CComPtr<ISubStream> stream;
    stream.Attach(static_cast<CTextInputPin*>(g.filter->GetPin(2))->GetSubStream());
    ASSERT_TRUE(stream);
    CLSID clsid = GUID_NULL;
    stream->GetClassID(&clsid);
    EXPECT_NE(clsid, kRenderedTextSubtitleClass);
    // The whole packet only: the cut one is dropped.
    CComQIPtr<ISubPicProvider> pictures(stream.p);
    ASSERT_TRUE(pictures);
    // Two seconds lies inside the first sample's span of one to three seconds.
    POSITION at = pictures->GetStartPosition(20000000, 25.0);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(pictures->GetStart(at, 25.0), 10000000);
    EXPECT_EQ(pictures->GetNext(at), nullptr);
  }
}

// A unit larger than a pack comes as several samples, only its first timed: they become one picture;
// a unit the next timed sample interrupts is dropped.
TEST(SubtitleInputPin, ADvdSubpictureOverSeveralPacksBecomesOnePicture) {
  const std::vector<BYTE> packet = TwoByTwoUnit();
  filtertest::Packet rest;
  // Leaves `timed` unset, which marks these 20 bytes as the continuation of the 12 sent before
  // them. The first part already carries the full size, 32.
  rest.data.assign(packet.begin() + 12, packet.end());
  SubtitleTrackGraph g;
  // In order: 12 bytes at 1 s, the 20 that complete them, 12 bytes at 4 s that stay incomplete,
  // and a whole unit at 6 s.
  ASSERT_EQ(g.Connect(SubtitleType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE, {}),
                      {Sample(std::vector<BYTE>(packet.begin(), packet.begin() + 12), 10000000, 30000000), rest,
                       Sample(std::vector<BYTE>(packet.begin(), packet.begin() + 12), 40000000, 50000000),
                       Sample(packet, 60000000, 70000000)}),
            S_OK);
  ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
  for (int i = 0; i < 1000 && g.sourceObject->Delivered() < g.packetCount; i++) Sleep(10);
  g.graph.Stop();
  CComPtr<ISubStream> stream;
  stream.Attach(static_cast<CTextInputPin*>(g.filter->GetPin(2))->GetSubStream());
  CComQIPtr<ISubPicProvider> pictures(stream.p);
  ASSERT_TRUE(pictures);
  POSITION at = pictures->GetStartPosition(20000000, 25.0);
  ASSERT_NE(at, nullptr) << "the unit of two samples";
  EXPECT_EQ(pictures->GetStart(at, 25.0), 10000000);
  // The whole unit after the interrupted one must be intact, so none of the 12 stale bytes may be
  // put in front of it.
  POSITION next = pictures->GetNext(at);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(pictures->GetStart(next, 25.0), 60000000) << "the cut unit at 4 s is dropped";
  EXPECT_EQ(pictures->GetNext(next), nullptr);
}

TEST(SubtitleInputPin, LoadingAFileNeverWaitsForTheFilterLockUnderTheQueueLock) {
  // Connecting a pin holds the filter lock and then takes the queue lock; loading a file holds the
  // queue lock, so it must not take the filter lock as well.
  SubtitleTrackGraph g;
  // No samples are needed, as the graph never runs: connecting alone gives the filter the pin's
  // stream.
  ASSERT_EQ(g.Connect(SubtitleType(dsguid::MediaTypeSubtitle, dsguid::SubtypeUtf8, FormatBlock("eng", L"", "")), {}),
            S_OK);
  OverlayTestFiles files;
  const std::wstring srt = files.Write(L"beside.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nFile\r\n");
  CComQIPtr<IDirectOrvaSub> settings(g.overlay);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A value PutFileName is not expected to return, so a load that never finished cannot pass for a
  // success.
  HRESULT put = E_PENDING;
  // Declared outside the locked block so that it can be joined after the lock is released. Joining
  // inside would hang for good if the load did wait for the lock.
  std::thread loader;
  {
    CAutoLock filterLock(g.filter->pStateLock());
    loader = std::thread([&] {
      put = settings->PutFileName(srt.c_str());
      SetEvent(done);
    });
    // An EXPECT, not an ASSERT: returning here would destroy a thread that is still joinable,
    // which ends the process.
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0) << "the file load waited for the filter lock";
  }
  loader.join();
  CloseHandle(done);
  // Read only after the join, so the loader's write to `put` is finished.
  EXPECT_EQ(put, S_OK);
  // The file's stream comes first; the pin's stays behind it, and a second load replaces only the first.
  ASSERT_EQ(settings->PutFileName(files.Write(L"other.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nB\r\n").c_str()),
            S_OK);
  // One stream from the pin and one from a file. Three would mean the second load was added to the
  // first, one that it displaced the pin's stream.
  EXPECT_EQ(g.filter->SubtitleStreamCount(), 2u);
}

// A DVD navigator sets the disc's palette, the button highlight and the composition switch on a DVD
// subpicture connection; the pin gives them back and hands them to its stream.
TEST(SubtitleInputPin, TakesTheDvdSubpicturePropertiesOfANavigator) {
  const std::vector<BYTE> packet = TwoByTwoUnit();
  SubtitleTrackGraph g;
  ASSERT_EQ(g.Connect(SubtitleType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE, {}), {Sample(packet, 0, 30000000)}),
            S_OK);
  // The inner cast names the pin's class and the outer one its IPin base; CComQIPtr then asks that
  // interface for the property set.
  CComQIPtr<IKsPropertySet> properties(static_cast<IPin*>(static_cast<CTextInputPin*>(g.filter->GetPin(2))));
  ASSERT_TRUE(properties);
  for (DWORD id : {AM_PROPERTY_DVDSUBPIC_PALETTE, AM_PROPERTY_DVDSUBPIC_HLI, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON}) {
    DWORD support = 0;
    EXPECT_EQ(properties->QuerySupported(AM_KSPROPSETID_DvdSubPic, id, &support), S_OK) << id;
    EXPECT_EQ(support, DWORD(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET)) << id;
  }
  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(AM_KSPROPSETID_DvdSubPic, 7, &support), E_PROP_ID_UNSUPPORTED);
  // The id 0 is valid in the DVD set, so the refusal is about the set and has its own error code.
  EXPECT_EQ(properties->QuerySupported(GUID_NULL, 0, &support), E_PROP_SET_UNSUPPORTED);

  AM_PROPERTY_SPPAL palette{};
  // The fields are reserved, Y, U and V: 0xEB is nominal white luma, and 0x80 is neutral for both
  // colour differences.
  palette.sppal[1] = {0, 0xEB, 0x80, 0x80};  // white
  AM_PROPERTY_SPHLI highlight{};
  highlight.HLISS = 1;
  // Start stays 0 and stop is 1 both ways, which covers the 2 x 2 picture. The pattern colour 1
  // refers to the palette entry set above, and 0xF is full contrast.
  highlight.StopX = highlight.StopY = 1;
  highlight.ColCon.patcol = 1;
  highlight.ColCon.patcon = 0xF;
  AM_PROPERTY_COMPOSIT_ON off = FALSE;
  // Ten bytes are less than a palette, so the size is refused before the same data is accepted at
  // its full size.
  EXPECT_EQ(properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_PALETTE, nullptr, 0, &palette, 10),
            E_INVALIDARG);
  ASSERT_EQ(properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_PALETTE, nullptr, 0, &palette,
                            sizeof(palette)),
            S_OK);
  ASSERT_EQ(properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_HLI, nullptr, 0, &highlight,
                            sizeof(highlight)),
            S_OK);
  // Starts zeroed, so the comparison below can only succeed if Get filled it in.
  AM_PROPERTY_SPHLI back{};
  DWORD returned = 0;
  ASSERT_EQ(properties->Get(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_HLI, nullptr, 0, &back, sizeof(back),
                            &returned),
            S_OK);
  EXPECT_EQ(returned, sizeof(back));
  EXPECT_EQ(memcmp(&back, &highlight, sizeof(back)), 0);

  ASSERT_HRESULT_SUCCEEDED(g.graph.Run());
  for (int i = 0; i < 1000 && g.sourceObject->Delivered() < g.packetCount; i++) Sleep(10);
  g.graph.Stop();
  CComPtr<ISubStream> stream;
  stream.Attach(static_cast<CTextInputPin*>(g.filter->GetPin(2))->GetSubStream());
  ASSERT_TRUE(stream);
  auto* vobsub = static_cast<CVobSubStream*>(stream.p);
  // The palette was set before any sample arrived. The stream holds it converted from YUV, so the
  // same conversion gives the expected value.
  EXPECT_EQ(vobsub->m_orgpal[1], CVobSubSettings::PaletteColour(0xEB, 0x80, 0x80));
  CComQIPtr<ISubPicProvider> pictures(stream.p);
  std::vector<DWORD> pixels(720 * 480, 0xFF000000);
  SubPicDesc spd;
  spd.w = 720;
  spd.h = 480;
  spd.bpp = 32;
  // Bytes a row: 720 pixels of four bytes, 2880.
  spd.pitch = 720 * 4;
  spd.bits = pixels.data();
  RECT bbox;
  // One second is inside the sample's 0 to 3 seconds, so the picture is there to draw.
  EXPECT_EQ(pictures->Render(spd, 10000000, 25.0, bbox), S_OK);
  ASSERT_EQ(properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, nullptr, 0, &off,
                            sizeof(off)),
            S_OK);
  // Same target and time as the successful call, so only the switch can explain the different
  // result.
  EXPECT_EQ(pictures->Render(spd, 10000000, 25.0, bbox), E_FAIL) << "composition off draws nothing";

  // A text connection takes none of them.
  SubtitleTrackGraph text;
  ASSERT_EQ(text.Connect(SubtitleType(MEDIATYPE_Text, GUID_NULL, {}), {}), S_OK);
  CComQIPtr<IKsPropertySet> textProperties(static_cast<IPin*>(static_cast<CTextInputPin*>(text.filter->GetPin(2))));
  ASSERT_TRUE(textProperties);
  // Palette and size are the ones accepted above; the kind of connection alone decides, and the
  // answer is that of an unknown set.
  EXPECT_EQ(textProperties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_PALETTE, nullptr, 0, &palette,
                                sizeof(palette)),
            E_PROP_SET_UNSUPPORTED);
}
