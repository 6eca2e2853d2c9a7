/*
 * Writes a small palette image with giflib into memory and reads it back through the same buffer.
 * The encoder's callback appends bytes and the decoder's callback consumes them from a separate
 * read position, so no rewind is needed between the two. Size, some palette entries and each pixel
 * index must survive the round trip.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Buffer {
  std::vector<GifByteType> bytes;
  size_t readPos = 0;
};

int Write(GifFileType* gif, const GifByteType* data, int n) {
  // UserData is the pointer given to EGifOpen or DGifOpen, here the shared Buffer.
  auto* b = static_cast<Buffer*>(gif->UserData);
  b->bytes.insert(b->bytes.end(), data, data + n);
  // giflib takes a count other than n as a write error.
  return n;
}
int Read(GifFileType* gif, GifByteType* data, int n) {
  auto* b = static_cast<Buffer*>(gif->UserData);
  int left = static_cast<int>(b->bytes.size() - b->readPos);
  // Near the end the request is cut to what is left, so the copy stays inside the buffer and
  // giflib sees a short read.
  if (n > left) n = left;
  memcpy(data, b->bytes.data() + b->readPos, n);
  b->readPos += n;
  return n;
}

TEST(gif, IndexedImageReadsBackWithItsPalette) {
  const int w = 9, h = 4;
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 255}, {10, 20, 30}, {255, 255, 255}};
  Buffer buf;
  int err = 0;
  GifFileType* out = EGifOpen(&buf, Write, &err);
  ASSERT_NE(out, nullptr);
  // The colour count must be a power of two; four colours need two bits per pixel.
  ColorMapObject* map = GifMakeMapObject(4, colours);
  ASSERT_EQ(EGifPutScreenDesc(out, w, h, 2, 0, map), GIF_OK);
  // Without a local colour map the image uses the screen's, which is the one checked after
  // reading.
  ASSERT_EQ(EGifPutImageDesc(out, 0, 0, w, h, false, nullptr), GIF_OK);
  for (int y = 0; y < h; ++y) {
    GifPixelType line[w];
    for (int x = 0; x < w; ++x) line[x] = static_cast<GifPixelType>((x + y) % 4);
    ASSERT_EQ(EGifPutLine(out, line, w), GIF_OK);
  }
  // Closing writes the trailer, so the stream is complete only after this call.
  ASSERT_EQ(EGifCloseFile(out, &err), GIF_OK);
  // The encoder works on its own copy of the map, so this one is freed separately.
  GifFreeMapObject(map);

  GifFileType* in = DGifOpen(&buf, Read, &err);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(DGifSlurp(in), GIF_OK);
  ASSERT_EQ(in->ImageCount, 1);
  ASSERT_EQ(in->SWidth, w);
  ASSERT_EQ(in->SHeight, h);
  ASSERT_NE(in->SColorMap, nullptr);
  EXPECT_EQ(in->SColorMap->Colors[1].Red, 255);
  EXPECT_EQ(in->SColorMap->Colors[1].Green, 0);
  EXPECT_EQ(in->SColorMap->Colors[2].Blue, 30);
  // The raster holds one byte per pixel and belongs to the decoder, so it is read before
  // DGifCloseFile.
  const GifByteType* raster = in->SavedImages[0].RasterBits;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(raster[y * w + x], (x + y) % 4);
  DGifCloseFile(in, &err);
}

}  // namespace
