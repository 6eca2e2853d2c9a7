// One DVD subpicture packet (run-length pixel data and control sequences) decoded into a 32-bit
// image with its rectangle on the DVD picture, its duration and its forced flag.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

// A DVD menu's button highlight: inside `rect` (on the picture, right and bottom excluded) the four
// pixel codes are drawn with these values instead of the packet's.
struct VobSubHighlight {
    RECT rect = {0, 0, 0, 0};
    BYTE pixelValues[4] = {0, 0, 0, 0};  // (contrast << 4) | colour index, by pixel code
};

class CVobSubImage {
public:
    CVobSubImage();
    virtual ~CVobSubImage();
    CVobSubImage(const CVobSubImage&) = delete;
    CVobSubImage& operator=(const CVobSubImage&) = delete;

    // Reads the control sequences: forced flag, duration, rectangle, field offsets, pixel values.
    void ParseControl(const BYTE* packet, int packetSize, int dataSize);
    // Parses and decodes into the rectangle, trimmed to its opaque part when asked. False when the
    // packet cannot give an image (a rectangle that is empty, inverted or larger than any picture,
    // field data outside the packet) or the buffers cannot be made; the image decoded before then
    // stays as it was.
    // A highlight applies to the palette's colours only (custom colours replace every value).
    bool Decode(const BYTE* packet, int packetSize, int dataSize, bool customColours, int transparencyMask,
                const uint32_t* palette, const uint32_t* customColourTable, bool trim,
                const VobSubHighlight* highlight = nullptr);

    // The owner's cache key: -1 while nothing is decoded.
    int iLang = -1, iIdx = -1;
    bool fForced = false;
    int64_t start = 0, delay = 0;  // milliseconds
    RECT rect = {0, 0, 0, 0};
    BYTE pixelValues[4] = {0, 0, 0, 0};  // (contrast << 4) | colour index
    uint32_t* lpPixels = nullptr;        // the pixel buffer, or the padded one after trimming

    // A rectangle side beyond this is refused: no DVD or HD subpicture is that large.
    static constexpr int kMaxSide = 2048;

private:
    bool DecodeImage(const BYTE* packet, int packetSize, int dataSize, bool customColours, int transparencyMask,
                     const uint32_t* palette, const uint32_t* customColourTable, bool trim,
                     const VobSubHighlight* highlight);
    bool Alloc(int w, int h);
    BYTE NextNibble();
    void DrawPixels(int x, int y, int length, int value);
    uint32_t Colour(BYTE pixelValue) const;
    void Trim();

    int64_t pixelCapacity_ = 0, paddedCapacity_ = 0;  // elements
    std::unique_ptr<uint32_t[]> pixels_, padded_;
    uint16_t fieldOffset_[2] = {0, 0};
    uint16_t field_ = 0;
    bool customColours_ = false;
    bool highNibble_ = true;
    int transparencyMask_ = 0;
    const uint32_t* palette_ = nullptr;
    const uint32_t* customColourTable_ = nullptr;
    const VobSubHighlight* highlight_ = nullptr;
    const BYTE* packet_ = nullptr;
    int fieldEnd_[2] = {0, 0};
    bool overrun_ = false;
};
