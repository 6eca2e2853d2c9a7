/*
 * Classifies parse codes and reads the numbers stored in Dirac units, for both stream layouts.
 * DiracRoleOf is the base: the sync and droppable tests ask it first, so a code that is no picture
 * fails both. IsDiracPrefix and ReadDiracUint32 take no size, so the caller must have four bytes
 * at hand.
 */
#include "dirac_parse_units.h"

DiracUnitRole DiracRoleOf(DiracSyntax syntax, BYTE code) {
  if (syntax == DiracSyntax::kSignature) {
    switch (code) {
      case 0xD7: return DiracUnitRole::kSequenceHeader;
      case 0xD4: case 0xD5: case 0xD6: return DiracUnitRole::kPicture;
      case 0xD0: return DiracUnitRole::kEndOfSequence;
      default: return DiracUnitRole::kOther;
    }
  }
  if (code == 0x00) return DiracUnitRole::kSequenceHeader;
  if (code == 0x10) return DiracUnitRole::kEndOfSequence;
  // 0xFF also has bit 0x08 set, hence the separate test.
  if (code != kDiracNotACode && (code & 0x08)) return DiracUnitRole::kPicture;
  return DiracUnitRole::kOther;
}

bool IsDiracSyncPicture(DiracSyntax syntax, BYTE code) {
  if (DiracRoleOf(syntax, code) != DiracUnitRole::kPicture) return false;
  // The bare syntax: the low two bits count the references, none for an intra picture.
  return syntax == DiracSyntax::kSignature ? code == 0xD6 : (code & 0x03) == 0;
}

bool IsDiracDroppablePicture(DiracSyntax syntax, BYTE code) {
  if (DiracRoleOf(syntax, code) != DiracUnitRole::kPicture) return false;
  // Bit 0x04 marks a picture that others refer to: 0x08 may be dropped, 0x0C may not.
  return syntax == DiracSyntax::kSignature ? code == 0xD4 : (code & 0x0C) == 0x08;
}

bool IsDiracPrefix(const BYTE* p) { return p[0] == 'B' && p[1] == 'B' && p[2] == 'C' && p[3] == 'D'; }

uint32_t ReadDiracUint32(const BYTE* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool ReadDiracPictureNumber(DiracSyntax syntax, const BYTE* unit, size_t size, uint64_t& number) {
  number = 0;
  if (syntax == DiracSyntax::kBare) {
    if (size < kDiracUnitHeaderBytes + 4) return false;
    number = ReadDiracUint32(unit + kDiracUnitHeaderBytes);
    return true;
  }
  if (size <= kDiracPrefixBytes) return false;
  return ReadDiracVariableLengthNumber(unit + kDiracPrefixBytes, size - kDiracPrefixBytes, number);
}

// The bits 0 0 1 1 0 give n = 2, then the value 1 (first bit lowest), so the number is 3 + 1 = 4;
// a lone 1 bit gives 0. When the data runs out, `number` is left untouched.
bool ReadDiracVariableLengthNumber(const BYTE* data, size_t size, uint64_t& number) {
  size_t bit = 0;
  auto next = [&](int& value) {
    if (bit >= size * 8) return false;
    value = (data[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return true;
  };
  int n = 0, b = 0;
  for (;;) {
    if (n == 64) break;
    if (!next(b)) return false;
    if (b) break;
    ++n;
  }
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    if (!next(b)) return false;
    if (b) value |= uint64_t(1) << i;
  }
  // Shifting a 64-bit value by 64 is undefined, so that base is written out.
  const uint64_t base = n == 64 ? UINT64_MAX : (uint64_t(1) << n) - 1;
  number = value > UINT64_MAX - base ? UINT64_MAX : base + value;
  return true;
}
