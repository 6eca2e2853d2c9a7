/*
 * Drives CVobSubStream from memory: header text goes in through Open, packets made by Spu go in
 * through AddPacket with their sample times, and results come back through positions and Render.
 * The order matters, since packets are kept by start time and an earlier one removes the newer
 * ones. Rendering is checked by single pixels and the returned box on a TestSurface, where a top
 * byte of 0 is opaque and 0xFF is transparent.
 */
#include <subtitles/vobsub/vob_sub_stream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <subtitles/vobsub/testing/spu_writer.h>

#include "test_surface.h"

using namespace vobsubtest;

namespace {

// Reference times count units of 100 ns.
constexpr REFERENCE_TIME kSecond = 10000000;

// The header is passed by length, so an empty string is a header of zero bytes. The result of Open
// is not checked here; a refused header shows in the expectations of the test.
CComPtr<CVobSubStream> Opened(const std::string& header, CCritSec* lock) {
    CComPtr<CVobSubStream> s = new CVobSubStream(lock);
    s->Open(L"track", reinterpret_cast<const BYTE*>(header.data()), int(header.size()));
    return s;
}

// An 8x4 block of pixel code 1 at (100,200); right and bottom are exclusive. `stopDate` counts
// units of 1024/90 ms, so the default 0 gives a stop command that sets no duration.
std::vector<BYTE> Packet(int stopDate = 0) {
    Spu spu;
    spu.rect = {100, 200, 108, 204};
    spu.lines.assign(4, std::vector<int>(8, 1));
    spu.stopDate = stopDate;
    return spu.Build();
}

}  // namespace

TEST(VobSubStreamHeader, KeysSetTheSettings) {
    CCritSec lock;
    auto s = Opened(
        "size: 720x 576\norg: 10, 20\nscale: 50%, 200%\nsmooth: on\nalign: ON at RIGHT BOTTOM\n"
        "palette: ff0000, 00ff00, 0000ff\ncustom colors: ON, tridx: 1000, colors: 000000, ffffff, 808080, 0000ff\n"
        "forced subs: ON\nunknown: whatever\nno colon here\n",
        &lock);
    EXPECT_EQ(s->m_size.cx, 720);
    EXPECT_EQ(s->m_size.cy, 576);
    EXPECT_EQ(s->m_offset.x, 10);
    // The second percentage is the vertical scale.
    EXPECT_EQ(s->m_scale_y, 200);
    EXPECT_EQ(s->m_iSmooth, 0);  // keys and values are case-sensitive
    EXPECT_TRUE(s->m_fAlign);
    EXPECT_EQ(s->m_alignhor, 2);
    EXPECT_EQ(s->m_alignver, 2);
    EXPECT_EQ(s->m_orgpal[2], 0x0000FFu);
    EXPECT_TRUE(s->m_fCustomPal);
    // The mask is written with its lowest bit first: "1000" gives 1.
    EXPECT_EQ(s->m_tridx, 1);
    EXPECT_EQ(s->m_cuspal[1], 0xFFFFFFu);
    EXPECT_EQ(s->m_cuspal[3], 0x0000FFu);
    EXPECT_TRUE(s->m_fOnlyShowForcedSubs);

    // Without "at" and a vertical word the line is dropped as a whole, so neither the switch nor
    // the RIGHT takes effect.
    auto two = Opened("align: ON RIGHT\n", &lock);
    EXPECT_FALSE(two->m_fAlign);
    EXPECT_EQ(two->m_alignhor, 0);
}

TEST(VobSubStreamPackets, TimesComeFromTheSampleOrTheStopCommand) {
    CCritSec lock;
    auto s = Opened("", &lock);
    std::vector<BYTE> p = Packet();
    s->AddPacket(0, 2 * kSecond, p.data(), int(p.size()));
    s->AddPacket(5 * kSecond, 7 * kSecond, p.data(), int(p.size()));
    s->AddPacket(9 * kSecond, 10 * kSecond, p.data(), int(p.size()) - 1);  // size field differs: dropped
    // 3 s lies in the gap between the packets, and the answer is the next one to come, not null.
    POSITION at3 = s->GetStartPosition(3 * kSecond, 25);
    ASSERT_NE(at3, nullptr);
    EXPECT_EQ(s->GetStart(at3, 25), 5 * kSecond);
    // 8 s is past the last stop at 7 s, which also shows that the short packet at 9 s was not
    // kept.
    EXPECT_EQ(s->GetStartPosition(8 * kSecond, 25), nullptr);

    // An earlier start removes every newer entry before it is appended.
    s->AddPacket(1 * kSecond, 3 * kSecond, p.data(), int(p.size()));
    POSITION first = s->GetStartPosition(0, 25);
    POSITION second = s->GetNext(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s->GetStart(second, 25), 1 * kSecond);
    // The list is now 0 s and 1 s; the packet at 5 s went when the one at 1 s arrived.
    EXPECT_EQ(s->GetNext(second), nullptr);
    // A position of a removed entry finds nothing, also once the list has grown again.
    s->AddPacket(4 * kSecond, 6 * kSecond, p.data(), int(p.size()));
    EXPECT_EQ(s->GetStart(at3, 25), 0);
    EXPECT_EQ(s->GetNext(at3), nullptr);
    EXPECT_EQ(s->GetStart(s->GetNext(second), 25), 4 * kSecond);

    std::vector<BYTE> stopping = Packet(90);
    s->AddPacket(10 * kSecond, 20 * kSecond, stopping.data(), int(stopping.size()));
    POSITION last = s->GetStartPosition(10 * kSecond, 25);
    // A stop date of 90 is 90 * 1024 / 90 = 1024 ms. It wins over the sample's own end at 20 s.
    EXPECT_EQ(s->GetStop(last, 25), 10 * kSecond + 1024 * 10000);
}

TEST(VobSubStreamRender, DrawsTheCoveringPacketAtItsPlace) {
    CCritSec lock;
    auto s = Opened("size: 720x 480\npalette: ffffff, ffffff, ffffff, ffffff\n", &lock);
    std::vector<BYTE> p = Packet();
    s->AddPacket(0, 2 * kSecond, p.data(), int(p.size()));

    TestSurface surface;
    SubPicDesc& spd = surface.spd;
    RECT bbox;
    ASSERT_EQ(s->Render(spd, kSecond, 25, bbox), S_OK);
    // Trimmed image: the 8x4 opaque block inside a one-pixel transparent border.
    const RECT want = {99, 199, 109, 205};
    // A border pixel on each side widens 100..108 to 99..109 and 200..204 to 199..205.
    EXPECT_TRUE(EqualRect(&bbox, &want)) << bbox.left << "," << bbox.top << "," << bbox.right << "," << bbox.bottom;
    EXPECT_EQ(surface.At(103, 201) >> 24, 0u);     // opaque inside
    EXPECT_EQ(surface.At(100, 100), 0xFF000000u);  // untouched outside
    // The packet ended at 2 s, and unlike GetStartPosition, Render needs one that covers the time.
    EXPECT_EQ(s->Render(spd, 3 * kSecond, 25, bbox), E_FAIL);
    spd.bpp = 16;
    // The time is one that has just been drawn, so the pixel format alone causes the refusal.
    EXPECT_EQ(s->Render(spd, kSecond, 25, bbox), E_INVALIDARG);

    WCHAR* name = nullptr;
    ASSERT_EQ(s->GetStreamInfo(0, &name, nullptr), S_OK);
    EXPECT_STREQ(name, L"track");
    // The name is allocated for the caller, who frees it.
    CoTaskMemFree(name);
}

TEST(VobSubStreamRender, APacketThatDoesNotDecodeDrawsThePreviousImageAtItsOwnPlace) {
    CCritSec lock;
    auto s = Opened("size: 720x 480\npalette: ffffff, ffffff, ffffff, ffffff\n", &lock);
    std::vector<BYTE> good = Packet();
    Spu large;
    // The rectangle is far larger than the good 8x4 image. If it were taken over while the old
    // pixels stayed, the second box would differ from the first.
    large.rect = {0, 0, 700, 400};
    large.lines.assign(2, std::vector<int>(700, 1));
    std::vector<BYTE> bad = large.Build();
    // Bytes 2 and 3 hold the offset of the control data, high byte first.
    const int dataSize = bad[2] << 8 | bad[3];
    // Skips the date and next offset (4 bytes), a command without arguments (1), the colours (3),
    // the contrast (3) and the rectangle (7), 18 bytes in all.
    const int fields = dataSize + 4 + 1 + 3 + 3 + 7;  // command 0x06 of the first sequence
    ASSERT_EQ(bad[fields], 0x06);
    // Command 0x06 is followed by two offsets of two bytes, so +3 and +4 are the second one.
    // 0xFFFF is past the end of the pixel data, and the decoder refuses it.
    bad[fields + 3] = bad[fields + 4] = 0xFF;  // the second field starts beyond the data
    s->AddPacket(0, 2 * kSecond, good.data(), int(good.size()));
    s->AddPacket(3 * kSecond, 5 * kSecond, bad.data(), int(bad.size()));

    TestSurface surface;
    SubPicDesc& spd = surface.spd;
    RECT first, second;
    ASSERT_EQ(s->Render(spd, kSecond, 25, first), S_OK);
    // Render still succeeds at 4 s, where only the bad packet covers the time.
    ASSERT_EQ(s->Render(spd, 4 * kSecond, 25, second), S_OK);
    EXPECT_TRUE(EqualRect(&first, &second)) << second.left << "," << second.top << "," << second.right << ","
                                            << second.bottom;
}

TEST(VobSubStreamPackets, APacketWithoutAnyStopShowsUntilTheNextOne) {
    CCritSec lock;
    auto s = Opened("", &lock);
    std::vector<BYTE> p = Packet();  // its stop command at date 0: no duration
    s->AddPacket(0, 1, p.data(), int(p.size()));
    POSITION first = s->GetStartPosition(5 * kSecond, 25);
    ASSERT_NE(first, nullptr) << "shown past its sample's one tick";
    s->AddPacket(8 * kSecond, 8 * kSecond + 1, p.data(), int(p.size()));
    // The open end closes when a later packet arrives: the first one now stops where the second
    // starts.
    EXPECT_EQ(s->GetStop(first, 25), 8 * kSecond);
    // A sample with a duration keeps it.
    s->AddPacket(9 * kSecond, 10 * kSecond, p.data(), int(p.size()));
    EXPECT_EQ(s->GetStop(s->GetStartPosition(9 * kSecond, 25), 25), 10 * kSecond);
}

// A header-less stream (a DVD's subpicture pin) takes the navigator's palette and button highlight.
TEST(VobSubStreamRender, TheNavigatorsPaletteAndHighlightColourThePixels) {
    CCritSec lock;
    auto s = Opened("", &lock);
    Spu spu;  // codes 1 (opaque) on the left half, 2 (transparent) on the right
    spu.rect = {100, 200, 108, 204};
    spu.lines.assign(4, std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2});
    std::vector<BYTE> p = spu.Build();
    s->AddPacket(0, 2 * kSecond, p.data(), int(p.size()));

    // The entries hold Y, Cr and Cb from the high byte down: red is Y 81, Cr 240, Cb 90.
    uint32_t palette[16] = {};
    palette[1] = 0xEB8080;  // white
    palette[2] = 0x51F05A;  // red
    VobSubHighlight right;
    // Covers columns 104 to 107, the half drawn with code 2.
    right.rect = {104, 200, 108, 204};
    // The high digit is the contrast and the low digit the palette entry. 0xF2 thus makes code 2
    // fully opaque in red, though the packet itself leaves it transparent.
    right.pixelValues[1] = 0xF1;
    right.pixelValues[2] = 0xF2;
    const auto rgb = [](DWORD c) { return c & 0x00FFFFFF; };
    const auto opaque = [](DWORD c) { return (c >> 24) == 0; };
    const auto red = [&](DWORD c) { return opaque(c) && (c >> 16 & 0xFF) > 0xC0 && (c & 0xFF) < 0x40; };
    // The steps build on each other and must keep this order: the highlight step relies on the
    // palette set before it. The packet and the time stay the same throughout, so a new palette or
    // highlight has to show without a new packet.
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool(DWORD left, DWORD right)> holds;
    } steps[] = {
        {"no palette: black", [] {}, [&](DWORD l, DWORD r) { return opaque(l) && rgb(l) == 0 && !opaque(r); }},
        {"the disc's palette", [&] { s->SetPalette(palette); },
         [&](DWORD l, DWORD r) { return opaque(l) && rgb(l) >= 0xF0F0F0 && !opaque(r); }},
        {"the right half highlighted", [&] { s->SetHighlight(&right); },
         [&](DWORD l, DWORD r) { return rgb(l) >= 0xF0F0F0 && red(r); }},
        {"no highlight", [&] { s->SetHighlight(nullptr); }, [&](DWORD, DWORD r) { return !opaque(r); }},
    };
    for (const auto& step : steps) {
        step.change();
        // A fresh surface for each step, so that pixels of the step before cannot satisfy the
        // check.
        TestSurface surface;
        RECT bbox;
        ASSERT_EQ(s->Render(surface.spd, kSecond, 25, bbox), S_OK) << step.what;
        EXPECT_TRUE(step.holds(surface.At(101, 201), surface.At(106, 202)))
            << step.what << std::hex << " left " << surface.At(101, 201) << " right " << surface.At(106, 202);
    }
    TestSurface surface;
    RECT bbox;
    // Switching composition off makes Render fail although a packet covers the time; switching it
    // on again needs no new packet.
    s->SetComposite(false);
    EXPECT_EQ(s->Render(surface.spd, kSecond, 25, bbox), E_FAIL);
    s->SetComposite(true);
    EXPECT_EQ(s->Render(surface.spd, kSecond, 25, bbox), S_OK);
}
