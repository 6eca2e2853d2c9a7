// The archive layout of the test's unrar library (a layout of its own, not RAR): the magic, then
// per entry its flags, the unpacked size it claims (low, high), its name length in UTF-16 units,
// the name, the length of the bytes it delivers and those bytes; all numbers 32-bit little-endian.
// Beside the archive the library writes "<archive>.calls", one line per call it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake_archive {

constexpr char kMagic[8] = {'O', 'R', 'V', 'A', 'R', 'C', 'H', '1'};
constexpr uint32_t kFailsAfterFirstBlock = 1;  // the extraction reports bad data after one block
constexpr uint32_t kMeetsAnother = 2;          // after its first block it waits (bounded) for another extraction
constexpr int kBlock = 700;                    // bytes per data callback

struct Entry {
    std::wstring name;
    std::vector<uint8_t> bytes;
    uint32_t claimedLow = 0, claimedHigh = 0;
    uint32_t flags = 0;
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> Write(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out(kMagic, kMagic + sizeof(kMagic));
    for (const Entry& e : entries) {
        Put32(out, e.flags);
        Put32(out, e.claimedLow);
        Put32(out, e.claimedHigh);
        Put32(out, uint32_t(e.name.size()));
        for (wchar_t c : e.name) {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
        Put32(out, uint32_t(e.bytes.size()));
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    return out;
}

}  // namespace fake_archive
