/*
 * Builds a small AVI as bytes in memory and puts test data where a player can take it: in a
 * temporary file or a shell drop list. MakeAvi works from the inside out, as a size stands before
 * the bytes it counts: Put16 and Put32 append fields, Chunk and List wrap them, and the RIFF
 * header goes on last. Each frame adds a picture chunk and then a sound chunk, and both are
 * entered in the index with their offsets as they are added.
 */
#include "test_media.h"

#include <shlobj.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace {

// Writes the low byte first, as RIFF wants: 0x10 becomes 10 00 00 00.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// The size counts the data alone, without the 8 header bytes or the padding. Odd data gets a zero
// so that the next chunk starts at an even offset: 3 bytes give a size of 3 and a chunk of 12.
std::string Chunk(const char* tag, const std::string& data) {
  std::string out(tag, 4);
  Put32(out, static_cast<uint32_t>(data.size()));
  out += data;
  if (data.size() % 2) out += '\0';
  return out;
}
std::string List(const char* kind, const std::string& body) {
  // The size of a list includes its four-letter kind, so it is added before counting: a body of
  // 100 bytes gives 104.
  std::string inner = std::string(kind, 4) + body;
  std::string out = "LIST";
  Put32(out, static_cast<uint32_t>(inner.size()));
  return out + inner;
}
std::string StreamHeader(const char* type, const char* handler, uint32_t scale, uint32_t rate, uint32_t length,
                         uint32_t buffer, uint32_t sample_size, int w, int h) {
  // The explicit length takes four bytes even when they are zeros, as in the sound stream's
  // handler.
  std::string s = std::string(type, 4) + std::string(handler, 4);
  Put32(s, 0);  // flags
  Put16(s, 0);  // priority
  Put16(s, 0);  // language
  Put32(s, 0);  // initial frames
  Put32(s, scale);
  Put32(s, rate);
  Put32(s, 0);  // start
  Put32(s, length);
  Put32(s, buffer);
  Put32(s, 0xFFFFFFFF);  // quality
  Put32(s, sample_size);
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<uint16_t>(w));
  Put16(s, static_cast<uint16_t>(h));
  return s;
}

}  // namespace

std::string MakeAvi(const AviSpec& spec) {
  const int frames = static_cast<int>(spec.fps * spec.seconds);
  // Whole samples only: 22050 / 10 = 2205, while 12 frames a second would give 1837 and drop the
  // half.
  const int samples_per_frame = spec.sampleRate / spec.fps;
  // Rows are written without padding, and DIB rows are multiples of 4 bytes, so the width must be
  // a multiple of 4: 160 * 3 = 480.
  const uint32_t vsize = static_cast<uint32_t>(spec.width * spec.height * 3);
  std::string avih;
  for (uint32_t v : {1000000u / spec.fps, vsize * spec.fps, 0u, 0x10u, static_cast<uint32_t>(frames), 0u, 2u, vsize,
                     static_cast<uint32_t>(spec.width), static_cast<uint32_t>(spec.height), 0u, 0u, 0u, 0u})
    Put32(avih, v);
  std::string vstrf;
  Put32(vstrf, 40);
  Put32(vstrf, static_cast<uint32_t>(spec.width));
  Put32(vstrf, static_cast<uint32_t>(spec.height));
  Put16(vstrf, 1);
  Put16(vstrf, 24);
  // Crosswise, so that the pixels' shape gives the wanted picture: 160 x 120 at 16:9 stores 1440
  // and 1920, and (160 / 1440) / (120 / 1920) = 16 / 9. An aspect of 0 stores zeros.
  const auto xPels = static_cast<uint32_t>(spec.width * spec.aspectY);
  const auto yPels = static_cast<uint32_t>(spec.height * spec.aspectX);
  for (uint32_t v : {0u, vsize, xPels, yPels, 0u, 0u}) Put32(vstrf, v);
  std::string astrf;
  Put16(astrf, 1);
  Put16(astrf, 1);
  Put32(astrf, static_cast<uint32_t>(spec.sampleRate));
  Put32(astrf, static_cast<uint32_t>(spec.sampleRate * 2));
  Put16(astrf, 2);
  Put16(astrf, 16);
  // The order of the two stream lists numbers them 0 and 1, which the tags 00db and 01wb refer to.
  const std::string hdrl =
      List("hdrl", Chunk("avih", avih) +
                       List("strl", Chunk("strh", StreamHeader("vids", "DIB ", 1, spec.fps, frames, vsize, 0,
                                                               spec.width, spec.height)) +
                                        Chunk("strf", vstrf)) +
                       List("strl", Chunk("strh", StreamHeader("auds", "\0\0\0\0", 1, spec.sampleRate,
                                                               frames * samples_per_frame, spec.sampleRate, 2, 0, 0)) +
                                        Chunk("strf", astrf)));
  std::string frame;
  frame.reserve(vsize);
  for (int i = 0; i < spec.width * spec.height; ++i) {
    // A 24-bit DIB stores blue, green, red.
    frame += static_cast<char>(GetBValue(spec.colour));
    frame += static_cast<char>(GetGValue(spec.colour));
    frame += static_cast<char>(GetRValue(spec.colour));
  }
  std::string movi, index;
  // Index offsets count from the word "movi", so the first chunk is at 4. With the default picture
  // its 57608 bytes put the first sound chunk at 57612.
  uint32_t offset = 4;
  for (int n = 0; n < frames; ++n) {
    const std::string v = Chunk("00db", frame);
    index += "00db";
    Put32(index, 0x10);
    Put32(index, offset);
    Put32(index, vsize);
    movi += v;
    offset += static_cast<uint32_t>(v.size());
    std::string pcm;
    for (int i = 0; i < samples_per_frame; ++i) {
      const double t = static_cast<double>(n * samples_per_frame + i) / spec.sampleRate;
      // Goes through the signed type, because converting a negative double straight to an unsigned
      // one is undefined.
      Put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979323846 * spec.toneHz * t))));
    }
    const std::string a = Chunk("01wb", pcm);
    index += "01wb";
    Put32(index, 0x10);
    Put32(index, offset);
    Put32(index, static_cast<uint32_t>(pcm.size()));
    movi += a;
    offset += static_cast<uint32_t>(a.size());
  }
  const std::string body = "AVI " + hdrl + List("movi", movi) + Chunk("idx1", index);
  std::string out = "RIFF";
  Put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

std::wstring WriteTempFile(const wchar_t* name, const std::string& bytes) {
  wchar_t folder[MAX_PATH];
  ::GetTempPathW(MAX_PATH, folder);
  // GetTempPathW ends the folder with a backslash, so the name follows directly.
  std::wstring path = std::wstring(folder) + name;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  return path;
}

HGLOBAL MakeDropList(const std::vector<std::wstring>& paths) {
  // Starts at 1 for the zero that ends the list; paths of 10 and 5 characters need 1 + 11 + 6 =
  // 18.
  size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  // The zeroed memory already holds the list's last zero and leaves the other DROPFILES fields at
  // 0.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  // An offset from the start of the structure, and the same place as drop + 1 below.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& p : paths) {
    memcpy(text, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    text += p.size() + 1;
  }
  ::GlobalUnlock(memory);
  return memory;
}
