// The Dirac decoder behind the Dirac source in Wine's graph, on ffmpeg's VC-2
// file: I420, IYUV and YV12 pictures equal ffmpeg's framemd5 bit for bit, and
// every other of the 28 output types equals a plain per-pixel conversion of
// them (within the rounding of the SIMD converters); 4:2:2 chroma is shown
// grey; the input and output types offered and refused.
#include <gtest/gtest.h>

#include <splitters/dirac/dirac_splitter.h>
#include <splitters/dirac/dirac_video_decoder.h>

#include <dsutil/ds_util.h>
#include <dsutil/media_guids.h>
#include <filters/test_support/capture_sink.h>
#include <filters/test_support/test_graph.h>
#include <splitters/testing/memory_reader.h>

#include <dvdmedia.h>
#include <uuids.h>

extern "C" {
#include <libavutil/md5.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Bytes = std::vector<BYTE>;

// Decodes a fixture through the source and decoder into a sink that accepts one chosen output
// type, then checks the pictures by hash or by formula. OfferedTypes lists what the decoder
// offers, and Decode builds a new graph for one type and reports how far it got. Callers check
// connect and ended before they look at the pictures. The I420 pictures are proved against stored
// hashes first and then serve as the reference planes for the YUY2 and RGB formats, so they must
// be decoded before those.
std::wstring FixturePath(const wchar_t* name) { return std::wstring(DIRAC_FIXTURE_DIR) + L"\\" + name; }

std::vector<std::string> FrameMd5s(const std::wstring& path) {
  const Bytes text = splitters::testing::ReadWholeFile(path);
  std::vector<std::string> md5s;
  std::string line;
  // A line is handled when its newline is read, so the list needs one after its last line too.
  for (BYTE c : text) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    // Lines starting with '#' are the file's header. The hash is the last column, after the last
    // space; for a line without a space rfind gives npos, npos + 1 wraps to 0, and the whole line
    // is kept.
    if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(' ') + 1));
    line.clear();
  }
  return md5s;
}

std::string Md5(const BYTE* data, size_t size) {
  uint8_t digest[16];
  av_md5_sum(digest, data, int(size));
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites. The last one
  // starts at 30 and puts its terminator at hex[32], the end of the array. The digits are lower
  // case to match the stored hashes as text.
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// The defaults read as failure, so an early return from Decode needs no further marking: connect
// stays E_FAIL if the run never reached the sink's connection, and ended stays false if it was
// never run.
struct Decoded {
  HRESULT connect = E_FAIL;
  bool ended = false;
  CMediaType type;
  std::vector<filtertest::Received> pictures;
};

// The file through the source and the decoder into a sink that takes only output position `position`'s type.
Decoded Decode(const wchar_t* fixture, const CMediaType& wanted, REFERENCE_TIME from = 0) {
  Decoded d;
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CDiracSourceFilter> source = new CDiracSourceFilter(nullptr, &hr);
  CComPtr<CDiracVideoDecoder> decoder = new CDiracVideoDecoder(nullptr, &hr);
  auto* sinkObject = new filtertest::CaptureSink(
      [wanted](const CMediaType& mt) {
        BITMAPINFOHEADER a, b;
        // a and b are filled by the two extractions and read only after both succeed, which the
        // order of the && terms ensures. A type with no bitmap header is refused.
        return mt.subtype == wanted.subtype && mt.formattype == wanted.formattype &&
               ExtractBitmapInfoHeader(&mt, &a) && ExtractBitmapInfoHeader(&wanted, &b) &&
               a.biCompression == b.biCompression;
      },
      &hr);
  // This reference keeps the sink alive. sinkObject is the same object, kept as a plain pointer
  // for the calls that IBaseFilter does not have.
  CComPtr<IBaseFilter> sink = sinkObject;
  // Loading comes before connecting because the source's output pin and its media type are made
  // from the file.
  if (FAILED(source->Load(FixturePath(fixture).c_str(), nullptr))) return d;
  graph.Add(source, L"source");
  graph.Add(decoder, L"decoder");
  graph.Add(sink, L"sink");
  if (graph.Connect(source, decoder) != S_OK) return d;
  d.connect = graph.Connect(decoder, sink);
  if (d.connect != S_OK) return d;
  d.type = sinkObject->ConnectionType();
  // The seek is made while the graph is connected but not yet running, so the first picture
  // delivered already belongs to the new position.
  if (from > 0) {
    CComQIPtr<IMediaSeeking> seeking(source.p);
    if (!seeking || FAILED(seeking->SetPositions(&from, AM_SEEKING_AbsolutePositioning, nullptr,
                                                 AM_SEEKING_NoPositioning)))
      return d;
  }
  if (FAILED(graph.Run())) return d;
  d.ended = sinkObject->WaitForEndOfStream();
  // Stopped before the samples are copied, so that no streaming thread is still adding to them.
  graph.Stop();
  d.pictures = sinkObject->Samples();
  return d;
}

// The decoder's offered types, read through a connected input.
std::vector<CMediaType> OfferedTypes() {
  filtertest::TestGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CDiracSourceFilter> source = new CDiracSourceFilter(nullptr, &hr);
  CComPtr<CDiracVideoDecoder> decoder = new CDiracVideoDecoder(nullptr, &hr);
  std::vector<CMediaType> types;
  if (FAILED(source->Load(FixturePath(L"vc2_420.drc").c_str(), nullptr))) return types;
  graph.Add(source, L"source");
  graph.Add(decoder, L"decoder");
  if (graph.Connect(source, decoder) != S_OK) return types;
  for (int i = 0;; ++i) {
    CMediaType mt;
    // The end of the list is VFW_S_NO_MORE_ITEMS, which is a success code, so the comparison has
    // to be with S_OK; FAILED would not notice it.
    if (decoder->GetMediaType(i, &mt) != S_OK) break;
    types.push_back(mt);
  }
  CMediaType none;
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, decoder->GetMediaType(28, &none));
  EXPECT_EQ(E_INVALIDARG, decoder->GetMediaType(-1, &none));
  return types;
}

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Studio-range BT.601, as blue, green, red.
void Bt601(int y, int u, int v, int bgr[3]) {
  // Luma 16 gives 0 and luma 235 gives 1.164 * 219 = 254.9, rounded to 255. Chroma of 128 adds
  // nothing, and results outside 0 to 255 are clamped.
  const double l = 1.164 * (y - 16);
  bgr[0] = Clamp(int(std::lround(l + 2.018 * (u - 128))));
  bgr[1] = Clamp(int(std::lround(l - 0.391 * (u - 128) - 0.813 * (v - 128))));
  bgr[2] = Clamp(int(std::lround(l + 1.596 * (v - 128))));
}

// A view of one I420 picture that owns nothing, so the picture's bytes must outlive it. Rows are
// packed and both sizes even; a chroma sample serves a 2 by 2 block. At width 96, pixel (3, 5)
// uses chroma index 1 * 48 + 2 = 50.
struct Planes {
  int w, h;
  const BYTE *y, *u, *v;
  int Y(int r, int c) const { return y[r * w + c]; }
  int U(int r, int c) const { return u[(r / 2) * (w / 2) + c / 2]; }
  int V(int r, int c) const { return v[(r / 2) * (w / 2) + c / 2]; }
};

// Empty when the RGB picture (rows as stored, bottom-up for a positive height) matches the formula.
std::string CompareRgb(const Planes& p, const BYTE* out, int bits, bool is555, bool bottomUp) {
  const int bytes = bits / 8;
  for (int r = 0; r < p.h; ++r) {
    // In a bottom-up picture of 64 rows, picture row 0 is stored as row 63. Rows are taken as
    // packed, which holds at width 96: even 24-bit rows are 288 bytes, a multiple of 4, and need
    // no padding.
    const BYTE* row = out + size_t(bottomUp ? p.h - 1 - r : r) * p.w * bytes;
    for (int c = 0; c < p.w; ++c) {
      int want[3];
      Bt601(p.Y(r, c), p.U(r, c), p.V(r, c), want);
      int got[3], tolerance = 4;
      if (bits == 16) {
        // The pixel is little-endian with blue in the lowest bits. Each field is shifted up to the
        // 8-bit scale, leaving its low bits 0.
        const int px = row[2 * c] | row[2 * c + 1] << 8;
        got[0] = (px & 0x1F) << 3;
        got[1] = is555 ? (px >> 5 & 0x1F) << 3 : (px >> 5 & 0x3F) << 2;
        got[2] = is555 ? (px >> 10 & 0x1F) << 3 : (px >> 11) << 3;
        // Five bits lose up to 7 of the value: 255 is stored as 31 and reads back as 248. The
        // limit is therefore 12 for 555 and 16 for 565, against 4 for the wider formats.
        tolerance = 8 + 4 + (is555 ? 0 : 4);
      } else {
        for (int k = 0; k < 3; ++k) got[k] = row[c * bytes + k];
      }
      for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
          return "pixel " + std::to_string(r) + "," + std::to_string(c) + " channel " + std::to_string(k) + ": " +
                 std::to_string(got[k]) + " for " + std::to_string(want[k]);
    }
  }
  return "";
}

std::string CompareYuy2(const Planes& p, const BYTE* out) {
  for (int r = 0; r < p.h; ++r) {
    // YUY2 has chroma on every row and 4:2:0 on every second, so a converter may blend a chroma
    // row with the one below. This is a luma row that maps to that lower one: row 0 gives 2, and
    // row 63 of 64 stays at 62, the last pair.
    const int next = std::min(r / 2 + 1, p.h / 2 - 1) * 2;
    for (int c = 0; c < p.w; ++c) {
      const BYTE* px = out + (size_t(r) * p.w + c) * 2;
      if (px[0] != p.Y(r, c)) return "luma at " + std::to_string(r) + "," + std::to_string(c);
      // Each pixel is two bytes, luma then chroma: U in even columns, V in odd ones. A value
      // anywhere between the two chroma rows passes, with 1 to spare for rounding.
      const int chroma = c % 2 ? p.V(r, c) : p.U(r, c), other = c % 2 ? p.V(next, c) : p.U(next, c);
      if (px[1] < std::min(chroma, other) - 1 || px[1] > std::max(chroma, other) + 1)
        return "chroma at " + std::to_string(r) + "," + std::to_string(c);
    }
  }
  return "";
}

TEST(DiracVideoDecoder, EveryOutputTypeShowsFfmpegsPictures) {
  const std::vector<std::string> md5s = FrameMd5s(FixturePath(L"vc2_420.drc.framemd5"));
  ASSERT_EQ(6u, md5s.size());
  const std::vector<CMediaType> types = OfferedTypes();
  ASSERT_EQ(28u, types.size());
  const int w = 96, h = 64;
  std::vector<Bytes> i420;  // the pictures of the I420 output, checked against ffmpeg first
  // The I420 pair (positions 2 and 3) first: the other formats are compared with its pictures.
  std::vector<size_t> order = {2, 3, 0, 1};
  for (size_t i = 4; i < types.size(); ++i) order.push_back(i);
  for (size_t i : order) {
    const CMediaType& mt = types[i];
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ExtractBitmapInfoHeader(&mt, &bih));
    // A format takes two neighbouring positions, the VIDEOINFOHEADER2 type at the even one.
    EXPECT_EQ(i % 2 ? FORMAT_VideoInfo : FORMAT_VideoInfo2, mt.formattype) << i;
    SCOPED_TRACE("output position " + std::to_string(i));
    const Decoded d = Decode(L"vc2_420.drc", mt);
    ASSERT_EQ(S_OK, d.connect);
    ASSERT_TRUE(d.ended);
    ASSERT_EQ(6u, d.pictures.size());
    for (size_t n = 0; n < d.pictures.size(); ++n) {
      const Bytes& out = d.pictures[n].data;
      EXPECT_EQ(REFERENCE_TIME(n) * 400000, d.pictures[n].start);
      // Buffers carry no padding: a 12-bit picture is 96 * 64 * 12 / 8 = 9216 bytes.
      ASSERT_EQ(size_t(w) * h * bih.biBitCount / 8, out.size());
      const DWORD c = bih.biCompression;
      if (c == MAKEFOURCC('I', '4', '2', '0') || c == MAKEFOURCC('I', 'Y', 'U', 'V')) {
        EXPECT_EQ(md5s[n], Md5(out.data(), out.size())) << n;
        // The first pass, position 2, fills the list. Later passes find it six long and only have
        // their hashes checked.
        if (i420.size() <= n) i420.push_back(out);
        continue;
      }
      ASSERT_EQ(6u, i420.size());
      // U starts at 6144, after the luma, and V at 6144 * 5 / 4 = 7680, after 1536 bytes of U.
      const Planes p = {w, h, i420[n].data(), i420[n].data() + w * h, i420[n].data() + w * h * 5 / 4};
      if (c == MAKEFOURCC('Y', 'V', '1', '2')) {
        // YV12 stores V before U. Swapping the two planes back gives the I420 order that the
        // hashes were made from.
        Bytes swapped(out.begin(), out.begin() + w * h);
        swapped.insert(swapped.end(), out.begin() + w * h * 5 / 4, out.end());
        swapped.insert(swapped.end(), out.begin() + w * h, out.begin() + w * h * 5 / 4);
        EXPECT_EQ(md5s[n], Md5(swapped.data(), swapped.size())) << n;
      } else if (c == MAKEFOURCC('Y', 'U', 'Y', '2')) {
        EXPECT_EQ("", CompareYuy2(p, out.data())) << n;
      } else {
        // The sign of biHeight gives the row order: positive means the bottom row comes first.
        EXPECT_EQ("", CompareRgb(p, out.data(), bih.biBitCount, mt.subtype == MEDIASUBTYPE_RGB555, bih.biHeight > 0))
            << n;
      }
    }
  }
}

CMediaType I420Type() {
  // The size stays 0 because the sink's check looks only at subtype, format type and compression.
  CMediaType i420;
  i420.majortype = MEDIATYPE_Video;
  i420.subtype = dsguid::FourccSubtype(MAKEFOURCC('I', '4', '2', '0'));
  i420.formattype = FORMAT_VideoInfo2;
  VIDEOINFOHEADER2 vih = {};
  vih.bmiHeader.biCompression = MAKEFOURCC('I', '4', '2', '0');
  i420.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
  return i420;
}

TEST(DiracVideoDecoder, AfterASeekRestartsFromTheHeaderAndSkipsPicturesBeforeTheSegment) {
  const std::vector<std::string> md5s = FrameMd5s(FixturePath(L"vc2_420.drc.framemd5"));
  ASSERT_EQ(6u, md5s.size());
  // From 130 ms: the splitter starts at picture 3 (120 ms), which the decoder drops as before the segment.
  const Decoded d = Decode(L"vc2_420.drc", I420Type(), 1300000);
  ASSERT_EQ(S_OK, d.connect);
  ASSERT_TRUE(d.ended);
  ASSERT_EQ(2u, d.pictures.size());
  for (size_t i = 0; i < 2; ++i) {
    // The right hash for picture 4 shows that decoding recovered after the jump, not merely that
    // two pictures came out.
    EXPECT_EQ(md5s[4 + i], Md5(d.pictures[i].data.data(), d.pictures[i].data.size())) << i;
    // Times at the sink count from the segment start: picture 4 at 160 ms arrives as 30 ms, or
    // 300000.
    EXPECT_EQ(REFERENCE_TIME(4 + i) * 400000 - 1300000, d.pictures[i].start) << i;
  }
}

TEST(DiracVideoDecoder, ChromaOtherThan420IsShownGrey) {
  const Decoded d = Decode(L"vc2_422.drc", I420Type());
  ASSERT_EQ(S_OK, d.connect);
  ASSERT_TRUE(d.ended);
  ASSERT_EQ(6u, d.pictures.size());
  const Bytes& out = d.pictures[0].data;
  ASSERT_EQ(96u * 64 * 3 / 2, out.size());
  // Both chroma planes together are 3072 bytes of 0x80, the neutral value.
  EXPECT_EQ(Bytes(out.begin() + 96 * 64, out.end()), Bytes(96 * 64 / 2, 0x80));
  // The luma must differ from a plane filled with its own first byte, so a blank picture does not
  // pass as a grey one.
  EXPECT_NE(Bytes(out.begin(), out.begin() + 96 * 64), Bytes(96 * 64, out[0]));
}

TEST(DiracVideoDecoder, InputTypesNeedTheDiracFormatAndAnEvenSize) {
  HRESULT hr = S_OK;
  CComPtr<CDiracVideoDecoder> decoder = new CDiracVideoDecoder(nullptr, &hr);
  auto make = [](LONG w, LONG h, const GUID& format) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = dsguid::SubtypeDiracVideo;
    mt.formattype = format;
    // Apart from the width and height the block is all zeros, so the accepted case holds without a
    // real sequence header in it.
    Bytes block(116 + 4, 0);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
    vih->bmiHeader.biWidth = w;
    vih->bmiHeader.biHeight = h;
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
  };
  // Each refused case differs from the accepted one in a single field, which ties the refusal to
  // that field. Odd sizes do not divide into the 2 by 2 blocks of 4:2:0 chroma.
  const struct {
    LONG w, h;
    GUID format;
    HRESULT result;
  } cases[] = {{64, 48, dsguid::FormatDiracVideo, S_OK},
               {63, 48, dsguid::FormatDiracVideo, VFW_E_TYPE_NOT_ACCEPTED},
               {64, 47, dsguid::FormatDiracVideo, VFW_E_TYPE_NOT_ACCEPTED},
               {64, 48, FORMAT_VideoInfo2, VFW_E_TYPE_NOT_ACCEPTED}};
  for (const auto& c : cases) {
    CMediaType mt = make(c.w, c.h, c.format);
    EXPECT_EQ(c.result, decoder->CheckInputType(&mt)) << c.w << "x" << c.h;
  }
}

}  // namespace
