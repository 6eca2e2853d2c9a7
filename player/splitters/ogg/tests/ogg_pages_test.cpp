// Page reading and packet assembly on pages made by the test writer: packets
// spread over pages, continued fragments without a start, sequence gaps, the skip
// flag after a reset, the one-unit time rule; and the small readers beneath
// (bits, comment texts, saturating time arithmetic).
#include <gtest/gtest.h>

#include "ogg_bit_reader.h"
#include "ogg_output_pin.h"
#include "ogg_text.h"
#include "ogg_writer.h"

#include <splitters/ogg/ogg_splitter.h>
#include <splitters/testing/splitter_graph.h>

namespace {

using namespace oggtest;
using splitters::testing::MemoryOpened;
using splitters::testing::MemoryReader;

// Feeds hand-made pages straight to a pin's AssemblePage and looks at the packets that come out,
// so sequence numbers, granules and open packet ends can be chosen freely. VideoPin supplies a pin
// from a real opened splitter, Record turns page bytes into the structure the pin takes, and Take
// empties the pin's queue between steps. Pages build on the state left by earlier ones, so their
// order within a test matters. The remaining tests call the file reader, bit reader, text splitter
// and ScaleTime directly.
constexpr REFERENCE_TIME kFrame = 400000;  // the writer's stream header: 25 units a second

// Splits a page at its 27-byte fixed header: the segment count there gives the length of the
// lacing table, and the payload is the rest. The page must be whole, as nothing is checked here.
OggPageRecord Record(const Bytes& page) {
  OggPageRecord r;
  r.header.Parse(page.data());
  r.lacing.assign(page.begin() + 27, page.begin() + 27 + r.header.segments);
  r.payload.assign(page.begin() + 27 + r.header.segments, page.end());
  return r;
}

// The video pin of a writer file, its assembly reset as after a seek.
struct VideoPin {
  VideoPin() {
    HRESULT hr = S_OK;
    splitter = new MemoryOpened<COggSplitterFilter>(&hr);
    EXPECT_EQ(S_OK, splitter->Open(VideoFile(7, 3, 1)));
    pin = static_cast<COggSplitterOutputPin*>(splitter->OutputPin(0));
    // Opening the file has already used the pin, so its state is cleared. After this reset page 0
    // is accepted at once, which most tests start with.
    pin->ResetAssembly(0xFFFFFFFF);
  }
  std::vector<std::unique_ptr<OggPacket>> Take() {
    std::vector<std::unique_ptr<OggPacket>> out;
    while (auto p = pin->PopPacket()) out.push_back(std::move(p));
    return out;
  }
  CComPtr<MemoryOpened<COggSplitterFilter>> splitter;
  // Not owned: the pin belongs to the splitter and is usable only while that is held.
  COggSplitterOutputPin* pin = nullptr;
};

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + from, b.begin() + to);
}

TEST(OggAssembly, APacketOverThreePagesArrivesWhole) {
  VideoPin v;
  // The flag byte makes it 901. Both cuts fall on multiples of 255, since a lacing value below 255
  // would end the packet on its page.
  const Bytes payload(900, 0x5A);
  const Bytes packet = DataPacket(0x08, 0, 0, payload);  // 901 bytes
  // 510 and 255 bytes end their pages open; the last 136 close the packet.
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 0, -1, 0, {Slice(packet, 0, 510)}, true))));
  EXPECT_TRUE(v.Take().empty());
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 1, -1, kContinued, {Slice(packet, 510, 765)}, true))));
  EXPECT_TRUE(v.Take().empty());
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 2, 4, kContinued, {Slice(packet, 765, 901)}))));
  auto got = v.Take();
  ASSERT_EQ(1u, got.size());
  // The flag byte is gone from the payload; its 0x08 has become syncPoint.
  EXPECT_EQ(payload, Bytes(got[0]->begin(), got[0]->end()));
  EXPECT_TRUE(got[0]->syncPoint);
}

TEST(OggAssembly, AContinuedFragmentWithoutItsStartIsDropped) {
  VideoPin v;
  const Bytes b = DataPacket(0, 0, 0, Bytes(20, 2));
  // The 40 bytes continue a packet never started here, yet the page is in sequence and the whole
  // packet behind them survives.
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 0, 3, kContinued, {Bytes(40, 1), b}))));
  auto got = v.Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Bytes(20, 2), Bytes(got[0]->begin(), got[0]->end()));
}

TEST(OggAssembly, AfterAResetOnlyPageZeroOrTheNextConsecutivePageIsUsed) {
  VideoPin v;
  const Bytes p = DataPacket(0, 0, 0, Bytes(5, 9));
  // Page 40 is refused but its number is remembered, which is why 41 is then accepted.
  EXPECT_EQ(S_FALSE, v.pin->AssemblePage(Record(Page(7, 40, 1, 0, {p}))));
  EXPECT_TRUE(v.Take().empty());
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 41, 2, 0, {p}))));
  EXPECT_EQ(1u, v.Take().size());
  // A gap drops the page and what was pending.
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 42, -1, 0, {Slice(p, 0, 6)}, true))));
  // Page 43 is missing, so even the whole packet on page 44 is lost. Page 45 follows on, and only
  // its leading fragment is dropped.
  EXPECT_EQ(S_FALSE, v.pin->AssemblePage(Record(Page(7, 44, 3, kContinued, {Bytes(10, 1), p}))));
  EXPECT_EQ(S_OK, v.pin->AssemblePage(Record(Page(7, 45, 4, kContinued, {Bytes(3, 1), p}))));
  EXPECT_EQ(1u, v.Take().size());
}

TEST(OggAssembly, PacketsBeforeTheFirstGranuleAfterAResetCarryTheSkipFlag) {
  VideoPin v;
  const Bytes p = DataPacket(0, 0, 0, Bytes(5, 9));
  v.pin->AssemblePage(Record(Page(7, 0, -1, 0, {p, p})));
  v.pin->AssemblePage(Record(Page(7, 1, 10, 0, {p, p})));
  auto got = v.Take();
  ASSERT_EQ(4u, got.size());
  // A granule times the last packet that ends on its page. The first packet of page 1 therefore is
  // still untimed, and only the fourth gets 10 units.
  EXPECT_TRUE(got[0]->skip && got[1]->skip && got[2]->skip);
  EXPECT_FALSE(got[3]->skip);
  EXPECT_TRUE(got[3]->discontinuity);
  EXPECT_EQ(10 * kFrame, got[3]->start);
}

TEST(OggAssembly, AJumpOfOneGranuleUnitKeepsTheRunningTime) {
  VideoPin v;
  const Bytes p = DataPacket(0, 0, 0, Bytes(5, 9));
  struct Case {
    int64_t granule;
    // Each packet lasts one unit. After 10 the running time is 11, so granule 12 is one off and 11
    // stays; then 12 against 14 is two off and jumps; then 15 against 14 is one off and stays.
    REFERENCE_TIME start;
  } cases[] = {{10, 10 * kFrame}, {12, 11 * kFrame}, {14, 14 * kFrame}, {14, 15 * kFrame}};
  uint32_t sequence = 0;
  for (const Case& c : cases) {
    v.pin->AssemblePage(Record(Page(7, sequence++, c.granule, 0, {p})));
    auto got = v.Take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.start, got[0]->start) << "granule " << c.granule;
    EXPECT_EQ(c.start + kFrame, got[0]->stop);
  }
}

TEST(OggAssembly, APacketCannotGrowBeyondItsBound) {
  VideoPin v;
  // 255 segments of 255 bytes, the most one page can hold.
  const Bytes fragment(255 * 255, 1);
  v.pin->AssemblePage(Record(Page(7, 0, -1, 0, {DataPacket(0, 0, 0, Slice(fragment, 0, 255 * 255 - 1))}, true)));
  uint32_t sequence = 1;
  // total counts the bytes sent so far, so the loop ends only once they exceed the bound. The
  // short page after it would complete the packet, and must not pass as a packet of its own
  // either.
  for (size_t total = fragment.size(); total <= COggSplitterOutputPin::kMaxPacketBytes; total += fragment.size())
    v.pin->AssemblePage(Record(Page(7, sequence++, -1, kContinued, {fragment}, true)));
  v.pin->AssemblePage(Record(Page(7, sequence++, 5, kContinued, {Bytes(3, 1)})));
  EXPECT_TRUE(v.Take().empty());
}

TEST(OggFileReading, FindsPagesAfterJunkAndReadsOrSkipsPayloads) {
  Bytes file(1000, 'x');
  const Bytes page = Page(3, 0, 77, kFirst, {Bytes(300, 4), Bytes(2, 5)});
  file.insert(file.end(), page.begin(), page.end());
  CComPtr<MemoryReader> reader;
  reader.p = new MemoryReader(file);
  HRESULT hr = E_FAIL;
  COggFile ogg(reader, &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(1000, ogg.GetPosition());
  OggPageRecord r;
  ASSERT_TRUE(ogg.ReadPage(r, true, nullptr));
  EXPECT_EQ(77, r.header.granule);
  // 300 bytes lace as 255 and 45, the second packet as 2.
  EXPECT_EQ((std::vector<BYTE>{255, 45, 2}), r.lacing);
  EXPECT_EQ(302u, r.payload.size());
  EXPECT_FALSE(ogg.ReadPage(r, true, nullptr));
  ogg.SeekTo(0);
  ASSERT_TRUE(ogg.ReadPage(r, false, nullptr));
  EXPECT_TRUE(r.payload.empty());
  // The payload is skipped, not left unread: the position is past the page in both modes.
  EXPECT_EQ(int64_t(file.size()), ogg.GetPosition());

  // A torn page is no page; no page start within 64 KiB is no Ogg file.
  Bytes torn(file.begin(), file.end() - 1);
  // Assigning to p bypasses CComPtr's counting, so the old reader is released by hand first.
  reader.p->Release();
  reader.p = new MemoryReader(torn);
  COggFile cut(reader, &hr);
  EXPECT_FALSE(cut.ReadPage(r, true, nullptr));
  Bytes late(70000, 'x');
  late.insert(late.end(), page.begin(), page.end());
  reader.p->Release();
  reader.p = new MemoryReader(late);
  COggFile none(reader, &hr);
  EXPECT_EQ(E_FAIL, hr);
}

TEST(OggBits, ReadsLeastSignificantFirstAndNothingOutsideTheBuffer) {
  const BYTE data[] = {0xB4, 0x0F, 0xFF};
  OggBitReader bits(data, sizeof data);
  // Reading 8 bits at 4 joins the high half of 0xB4 to the low half of 0x0F, giving 0xFB. A
  // negative count reads the bits before the position. Ranges that leave the buffer, and counts
  // above 32, give 0.
  struct Case {
    int64_t position;
    int n;
    uint32_t value;
  } cases[] = {{0, 4, 0x4}, {4, 4, 0xB}, {4, 8, 0xFB}, {8, -8, 0xB4}, {16, 8, 0xFF},
               {17, 8, 0},  {0, 33, 0},  {-1, 2, 0},   {3, -4, 0},    {0, 24, 0xFF0FB4}};
  for (const Case& c : cases) EXPECT_EQ(c.value, bits.ReadAt(c.position, c.n)) << c.position << "," << c.n;
}

TEST(OggText, SplitsAtTheFirstSeparatorAndTrims) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {{"TITLE=a=b", {"TITLE", "a=b"}},
               {" key \t=  value ", {"key", "value"}},
               {"novalue", {"novalue"}},
               {"=x", {"", "x"}}};
  for (const Case& c : cases) {
    std::vector<std::string> tokens;
    // At most two tokens, so later separators stay in the value; an empty key is kept as an empty
    // token.
    SplitStringA(c.text, tokens, '=', 2);
    EXPECT_EQ(c.tokens, tokens) << c.text;
  }
}

// A zero divisor gives 0, and results are clamped to 2^62 either way. In the last case 2^40 *
// 10000000 is about 1.1e19, beyond a signed 64-bit product, yet the quotient is exact, rounded
// down.
TEST(OggTime, ScalingSaturatesAndNeverDividesByZero) {
  EXPECT_EQ(10000000, ScaleTime(48000, 10000000, 48000));
  EXPECT_EQ(0, ScaleTime(5, 10000000, 0));
  EXPECT_EQ(INT64_C(1) << 62, ScaleTime(INT64_MAX, 10000000, 48000));
  EXPECT_EQ(-(INT64_C(1) << 62), ScaleTime(INT64_MIN + 1, 10000000, 1));
  // Past what 64-bit products hold, still to the unit.
  EXPECT_EQ(INT64_C(229064922453333), ScaleTime(INT64_C(1) << 40, 10000000, 48000));
}

}  // namespace
