// Decodes an MPEG-2 video elementary stream through the D2V source's decoder into YUY2 frames, with no
// clock, and prints the frames, the time and frames per second with the packing into YUY2 and of the
// decoding alone, and a checksum of the frames out (taken outside the timing) so that a change of speed
// shows whether it changed a picture:
//   mpeg2bench.exe FILE [IDCT]    (IDCT: the project's iDCT_Algorithm, default 2)
#include <windows.h>

#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Pictures in the file: the reader starts the file again at its end, so the count ends the loop.
int CountPictures(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  std::vector<unsigned char> b(1 << 20);
  unsigned window = 0xFFFFFFFF;
  int pictures = 0;
  size_t n;
  while ((n = fread(b.data(), 1, b.size(), f)) > 0)
    for (size_t i = 0; i < n; ++i) {
      window = window << 8 | b[i];
      if (window == 0x00000100) ++pictures;
    }
  fclose(f);
  return pictures;
}

// FNV-1a over 32-bit words: quick enough to leave the timing of large frames alone.
uint32_t Checksum(uint32_t h, const std::vector<unsigned char>& frame) {
  for (size_t i = 0; i + 4 <= frame.size(); i += 4) {
    uint32_t w;
    memcpy(&w, &frame[i], 4);
    h = (h ^ w) * 16777619u;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: mpeg2bench FILE [IDCT]\n");
    return 2;
  }
  const int idct = argc > 2 ? atoi(argv[2]) : 2;
  const int pictures = CountPictures(argv[1]);
  mpeg2::VideoFileSet files;
  if (pictures <= 0 || !files.Add(argv[1]) || !files.Seek(0, 0)) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 3;
  }
  mpeg2::Decoder decoder(files, false, idct);
  decoder.Prime();
  if (!decoder.FindSequenceHeader()) {
    fprintf(stderr, "no MPEG-2 sequence header\n");
    return 3;
  }
  mpeg2::Yuy2Layout layout;
  layout.width = decoder.CodedWidth();
  layout.height = decoder.CodedHeight();
  decoder.SetLayout(layout);
  std::vector<unsigned char> frame(size_t(layout.width) * layout.height * 2);
  LARGE_INTEGER frequency, start, decoded, packed;
  QueryPerformanceFrequency(&frequency);
  int64_t decodeTicks = 0, packTicks = 0;
  int shown = 0;
  uint32_t checksum = 2166136261u;
  for (int i = 0; i < pictures; ++i) {
    QueryPerformanceCounter(&start);
    if (!decoder.ReadPictureHeader()) break;
    decoder.DecodePicture(false, nullptr, 0);
    QueryPerformanceCounter(&decoded);
    const bool out = i > 0 && decoder.PictureComplete();
    if (out) decoder.WriteDisplayPicture(frame.data(), layout.width * 2);
    QueryPerformanceCounter(&packed);
    decodeTicks += decoded.QuadPart - start.QuadPart;
    packTicks += packed.QuadPart - decoded.QuadPart;
    if (out) {
      ++shown;
      checksum = Checksum(checksum, frame);
    }
  }
  const double decodeSeconds = double(decodeTicks) / double(frequency.QuadPart);
  const double seconds = double(decodeTicks + packTicks) / double(frequency.QuadPart);
  printf("%dx%d idct %d: %d pictures, %d frames out, %.3f s, %.1f frames/s, decoding alone %.3f s, %.1f decoded/s, "
         "%u faults, checksum %08x\n",
         layout.width, layout.height, idct, pictures, shown, seconds, pictures / seconds, decodeSeconds,
         pictures / decodeSeconds, decoder.Faults(), unsigned(checksum));
  return 0;
}
