// Written files read back with the kit's own decoders: BMP exactly, JPEG within its loss.
#include <image/cx_image.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A bottom-up 32-bit DIB of w x h: left half red, right half blue, the top eight rows green.
std::vector<uint8_t> MakeDib(int w, int h) {
  // The 40-byte header is followed directly by the pixels; at four bytes a pixel, rows need no
  // padding.
  std::vector<uint8_t> dib(40 + 4 * w * h);
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = w;
  // A positive height means the rows are stored from the bottom up.
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 32;
  memcpy(dib.data(), &header, 40);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = dib.data() + 40 + 4 * (row * w + x);
      // The last stored rows are the top of the picture: for h = 32 they are 24 to 31. With h of 8
      // or less the whole picture is green.
      const bool top = row >= h - 8;
      p[0] = top ? 0 : x < w / 2 ? 0 : 255;   // blue
      p[1] = top ? 255 : 0;                   // green
      p[2] = top ? 0 : x < w / 2 ? 255 : 0;   // red
    }
  return dib;
}

TEST(ImageEncoders, BmpAndJpegFilesReadBackAsTheFrame) {
  const std::vector<uint8_t> dib = MakeDib(64, 32);
  CxImage frame;
  ASSERT_TRUE(frame.DecodeDib(dib.data(), dib.size())) << frame.GetLastError();
  ASSERT_EQ(frame.GetWidth(), 64u);
  wchar_t folder[MAX_PATH];
  ::GetTempPathW(MAX_PATH, folder);
  // BMP must return the exact values, while JPEG may differ by up to 24 per channel.
  const struct {
    const wchar_t* name;
    CxImageFormat format;
    int tolerance;
  } cases[] = {{L"encoders_test.bmp", CXIMAGE_FORMAT_BMP, 0}, {L"encoders_test.jpg", CXIMAGE_FORMAT_JPG, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // GetTempPathW ends the folder with a backslash, so the name follows directly.
    const std::wstring path = std::wstring(folder) + c.name;
    ASSERT_TRUE(frame.Save(path.c_str(), c.format));
    CxImage back;
    ASSERT_TRUE(back.Load(path.c_str())) << back.GetLastError();
    EXPECT_EQ(back.GetType(), c.format);
    ASSERT_EQ(back.GetWidth(), 64u);
    ASSERT_EQ(back.GetHeight(), 32u);
    // One point in each colour area, kept away from the borders at x 32 and y 8, where JPEG blends
    // neighbours. The green point at y 2 also proves that the picture is not upside down.
    const struct { uint32_t x, y; int r, g, b; } probes[] = {{8, 16, 255, 0, 0}, {56, 16, 0, 0, 255}, {8, 2, 0, 255, 0}};
    for (const auto& p : probes) {
      const RGBQUAD q = back.GetPixelColor(p.x, p.y);
      EXPECT_LE(std::abs(q.rgbRed - p.r), c.tolerance) << p.x << "," << p.y;
      EXPECT_LE(std::abs(q.rgbGreen - p.g), c.tolerance) << p.x << "," << p.y;
      EXPECT_LE(std::abs(q.rgbBlue - p.b), c.tolerance) << p.x << "," << p.y;
    }
    ::DeleteFileW(path.c_str());
  }
}

// Each refusal has its own cause: no picture, a folder that does not exist, a format Encode does
// not write, and a DIB cut to 20 bytes, shorter than its 40-byte header.
TEST(ImageEncoders, AnEmptyImageOrABadPathWritesNothing) {
  CxImage empty;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(empty.Encode(CXIMAGE_FORMAT_BMP, bytes));
  EXPECT_FALSE(empty.Save(L"C:\\encoders_empty.bmp", CXIMAGE_FORMAT_BMP));
  const std::vector<uint8_t> dib = MakeDib(4, 4);
  CxImage frame;
  ASSERT_TRUE(frame.DecodeDib(dib.data(), dib.size()));
  EXPECT_FALSE(frame.Save(L"C:\\no such folder\\x.jpg", CXIMAGE_FORMAT_JPG));
  EXPECT_FALSE(frame.Encode(CXIMAGE_FORMAT_GIF, bytes));
  EXPECT_FALSE(frame.DecodeDib(dib.data(), 20));
}

}  // namespace
