// MPEG-2 video decoding for the D2V source: the syntax of ISO/IEC 13818-2 main profile streams
// (frame and field pictures, 4:2:0, 4:2:2 and 4:4:4), reference pictures kept for display order, and
// the picture due for display written as packed YUY2 with cropping and a luminance adjustment.
// Bitstream errors never stop decoding: the slice is abandoned and the picture keeps what it had.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <filters/sources/mpeg2/idct.h>
#include <filters/sources/mpeg2/video_file_set.h>

namespace mpeg2 {

class BitReader;
struct PixelKernels;
class VideoByteStream;

// What the packed output takes from the coded picture.
struct Yuy2Layout {
  int cropTop = 0, cropLeft = 0;  // cropLeft even
  int width = 0, height = 0;      // width even
  bool lumaFilter = false;
  int16_t gain = 128, offset = 0;  // Y' = ((gain * Y + 64) >> 7) + offset
};

class Decoder {
 public:
  // Pictures larger than this are refused (they would take memory beyond bounds).
  static const int kMaxSide = 2048;

  Decoder(VideoFileSet& files, bool programStream, int idctChoice);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Starts reading at the file set's current position (after it was positioned) and forgets the
  // first field of a pair.
  void Prime();
  // Reads up to the first sequence header and takes its sizes; false without one (or with one of a
  // stream that is not MPEG-2, or of a picture beyond kMaxSide).
  bool FindSequenceHeader();
  // Reads up to the next picture and its header; false when the data holds no further picture.
  bool ReadPictureHeader();
  // Decodes the current picture; when `output` and the picture is complete (a frame, or the second
  // field), writes the picture due for display into `dst` at `pitch` and returns true.
  bool DecodePicture(bool output, uint8_t* dst, int pitch);
  // Writes the picture due for display after the last complete one (what DecodePicture would have
  // written): for timing the decoding apart from the packing.
  void WriteDisplayPicture(uint8_t* dst, int pitch);
  // The last DecodePicture completed a picture (a frame, or the second field).
  bool PictureComplete() const { return m_complete; }
  // Passes over the current picture's slices without decoding them.
  void SkipPicture();

  void SetLayout(const Yuy2Layout& layout) { m_layout = layout; }

  int CodedWidth() const { return m_codedWidth; }
  int CodedHeight() const { return m_codedHeight; }
  int ChromaFormat() const { return m_chromaFormat; }
  int PictureType() const { return m_pictureType; }        // 1 I, 2 P, 3 B
  int PictureStructure() const { return m_structure; }     // 1 top, 2 bottom, 3 frame
  bool TopFieldFirst() const { return m_topFieldFirst; }
  bool RepeatFirstField() const { return m_repeatFirstField; }
  // Bitstream faults met so far (each abandoned a slice or a picture).
  unsigned Faults() const { return m_faults; }

 private:
  struct Frame {
    std::vector<uint8_t> plane[3];
    bool progressive = true;
    // What each macroblock holds: two pictures' macroblocks with the same value hold the same
    // samples, so a skipped macroblock whose reference holds what it holds already needs no copy.
    std::vector<uint64_t> content;
  };
  struct View {
    uint8_t* p;
    int stride, width, height;
  };
  struct ScaledWeights {
    int quantiserScale = -1;
    const uint8_t* scan = nullptr;
    unsigned matrices = 0;  // m_matrixChanges when made
    int w[64];
  };
  // What the inverse transform makes of a block that holds one DC coefficient.
  struct DcOnly {
    enum : uint8_t { kUnknown, kConstant, kVaries };
    uint8_t state = kUnknown;
    int16_t value = 0;
  };
  struct Motion {
    int flags = 0;      // forward / backward
    int type = 2;       // frame pictures: 1 field, 2 frame, 3 dual prime; field pictures: 1 field, 2 16x8, 3 dual prime
    int mv[2][2][2] = {};   // [vector][direction][horizontal, vertical]
    int select[2][2] = {};  // field selects [vector][direction]
    int dmv[2] = {};
  };

  bool NextCode(unsigned* code);  // a start code left by the last picture first
  bool ParseSequenceHeader();
  bool Allocate(int width, int height, int chroma);
  void ParseExtension();
  void ParsePictureHeader();
  void SetDefaultMatrices();
  void LoadMatrix(uint8_t* m);
  void LoadMatrices(uint8_t (&m)[2][64]);

  void DecodeSlice(unsigned code);
  bool DecodeMacroblock(int address, Motion& motion);
  bool DecodeMotionVectors(int s, int count, bool fieldFormat, bool dualPrime, Motion& motion);
  bool DecodeVector(int fcode, int& pmv, bool halve, int& out);
  // Reads and transforms block `index` of the macroblock into m_block[index] or, when the transform
  // makes it one value throughout, into m_constant[index].
  bool DecodeBlock(int index, bool intra, int plane);
  bool TransformDcOnly(int index);
  void SkipMacroblocks(int address, int count, Motion& motion);
  // The content the prediction of a skipped macroblock copies unchanged (by frames, with zero vectors,
  // from references alike), or 0 when it makes new samples.
  uint64_t CopiedContent(int address, const Motion& motion) const;
  // `span` macroblocks from `address` on, in one row; more than one only for frame prediction of a
  // frame picture or field prediction of a field picture.
  void Predict(int address, const Motion& motion, int span = 1);
  void PredictPlanes(const Frame& ref, int refField, int dstField, int x, int y, int w, int h, int mvx,
                     int mvy, bool average);
  const Frame& FieldReference(int direction, int select) const;
  void PlaceBlock(int mbx, int mby, int index, bool intra, bool fieldDct);
  View PlaneView(const Frame& f, int plane, int field) const;
  void Fault();

  void WriteYuy2(const Frame& f, uint8_t* dst, int pitch);
  const uint8_t* ChromaRow422(const Frame& f, int plane, int y, int x, int n, uint8_t* scratch) const;

  std::unique_ptr<VideoByteStream> m_bytes;
  std::unique_ptr<BitReader> m_bits;
  const PixelKernels* m_kernels;
  IdctFunction m_idct;
  Yuy2Layout m_layout;

  // Sequence values.
  int m_horizontal = 0, m_vertical = 0;
  bool m_progressiveSequence = true;
  int m_chromaFormat = 1;
  bool m_extended = false;  // a sequence extension came with the last sequence header
  uint8_t m_intraQ[2][64], m_nonIntraQ[2][64];  // [luminance, chrominance], natural order
  unsigned m_matrixChanges = 0;
  // Picture values.
  int m_pictureType = 0, m_temporalReference = 0;
  int m_fcode[2][2] = {{15, 15}, {15, 15}};
  int m_dcPrecision = 0, m_structure = 3;
  bool m_topFieldFirst = false, m_framePredFrameDct = true, m_concealment = false, m_qScaleType = false;
  bool m_intraVlc = false, m_alternateScan = false, m_repeatFirstField = false, m_progressiveFrame = true;
  bool m_pictureExtension = false;
  int m_quantiserScale = 0;
  // Derived sizes.
  int m_mbColumns = 0, m_mbRows = 0, m_codedWidth = 0, m_codedHeight = 0;
  int m_chromaWidth = 0, m_chromaHeight = 0, m_blocks = 6, m_chromaShiftX = 1, m_chromaShiftY = 1;
  // Pictures: forward and backward reference, and the B picture.
  Frame m_frames[3];
  Frame* m_forward = &m_frames[0];
  Frame* m_backward = &m_frames[1];
  Frame* m_auxiliary = &m_frames[2];
  Frame* m_current = nullptr;
  bool m_secondField = false;
  uint64_t m_newContent = 1;  // 0: the samples every picture starts with
  bool m_skipPicture = false;
  bool m_complete = false;
  unsigned m_firstSlice = 0;
  unsigned m_pendingCode = 0;
  bool m_hasPending = false;  // a picture that cannot be decoded (no sizes yet, no extension)
  // Macroblock state.
  int m_pmv[2][2][2] = {};
  int m_dcPredictor[3] = {};
  ScaledWeights m_scaled[2][2];  // [intra][chrominance]
  alignas(64) int16_t m_block[12][64];
  bool m_blockZero[12] = {};   // m_block[i] holds zeros (no need to clear it)
  bool m_isConstant[12] = {};  // m_block[i] stands for m_constant[i] throughout
  int m_constant[12] = {};
  DcOnly m_dcOnly[4096];  // by the coefficient, -2048 to 2047
  std::vector<uint8_t> m_chroma422[2];  // a row each
  unsigned m_faults = 0;
};

}  // namespace mpeg2
