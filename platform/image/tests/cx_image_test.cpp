/*
 * Checks CxImage from outside: files are loaded by path or decoded from memory, then size, type,
 * pixels and alpha are compared with known values. Input comes from fixture files or is built byte
 * by byte here, and the damage cases edit a fixture's bytes in memory before decoding them. The
 * GDI tests turn the image into bitmaps or draw it into a memory DC and read the result back with
 * GetPixel. The test of memory use compares peaks of the whole process, so it depends on what ran
 * before it.
 */
#include <image/cx_image.h>

#include <gtest/gtest.h>

#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

std::wstring Fixture(const wchar_t* name) { return std::wstring(IMAGE_FIXTURES) + L"\\" + name; }

// A file that cannot be opened gives an empty vector, so a caller has to check for that before it
// trusts a failed decode.
std::vector<uint8_t> ReadFixture(const wchar_t* name) {
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(Fixture(name).c_str(), L"rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return bytes;
}

COLORREF Rgb(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// The picture the tiny fixtures hold, as [row][column] with row 0 at the top.
const COLORREF kTiny[2][4] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)},
                              {RGB(0, 0, 0), RGB(255, 0, 255), RGB(10, 20, 30), RGB(200, 100, 50)}};

struct Decoded {
  const wchar_t* file;
  CxImageFormat format;
  uint32_t height;
};

TEST(image, EachFormatDecodesToTheKnownPixels) {
  const Decoded cases[] = {{L"tiny24.bmp", CXIMAGE_FORMAT_BMP, 2}, {L"tiny8.bmp", CXIMAGE_FORMAT_BMP, 2},
                           {L"tiny.png", CXIMAGE_FORMAT_PNG, 2},   {L"tiny.gif", CXIMAGE_FORMAT_GIF, 2},
                           {L"tiny.ico", CXIMAGE_FORMAT_ICO, 4},   {L"png_named.bmp", CXIMAGE_FORMAT_PNG, 2}};
  for (const Decoded& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << static_cast<int>(c.format) << " " << std::string(c.file, c.file + wcslen(c.file)));
    CxImage image;
    ASSERT_TRUE(image.Load(Fixture(c.file).c_str())) << image.GetLastError();
    EXPECT_EQ(image.GetType(), c.format);
    ASSERT_EQ(image.GetWidth(), 4u);
    ASSERT_EQ(image.GetHeight(), c.height);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        RGBQUAD q = image.GetPixelColor(x, y);
        // The GIF's pixel at 1,1 uses the transparent index, so only its alpha is compared; its
        // colour in the table does not apply.
        bool keyHole = c.format == CXIMAGE_FORMAT_GIF && y == 1 && x == 1;
        if (keyHole) {
          EXPECT_EQ(q.rgbReserved, 0) << "the transparent index is see-through";
          continue;
        }
        // The icon is 4 rows high and repeats the two known rows: its row 3 is compared with row 1
        // of the table.
        EXPECT_EQ(Rgb(q), kTiny[y % 2][x]) << x << "," << y;
        EXPECT_EQ(q.rgbReserved, 255);
      }
  }
}

// The second file holds JPEG data under a .gif name and must still report JPG, so the type has to
// come from the content.
TEST(image, JpegBlocksKeepTheirColoursAndTheNameDoesNotMatter) {
  for (const wchar_t* name : {L"blocks.jpg", L"jpeg_named.gif"}) {
    CxImage image;
    ASSERT_TRUE(image.Load(Fixture(name).c_str())) << image.GetLastError();
    EXPECT_EQ(image.GetType(), CXIMAGE_FORMAT_JPG);
    ASSERT_EQ(image.GetWidth(), 16u);
    // One point inside each quarter of the 16 x 16 picture, away from the colour edges. JPEG is
    // lossy, hence the tolerance of 8 per channel.
    const struct { uint32_t x, y; int r, g, b; } samples[] = {
        {3, 3, 255, 0, 0}, {12, 3, 0, 255, 0}, {3, 12, 0, 0, 255}, {12, 12, 255, 255, 255}};
    for (const auto& s : samples) {
      RGBQUAD q = image.GetPixelColor(s.x, s.y);
      EXPECT_NEAR(q.rgbRed, s.r, 8);
      EXPECT_NEAR(q.rgbGreen, s.g, 8);
      EXPECT_NEAR(q.rgbBlue, s.b, 8);
    }
  }
}

// Little-endian, as BMP, ICO and GIF store numbers: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Big-endian, as PNG stores numbers: 0x01020304 becomes 01 02 03 04.
void Put32Big(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The term 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is mixed in only for a set bit.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
// Changes the PNG header's size and mends its checksum, so that only the size lies.
void PngSize(std::vector<uint8_t>& b, uint32_t w, uint32_t h) {
  Put32Big(b, 16, w);
  Put32Big(b, 20, h);
  // The checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
  // offset 12, which puts the checksum itself at 12 + 17 = 29.
  Put32Big(b, 29, Crc32(b.data() + 12, 17));
}

// A GIF of a screen and one frame of 2-colour pixels (black, white) given as LZW data.
std::vector<uint8_t> MakeGif(uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t top, uint16_t w, uint16_t h,
                             const std::vector<uint8_t>& lzw) {
  // 0x80 announces a global palette of two colours, the six bytes before 0x2C are black and white,
  // and 0x2C starts the frame's descriptor. The zeros at 6 to 9 are filled with the screen size
  // below.
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C};
  Put16(b, 6, screenW);
  Put16(b, 8, screenH);
  for (uint16_t v : {left, top, w, h}) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  // No local palette and no interlace, a minimum code size of 2, then the length of the one data
  // block. That length is a single byte, so lzw may hold at most 255 bytes.
  b.insert(b.end(), {0, 2, static_cast<uint8_t>(lzw.size())});
  b.insert(b.end(), lzw.begin(), lzw.end());
  // An empty block ends the pixel data and 0x3B ends the file.
  b.insert(b.end(), {0, 0x3B});
  return b;
}
// Clear, index 1, end, in 3-bit codes.
const std::vector<uint8_t> kOneWhitePixel = {0x4C, 0x01};

// The peak never falls during the life of the process, so a difference between two calls shows
// only growth beyond the earlier maximum.
SIZE_T PeakResidentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

// The screen a header claims costs nothing beyond the frame the file holds: the picture ends with the
// frame, and a frame whose data ends early costs only the rows it gave.
TEST(image, AGifCostsWhatItsFrameHolds) {
  // First, while the process has not yet held a large picture.
  const SIZE_T before = PeakResidentBytes();
  // The frame claims 8192 x 4096 pixels, 128 MiB at four bytes each, but its data holds one. The
  // first row cannot be filled, so decoding must fail while the peak grows by less than 16 MiB.
  std::vector<uint8_t> cut = MakeGif(8192, 4096, 0, 0, 8192, 4096, kOneWhitePixel);
  CxImage image;
  EXPECT_FALSE(image.Decode(cut.data(), cut.size()));
  EXPECT_LT(PeakResidentBytes() - before, 16u << 20);

  const struct {
    const char* what;
    uint16_t left, top;
    // The expected size is the frame's offset plus its single pixel: 3 + 1 = 4 wide and 2 + 1 = 3
    // high, not the claimed screen.
    uint32_t width, height;
  } placed[] = {{"frame at the origin", 0, 0, 1, 1}, {"frame inside the screen", 3, 2, 4, 3}};
  for (const auto& c : placed) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> gif = MakeGif(8192, 4096, c.left, c.top, 1, 1, kOneWhitePixel);
    ASSERT_TRUE(image.Decode(gif.data(), gif.size())) << image.GetLastError();
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    EXPECT_EQ(Rgb(image.GetPixelColor(c.left, c.top)), RGB(255, 255, 255));
    // The white pixel is opaque, so alpha can come only from the uncovered area left of and above
    // a shifted frame.
    EXPECT_EQ(image.HasAlpha(), c.left > 0);
  }
}

// One stray byte before the scan: libjpeg warns and every pixel is still there.
TEST(image, AJpegWithStrayBytesBetweenMarkersShows) {
  std::vector<uint8_t> bytes = ReadFixture(L"blocks.jpg");
  // 0 means not found; the search starts at 2, past the marker that opens the file, so a real
  // position is never 0.
  size_t sos = 0;
  for (size_t i = 2; i + 1 < bytes.size() && !sos; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) sos = i;
  ASSERT_NE(sos, 0u);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(sos), 0x00);
  CxImage image;
  ASSERT_TRUE(image.Decode(bytes.data(), bytes.size())) << image.GetLastError();
  RGBQUAD q = image.GetPixelColor(12, 3);
  EXPECT_NEAR(q.rgbGreen, 255, 8);
  EXPECT_NEAR(q.rgbRed, 0, 8);
}

// Bitmaps are handed to GDI in bands: rows on both sides of a band's edge land where they belong.
TEST(image, ATallBitmapKeepsEveryRow) {
  const uint32_t w = 3, h = 130;
  // 14 bytes of file header and 40 of info header make 54; a row of 3 pixels takes 9 bytes, padded
  // to 12.
  std::vector<uint8_t> bmp(54 + 12 * h, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 10, 54);
  Put32(bmp, 14, 40);
  Put32(bmp, 18, w);
  Put32(bmp, 22, h);
  Put16(bmp, 26, 1);
  Put16(bmp, 28, 24);
  // Bottom-up rows of 12 bytes (9 and padding); row y (from the top) has blue y and red 255 - y.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The top row is stored last: y 0 starts at 54 + 12 * 129 = 1602.
      uint8_t* p = &bmp[54 + 12 * (h - 1 - y) + 3 * x];
      p[0] = static_cast<uint8_t>(y);
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(255 - y);
    }
  CxImage image;
  ASSERT_TRUE(image.Decode(bmp.data(), bmp.size())) << image.GetLastError();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = image.MakeBitmap(screen);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Column 2 has green 2, so row 64 must read RGB(191, 2, 64); a row landing elsewhere would show
  // another red and blue.
  for (uint32_t y : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u})
    EXPECT_EQ(GetPixel(memory, 2, static_cast<int>(y)), RGB(255 - y, 2, y)) << y;
  // The bitmap must leave the DC before it is deleted, as GDI does not delete a selected bitmap.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// One way to spoil a file: damage edits a fresh copy of the fixture's bytes, so cases do not
// affect each other.
struct Broken {
  const char* what;
  const wchar_t* file;
  std::function<void(std::vector<uint8_t>&)> damage;
};

TEST(image, BrokenFilesFailAndLeaveTheImageEmpty) {
  // The numbers are field offsets in each format. In a BMP, 10 is the pixel offset, 14 the header
  // size, 18 the width, 22 the height and 46 the palette count. In an ICO, 4 is the image count,
  // 14 and 18 are the first entry's length and offset, and 22 is where its bitmap header starts.
  // The height 0x80000000 is the lowest signed value, which has no positive counterpart.
  const Broken cases[] = {
      {"bmp truncated pixels", L"tiny24.bmp", [](auto& b) { b.resize(b.size() - 5); }},
      {"bmp huge width", L"tiny24.bmp", [](auto& b) { Put32(b, 18, 0x7FFFFFFF); }},
      {"bmp huge height", L"tiny24.bmp", [](auto& b) { Put32(b, 22, 0x80000000u); }},
      {"bmp width lies beyond data", L"tiny24.bmp", [](auto& b) { Put32(b, 18, 4000); }},
      {"bmp palette count", L"tiny8.bmp", [](auto& b) { Put32(b, 46, 100000); }},
      {"bmp pixel offset", L"tiny24.bmp", [](auto& b) { Put32(b, 10, 0xFFFFFF00u); }},
      {"bmp header size", L"tiny24.bmp", [](auto& b) { Put32(b, 14, 4000); }},
      {"bmp header only", L"tiny24.bmp", [](auto& b) { b.resize(20); }},
      {"ico offset", L"tiny.ico", [](auto& b) { Put32(b, 18, 0x7FFFFFF0); }},
      {"ico length", L"tiny.ico", [](auto& b) { Put32(b, 14, 0x7FFFFFF0); }},
      {"ico count", L"tiny.ico", [](auto& b) { Put16(b, 4, 60000); }},
      {"ico height lies", L"tiny.ico", [](auto& b) { Put32(b, 22 + 8, 4000); }},
      {"gif frame right of screen", L"tiny.gif", [](auto& b) { Put16(b, 0x2E, 3); }},
      {"gif frame below screen", L"tiny.gif", [](auto& b) { Put16(b, 0x30, 1); }},
      {"gif huge screen", L"tiny.gif", [](auto& b) { Put16(b, 6, 65535); Put16(b, 8, 65535); }},
      {"gif truncated", L"tiny.gif", [](auto& b) { b.resize(0x38); }},
      {"gif header only", L"tiny.gif", [](auto& b) { b.resize(10); }},
      {"png huge size", L"tiny.png", [](auto& b) { PngSize(b, 0x7FFFFFF, 0x7FFFFFF); }},
      {"png size lies", L"tiny.png", [](auto& b) { PngSize(b, 4000, 4000); }},
      {"png truncated", L"tiny.png", [](auto& b) { b.resize(b.size() - 20); }},
      {"png checksum", L"tiny.png", [](auto& b) { b[17] ^= 1; }},
      {"jpeg truncated", L"blocks.jpg", [](auto& b) { b.resize(b.size() / 2); }},
      {"jpeg huge size", L"blocks.jpg", [](auto& b) {
         // Finds the baseline frame header FF C0. After the marker come two bytes of length and
         // one of precision, so height is at i + 5 and width at i + 7; both become 65535.
         for (size_t i = 2; i + 9 < b.size(); ++i)
           if (b[i] == 0xFF && b[i + 1] == 0xC0) { b[i + 5] = 0xFF; b[i + 6] = 0xFF; b[i + 7] = 0xFF; b[i + 8] = 0xFF; break; }
       }},
      {"unknown content", L"tiny.png", [](auto& b) { b[0] = 'X'; }},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = ReadFixture(c.file);
    // Without this a missing fixture would pass, since empty input fails to decode as well.
    ASSERT_FALSE(bytes.empty());
    c.damage(bytes);
    CxImage image;
    // A good picture is decoded first, so the checks below prove that a failed decode clears the
    // old one. The temporary vector lives until Decode has returned.
    ASSERT_TRUE(image.Decode(ReadFixture(L"tiny.png").data(), 107));
    EXPECT_FALSE(image.Decode(bytes.data(), bytes.size()));
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_FALSE(image.GetLastError().empty());
    EXPECT_EQ(image.MakeBitmap(), nullptr);
  }
}

TEST(image, MissingAndEmptyFilesFail) {
  CxImage image;
  EXPECT_FALSE(image.Load(Fixture(L"absent.png").c_str()));
  EXPECT_FALSE(image.Load(L""));
  EXPECT_FALSE(image.Decode(nullptr, 0));
}

TEST(image, BitmapsAndDrawingCarryThePixels) {
  CxImage image;
  ASSERT_TRUE(image.Load(Fixture(L"tiny.png").c_str()));
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Both kinds of bitmap must have the same size and show the same pixels.
  for (bool dib : {true, false}) {
    HBITMAP bitmap = dib ? image.MakeDib() : image.MakeBitmap(screen);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObject(bitmap, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 2);
    HGDIOBJ old = SelectObject(memory, bitmap);
    EXPECT_EQ(GetPixel(memory, 2, 1), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(memory, 0, 0), RGB(255, 0, 0));
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  // Drawn stretched twice over a grey target; the GIF's transparent pixel keeps the grey.
  HBITMAP target = CreateCompatibleBitmap(screen, 8, 4);
  HGDIOBJ old = SelectObject(memory, target);
  RECT all = {0, 0, 8, 4};
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  FillRect(memory, &all, grey);
  EXPECT_TRUE(image.Draw(memory, 0, 0, 8, 4));
  // At double size the target's last pixel, 7,3, comes from source pixel 3,1.
  EXPECT_EQ(GetPixel(memory, 7, 3), RGB(200, 100, 50));
  CxImage gif;
  ASSERT_TRUE(gif.Load(Fixture(L"tiny.gif").c_str()));
  EXPECT_TRUE(gif.HasAlpha());
  // Covers the first picture again, so grey at 1,1 can only be the background showing through the
  // GIF.
  FillRect(memory, &all, grey);
  EXPECT_TRUE(gif.Draw(memory, 0, 0));
  EXPECT_EQ(GetPixel(memory, 1, 1), RGB(128, 128, 128));
  // The neighbour at 0,1 is opaque black, which shows that the GIF was drawn at all.
  EXPECT_EQ(GetPixel(memory, 0, 1), RGB(0, 0, 0));
  DeleteObject(grey);
  SelectObject(memory, old);
  DeleteObject(target);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

}  // namespace
