#include <filters/sources/mpeg2/mpeg2_decoder.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dsutil/cpu_features.h>

#include "bit_reader.h"
#include "pixel_kernels.h"
#include "scan_tables.h"
#include "video_byte_stream.h"
#include "vlc_tables.h"

namespace mpeg2 {

namespace {

enum : unsigned {
  kPictureStart = 0x00,
  kSliceFirst = 0x01,
  kSliceLast = 0xAF,
  kUserData = 0xB2,
  kSequenceHeader = 0xB3,
  kExtension = 0xB5,
  kSequenceEnd = 0xB7,
  kGroupStart = 0xB8,
};

const uint8_t kNonLinearScale[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                     24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// A code of `table` at the reader; -1 when the bits hold none.
inline int ReadVlc(BitReader& bits, const VlcTable& table) {
  const VlcEntry& e = table.entries[bits.Peek(table.bits)];
  if (!e.length) return -1;
  bits.Skip(e.length);
  return e.value;
}

}  // namespace

Decoder::Decoder(VideoFileSet& files, bool programStream, int idctChoice)
    : m_bytes(new VideoByteStream(files, programStream)), m_bits(new BitReader(*m_bytes)) {
  const bool sse2 = (g_CpuFeatures.GetFlags() & CCpuFeatures::SSE2) != 0;
  m_kernels = sse2 ? &Sse2PixelKernels() : &PlainPixelKernels();
  m_idct = IdctFor(idctChoice, sse2);
  SetDefaultMatrices();
}

Decoder::~Decoder() = default;

void Decoder::Prime() {
  m_bits->Prime();
  m_hasPending = false;
  m_secondField = false;
}

void Decoder::Fault() { ++m_faults; }

void Decoder::SetDefaultMatrices() {
  ++m_matrixChanges;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) {
      m_intraQ[c][i] = kDefaultIntraMatrix[i];
      m_nonIntraQ[c][i] = 16;
    }
}

void Decoder::LoadMatrix(uint8_t* m) {
  ++m_matrixChanges;
  for (int i = 0; i < 64; ++i) m[kZigzag[i]] = uint8_t(m_bits->Get(8));
}

void Decoder::LoadMatrices(uint8_t (&m)[2][64]) {
  // The chrominance weights follow the luminance ones unless they come on their own.
  LoadMatrix(m[0]);
  memcpy(m[1], m[0], 64);
}

bool Decoder::FindSequenceHeader() {
  unsigned code;
  while (m_bits->NextStartCode(&code)) {
    if (code != kSequenceHeader) continue;
    if (!ParseSequenceHeader()) return false;
    // The sequence extension must follow at once: only MPEG-2 is decoded.
    if (!m_bits->NextStartCode(&code) || code != kExtension || m_bits->Peek(4) != 1) return false;
    ParseExtension();
    return m_codedWidth > 0;
  }
  return false;
}

bool Decoder::ParseSequenceHeader() {
  BitReader& b = *m_bits;
  m_horizontal = int(b.Get(12));
  m_vertical = int(b.Get(12));
  b.Skip(4);   // display ratio
  b.Skip(4);   // frame rate code: the project gives the rate
  b.Skip(18);  // bit rate
  b.Skip(1);
  b.Skip(10);  // VBV buffer size
  b.Skip(1);   // constrained parameters
  SetDefaultMatrices();
  if (b.Bit()) LoadMatrices(m_intraQ);
  if (b.Bit()) LoadMatrices(m_nonIntraQ);
  m_extended = false;
  return true;
}

// Sizes a sequence gives; the pictures are (re)made when they change, so that a later, larger
// sequence never writes beyond them. False (and nothing changed) beyond the limits.
bool Decoder::Allocate(int horizontal, int vertical, int chroma) {
  if (horizontal <= 0 || vertical <= 0 || horizontal > kMaxSide || vertical > kMaxSide || chroma < 1 || chroma > 3)
    return false;
  const int columns = (horizontal + 15) / 16;
  const int rows = m_progressiveSequence ? (vertical + 15) / 16 : 2 * ((vertical + 31) / 32);
  const int width = 16 * columns, height = 16 * rows;
  const int chromaWidth = chroma == 3 ? width : width / 2, chromaHeight = chroma == 1 ? height / 2 : height;
  if (width == m_codedWidth && height == m_codedHeight && chroma == m_chromaFormat && !m_frames[0].plane[0].empty())
    return true;
  try {
    for (Frame& f : m_frames) {
      f.plane[0].assign(size_t(width) * height, 16);
      f.plane[1].assign(size_t(chromaWidth) * chromaHeight, 128);
      f.plane[2].assign(size_t(chromaWidth) * chromaHeight, 128);
      f.content.assign(size_t(columns) * rows, 0);
    }
    m_chroma422[0].assign(size_t(width / 2), 128);
    m_chroma422[1].assign(size_t(width / 2), 128);
  } catch (const std::bad_alloc&) {
    for (Frame& f : m_frames) {
      for (auto& p : f.plane) std::vector<uint8_t>().swap(p);
      std::vector<uint64_t>().swap(f.content);
    }
    m_codedWidth = m_codedHeight = 0;
    return false;
  }
  m_mbColumns = columns;
  m_mbRows = rows;
  m_codedWidth = width;
  m_codedHeight = height;
  m_chromaFormat = chroma;
  m_chromaWidth = chromaWidth;
  m_chromaHeight = chromaHeight;
  m_chromaShiftX = chroma == 3 ? 0 : 1;
  m_chromaShiftY = chroma == 1 ? 1 : 0;
  m_blocks = chroma == 1 ? 6 : chroma == 2 ? 8 : 12;
  return true;
}

void Decoder::ParseExtension() {
  BitReader& b = *m_bits;
  switch (b.Get(4)) {
    case 1: {  // sequence extension
      b.Skip(8);  // profile and level
      m_progressiveSequence = b.Bit();
      const int chroma = int(b.Get(2));
      const int horizontal = m_horizontal | int(b.Get(2)) << 12;
      const int vertical = m_vertical | int(b.Get(2)) << 12;
      m_extended = true;
      if (!Allocate(horizontal, vertical, chroma)) {
        // Pictures of this sequence are skipped until one that fits.
        Fault();
        m_extended = false;
      }
      break;
    }
    case 3: {  // quantiser matrix extension
      if (b.Bit()) LoadMatrices(m_intraQ);
      if (b.Bit()) LoadMatrices(m_nonIntraQ);
      if (b.Bit()) LoadMatrix(m_intraQ[1]);
      if (b.Bit()) LoadMatrix(m_nonIntraQ[1]);
      break;
    }
    case 8: {  // picture coding extension
      m_fcode[0][0] = int(b.Get(4));
      m_fcode[0][1] = int(b.Get(4));
      m_fcode[1][0] = int(b.Get(4));
      m_fcode[1][1] = int(b.Get(4));
      m_dcPrecision = int(b.Get(2));
      m_structure = int(b.Get(2));
      m_topFieldFirst = b.Bit();
      m_framePredFrameDct = b.Bit();
      m_concealment = b.Bit();
      m_qScaleType = b.Bit();
      m_intraVlc = b.Bit();
      m_alternateScan = b.Bit();
      m_repeatFirstField = b.Bit();
      b.Skip(1);  // chroma 420 type
      m_progressiveFrame = b.Bit();
      m_pictureExtension = true;
      break;
    }
    default:  // display, copyright, scalable: not needed
      break;
  }
}

void Decoder::ParsePictureHeader() {
  BitReader& b = *m_bits;
  m_temporalReference = int(b.Get(10));
  m_pictureType = int(b.Get(3));
  b.Skip(16);  // VBV delay
  if (m_pictureType == 2 || m_pictureType == 3) b.Skip(4);  // full-pel forward vector, forward f code
  if (m_pictureType == 3) b.Skip(4);
  m_pictureExtension = false;
}

bool Decoder::NextCode(unsigned* code) {
  if (m_hasPending) {
    m_hasPending = false;
    *code = m_pendingCode;
    return true;
  }
  return m_bits->NextStartCode(code);
}

bool Decoder::ReadPictureHeader() {
  unsigned code;
  bool picture = false;
  for (;;) {
    if (!NextCode(&code)) return false;
    if (picture && code >= kSliceFirst && code <= kSliceLast) break;
    switch (code) {
      case kSequenceHeader:
        ParseSequenceHeader();
        picture = false;
        break;
      case kExtension:
        ParseExtension();
        break;
      case kPictureStart:
        ParsePictureHeader();
        picture = true;
        m_bits->Progress();
        break;
      default:  // group of pictures, user data, sequence end, anything else
        break;
    }
  }
  m_firstSlice = code;
  m_skipPicture = !m_extended || !m_pictureExtension || m_pictureType < 1 || m_pictureType > 3 || m_structure == 0 ||
                  m_codedWidth == 0;
  if (m_skipPicture) Fault();
  return true;
}

// ---- pictures

Decoder::View Decoder::PlaneView(const Frame& f, int plane, int field) const {
  const int w = plane ? m_chromaWidth : m_codedWidth, h = plane ? m_chromaHeight : m_codedHeight;
  uint8_t* p = const_cast<uint8_t*>(f.plane[plane].data());
  if (field < 0) return View{p, w, w, h};
  return View{p + (field ? w : 0), 2 * w, w, h / 2};
}

void Decoder::SkipPicture() {
  unsigned code = 0;
  while (m_bits->NextStartCode(&code) && code >= kSliceFirst && code <= kSliceLast) {
  }
  m_pendingCode = code;
  m_hasPending = !m_bits->Exhausted();
}

namespace {

// The floating-point transforms must round the same on every thread: a process's first thread and
// the threads it creates may run the FPU at different precisions.
class FpuPrecision {
 public:
#ifdef _WIN32
  FpuPrecision() : m_saved(_controlfp(0, 0)) { _controlfp(_PC_53, _MCW_PC); }
  ~FpuPrecision() { _controlfp(m_saved, _MCW_PC); }

 private:
  unsigned m_saved;
#endif
};

}  // namespace

bool Decoder::DecodePicture(bool output, uint8_t* dst, int pitch) {
  const FpuPrecision precision;
  m_complete = false;
  if (m_skipPicture) {
    m_secondField = false;
    unsigned code = 0;
    while (m_bits->NextStartCode(&code) && code >= kSliceFirst && code <= kSliceLast) {
    }
    m_pendingCode = code;
    m_hasPending = !m_bits->Exhausted();
    return false;
  }
  const bool field = m_structure != 3;
  if (!field || !m_secondField) {
    if (m_pictureType == 3) {
      m_current = m_auxiliary;
    } else {
      std::swap(m_forward, m_backward);
      m_current = m_backward;
    }
    m_current->progressive = m_progressiveFrame;
  }
  // Field pictures keep no account of what their macroblocks copy: all of it counts as new.
  if (field)
    for (uint64_t& c : m_current->content) c = m_newContent++;
  unsigned code = m_firstSlice;
  for (;;) {
    DecodeSlice(code);
    if (!m_bits->NextStartCode(&code)) break;
    if (code < kSliceFirst || code > kSliceLast) {
      m_pendingCode = code;
      m_hasPending = true;
      break;
    }
  }
  m_complete = !field || m_secondField;
  m_secondField = field && !m_secondField;
  if (!m_complete || !output) return false;
  WriteDisplayPicture(dst, pitch);
  return true;
}

void Decoder::WriteDisplayPicture(uint8_t* dst, int pitch) {
  WriteYuy2(m_pictureType == 3 ? *m_auxiliary : *m_forward, dst, pitch);
}

// ---- slices and macroblocks

void Decoder::DecodeSlice(unsigned code) {
  BitReader& b = *m_bits;
  const bool field = m_structure != 3;
  const int rows = field ? m_mbRows / 2 : m_mbRows;
  int row = int(code) - 1;
  if (m_vertical > 2800) row += int(b.Get(3)) << 7;
  if (row >= rows) return Fault();
  const int code5 = int(b.Get(5));
  m_quantiserScale = m_qScaleType ? kNonLinearScale[code5] : code5 * 2;
  if (b.Bit()) {
    b.Skip(8);  // intra slice flag, intra slice, reserved
    while (b.Bit()) b.Skip(8);
  }
  m_dcPredictor[0] = m_dcPredictor[1] = m_dcPredictor[2] = 0;
  memset(m_pmv, 0, sizeof(m_pmv));
  const int total = rows * m_mbColumns;
  int address = row * m_mbColumns - 1;
  bool first = true;
  Motion motion;
  for (;;) {
    int increment = 0;
    for (;;) {
      const uint32_t next = b.Peek(11);
      if (next == 0x08) {
        increment += 33;
        b.Skip(11);
      } else if (next == 0x0F) {  // stuffing
        b.Skip(11);
      } else {
        break;
      }
      if (b.Exhausted()) return Fault();
    }
    const int step = ReadVlc(b, AddressIncrementTable());
    if (step < 1 || step > 33) return Fault();
    increment += step;
    if (first) {
      address += increment;
      first = false;
    } else {
      // The skipped ones inside the picture, then a fault if the run goes beyond it.
      const int skipped = increment - 1, inside = std::min(skipped, total - 1 - address);
      if (inside > 0) SkipMacroblocks(address + 1, inside, motion);
      address += std::max(inside, 0);
      if (inside < skipped) return Fault();
      ++address;
    }
    if (address >= total) return Fault();
    if (!DecodeMacroblock(address, motion)) return Fault();
    if (b.Peek(23) == 0) return;  // the next start code ends the slice
  }
}

// A run of skipped macroblocks shares one motion, so each row's part of it is predicted as one wide
// block (the same samples as macroblock by macroblock, in far fewer and longer rows), leaving out the
// macroblocks that hold what a plain copy would give them already.
void Decoder::SkipMacroblocks(int address, int count, Motion& motion) {
  m_dcPredictor[0] = m_dcPredictor[1] = m_dcPredictor[2] = 0;
  if (m_pictureType == 2) {
    // Zero vector from the field or frame of the same parity.
    memset(m_pmv, 0, sizeof(m_pmv));
    motion = Motion();
    motion.flags = kMbForward;
    motion.type = m_structure == 3 ? 2 : 1;
    motion.select[0][0] = m_structure == 2;
  } else {
    // B picture: the previous macroblock's directions with the vector predictors, as frame
    // prediction (a frame picture) or from the fields of the same parity, whatever type the previous
    // macroblock had. A B picture skips only after a predicted macroblock; forward otherwise.
    const int flags = motion.flags & (kMbForward | kMbBackward);
    motion = Motion();
    motion.flags = flags ? flags : kMbForward;
    motion.type = m_structure == 3 ? 2 : 1;
    for (int s = 0; s < 2; ++s) {
      motion.mv[0][s][0] = m_pmv[0][s][0];
      motion.mv[0][s][1] = m_pmv[0][s][1];
      motion.select[0][s] = m_structure == 2;
    }
  }
  if (m_pictureType == 1) return;
  std::vector<uint64_t>& content = m_current->content;
  const bool frame = m_structure == 3;
  // Whether macroblock `a` lacks what its prediction would give it.
  auto needed = [&](int a) {
    const uint64_t copied = frame ? CopiedContent(a, motion) : 0;
    return !copied || content[size_t(a)] != copied;
  };
  while (count > 0) {
    // The macroblocks of the row that need predicting, a run of them at a time.
    const int end = address + std::min(count, m_mbColumns - address % m_mbColumns);
    count -= end - address;
    while (address < end) {
      if (!needed(address)) {
        ++address;
        continue;
      }
      int last = address + 1;
      while (last < end && needed(last)) ++last;
      Predict(address, motion, last - address);
      if (!frame) {
        address = last;
        continue;
      }
      for (; address < last; ++address) {
        const uint64_t copied = CopiedContent(address, motion);
        content[size_t(address)] = copied ? copied : m_newContent++;
      }
    }
  }
}

uint64_t Decoder::CopiedContent(int address, const Motion& motion) const {
  if (motion.type != 2) return 0;
  uint64_t copied = 0;
  for (int s = 0; s < 2; ++s) {
    if (!(motion.flags & (s ? kMbBackward : kMbForward))) continue;
    if (motion.mv[0][s][0] || motion.mv[0][s][1]) return 0;
    const uint64_t c = (s ? m_backward : m_forward)->content[size_t(address)];
    if (copied && c != copied) return 0;  // averaged from two references that differ
    copied = c;
  }
  return copied;
}

bool Decoder::DecodeMacroblock(int address, Motion& motion) {
  BitReader& b = *m_bits;
  if (m_structure == 3) m_current->content[size_t(address)] = m_newContent++;  // before anything is written
  const int flags = ReadVlc(b, MacroblockTypeTable(m_pictureType));
  if (flags < 0) return false;
  const bool frame = m_structure == 3;
  const bool intra = flags & kMbIntra;
  int type = frame ? 2 : 1;
  if (flags & (kMbForward | kMbBackward)) {
    if (!frame || !m_framePredFrameDct) type = int(b.Get(2));
    if (type == 0) return false;
  }
  bool fieldDct = false;
  if (frame && !m_framePredFrameDct && (intra || (flags & kMbPattern))) fieldDct = b.Bit();
  if (flags & kMbQuant) {
    const int code5 = int(b.Get(5));
    m_quantiserScale = m_qScaleType ? kNonLinearScale[code5] : code5 * 2;
  }
  if (intra) {
    if (m_concealment) {
      Motion concealed;
      if (!DecodeMotionVectors(0, 1, !frame, false, concealed)) return false;
      b.Skip(1);  // marker
    } else {
      memset(m_pmv, 0, sizeof(m_pmv));
    }
    motion = Motion();
  } else {
    m_dcPredictor[0] = m_dcPredictor[1] = m_dcPredictor[2] = 0;
    Motion m;
    m.flags = flags & (kMbForward | kMbBackward);
    m.type = type;
    if (!m.flags) {
      // P picture without motion: the zero vector, frame or same-parity field.
      memset(m_pmv, 0, sizeof(m_pmv));
      m.flags = kMbForward;
      m.type = frame ? 2 : 1;
      m.select[0][0] = m_structure == 2;
    } else {
      // Vector count and format by the motion type.
      const bool dual = type == 3;
      const int count = frame ? (type == 1 ? 2 : 1) : (type == 2 ? 2 : 1);
      const bool fieldFormat = !frame || type != 2;
      if (dual && m_pictureType != 2) return false;
      for (int s = 0; s < 2; ++s)
        if (m.flags & (s ? kMbBackward : kMbForward))
          if (!DecodeMotionVectors(s, count, fieldFormat, dual, m)) return false;
    }
    motion = m;
    Predict(address, motion);
  }
  int pattern = intra ? (1 << m_blocks) - 1 : 0;
  if (flags & kMbPattern) {
    const int cbp = ReadVlc(b, CodedBlockPatternTable());
    if (cbp < 0) return false;
    pattern = cbp << (m_blocks - 6);
    if (m_blocks == 8) pattern |= int(b.Get(2));
    if (m_blocks == 12) pattern |= int(b.Get(6));
  }
  const int mbx = address % m_mbColumns, mby = address / m_mbColumns;
  for (int i = 0; i < m_blocks; ++i) {
    if (!(pattern & (1 << (m_blocks - 1 - i)))) continue;
    const int plane = i < 4 ? 0 : 1 + ((i - 4) & 1);
    if (!DecodeBlock(i, intra, plane)) return false;
    PlaceBlock(mbx, mby, i, intra, fieldDct);
  }
  return true;
}

bool Decoder::DecodeVector(int fcode, int& pmv, bool halve, int& out) {
  BitReader& b = *m_bits;
  if (fcode < 1 || fcode > 9) return false;
  const int magnitude = ReadVlc(b, MotionCodeTable());
  if (magnitude < 0) return false;
  const int rsize = fcode - 1;
  int delta = 0;
  if (magnitude) {
    const bool negative = b.Bit();
    delta = magnitude;
    if (rsize) delta = ((magnitude - 1) << rsize) + int(b.Get(rsize)) + 1;
    if (negative) delta = -delta;
  }
  const int f = 1 << rsize;
  int v = (halve ? pmv >> 1 : pmv) + delta;
  if (v < -16 * f) v += 32 * f;
  if (v > 16 * f - 1) v -= 32 * f;
  pmv = halve ? v * 2 : v;
  out = v;
  return true;
}

bool Decoder::DecodeMotionVectors(int s, int count, bool fieldFormat, bool dualPrime, Motion& m) {
  BitReader& b = *m_bits;
  const bool frame = m_structure == 3;
  // Field vectors of a frame picture count vertical distance in field lines.
  const bool halve = frame && fieldFormat;
  for (int r = 0; r < count; ++r) {
    if (fieldFormat && !dualPrime) m.select[r][s] = b.Bit();
    if (!DecodeVector(m_fcode[s][0], m_pmv[r][s][0], false, m.mv[r][s][0])) return false;
    if (dualPrime) {
      const int d = b.Bit() ? (b.Bit() ? -1 : 1) : 0;
      m.dmv[0] = d;
    }
    if (!DecodeVector(m_fcode[s][1], m_pmv[r][s][1], halve, m.mv[r][s][1])) return false;
    if (dualPrime) {
      const int d = b.Bit() ? (b.Bit() ? -1 : 1) : 0;
      m.dmv[1] = d;
    }
  }
  if (count == 1) {
    m_pmv[1][s][0] = m_pmv[0][s][0];
    m_pmv[1][s][1] = m_pmv[0][s][1];
  }
  return true;
}

namespace {

// The coefficients after the first up to the end of block, dequantised into `block` (natural order);
// `i` the scan position of the last one read, moved on to the last one of the block. False on a code
// that does not exist or a run beyond the block.
template <bool kIntra>
bool ReadCoefficients(BitReader& reader, const DctLookup& table, const uint8_t* scan, const int* w, int& i,
                      int16_t* block) {
  LocalBits b(reader);
  for (;;) {
    // The longest code with its sign, and an escape with its run and level, take 24 bits.
    b.Need24();
    const DctEntry& e = table.At(b.Look(16));
    const int length = e.length;
    if (!length) return false;
    int magnitude;
    int32_t negative;  // all ones for a negative level
    if (e.run < kEndOfBlock) {
      negative = b.BitMaskAfter(length);
      b.Drop(length + 1);
      i += e.run + 1;
      magnitude = e.level;
    } else {
      b.Drop(length);
      if (e.run == kEndOfBlock) return true;
      const int run = int(b.Look(6));
      b.Drop(6);
      int level = int(b.Look(12));
      b.Drop(12);
      if (level & 0x800) level -= 4096;
      if (level == 0 || level == -2048) return false;
      i += run + 1;
      negative = level < 0 ? -1 : 0;
      magnitude = std::abs(level);
    }
    if (i > 63) return false;
    int v = kIntra ? (magnitude * w[i]) >> 4 : ((2 * magnitude + 1) * w[i]) >> 5;
    // Saturated to the 12 bits the inverse transforms are made for: 2047, or 2048 below zero.
    v = std::min(v, 2047 - negative);
    block[scan[i]] = int16_t((v ^ negative) - negative);
  }
}

}  // namespace

bool Decoder::DecodeBlock(int index, bool intra, int plane) {
  BitReader& b = *m_bits;
  int16_t* block = m_block[index];
  if (!m_blockZero[index]) m_kernels->clearBlock(block);
  m_blockZero[index] = false;
  m_isConstant[index] = false;
  const uint8_t* scan = m_alternateScan ? kAlternateScan : kZigzag;
  // The weights times the quantiser scale in scan order, made again when one of them changes.
  ScaledWeights& scaled = m_scaled[intra][plane ? 1 : 0];
  if (scaled.quantiserScale != m_quantiserScale || scaled.scan != scan || scaled.matrices != m_matrixChanges) {
    const uint8_t* weights = intra ? m_intraQ[plane ? 1 : 0] : m_nonIntraQ[plane ? 1 : 0];
    for (int k = 0; k < 64; ++k) scaled.w[k] = weights[scan[k]] * m_quantiserScale;
    scaled.quantiserScale = m_quantiserScale;
    scaled.scan = scan;
    scaled.matrices = m_matrixChanges;
  }
  const int* w = scaled.w;
  int i;
  const DctLookup* table;
  if (intra) {
    const int size = ReadVlc(b, DcSizeTable(plane != 0));
    if (size < 0) return false;
    int diff = 0;
    if (size) {
      diff = int(b.Get(size));
      if (diff < (1 << (size - 1))) diff -= (1 << size) - 1;
    }
    m_dcPredictor[plane] += diff;
    block[0] = int16_t(std::max(-2048, std::min(2047, m_dcPredictor[plane] * (8 >> m_dcPrecision))));
    i = 0;
    table = &DctTable(m_intraVlc);
  } else {
    i = -1;
    table = &DctTable(false);
    if (b.Peek(1)) {  // the first coefficient's short code for run 0, level 1
      b.Skip(1);
      const bool negative = b.Bit();
      i = 0;
      const int v = std::min((3 * w[0]) >> 5, negative ? 2048 : 2047);
      block[scan[0]] = int16_t(negative ? -v : v);
    }
  }
  if (!(intra ? ReadCoefficients<true>(b, *table, scan, w, i, block)
              : ReadCoefficients<false>(b, *table, scan, w, i, block)))
    return false;
  if (!m_idct) return true;
  if (i <= 0 && TransformDcOnly(index)) return true;
  m_idct(block);
  return true;
}

// About half the blocks of a picture hold their DC coefficient alone; the transforms make such a
// block one value throughout, which is kept for the next block with that coefficient. True when the
// block is left for m_constant.
bool Decoder::TransformDcOnly(int index) {
  int16_t* block = m_block[index];
  DcOnly& known = m_dcOnly[block[0] + 2048];  // the coefficients are saturated to 12 bits
  if (known.state == DcOnly::kUnknown) {
    alignas(16) int16_t transformed[64] = {block[0]};
    m_idct(transformed);
    known.state = DcOnly::kConstant;
    known.value = transformed[0];
    for (int k = 1; k < 64; ++k)
      if (transformed[k] != transformed[0]) known.state = DcOnly::kVaries;
  }
  if (known.state == DcOnly::kVaries) return false;
  m_constant[index] = known.value;
  m_isConstant[index] = true;
  block[0] = 0;
  m_blockZero[index] = true;
  return true;
}

void Decoder::PlaceBlock(int mbx, int mby, int index, bool intra, bool fieldDct) {
  const int field = m_structure == 3 ? -1 : m_structure == 2;
  int plane = 0, x, y, step = 1;  // step: rows between block rows in the view
  View v;
  if (index < 4) {
    v = PlaneView(*m_current, 0, field);
    x = mbx * 16 + (index & 1) * 8;
    if (fieldDct) {
      y = mby * 16 + (index >> 1);
      step = 2;
    } else {
      y = mby * 16 + (index >> 1) * 8;
    }
  } else {
    plane = 1 + ((index - 4) & 1);
    const int j = (index - 4) >> 1;
    v = PlaneView(*m_current, plane, field);
    const int cw = 16 >> m_chromaShiftX, ch = 16 >> m_chromaShiftY;
    const int vertical = m_chromaFormat == 3 ? j >> 1 : j;
    x = mbx * cw + (m_chromaFormat == 3 ? (j & 1) * 8 : 0);
    if (fieldDct && m_chromaFormat != 1) {
      y = mby * ch + vertical;
      step = 2;
    } else {
      y = mby * ch + vertical * 8;
    }
  }
  uint8_t* out = v.p + size_t(y) * v.stride + x;
  if (m_isConstant[index])
    (intra ? m_kernels->putIntraConstant : m_kernels->addResidualConstant)(m_constant[index], out, v.stride * step);
  else
    (intra ? m_kernels->putIntra : m_kernels->addResidual)(m_block[index], out, v.stride * step);
}

// ---- prediction

namespace {

// One block predicted from `ref` at half-sample precision; reference samples outside the plane
// repeat its edge (vectors of a valid stream never point there, a damaged one must not read beyond).
template <bool kAverage>
void PredictBlock(const PixelKernels& kernels, const uint8_t* ref, int stride, int width, int height, uint8_t* dst,
                  int dstStride, int x, int y, int w, int h, int mvx, int mvy) {
  const int fx = mvx & 1, fy = mvy & 1;
  const int sx = x + (mvx >> 1), sy = y + (mvy >> 1);
  if (sx >= 0 && sy >= 0 && sx + w + fx <= width && sy + h + fy <= height)
    return kernels.predict[kAverage][fx | fy << 1](ref + size_t(sy) * stride + sx, stride, dst, dstStride, w, h);
  auto at = [&](int cx, int cy) {
    cx = std::min(std::max(cx, 0), width - 1);
    cy = std::min(std::max(cy, 0), height - 1);
    return int(ref[size_t(cy) * stride + cx]);
  };
  for (int r = 0; r < h; ++r, dst += dstStride)
    for (int c = 0; c < w; ++c) {
      const int px = sx + c, py = sy + r;
      const int v = (at(px, py) + at(px + fx, py) + at(px, py + fy) + at(px + fx, py + fy) + 2) >> 2;
      dst[c] = kAverage ? uint8_t((dst[c] + v + 1) >> 1) : uint8_t(v);
    }
}

}  // namespace

const Decoder::Frame& Decoder::FieldReference(int direction, int select) const {
  // The second field of a reference frame may predict from the first one.
  if (m_pictureType == 2 && m_secondField && select != (m_structure == 2)) return *m_current;
  return direction ? *m_backward : *m_forward;
}

void Decoder::PredictPlanes(const Frame& ref, int refField, int dstField, int x, int y, int w, int h, int mvx, int mvy,
                            bool average) {
  for (int p = 0; p < 3; ++p) {
    const View r = PlaneView(ref, p, refField), d = PlaneView(*m_current, p, dstField);
    int px = x, py = y, pw = w, ph = h, vx = mvx, vy = mvy;
    if (p) {
      if (m_chromaShiftX) px >>= 1, pw >>= 1, vx /= 2;
      if (m_chromaShiftY) py >>= 1, ph >>= 1, vy /= 2;
    }
    uint8_t* out = d.p + size_t(py) * d.stride + px;
    if (average)
      PredictBlock<true>(*m_kernels, r.p, r.stride, r.width, r.height, out, d.stride, px, py, pw, ph, vx, vy);
    else
      PredictBlock<false>(*m_kernels, r.p, r.stride, r.width, r.height, out, d.stride, px, py, pw, ph, vx, vy);
  }
}

void Decoder::Predict(int address, const Motion& m, int span) {
  const int mbx = address % m_mbColumns, mby = address / m_mbColumns;
  const int x = mbx * 16, w = 16 * span;
  const bool frame = m_structure == 3;
  const int parity = m_structure == 2;
  bool average = false;
  for (int s = 0; s < 2; ++s) {
    if (!(m.flags & (s ? kMbBackward : kMbForward))) continue;
    const Frame& ref = s ? *m_backward : *m_forward;
    const int mvx = m.mv[0][s][0], mvy = m.mv[0][s][1];
    if (m.type == 3) {
      // Dual prime: the same-parity prediction averaged with one from the other parity, whose vector
      // is scaled by the fields' distance and corrected by half a line and the differential.
      for (int f = 0; f < (frame ? 2 : 1); ++f) {
        const int pred = frame ? f : parity;
        const int scale = frame ? ((pred == 0) == m_topFieldFirst ? 1 : 3) : 1;
        const int e = pred == 0 ? -1 : 1;
        const int dx = ((mvx * scale + (mvx > 0)) >> 1) + m.dmv[0];
        const int dy = ((mvy * scale + (mvy > 0)) >> 1) + e + m.dmv[1];
        const int y = frame ? mby * 8 : mby * 16, h = frame ? 8 : 16;
        const Frame& same = frame ? ref : FieldReference(0, pred);
        const Frame& other = frame ? ref : FieldReference(0, 1 - pred);
        PredictPlanes(same, pred, frame ? pred : parity, x, y, 16, h, mvx, mvy, false);
        PredictPlanes(other, 1 - pred, frame ? pred : parity, x, y, 16, h, dx, dy, true);
      }
      return;
    }
    if (frame) {
      if (m.type == 2) {
        PredictPlanes(ref, -1, -1, x, mby * 16, w, 16, mvx, mvy, average);
      } else {
        for (int f = 0; f < 2; ++f)
          PredictPlanes(ref, m.select[f][s], f, x, mby * 8, 16, 8, m.mv[f][s][0], m.mv[f][s][1], average);
      }
    } else if (m.type == 2) {
      for (int half = 0; half < 2; ++half)
        PredictPlanes(FieldReference(s, m.select[half][s]), m.select[half][s], parity, x, mby * 16 + half * 8, 16, 8,
                      m.mv[half][s][0], m.mv[half][s][1], average);
    } else {
      PredictPlanes(FieldReference(s, m.select[0][s]), m.select[0][s], parity, x, mby * 16, w, 16, mvx, mvy, average);
    }
    average = true;
  }
}

}  // namespace mpeg2
