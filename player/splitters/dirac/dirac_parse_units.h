// The two layouts of a raw Dirac stream file and what their parse codes mean:
// files that open with the "KW-DIRAC" signature (codes 0xD0 to 0xD7, picture
// numbers in a variable-length code) and bare streams of parse units from the
// first byte (the current syntax, which the decoder library reads: codes 0x00
// sequence header, 0x10 end of sequence, bit 0x08 pictures, 32-bit picture
// numbers and the length of each unit in its header).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum class DiracSyntax { kSignature, kBare };

enum class DiracUnitRole { kOther, kSequenceHeader, kPicture, kEndOfSequence };

constexpr BYTE kDiracNotACode = 0xFF;  // a prefix followed by it does not start a unit
constexpr size_t kDiracPrefixBytes = 5;  // "BBCD" and the parse code
constexpr size_t kDiracUnitHeaderBytes = 13;  // of the bare syntax: prefix, code, next and previous offsets

DiracUnitRole DiracRoleOf(DiracSyntax syntax, BYTE code);
// A picture that starts a random-access point.
bool IsDiracSyncPicture(DiracSyntax syntax, BYTE code);
// A picture that no other picture refers to, so one that may be dropped.
bool IsDiracDroppablePicture(DiracSyntax syntax, BYTE code);
bool IsDiracPrefix(const BYTE* p);
// Big-endian.
uint32_t ReadDiracUint32(const BYTE* p);

// The picture number of a picture unit (the whole unit, prefix included); false when the unit is too short.
bool ReadDiracPictureNumber(DiracSyntax syntax, const BYTE* unit, size_t size, uint64_t& number);
// n zero bits (at most 64), a 1 bit (none after 64 zeros), then n bits, least significant first:
// 2^n - 1 plus their value (saturated at the largest 64-bit value).
bool ReadDiracVariableLengthNumber(const BYTE* data, size_t size, uint64_t& number);
