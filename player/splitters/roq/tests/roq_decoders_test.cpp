// The RoQ decoders: on ffmpeg's files behind our splitter, every picture's
// luma equals ffmpeg's framemd5, its chroma ffmpeg's within the rounding of
// 4:2:0 motion, and the PCM equals ffmpeg's decode; the picture walk on
// hostile chunks (cut payloads, inflated counts, motion outside the picture)
// never reads outside its payload; the DPCM steps; the RGB row order.
#include <gtest/gtest.h>

#include <splitters/roq/roq_audio_decoder.h>
#include <splitters/roq/roq_splitter.h>
#include <splitters/roq/roq_video_decoder.h>

#include "roq_picture_codec.h"
#include "roq_test_files.h"

#include <dsutil/media_guids.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/packet_source.h>
#include <filters/test_support/test_graph.h>
#include <splitters/testing/splitter_graph.h>

#include <wincrypt.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using namespace roqtest;
using splitters::testing::MemoryOpened;
using splitters::testing::ReadWholeFile;

std::string Md5(const BYTE* data, size_t size) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      BYTE digest[16];
      DWORD length = sizeof digest;
      if (CryptHashData(hash, data, DWORD(size), 0) && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0)) {
        char text[3];
        for (BYTE b : digest) snprintf(text, sizeof text, "%02x", b), hex += text;
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return hex;
}

// The last field of each frame line of a framemd5 file.
std::vector<std::string> FrameMd5s(const std::wstring& path) {
  std::vector<std::string> out;
  Bytes text = ReadWholeFile(path);
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  return out;
}

struct Decoded {
  bool ended = false;
  std::vector<filtertest::Received> samples;
};

// The splitter's pin `track` through the decoder into a sink that takes `accept`.
Decoded DecodeThrough(const std::wstring& path, int track, IBaseFilter* decoder,
                      filtertest::CaptureSink::Accept accept) {
  Decoded d;
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<MemoryOpened<CRoQSplitterFilter>> splitter = new MemoryOpened<CRoQSplitterFilter>(&hr);
  auto* sink = new filtertest::CaptureSink(std::move(accept), &hr);
  CComPtr<IBaseFilter> sinkRef(sink);
  if (FAILED(splitter->Open(ReadWholeFile(path))) || FAILED(graph.Add(splitter, L"splitter")) ||
      FAILED(graph.Add(decoder, L"decoder")) || FAILED(graph.Add(sink, L"sink")) ||
      graph.ConnectPins(splitter->FindPinByTrack(track), filtertest::PinAt(decoder, PINDIR_INPUT, 0)) != S_OK ||
      graph.Connect(decoder, sink) != S_OK || FAILED(graph.Run()))
    return d;
  d.ended = sink->WaitForEndOfStream();
  graph.Stop();
  d.samples = sink->Samples();
  return d;
}

class RoqDecodedFile : public ::testing::TestWithParam<const char*> {};

TEST_P(RoqDecodedFile, PicturesAreFfmpegsFrameForFrame) {
  const std::wstring path = FixturePath(GetParam());
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder(new CRoQVideoDecoder(nullptr, &hr));
  Decoded d = DecodeThrough(path, 0, decoder, [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_I420; });
  ASSERT_TRUE(d.ended);
  const std::vector<std::string> luma = FrameMd5s(path + L".luma.framemd5");
  const Bytes u = ReadWholeFile(path + L".u"), v = ReadWholeFile(path + L".v");
  const size_t lumaSize = 32 * 32, chromaSize = 16 * 16;
  ASSERT_EQ(luma.size(), d.samples.size());
  ASSERT_EQ(luma.size() * chromaSize, u.size());
  int chromaOff = 0, chromaWorst = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const Bytes& picture = d.samples[i].data;
    ASSERT_EQ(lumaSize * 3 / 2, picture.size());
    EXPECT_EQ(luma[i], Md5(picture.data(), lumaSize));
    for (size_t j = 0; j < chromaSize; ++j) {
      for (auto [ours, theirs] : {std::pair{picture[lumaSize + j], u[i * chromaSize + j]},
                                  std::pair{picture[lumaSize + chromaSize + j], v[i * chromaSize + j]}}) {
        const int difference = std::abs(int(ours) - int(theirs));
        chromaOff += difference != 0;
        chromaWorst = std::max(chromaWorst, difference);
      }
    }
    EXPECT_EQ(REFERENCE_TIME(i) * 10000000 / 30, d.samples[i].start);
  }
  // ffmpeg decodes to 4:4:4 and moves chroma with the luma's full-pixel vectors, we move 4:2:0
  // chroma by half of them: the two part only where a vector is odd (47 samples of 7,680 here).
  RecordProperty("chroma_samples_off", chromaOff);
  RecordProperty("chroma_worst_difference", chromaWorst);
  EXPECT_LE(chromaOff, int(d.samples.size() * chromaSize * 2 / 100));
}

TEST_P(RoqDecodedFile, PcmIsFfmpegsDecode) {
  const std::wstring path = FixturePath(GetParam());
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder(new CRoQAudioDecoder(nullptr, &hr));
  Decoded d = DecodeThrough(path, 1, decoder, [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_PCM; });
  ASSERT_TRUE(d.ended);
  Bytes pcm;
  for (const filtertest::Received& r : d.samples) pcm.insert(pcm.end(), r.data.begin(), r.data.end());
  Bytes expected = ReadWholeFile(path + L".pcm.md5");
  EXPECT_EQ(std::string(expected.begin(), expected.begin() + 32), Md5(pcm.data(), pcm.size()));
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(d.samples.at(0).type.Format());
  EXPECT_EQ(WAVE_FORMAT_PCM, wfe->wFormatTag);
  EXPECT_EQ(wfe->nChannels * 2, wfe->nBlockAlign);
  EXPECT_EQ(22050u * wfe->nBlockAlign, wfe->nAvgBytesPerSec);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoqDecodedFile, ::testing::Values("mandelbrot_mono.roq", "mandelbrot_stereo.roq"));

// A payload at the very end of a readable page, with an unreadable page after it: a read past
// the payload faults.
class GuardedPayload {
 public:
  explicit GuardedPayload(const Bytes& payload) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    const size_t span = (payload.size() + page_ - 1) / page_ * page_ + page_;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, span + page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + span, page_, PAGE_NOACCESS, &old);
    data_ = base_ + span - payload.size();
    memcpy(data_, payload.data(), payload.size());
  }
  ~GuardedPayload() { VirtualFree(base_, 0, MEM_RELEASE); }
  const BYTE* data() const { return data_; }

 private:
  size_t page_ = 0;
  BYTE* base_ = nullptr;
  BYTE* data_ = nullptr;
};

// A codec with a 32x32 picture and cells 0..3 of luma 10, 20, 30, 40 (the 4x4 entries name them).
roq::PictureCodec& Primed(roq::PictureCodec& codec) {
  codec.Allocate(32, 32);
  Bytes book;
  for (BYTE c = 0; c < 4; ++c) book.insert(book.end(), {BYTE(10 * (c + 1)), BYTE(10 * (c + 1)), BYTE(10 * (c + 1)),
                                                         BYTE(10 * (c + 1)), 100, 200});
  for (BYTE e = 0; e < 4; ++e) book.insert(book.end(), {e, e, e, e});
  codec.ReadCodebook(0x0404, book.data(), book.size());
  return codec;
}

BYTE LumaAt(const roq::PictureCodec& codec, int x, int y) { return codec.ReferenceY()[y * codec.Pitch() + x]; }

TEST(RoqPictureWalk, StopsAtTheEndOfThePayloadWhateverItsCodesAsk) {
  // Every block asks for a 2x2-cell quarter (code 3, then sub-code 3 needing four bytes): the
  // payload ends inside the first macroblock, at every possible byte.
  Bytes full = {0xFF, 0xFF};
  for (int i = 0; i < 40; ++i) full.push_back(BYTE(i % 4));
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    roq::PictureCodec codec;
    Primed(codec);
    GuardedPayload payload(Bytes(full.begin(), full.begin() + cut));
    EXPECT_LE(codec.DecodeFrame(0, payload.data(), cut), cut);
  }
}

TEST(RoqPictureWalk, CodebookCountsAreBoundByThePayload) {
  struct Case {
    uint16_t argument;
    size_t payload;
    int cells, entries;
  } cases[] = {
      {0x0000, 256 * 6 + 256 * 4, 256, 256},  // 0 and 0 with room: 256 of each
      {0x0000, 256 * 6, 256, 0},              // the cells fill it: no entries
      {0x0000, 100, 16, 0},                   // a claim of 256 cells in 100 bytes
      {0x02FF, 20, 2, 2},                     // 255 entries claimed, two fit
      {0x0A05, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    roq::PictureCodec codec;
    codec.Allocate(16, 16);
    GuardedPayload payload(Bytes(c.payload, 7));
    int cells = -1, entries = -1;
    codec.ReadCodebook(c.argument, payload.data(), c.payload, &cells, &entries);
    EXPECT_EQ(c.cells, cells);
    EXPECT_EQ(c.entries, entries);
  }
}

TEST(RoqPictureWalk, MotionCopiesFromThePreviousPictureOrLeavesTheBlock) {
  struct Case {
    uint16_t meanMotion;
    BYTE motion;
    BYTE expectedAt0;  // luma at (0, 0) of the third picture
  } cases[] = {
      {0x0000, 0x88, 40},  // 0x88 and no mean motion: from the same place
      {0x0000, 0x08, 20},  // 8 to the right: the top-right block's luma
      {0x0000, 0x80, 30},  // 8 down: the bottom-left block's
      {0x7F00, 0x88, 10},  // 127 left of the picture: the block stays as the current buffer holds it
      {0x0081, 0x00, 10},  // 127 + 8 below its top: the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.motion);
    roq::PictureCodec codec;
    Primed(codec);
    // First picture: macroblock 0 from entries 0..3 as doubled 8x8 blocks (code 2 for each).
    const Bytes first = {0xAA, 0xAA, 0, 1, 2, 3};
    codec.DecodeFrame(0, first.data(), first.size());
    codec.FinishPicture(true);
    ASSERT_EQ(20, LumaAt(codec, 8, 0));
    // Second: block 0 from entry 3; the buffers exchange, so the current one holds the first.
    const Bytes second = {0x00, 0x80, 3};
    codec.DecodeFrame(0, second.data(), second.size());
    codec.FinishPicture(false);
    ASSERT_EQ(40, LumaAt(codec, 0, 0));
    const Bytes third = {0x00, 0x40, c.motion};  // block 0 code 1, the rest code 0
    codec.DecodeFrame(c.meanMotion, third.data(), third.size());
    codec.FinishPicture(false);
    EXPECT_EQ(c.expectedAt0, LumaAt(codec, 0, 0));
  }
}

TEST(RoqPictureWalk, MutatedChunksOfARealFileNeverReadOutsideTheirPayload) {
  const Bytes file = ReadWholeFile(FixturePath("mandelbrot_mono.roq"));
  ASSERT_FALSE(file.empty());
  std::mt19937 random(2024);
  for (int round = 0; round < 200; ++round) {
    roq::PictureCodec codec;
    codec.Allocate(32, 32);
    for (size_t p = 8; p + 8 <= file.size();) {
      const roq::ChunkHeader h = roq::ParseChunkHeader(&file[p]);
      const size_t size = std::min<size_t>(h.size, file.size() - p - 8);
      Bytes payload(file.begin() + p + 8, file.begin() + p + 8 + size);
      uint16_t argument = h.argument;
      if (!payload.empty())
        for (int k = 0; k < 4; ++k) payload[random() % payload.size()] = BYTE(random());
      if (random() % 4 == 0) argument = uint16_t(random());
      const size_t kept = payload.empty() ? 0 : random() % (payload.size() + 1);
      GuardedPayload guarded(Bytes(payload.begin(), payload.begin() + kept));
      if (h.id == roq::kCodebook) codec.ReadCodebook(argument, guarded.data(), kept);
      if (h.id == roq::kFrame) {
        EXPECT_LE(codec.DecodeFrame(argument, guarded.data(), kept), kept);
        codec.FinishPicture(false);
      }
      p += 8 + size;
    }
  }
}

TEST(RoqDpcm, StepsArePredictorChangesInTheLow16Bits) {
  struct Case {
    uint16_t argument;
    int channels;
    Bytes payload;
    std::vector<int16_t> samples;
  } cases[] = {
      {0x0000, 1, {0x83, 0x03, 0x03}, {-9, 0, 9}},
      {0xFF00, 1, {0x00, 0x01}, {-256, -255}},  // the mono predictor starts at the argument
      {0x7FFF, 1, {0x02}, {-32765}},            // no clamping: the low 16 bits
      // Stereo: left from the high byte, right from the low one, each times 256, interleaved.
      {0x01FF, 2, {0x02, 0x82, 0x00, 0x01}, {260, -260, 260, -259}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::vector<int16_t> out(c.payload.size());
    ASSERT_TRUE(roq::DecodeDpcm(c.argument, c.channels, c.payload.data(), c.payload.size(), out.data()));
    EXPECT_EQ(c.samples, out);
  }
  int16_t sample;
  EXPECT_FALSE(roq::DecodeDpcm(0, 3, nullptr, 0, &sample));
}

CMediaType RoqVideoType(LONG width, LONG height) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = dsguid::FourccSubtype(MAKEFOURCC('R', 'o', 'Q', 'V'));
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  memset(vih, 0, sizeof(VIDEOINFOHEADER));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  return mt;
}

// The video decoder between a source of the given chunks and a sink taking `accept`.
// With `output`, the decoder's output connects with that type.
std::vector<filtertest::Received> DecodeChunks(const CMediaType& type, std::vector<filtertest::Packet> packets,
                                               filtertest::CaptureSink::Accept accept,
                                               const CMediaType* output = nullptr) {
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  auto* source = new filtertest::PacketSource(type, std::move(packets), &hr);
  CComPtr<IBaseFilter> sourceRef(source);
  CComPtr<IBaseFilter> decoder(new CRoQVideoDecoder(nullptr, &hr));
  auto* sink = new filtertest::CaptureSink(std::move(accept), &hr);
  CComPtr<IBaseFilter> sinkRef(sink);
  if (FAILED(graph.Add(source, L"source")) || FAILED(graph.Add(decoder, L"decoder")) ||
      FAILED(graph.Add(sink, L"sink")) || graph.Connect(source, decoder) != S_OK)
    return {};
  IPin* decoderOut = filtertest::PinAt(decoder, PINDIR_OUTPUT, 0);
  IPin* sinkIn = filtertest::PinAt(sink, PINDIR_INPUT, 0);
  if ((output ? graph.Graph()->ConnectDirect(decoderOut, sinkIn, output) : graph.ConnectPins(decoderOut, sinkIn)) !=
          S_OK ||
      graph.Run() != S_OK || !sink->WaitForEndOfStream())
    return {};
  graph.Stop();
  return sink->Samples();
}

filtertest::Packet Timed(const Bytes& chunk, REFERENCE_TIME start, REFERENCE_TIME stop) {
  filtertest::Packet p;
  p.data = chunk;
  p.timed = true;
  p.start = start;
  p.stop = stop;
  return p;
}

TEST(RoqVideoOutput, ChunksBeforeTheSegmentStartAreReadButNotShown) {
  // After a seek the splitter starts at the codebook before the target: that codebook and the
  // frames up to the target come with negative times. The codebook still counts.
  const Bytes codebook = Chunk(roq::kCodebook, 0x0101, {200, 200, 200, 200, 90, 160, 0, 0, 0, 0});
  const Bytes frame = Chunk(roq::kFrame, 0, {0xAA, 0xAA, 0, 0, 0, 0});  // macroblock 0 from entry 0
  std::vector<filtertest::Received> got =
      DecodeChunks(RoqVideoType(16, 16), {Timed(codebook, -666666, -666666), Timed(frame, -666666, -333333),
                                          Timed(frame, -333333, 0), Timed(frame, 0, 333333)},
                   [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_I420; });
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(0, got[0].start);
  EXPECT_EQ(Bytes(256, 200), Bytes(got[0].data.begin(), got[0].data.begin() + 256));
  EXPECT_EQ(90, got[0].data[256]);
}

TEST(RoqVideoOutput, RgbRowsRunBottomUpForAPositiveHeight) {
  // A 16x32 picture: the top macroblock white (cell 0), the bottom one black (cell 1).
  const Bytes codebook = Chunk(roq::kCodebook, 0x0202, {255, 255, 255, 255, 128, 128, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0,
                                                        1, 1, 1, 1});
  const Bytes frame = Chunk(roq::kFrame, 0, {0xAA, 0xAA, 0, 0, 0, 0, 1, 1, 1, 1});
  // The decoder offers positive heights; a top-down RGB32 type is taken when the connection asks for it.
  CMediaType topDown = RoqVideoType(16, -32);
  topDown.subtype = MEDIASUBTYPE_RGB32;
  auto* bmi = &reinterpret_cast<VIDEOINFOHEADER*>(topDown.Format())->bmiHeader;
  bmi->biPlanes = 1;
  bmi->biBitCount = 32;
  bmi->biSizeImage = 16 * 32 * 4;
  for (LONG sign : {1, -1}) {
    SCOPED_TRACE(sign);
    std::vector<filtertest::Received> got = DecodeChunks(
        RoqVideoType(16, 32), {Timed(codebook, 0, 0), Timed(frame, 0, 333333)},
        [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_RGB32; }, sign < 0 ? &topDown : nullptr);
    ASSERT_EQ(1u, got.size());
    const Bytes& rgb = got[0].data;
    ASSERT_EQ(16u * 32u * 4u, rgb.size());
    EXPECT_EQ(sign > 0 ? 0 : 255, rgb[0]);                // the buffer's first row
    EXPECT_EQ(sign > 0 ? 255 : 0, rgb[rgb.size() - 4]);  // and its last
  }
}

}  // namespace
