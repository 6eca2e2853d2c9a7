/*
 * Turns one subpicture packet into a 32-bit image. Decode guards the previous image and calls
 * DecodeImage, which reads the control commands, checks the rectangle and field offsets, gets
 * buffers and then expands the run-length data line by line, taking lines from the two fields in
 * turn. The read position lives in members shared by the line loop and NextNibble, while palettes,
 * packet and highlight are the caller's and are only pointed to. lpPixels points into one of the
 * two own buffers and must always belong to `rect`, so the two change together.
 */
#include <subtitles/vobsub/vob_sub_image.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Values of two bytes have the high byte first: 0x01 0x2C is 300.
int Word(const BYTE* p) { return (p[0] << 8) | p[1]; }
}  // namespace

CVobSubImage::CVobSubImage() = default;
CVobSubImage::~CVobSubImage() = default;

// Walks the control sequences, which begin at `dataSize`, each with a date and the offset of the
// next. Members without a command in the packet keep their value, which is how the caller's preset
// delay survives when there is no stop command.
void CVobSubImage::ParseControl(const BYTE* packet, int packetSize, int dataSize) {
    int i = dataSize;
    int colours = 0, contrast = 0;
    while (i + 4 <= packetSize) {
        const int date = Word(packet + i);
        const int next = Word(packet + i + 2);
        if (next > packetSize || next < dataSize) return;  // the previous packet's pixel values stay
        i += 4;
        for (bool more = true; more && i < packetSize;) {
            const BYTE cmd = packet[i];
            const int args = cmd == 0x03 || cmd == 0x04 ? 2 : cmd == 0x05 ? 6 : cmd == 0x06 ? 4 : 0;
            // A command whose arguments would reach past the packet is not carried out.
            if (i + args >= packetSize) break;
            ++i;
            const BYTE* a = packet + i;
            switch (cmd) {
                case 0x00: fForced = true; break;
                case 0x01: fForced = false; break;
                // A date counts units of 1024/90 ms: 90 gives 1024 ms.
                case 0x02: delay = int64_t(date) * 1024 / 90; break;
                case 0x03: colours = Word(a); break;
                case 0x04: contrast = Word(a); break;
                case 0x05:
                    // Two 12-bit coordinates share three bytes, and the packet's right and bottom
                    // are inclusive, hence the + 1. The bytes 06 40 6B give left 0x064 = 100 and
                    // right 0x06B + 1 = 108.
                    rect.left = (a[0] << 4) | (a[1] >> 4);
                    rect.right = (((a[1] & 0x0F) << 8) | a[2]) + 1;
                    rect.top = (a[3] << 4) | (a[4] >> 4);
                    rect.bottom = (((a[4] & 0x0F) << 8) | a[5]) + 1;
                    break;
                case 0x06:
                    fieldOffset_[0] = uint16_t(Word(a));
                    fieldOffset_[1] = uint16_t(Word(a + 2));
                    break;
                default: more = false; break;
            }
            i += args;
        }
        // An offset that points back, as in a last sequence that names itself, ends the walk.
        // Since `i` only moves forward, the loop cannot run forever.
        if (next < i || i >= packetSize) break;
        i = next;
    }
    // Digit k of both words belongs to pixel code k, with contrast on top and the palette entry
    // below: contrast 0x00F0 and colours 0x0010 give code 1 the value 0xF1. Without these commands
    // both words are 0, and each code is transparent.
    for (int k = 0; k < 4; ++k)
        pixelValues[k] = BYTE((((contrast >> (4 * k)) & 0x0F) << 4) | ((colours >> (4 * k)) & 0x0F));
}

bool CVobSubImage::Alloc(int w, int h) {
    // Each buffer is reused only while it holds what is written into it: the image, and for trimming
    // the image inside a one-pixel border. A wide flat image needs more border than a square one of
    // the same area.
    const int64_t pixels = int64_t(w) * h, padded = int64_t(w + 2) * (h + 2);
    // 1000x1 has fewer pixels than 32x32, 1000 against 1024, but needs 1002 * 3 = 3006 with its
    // border against 34 * 34 = 1156.
    if (pixels_ && pixelCapacity_ >= pixels && paddedCapacity_ >= padded) return true;
    // From here lpPixels may point to freed memory. If the allocation then fails, pixels_ stays
    // null, and Decode takes that as the sign to drop the old image.
    pixels_.reset();
    padded_.reset();
    pixelCapacity_ = paddedCapacity_ = 0;
    if (pixels >= (int64_t(1) << 30)) return false;
    pixels_.reset(new (std::nothrow) uint32_t[size_t(pixels)]);
    padded_.reset(new (std::nothrow) uint32_t[size_t(padded)]);
    if (!pixels_ || !padded_) {
        pixels_.reset();
        padded_.reset();
        return false;
    }
    pixelCapacity_ = pixels;
    paddedCapacity_ = padded;
    return true;
}

// Reads the current field four bits at a time, high half first: the byte 0x5A gives 5, then 0xA.
// The offset moves on only after the low half. At the end of the field it returns 0 and sets
// `overrun_`, which the caller must test before using the code.
BYTE CVobSubImage::NextNibble() {
    uint16_t& off = fieldOffset_[field_];
    if (off >= fieldEnd_[field_]) {
        overrun_ = true;  // the run-length data would leave the field: the line ends here
        return 0;
    }
    BYTE n = highNibble_ ? BYTE(packet_[off] >> 4) : BYTE(packet_[off] & 0x0F);
    if (!highNibble_) ++off;
    highNibble_ = !highNibble_;
    return n;
}

// Draws a run in the packet's coordinates, cut to the rectangle. `value` is a pixel code from 0 to
// 3.
void CVobSubImage::DrawPixels(int x, int y, int length, int value) {
    const int w = rect.right - rect.left;
    if (length <= 0 || y < rect.top || y >= rect.bottom || x + length <= rect.left || x >= rect.right) return;
    if (x < rect.left) {
        length -= rect.left - x;
        x = rect.left;
    }
    length = std::min(length, int(rect.right) - x);
    uint32_t* row = pixels_.get() + size_t(y - rect.top) * w + (x - rect.left);
    // Custom colours are written as they stand in the table, and the highlight has no effect on
    // them.
    if (customColours_) {
        std::fill(row, row + length, customColourTable_[value]);
        return;
    }
    const uint32_t colour = Colour(pixelValues[value]);
    if (!highlight_ || y < highlight_->rect.top || y >= highlight_->rect.bottom) {
        std::fill(row, row + length, colour);
        return;
    }
    // The run in three parts: before, inside and after the highlight.
    const int from = std::clamp(int(highlight_->rect.left), x, x + length);
    // Both ends are clamped to the run, so a highlight beside it leaves the middle part empty. For
    // a run of 8 from x = 100 and a highlight from 104 to 108, the parts are 4, 4 and 0 pixels
    // long.
    const int to = std::clamp(int(highlight_->rect.right), from, x + length);
    std::fill(row, row + (from - x), colour);
    std::fill(row + (from - x), row + (to - x), Colour(highlight_->pixelValues[value]));
    std::fill(row + (to - x), row + length, colour);
}

// Multiplying by 0x11 spreads the contrast 0-15 over 0-255, so 8 becomes 0x88 and 15 becomes 0xFF.
// The top byte of the palette entry is ignored.
uint32_t CVobSubImage::Colour(BYTE pixelValue) const {
    return (uint32_t((pixelValue >> 4) * 0x11) << 24) | (palette_[pixelValue & 0x0F] & 0x00FFFFFF);
}

bool CVobSubImage::Decode(const BYTE* packet, int packetSize, int dataSize, bool customColours,
                          int transparencyMask, const uint32_t* palette, const uint32_t* customColourTable,
                          bool trim, const VobSubHighlight* highlight) {
    // Kept because parsing overwrites `rect` before the packet has passed its checks.
    const RECT shown = rect;
    uint32_t* const shownPixels = lpPixels;
    if (DecodeImage(packet, packetSize, dataSize, customColours, transparencyMask, palette, customColourTable, trim,
                    highlight))
        return true;
    // The packet's rectangle must never frame the pixels of another: the previous image stays whole,
    // or, when its buffers are gone, there is none.
    if (pixels_) {
        rect = shown;
        lpPixels = shownPixels;
    } else {
        SetRectEmpty(&rect);
        lpPixels = nullptr;
    }
    return false;
}

bool CVobSubImage::DecodeImage(const BYTE* packet, int packetSize, int dataSize, bool customColours,
                               int transparencyMask, const uint32_t* palette, const uint32_t* customColourTable,
                               bool trim, const VobSubHighlight* highlight) {
    if (!packet || packetSize < 4 || dataSize < 4 || dataSize > packetSize) {
        diag::Reject(L"vobsub", L"packet of %d bytes with data size %d", packetSize, dataSize);
        return false;
    }
    // Must come before the checks below, since the rectangle and the field offsets are read from
    // the control data.
    ParseControl(packet, packetSize, dataSize);

    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        diag::Reject(L"vobsub", L"rectangle (%ld,%ld)-(%ld,%ld) refused", rect.left, rect.top, rect.right, rect.bottom);
        return false;
    }
    // Both fields must start inside the pixel data; the first ends where the second starts.
    if (fieldOffset_[0] < 4 || fieldOffset_[1] < fieldOffset_[0] || fieldOffset_[1] > dataSize) {
        diag::Reject(L"vobsub", L"field offsets %u and %u outside the data of %d bytes", fieldOffset_[0],
                     fieldOffset_[1], dataSize);
        return false;
    }
    if (!customColours && !palette) return false;
    if (customColours && !customColourTable) return false;
    if (!Alloc(w, h)) return false;
    // Zero is transparent, so places that the run-length data does not reach stay invisible.
    std::fill(pixels_.get(), pixels_.get() + size_t(w) * h, 0u);
    lpPixels = pixels_.get();

    customColours_ = customColours;
    transparencyMask_ = transparencyMask;
    palette_ = palette;
    customColourTable_ = customColourTable;
    highlight_ = highlight;
    packet_ = packet;
    fieldEnd_[0] = fieldOffset_[1];
    fieldEnd_[1] = dataSize;
    field_ = 0;
    highNibble_ = true;
    overrun_ = false;

    int y = rect.top;
    auto fieldDone = [&] { return fieldOffset_[field_] >= fieldEnd_[field_]; };
    while (!fieldDone() && y < rect.bottom) {
        int x = rect.left;
        int c = 0;
        bool ended = false;  // the field ran out in the middle of the line
        for (;;) {
            if (fieldDone()) {
                ended = true;
                break;
            }
            c = NextNibble();
            // A code takes one to four nibbles, one more for each limit it stays under; its low
            // two bits are the pixel code and the rest is the length. The nibble 5 is one pixel of
            // code 1, and the nibbles 1 and 2 form 0x12, four pixels of code 2.
            if (c < 0x4) {
                c = (c << 4) | NextNibble();
                if (c < 0x10) {
                    c = (c << 4) | NextNibble();
                    if (c < 0x40) {
                        c = (c << 4) | NextNibble();
                        // Four nibbles below 0x100 have no usable length and fill the rest of the
                        // line: 0x0001 does so with code 1.
                        if (c < 0x100) break;  // to the end of the line
                    }
                }
            }
            // A code cut off by the end of the field is not drawn.
            if (overrun_) break;
            const int length = c >> 2;
            DrawPixels(x, y, length, c & 3);
            x += length;
            if (x >= rect.right) break;
        }
        // A line that was not finished is left out of `y` and so falls outside the final
        // rectangle.
        if (ended || overrun_) break;
        // Draws only after a code that runs to the end of the line; when the line is already full,
        // the length is 0 or less.
        DrawPixels(x, y, rect.right - x, c & 3);
        // Each line starts on a whole byte, so a half-used one is skipped. Without this the next
        // line of the same field would be read four bits off.
        if (!highNibble_) {
            highNibble_ = true;
            ++fieldOffset_[field_];
        }
        ++y;
        // Lines alternate between the fields, beginning with field 0 at the top. Decoding ends
        // when the field whose turn it is has run out.
        field_ = uint16_t(1 - field_);
    }
    // With data for only 6 of 10 lines, the bottom becomes top + 6.
    rect.bottom = std::min(LONG(y), rect.bottom);
    highlight_ = nullptr;
    if (trim) Trim();
    return true;
}

// Cuts the image down to its visible pixels and copies them into padded_ with a transparent border
// of one pixel. An image without a visible pixel keeps its rectangle and its buffer.
void CVobSubImage::Trim() {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels_[size_t(y) * w + x] >> 24) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) return;
    const int bw = maxX + 1 - minX, bh = maxY + 1 - minY;
    const int pw = bw + 2;
    uint32_t* out = padded_.get();
    // Clears just the part in use, border included. It always fits, as Alloc sized the buffer for
    // the whole image plus its border.
    std::fill(out, out + size_t(pw) * (bh + 2), 0u);
    for (int y = 0; y < bh; ++y)
        memcpy(out + size_t(y + 1) * pw + 1, pixels_.get() + size_t(minY + y) * w + minX, size_t(bw) * 4);
    lpPixels = out;
    const LONG left = rect.left, top = rect.top;
    // maxX and maxY are inclusive, so + 2 covers the exclusive edge and the border. A fully opaque
    // (100,200)-(108,204) has maxX 7 and maxY 3 and becomes (99,199)-(109,205).
    rect = {left + minX - 1, top + minY - 1, left + maxX + 2, top + maxY + 2};
}
