// Test pairs: a VobSub ".idx" text and its ".sub" packs, written from subpicture packets per language.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <subtitles/vobsub/testing/spu_writer.h>

namespace vobsubtest {

inline constexpr size_t kPackSize = 2048;

// One 2048-byte program-stream pack of private stream 1 carrying `n` bytes of substream `id`. The
// first pack of a packet has a time stamp (5 header bytes), the others none.
inline void AppendPack(std::vector<BYTE>& sub, int id, bool first, const BYTE* payload, size_t n) {
    const size_t at = sub.size();
    sub.resize(at + kPackSize, 0xFF);
    BYTE* p = sub.data() + at;
    const BYTE pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    memcpy(p, pack, sizeof(pack));
    const int h = first ? 5 : 0;
    const size_t pes = 3 + h + 1 + n;
    const BYTE header[9] = {0, 0, 1, 0xBD, BYTE(pes >> 8), BYTE(pes), 0x81, BYTE(first ? 0x80 : 0), BYTE(h)};
    memcpy(p + 14, header, sizeof(header));
    if (first) {
        const BYTE pts[5] = {0x21, 0, 1, 0, 1};
        memcpy(p + 23, pts, sizeof(pts));
    }
    p[23 + h] = BYTE(id);
    memcpy(p + 24 + h, payload, n);
}

// The "palette" line of an index giving the test palette.
inline std::string PaletteLine() {
    std::string line = "palette: ";
    for (int i = 0; i < 16; ++i) {
        char c[16];
        snprintf(c, sizeof(c), "%s%06x", i ? ", " : "", kPalette[i]);
        line += c;
    }
    return line;
}

struct VobSubPair {
    struct Pic {
        int64_t start;                   // ms
        std::vector<BYTE> packet;
        bool foreignPackInside = false;  // a pack of another stream between the packet's first two
    };
    struct Lang {
        int index;
        std::string code, alt;  // alt in UTF-8
        std::vector<Pic> pics;
    };
    int version = 7;
    std::vector<std::string> settings;
    std::vector<Lang> langs;

    std::string idx;
    std::vector<BYTE> sub;

    static std::string Time(int64_t ms) {
        char t[32];
        snprintf(t, sizeof(t), "%02d:%02d:%02d:%03d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60),
                 int(ms % 1000));
        return t;
    }

    void Build() {
        idx = "# VobSub index file, v" + std::to_string(version) + " (do not modify this line!)\n";
        for (const std::string& s : settings) idx += s + "\n";
        sub.clear();
        for (const Lang& lang : langs) {
            idx += "id: " + lang.code + ", index: " + std::to_string(lang.index) + "\n";
            if (!lang.alt.empty()) idx += "alt: " + lang.alt + "\n";
            for (const Pic& pic : lang.pics) {
                char pos[32];
                snprintf(pos, sizeof(pos), "%09llx", static_cast<unsigned long long>(sub.size()));
                idx += "timestamp: " + Time(pic.start) + ", filepos: " + pos + "\n";
                size_t done = 0;
                for (bool first = true; first || done < pic.packet.size(); first = false) {
                    const size_t n = std::min(pic.packet.size() - done, size_t(first ? 2019 : 2024));
                    AppendPack(sub, 0x20 + lang.index, first, pic.packet.data() + done, n);
                    done += n;
                    if (first && pic.foreignPackInside) {
                        const BYTE junk[16] = {0x55};
                        AppendPack(sub, 0x20 + (lang.index + 1) % 32, false, junk, sizeof(junk));
                    }
                }
            }
        }
    }
};

}  // namespace vobsubtest
