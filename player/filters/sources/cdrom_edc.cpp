/*
 * Computes the CD-ROM checksum one byte at a time through a 256-entry table, which is built on the
 * first call and kept for later ones.
 */
#include "cdrom_edc.h"

namespace {

struct EdcTable {
  DWORD entries[256];
  EdcTable() {
    for (DWORD i = 0; i < 256; ++i) {
      DWORD v = i;
      for (int b = 0; b < 8; ++b) v = (v >> 1) ^ (v & 1 ? 0xD8018001 : 0);
      entries[i] = v;
    }
  }
};

}  // namespace

DWORD CdRomEdc(const BYTE* data, size_t from, size_t to) {
  static const EdcTable table;
  DWORD edc = 0;
  for (size_t i = from; i < to; ++i) edc = (edc >> 8) ^ table.entries[(edc ^ data[i]) & 0xFF];
  return edc;
}
