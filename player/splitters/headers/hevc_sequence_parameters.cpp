#include "hevc_sequence_parameters.h"

#include "avc_sequence_parameters.h"
#include "rbsp_reader.h"

namespace hevc {

void ReadSequenceParameters(const BYTE* set, size_t size, HevcHeader& h) {
  BYTE rbsp[avc::kMaxSequenceSetBytes];
  const size_t length = avc::RemoveEmulationPrevention(set, size, rbsp, sizeof(rbsp));
  avc::RbspReader r(rbsp, length);
  r.Bits(4);  // video parameter set id
  const int subLayers = int(r.Bits(3));
  r.Bits(1);
  // The profile, tier and level of the whole stream, then of each sub-layer that says it has them.
  r.Bits(3);
  h.profile = BYTE(r.Bits(5));
  r.Bits(32);
  r.Bits(32);
  r.Bits(16);
  h.level = BYTE(r.Bits(8));
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (int i = 0; i < subLayers; ++i) {
    profilePresent[i] = r.Bits(1) != 0;
    levelPresent[i] = r.Bits(1) != 0;
  }
  if (subLayers > 0)
    for (int i = subLayers; i < 8; ++i) r.Bits(2);
  for (int i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) r.Bits(32), r.Bits(32), r.Bits(24);
    if (levelPresent[i]) r.Bits(8);
  }
  r.UnsignedExpGolomb();  // the set's own id
  const uint32_t chromaFormat = r.UnsignedExpGolomb();
  bool separatePlanes = false;
  if (chromaFormat == 3) separatePlanes = r.Bits(1) != 0;
  const uint64_t width = r.UnsignedExpGolomb(), height = r.UnsignedExpGolomb();
  // The conformance window, in chroma samples, gives the picture within the coded size (1080 of 1088).
  uint64_t cropX = 0, cropY = 0;
  if (r.Bits(1)) {
    const uint64_t unitX = !separatePlanes && (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
    const uint64_t unitY = !separatePlanes && chromaFormat == 1 ? 2 : 1;
    const uint64_t left = r.UnsignedExpGolomb(), right = r.UnsignedExpGolomb();
    const uint64_t top = r.UnsignedExpGolomb(), bottom = r.UnsignedExpGolomb();
    cropX = unitX * (left + right);
    cropY = unitY * (top + bottom);
  }
  h.width = DWORD(cropX < width ? width - cropX : width);
  h.height = DWORD(cropY < height ? height - cropY : height);
}

}  // namespace hevc
