// GIF: the first frame over the logical screen, its transparent index as alpha 0. The picture ends
// where the frame ends: screen beyond every frame holds no pixel.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "decoders.h"

namespace {

// The read cursor giflib carries in UserData. It borrows the file's bytes, and pos never passes
// size, because ReadFromMemory moves it only by what it copied.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<Source*>(gif->UserData);
  size_t left = s->size - s->pos;
  // A request past the end gets what is left, and giflib takes the short count as a failed read.
  // With size 10, pos 8 and n 5, take is 2. A negative n must become 0 before the cast, or it
  // would turn into a huge size.
  size_t take = n < 0 ? 0 : static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  memcpy(out, s->data + s->pos, take);
  s->pos += take;
  return static_cast<int>(take);
}

// Closes the file on every return of DecodeGif; gif is null when the open failed.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

}  // namespace

bool DecodeGif(CxImage& image, const uint8_t* data, size_t size) {
  Source source{data, size, 0};
  int error = 0;
  GifCloser file{DGifOpen(&source, ReadFromMemory, &error)};
  GifFileType* gif = file.gif;
  if (!gif) return image.Fail("GIF header is truncated or broken");
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return image.Fail("GIF screen has no pixels");
  if (!CxImage::FitsLimits(static_cast<uint32_t>(gif->SWidth), static_cast<uint32_t>(gif->SHeight)))
    return image.Fail("image is larger than the kit accepts");
  // -1 equals no pixel index, since those run from 0 to 255.
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return image.Fail("GIF record is truncated or broken");
    if (record == TERMINATE_RECORD_TYPE) return image.Fail("GIF holds no frame");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return image.Fail("GIF extension is broken");
      // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index is given,
      // and ext[4] is that index. A later block of this kind replaces the earlier one's answer.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      // All sub-blocks must be read, until ext is null, before the next record can be asked for.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return image.Fail("GIF extension is broken");
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return image.Fail("GIF frame header is broken");
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Left > gif->SWidth - d.Width ||
        d.Top > gif->SHeight - d.Height)
      return image.Fail("GIF frame lies outside the screen");
    // The frame's own palette wins over the screen's.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) return image.Fail("GIF has no palette");
    // The screen a header claims costs nothing until the frame's pixels are read: the picture reaches
    // only as far as the frame, and the frame is held row by row as its data yields rows.
    const uint32_t width = static_cast<uint32_t>(d.Left + d.Width), height = static_cast<uint32_t>(d.Top + d.Height);
    std::vector<GifPixelType> rows;
    std::vector<int> order;
    // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = start; y < d.Height; y += step) {
        // Growing may move the buffer, so the line's address is taken afresh after each resize.
        rows.resize(rows.size() + static_cast<size_t>(d.Width));
        if (DGifGetLine(gif, rows.data() + rows.size() - d.Width, d.Width) == GIF_ERROR)
          return image.Fail("GIF pixels are truncated");
        order.push_back(y);
      }
    }
    // The picture is allocated only once every row has been read, so a cut file never reaches
    // this.
    if (!image.Allocate(width, height)) return false;
    // Pixels the frame does not cover stay transparent.
    bool alpha = d.Left > 0 || d.Top > 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const GifPixelType* line = rows.data() + i * static_cast<size_t>(d.Width);
      uint32_t* out = image.Row(static_cast<uint32_t>(d.Top + order[i])) + d.Left;
      for (int x = 0; x < d.Width; ++x) {
        int index = line[x];
        // An index beyond the palette becomes a transparent pixel instead of a read past Colors.
        if (index == transparent || index >= map->ColorCount) {
          out[x] = 0;
          alpha = true;
          continue;
        }
        const GifColorType& c = map->Colors[index];
        out[x] = Argb(0xFF, c.Red, c.Green, c.Blue);
      }
    }
    image.SetHasAlpha(alpha);
    return true;
  }
}
