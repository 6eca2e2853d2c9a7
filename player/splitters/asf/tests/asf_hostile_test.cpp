// The ASF splitter on files made in memory: media objects split over packets
// and compressed payloads put back together, and a table of hostile files
// whose sizes and counts lie, each skipped where it lies or refused clearly.
#include <gtest/gtest.h>

#include <splitters/asf/asf_guids.h>
#include <splitters/asf/asf_splitter.h>

#include <app/core/diagnostics.h>
#include <splitters/testing/splitter_graph.h>

#include <mmreg.h>

#include <functional>
#include <string>

namespace {

using namespace splitters::testing;

// Builds small ASF files byte by byte in memory, plays them through the splitter and a test graph,
// and compares the samples that come out. TestPayload values go into Packet, packets go into
// AsfFile, and Play opens the result and records the first sink. Well-formed fields are the
// default; optional arguments and payload fields replace single lengths, so a hostile file differs
// from a good one in one known place. The header tests open the splitter without running a graph
// and look at properties and offered media types. Packet and AsfFile share the packet size, which
// must agree between header, data object and packets.
constexpr uint32_t kPacketSize = 200;
// Payload times in a file include the preroll, so a payload at 1000 ms plays at zero.
constexpr uint32_t kPreroll = 1000;  // ms

// Writes the low `bytes` bytes, least significant first, and drops higher ones: 0x0201 in two
// bytes becomes 01 02.
void Put(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(BYTE(value >> (8 * i)));
}
// A GUID's layout in memory on Windows is also its layout in the file, so its 16 bytes are copied
// unchanged.
void Put(Bytes& out, const GUID& id) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&id);
  out.insert(out.end(), b, b + 16);
}
// The size field counts its own 24-byte header (16 for the GUID, 8 for the size) as well as the
// body: the 80-byte file properties give 104.
void Object(Bytes& out, const GUID& id, const Bytes& body) {
  Put(out, id);
  Put(out, 24 + body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
}

struct TestPayload {
  BYTE stream = 1;
  bool key = true;
  BYTE object = 0;
  uint32_t offset = 0;
  uint32_t objectSize = 0;  // 0: the data's size
  // In milliseconds, with the preroll included.
  uint32_t time = kPreroll;
  Bytes data;
  int compressedDelta = -1;  // a compressed payload: `data` holds its sub-payloads
  int lengthField = -1;      // what the payload length says, when not its data's size
};

// The body is built first because the padding length in the packet's head depends on it. The body
// must fit in 186 bytes, the 200 of the packet less 14 of head; beyond that the padding
// subtraction would wrap and the final resize would cut payload data.
Bytes Packet(uint32_t sendTime, const std::vector<TestPayload>& payloads, int packetLengthField = -1) {
  // Error correction data, then multiple payloads with a word packet length and a byte padding length;
  // byte replicated length, double word offset, byte object number and byte stream number.
  Bytes body;
  Put(body, 0x80 | BYTE(payloads.size()), 1);  // word payload lengths
  for (const TestPayload& p : payloads) {
    Put(body, p.stream | (p.key ? 0x80 : 0), 1);
    Put(body, p.object, 1);
    // One field with two meanings: an ordinary payload stores its offset in the media object here,
    // a compressed one its presentation time. One of the two products is always zero.
    Put(body, p.time * (p.compressedDelta >= 0) + p.offset * (p.compressedDelta < 0), 4);
    if (p.compressedDelta >= 0) {
      // A replicated length of 1 is what marks a payload as compressed; its single byte is the
      // time step in milliseconds between sub-payloads.
      Put(body, 1, 1);
      Put(body, BYTE(p.compressedDelta), 1);
    } else {
      // Eight bytes of replicated data: the whole object's size, then its presentation time.
      Put(body, 8, 1);
      Put(body, p.objectSize ? p.objectSize : uint32_t(p.data.size()), 4);
      Put(body, p.time, 4);
    }
    Put(body, p.lengthField >= 0 ? uint32_t(p.lengthField) : uint32_t(p.data.size()), 2);
    body.insert(body.end(), p.data.begin(), p.data.end());
  }
  Bytes out = {0x82, 0, 0, 0x01 | 0x40 | 0x08, 0x5D};
  // Five bytes so far, then the packet length (2), padding length (1), send time (4) and duration
  // (2) make 14. A body with one 20-byte payload takes 1 + 17 + 20 = 38, which leaves 148 of
  // padding.
  const size_t headBytes = out.size() + 2 + 1 + 4 + 2;
  const size_t padding = kPacketSize - headBytes - body.size();
  // Only the stated length changes here; the packet still occupies 200 bytes, so the packets after
  // it stay where the reader expects them.
  Put(out, packetLengthField >= 0 ? uint32_t(packetLengthField) : kPacketSize, 2);
  Put(out, padding, 1);
  Put(out, sendTime, 4);
  Put(out, 0, 2);
  out.insert(out.end(), body.begin(), body.end());
  out.resize(kPacketSize, 0);
  return out;
}

// 8 kHz mono 8-bit PCM as stream 1; `extra` objects go into the header after the stream's.
Bytes AsfFile(const std::vector<Bytes>& packets, const Bytes& extra = {}, uint32_t streamTypeBytes = 18,
              int extraObjects = 1, const Bytes& audioSpread = {}) {
  Bytes props;
  Put(props, asf::kDataObject);  // any file id
  Put(props, 0, 8);
  Put(props, 0, 8);
  Put(props, packets.size(), 8);
  // In 100 ns units: (1000 + 2000) ms * 10000 = 30000000, of which 20000000 remain once the
  // preroll is taken off.
  Put(props, (uint64_t(kPreroll) + 2000) * 10000, 8);  // two seconds after the preroll
  Put(props, 0, 8);
  Put(props, kPreroll, 8);
  Put(props, 2, 4);  // seekable
  // Minimum and maximum packet size are equal, as packets of a fixed size require.
  Put(props, kPacketSize, 4);
  Put(props, kPacketSize, 4);
  Put(props, 64000, 4);
  Bytes objects;
  Object(objects, asf::kFileProperties, props);
  Bytes stream;
  Put(stream, asf::kAudioMedia);
  Put(stream, audioSpread.empty() ? asf::kNoErrorCorrection : asf::kAudioSpread);
  Put(stream, 0, 8);
  // The stated format length is independent of the 18 bytes appended below, which lets a test
  // claim 4000 bytes that the object does not hold.
  Put(stream, streamTypeBytes, 4);
  Put(stream, audioSpread.size(), 4);
  // The low bits of this flags word are the stream number, 1, which the payloads must repeat.
  Put(stream, 1, 2);
  Put(stream, 0, 4);
  WAVEFORMATEX wfe = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  const BYTE* w = reinterpret_cast<const BYTE*>(&wfe);
  stream.insert(stream.end(), w, w + 18);
  stream.insert(stream.end(), audioSpread.begin(), audioSpread.end());
  Object(objects, asf::kStreamProperties, stream);
  objects.insert(objects.end(), extra.begin(), extra.end());
  Bytes file;
  Put(file, asf::kHeaderObject);
  // Objects are collected before the header is written because its size covers them: 30 bytes of
  // its own plus their total.
  Put(file, 30 + objects.size(), 8);
  // File and stream properties make two. `extra` is opaque bytes here, so a caller that puts
  // several objects in it must pass their number.
  Put(file, 2 + (extra.empty() ? 0 : extraObjects), 4);
  Put(file, 0x0201, 2);
  file.insert(file.end(), objects.begin(), objects.end());
  Put(file, asf::kDataObject);
  // The data object's own header is 50 bytes, and the packets follow it directly.
  Put(file, 50 + packets.size() * kPacketSize, 8);
  Put(file, asf::kDataObject);
  Put(file, packets.size(), 8);
  Put(file, 0x0101, 2);
  for (const Bytes& p : packets) file.insert(file.end(), p.begin(), p.end());
  return file;
}

// Each byte differs from its neighbours, so misplaced or missing pieces show up in a comparison;
// values wrap after 255.
Bytes Filled(size_t size, BYTE first) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = BYTE(first + i);
  return b;
}

struct Played {
  HRESULT open = E_FAIL;
  std::vector<RecordedSample> samples;
};

// A failed open returns at once with its result and no samples. The graph checks use EXPECT
// because the fatal ASSERT macros cannot be used in a function that returns a value.
Played Play(const Bytes& file) {
  Played played;
  SplitterGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CAsfSplitterFilter>> splitter = new MemoryOpened<CAsfSplitterFilter>(&hr);
  played.open = splitter->Open(file);
  if (FAILED(played.open)) return played;
  EXPECT_EQ(S_OK, graph.Add(splitter));
  EXPECT_EQ(S_OK, graph.ConnectSinks());
  EXPECT_TRUE(graph.RunToEnd());
  played.samples = graph.Sink(0)->Samples();
  return played;
}

TEST(AsfObjects, SplitObjectsAndCompressedPayloadsComeOutWholeAtTheirTimes) {
  const Bytes object = Filled(150, 1);
  TestPayload first{1, true, 7, 0, 150, kPreroll + 40, Bytes(object.begin(), object.begin() + 100)};
  TestPayload second{1, true, 7, 100, 150, kPreroll + 40, Bytes(object.begin() + 100, object.end())};
  // Two sub-payloads of 3 and 2 bytes at 1.5 s and 25 ms later.
  TestPayload compressed{1, true, 8, 0, 0, kPreroll + 1500, {3, 0xA, 0xB, 0xC, 2, 0xD, 0xE}, 25};
  // Object 7 is cut at byte 100 across the two packets, and the second packet also carries the
  // compressed payload, so both kinds are parsed from one packet.
  Played played = Play(AsfFile({Packet(0, {first}), Packet(100, {second, compressed})}));
  ASSERT_EQ(S_OK, played.open);
  ASSERT_EQ(3u, played.samples.size());
  EXPECT_EQ(object, played.samples[0].bytes);
  EXPECT_EQ(400000, played.samples[0].start);  // the time less the preroll
  EXPECT_EQ((Bytes{0xA, 0xB, 0xC}), played.samples[1].bytes);
  // 2500 ms less the preroll is 1500 ms, or 15000000; the next sub-payload adds the 25 ms step,
  // 250000.
  EXPECT_EQ(15000000, played.samples[1].start);
  EXPECT_EQ((Bytes{0xD, 0xE}), played.samples[2].bytes);
  EXPECT_EQ(15250000, played.samples[2].start);
}

// Audio spread over three packets of two chunks each: consecutive chunks were written to different
// packets (chunk i at packet i % 3, place i / 3), so that a lost packet loses no two neighbours.
TEST(AsfObjects, AudioSpreadOverPacketsComesBackInOrder) {
  // Three packets of 4 bytes, each with two 2-byte chunks. Chunk 4 belongs to packet 4 % 3 = 1 at
  // place 4 / 3 = 1, so it starts at byte 1 * 4 + 1 * 2 = 6.
  const Bytes stored = {0, 0, 3, 3, 1, 1, 4, 4, 2, 2, 5, 5};
  const Bytes spread = {3, 4, 0, 2, 0, 0, 0};  // span, virtual packet and chunk lengths, no silence data
  const TestPayload object{1, true, 0, 0, 0, kPreroll, stored};
  Played played = Play(AsfFile({Packet(0, {object})}, {}, 18, 1, spread));
  ASSERT_EQ(S_OK, played.open);
  ASSERT_EQ(1u, played.samples.size());
  EXPECT_EQ((Bytes{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}), played.samples[0].bytes);
}

// Wraps a body as a complete object of its own, ready to pass as `extra` to AsfFile.
Bytes Guarded(const GUID& id, const Bytes& body) {
  Bytes out;
  Object(out, id, body);
  return out;
}

TEST(AsfHostile, LyingSizesAreSkippedWhereTheyLieOrRefusedClearly) {
  const TestPayload good{1, true, 0, 0, 0, kPreroll, Filled(20, 1)};
  // Changes a copy, so `good` stays intact for the other packets and cases.
  auto with = [&](std::function<void(TestPayload&)> change) {
    TestPayload p = good;
    change(p);
    return p;
  };
  // The sample counts show how far the damage reaches. In the out-of-order case pieces arrive at
  // offsets 0, 40, 20 of a 60-byte object; the gap drops it and the late piece does not revive it,
  // hence 0. The oversized piece ends at 20 + 20 = 40 in a 30-byte object, and only the good
  // packet after it plays. In the sub-payload case the first one (3 bytes) is whole, while the
  // second claims 9 with one byte left, hence 1.
  const struct {
    const char* name;
    Bytes file;
    const wchar_t* refusal;  // null: opens and plays the good packets
    size_t samples;
  } cases[] = {
      {"good", AsfFile({Packet(0, {good}), Packet(10, {good})}), nullptr, 2},
      {"packet longer than the packet size", AsfFile({Packet(0, {good}, kPacketSize + 1), Packet(10, {good})}), nullptr,
       1},
      {"padding past the packet", AsfFile({Packet(0, {good}, 4), Packet(10, {good})}), nullptr, 1},
      {"payload past its packet",
       AsfFile({Packet(0, {with([](TestPayload& p) { p.lengthField = 400; })}), Packet(10, {good})}), nullptr, 1},
      {"object over the size limit",
       AsfFile({Packet(0, {with([](TestPayload& p) { p.objectSize = asf::kMaxObjectBytes + 1; })}),
                Packet(10, {with([](TestPayload& p) { p.objectSize = asf::kMaxObjectBytes + 1, p.offset = 20; })}),
                Packet(20, {good})}),
       nullptr, 1},
      {"object piece out of order",
       AsfFile({Packet(0, {with([](TestPayload& p) { p.objectSize = 60; })}),
                Packet(10, {with([](TestPayload& p) { p.objectSize = 60, p.offset = 40; })}),
                Packet(20, {with([](TestPayload& p) { p.objectSize = 60, p.offset = 20; })})}),
       nullptr, 0},
      {"piece larger than its object",
       AsfFile({Packet(0, {with([](TestPayload& p) { p.objectSize = 30; }),
                           with([](TestPayload& p) { p.objectSize = 30, p.offset = 20; })}),
                Packet(10, {good})}),
       nullptr, 1},
      {"sub-payload past its payload",
       AsfFile({Packet(0, {with([](TestPayload& p) { p.compressedDelta = 0, p.data = {3, 1, 2, 3, 9, 1}; })})}),
       nullptr, 1},
      {"cut inside a packet",
       [&] {
         Bytes f = AsfFile({Packet(0, {good}), Packet(10, {good})});
         // Removes the last 100 bytes, so the second packet is half there while the header and
         // data object still count two.
         f.resize(f.size() - kPacketSize / 2);
         return f;
       }(),
       nullptr, 1},
      {"stream format past its object", AsfFile({Packet(0, {good})}, {}, 4000), L"larger than their object", 0},
      {"DRM-protected", AsfFile({Packet(0, {good})}, Guarded(asf::kContentEncryption, Bytes(16, 0))), L"DRM-protected",
       0},
      {"header object past the file",
       [&] {
         Bytes f = AsfFile({Packet(0, {good})});
         // Sets the low bytes of the header object's size to 0xFFFFFF, one below kMaxHeaderBytes,
         // so the file's length is what refuses it and not the header limit.
         f[16] = 0xFF, f[17] = 0xFF, f[18] = 0xFF;
         return f;
       }(),
       L"past the file", 0},
      {"no data object",
       [&] {
         Bytes f = AsfFile({Packet(0, {good})});
         // The header's size is also the offset of the data object; its low two bytes suffice for
         // a header this small.
         const size_t header = size_t(f[16] | f[17] << 8);
         // Spoils the first byte of the data object's GUID, so the object is no longer recognised
         // though its size and packets are intact.
         f[header] ^= 0xFF;
         return f;
       }(),
       L"no data object", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the open, so a message from an earlier case cannot
    // satisfy this one.
    diag::ScopedCapture capture;
    Played played = Play(c.file);
    if (c.refusal) {
      EXPECT_EQ(E_FAIL, played.open);
      EXPECT_TRUE(capture.Has(L"asf", c.refusal));
      continue;
    }
    ASSERT_EQ(S_OK, played.open);
    EXPECT_EQ(c.samples, played.samples.size());
    // No payload in the table carries more than 20 bytes of data, so a longer sample would contain
    // bytes from outside its payload or joined from pieces that do not belong together.
    for (const RecordedSample& s : played.samples) EXPECT_LE(s.bytes.size(), 20u);
  }
}

TEST(AsfHeader, TitleAndAuthorGoToTheProperties) {
  Bytes description;
  const wchar_t title[] = L"제목", author[] = L"Me";
  // Five word lengths come first, then the strings in the same order. Lengths are in bytes and
  // include the terminating null: two characters and the null take 6. The last three are zero and
  // have no bytes.
  Put(description, sizeof(title), 2);
  Put(description, sizeof(author), 2);
  Put(description, 0, 2);
  Put(description, 0, 2);
  Put(description, 0, 2);
  const BYTE* t = reinterpret_cast<const BYTE*>(title);
  description.insert(description.end(), t, t + sizeof(title));
  const BYTE* a = reinterpret_cast<const BYTE*>(author);
  description.insert(description.end(), a, a + sizeof(author));
  const TestPayload good{1, true, 0, 0, 0, kPreroll, Filled(20, 1)};
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CAsfSplitterFilter>> splitter = new MemoryOpened<CAsfSplitterFilter>(&hr);
  ASSERT_EQ(S_OK, splitter->Open(AsfFile({Packet(0, {good})}, Guarded(asf::kContentDescription, description))));
  CComBSTR value;
  ASSERT_EQ(S_OK, splitter->get_Title(&value));
  EXPECT_STREQ(title, value);
  // The next getter overwrites the pointer it is given, so the first string must be freed before.
  value.Empty();
  ASSERT_EQ(S_OK, splitter->get_AuthorName(&value));
  EXPECT_STREQ(author, value);
  LONGLONG duration = 0;
  splitter->GetDuration(&duration);
  EXPECT_EQ(20000000, duration);  // the play duration less the preroll
}

// The header extension's extended stream properties give a stream's frame time, and may carry the stream
// properties of a stream the header does not describe or come before the header's own (a WMV 2 stream).
TEST(AsfHeader, TheExtensionGivesTheFrameTimeAndAStreamOfItsOwn) {
  Bytes video;
  Put(video, asf::kVideoMedia);
  Put(video, asf::kNoErrorCorrection);
  Put(video, 0, 8);
  // The video format data is 11 bytes of width, height, flags and format size, followed by the
  // 40-byte BITMAPINFOHEADER.
  Put(video, 11 + 40, 4);
  Put(video, 0, 4);
  Put(video, 2, 2);  // stream 2
  Put(video, 0, 4);
  Put(video, 64, 4);
  Put(video, 48, 4);
  Put(video, 2, 1);
  Put(video, 40, 2);
  BITMAPINFOHEADER bih = {40, 64, 48, 1, 24, MAKEFOURCC('W', 'M', 'V', '2'), 0, 0, 0, 0, 0};
  const BYTE* b = reinterpret_cast<const BYTE*>(&bih);
  video.insert(video.end(), b, b + sizeof(bih));
  for (bool embedded : {true, false}) {
    SCOPED_TRACE(embedded ? "embedded" : "before the header's");
    // The fixed fields ahead of the stream number take 48 bytes and stay zero here.
    Bytes extended(48, 0);
    Put(extended, 2, 2);  // stream 2
    Put(extended, 0, 2);
    Put(extended, 400000, 8);  // 25 frames a second
    // No stream names and no payload extensions, so an embedded stream properties object starts
    // right after these two counts.
    Put(extended, 0, 2);
    Put(extended, 0, 2);
    if (embedded) Object(extended, asf::kStreamProperties, video);
    Bytes objects;
    Object(objects, asf::kExtendedStreamProperties, extended);
    Bytes extension;
    Put(extension, asf::kNoErrorCorrection);  // reserved
    Put(extension, 6, 2);
    Put(extension, objects.size(), 4);
    extension.insert(extension.end(), objects.begin(), objects.end());
    Bytes extra = Guarded(asf::kHeaderExtension, extension);
    // Placed after the extension, the stream is described only once its frame time has been read,
    // so that time must be kept until then.
    if (!embedded) Object(extra, asf::kStreamProperties, video);
    const TestPayload good{1, true, 0, 0, 0, kPreroll, Filled(20, 1)};
    HRESULT hr = S_OK;
    CComPtr<MemoryOpened<CAsfSplitterFilter>> splitter = new MemoryOpened<CAsfSplitterFilter>(&hr);
    ASSERT_EQ(S_OK, splitter->Open(AsfFile({Packet(0, {good})}, extra, 18, embedded ? 1 : 2)));
    ASSERT_EQ(2u, splitter->OutputPinCount());
    // The audio stream's object precedes `extra` in the header, so video is the second pin in both
    // arrangements.
    const CMediaType& mt = splitter->OutputPin(1)->OfferedTypes()[0];
    ASSERT_EQ(MEDIATYPE_Video, mt.majortype);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    EXPECT_EQ(400000, vih->AvgTimePerFrame);
    EXPECT_EQ(64, vih->bmiHeader.biWidth);
    EXPECT_EQ(DWORD(MAKEFOURCC('W', 'M', 'V', '2')), vih->bmiHeader.biCompression);
  }
}

}  // namespace
