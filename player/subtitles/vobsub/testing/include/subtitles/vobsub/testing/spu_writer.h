// Test packets: DVD subpicture packets written from pixel values per line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vobsubtest {

// Writes the run-length nibbles of DVD subpicture lines.
struct NibbleWriter {
    std::vector<BYTE> bytes;
    // True when the next nibble opens a new byte, whose low half stays zero unless a second nibble
    // follows.
    bool high = true;
    void Nibble(int n) {
        if (high) bytes.push_back(BYTE(n << 4));
        else bytes.back() |= BYTE(n & 0x0F);
        high = !high;
    }
    // The code is the length followed by two bits of pixel value, and its leading zero bits tell a
    // reader how many nibbles it has. Length 5 of value 2 gives 0x16, written as nibbles 1 and 6.
    // Length must be 1 to 255.
    void Code(int length, int value) {
        const int c = (length << 2) | value;
        const int nibbles = length < 4 ? 1 : length < 16 ? 2 : length < 64 ? 3 : 4;
        for (int i = nibbles - 1; i >= 0; --i) Nibble((c >> (4 * i)) & 0x0F);
    }
    // A four-nibble code with length 0 fills the rest of the line; the next line must start on a
    // whole byte.
    void EndLine(int value) {
        for (int i = 0; i < 3; ++i) Nibble(0);
        Nibble(value);
        high = true;
    }
};

// A packet: both fields' run-length data, then a start sequence and a stop sequence at date `stopDate`.
struct Spu {
    std::vector<std::vector<int>> lines;  // pixel values per line
    RECT rect;
    int colours = 0x3210, contrast = 0xF0F0;
    bool forced = false;
    // In units of 1024 ticks of the 90 kHz clock, so 90 is 1.024 seconds.
    int stopDate = 90;
    bool stopCommand = true;  // false: the last sequence has no stop command
    std::vector<BYTE> Build() const {
        NibbleWriter f[2];
        for (size_t y = 0; y < lines.size(); ++y) {
            NibbleWriter& w = f[y & 1];
            const auto& line = lines[y];
            size_t x = 0;
            while (x < line.size()) {
                size_t run = 1;
                while (x + run < line.size() && line[x + run] == line[x] && run < 255) ++run;
                // The last run takes the end code whatever its length: 300 equal pixels give a
                // code for 255, then an end code covering the other 45.
                if (x + run == line.size()) {
                    w.EndLine(line[x]);
                    break;
                }
                w.Code(int(run), line[x]);
                x += run;
            }
        }
        // Room for the packet and data sizes, filled in at the end. Offsets count from here, so
        // the first field starts at 4.
        std::vector<BYTE> p(4);
        p.insert(p.end(), f[0].bytes.begin(), f[0].bytes.end());
        const int second = int(p.size());
        p.insert(p.end(), f[1].bytes.begin(), f[1].bytes.end());
        const int dataSize = int(p.size());
        auto word = [&](int v) {
            p.push_back(BYTE(v >> 8));
            p.push_back(BYTE(v));
        };
        // Date and link, start command, colours, contrast, rectangle, field offsets and end mark:
        // 24 bytes after the data. A command added below must be counted here too.
        const int stopAt = dataSize + 4 + 1 + 3 + 3 + 7 + 5 + 1;
        word(0);
        word(stopAt);
        p.push_back(forced ? 0x00 : 0x01);
        p.push_back(0x03);
        word(colours);
        p.push_back(0x04);
        word(contrast);
        // The packet stores inclusive edges as 12-bit pairs: left 0x123 with r 0x2CF becomes 12 32
        // CF.
        const int r = rect.right - 1, b = rect.bottom - 1;
        p.insert(p.end(), {0x05, BYTE(rect.left >> 4), BYTE((rect.left & 0x0F) << 4 | r >> 8), BYTE(r),
                           BYTE(rect.top >> 4), BYTE((rect.top & 0x0F) << 4 | b >> 8), BYTE(b)});
        p.push_back(0x06);
        word(4);
        word(second);
        p.push_back(0xFF);
        word(stopDate);
        word(stopAt);  // the last sequence points to itself
        if (stopCommand) p.push_back(0x02);
        p.push_back(0xFF);
        p[0] = BYTE(p.size() >> 8);
        p[1] = BYTE(p.size());
        p[2] = BYTE(dataSize >> 8);
        p[3] = BYTE(dataSize);
        return p;
    }
};

inline constexpr uint32_t kPalette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x111111, 0x222222, 0x333333, 0x444444,
                               0x555555, 0x666666, 0x777777, 0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC};

}  // namespace vobsubtest
