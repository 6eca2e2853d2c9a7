#include "test_zip_writer.h"

#include <cstdint>

namespace {

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put16(std::string& out, uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The fields from "version needed" to the extra length, shared by the local and the central header.
void PutCommon(std::string& out, const std::string& name, const std::string& bytes) {
  Put16(out, 10);  // version needed
  Put16(out, 0);   // flags
  Put16(out, 0);   // stored
  Put16(out, 0);   // time
  Put16(out, 0x21);  // date 1980-01-01
  Put32(out, Crc32(bytes));
  Put32(out, uint32_t(bytes.size()));
  Put32(out, uint32_t(bytes.size()));
  Put16(out, uint32_t(name.size()));
  Put16(out, 0);  // extra
}

}  // namespace

std::string BuildStoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string archive, directory;
  // Sized once: a package of the player program is some hundred megabytes, and growing it twice as large
  // on the way does not fit the test's address space.
  size_t total = 22;
  for (const auto& entry : entries) total += 30 + 46 + 2 * entry.first.size() + entry.second.size();
  archive.reserve(total);
  for (const auto& entry : entries) {
    const uint32_t offset = uint32_t(archive.size());
    Put32(archive, 0x04034b50);
    PutCommon(archive, entry.first, entry.second);
    archive += entry.first;
    archive += entry.second;

    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by
    PutCommon(directory, entry.first, entry.second);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += entry.first;
  }
  const uint32_t start = uint32_t(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, uint32_t(entries.size()));
  Put16(archive, uint32_t(entries.size()));
  Put32(archive, uint32_t(directory.size()));
  Put32(archive, start);
  Put16(archive, 0);
  return archive;
}
