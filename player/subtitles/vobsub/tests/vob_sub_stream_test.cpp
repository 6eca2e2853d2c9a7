#include <subtitles/vobsub/vob_sub_stream.h>

#include <gtest/gtest.h>

#include <string>

#include <subtitles/vobsub/testing/spu_writer.h>

#include "test_surface.h"

using namespace vobsubtest;

namespace {

constexpr REFERENCE_TIME kSecond = 10000000;

CComPtr<CVobSubStream> Opened(const std::string& header, CCritSec* lock) {
    CComPtr<CVobSubStream> s = new CVobSubStream(lock);
    s->Open(L"track", reinterpret_cast<const BYTE*>(header.data()), int(header.size()));
    return s;
}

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
    EXPECT_EQ(s->m_scale_y, 200);
    EXPECT_EQ(s->m_iSmooth, 0);  // keys and values are case-sensitive
    EXPECT_TRUE(s->m_fAlign);
    EXPECT_EQ(s->m_alignhor, 2);
    EXPECT_EQ(s->m_alignver, 2);
    EXPECT_EQ(s->m_orgpal[2], 0x0000FFu);
    EXPECT_TRUE(s->m_fCustomPal);
    EXPECT_EQ(s->m_tridx, 1);
    EXPECT_EQ(s->m_cuspal[1], 0xFFFFFFu);
    EXPECT_EQ(s->m_cuspal[3], 0x0000FFu);
    EXPECT_TRUE(s->m_fOnlyShowForcedSubs);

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
    POSITION at3 = s->GetStartPosition(3 * kSecond, 25);
    ASSERT_NE(at3, nullptr);
    EXPECT_EQ(s->GetStart(at3, 25), 5 * kSecond);
    EXPECT_EQ(s->GetStartPosition(8 * kSecond, 25), nullptr);

    // An earlier start removes every newer entry before it is appended.
    s->AddPacket(1 * kSecond, 3 * kSecond, p.data(), int(p.size()));
    POSITION first = s->GetStartPosition(0, 25);
    POSITION second = s->GetNext(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s->GetStart(second, 25), 1 * kSecond);
    EXPECT_EQ(s->GetNext(second), nullptr);
    // A position of a removed entry finds nothing, also once the list has grown again.
    s->AddPacket(4 * kSecond, 6 * kSecond, p.data(), int(p.size()));
    EXPECT_EQ(s->GetStart(at3, 25), 0);
    EXPECT_EQ(s->GetNext(at3), nullptr);
    EXPECT_EQ(s->GetStart(s->GetNext(second), 25), 4 * kSecond);

    std::vector<BYTE> stopping = Packet(90);
    s->AddPacket(10 * kSecond, 20 * kSecond, stopping.data(), int(stopping.size()));
    POSITION last = s->GetStartPosition(10 * kSecond, 25);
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
    EXPECT_TRUE(EqualRect(&bbox, &want)) << bbox.left << "," << bbox.top << "," << bbox.right << "," << bbox.bottom;
    EXPECT_EQ(surface.At(103, 201) >> 24, 0u);     // opaque inside
    EXPECT_EQ(surface.At(100, 100), 0xFF000000u);  // untouched outside
    EXPECT_EQ(s->Render(spd, 3 * kSecond, 25, bbox), E_FAIL);
    spd.bpp = 16;
    EXPECT_EQ(s->Render(spd, kSecond, 25, bbox), E_INVALIDARG);

    WCHAR* name = nullptr;
    ASSERT_EQ(s->GetStreamInfo(0, &name, nullptr), S_OK);
    EXPECT_STREQ(name, L"track");
    CoTaskMemFree(name);
}

TEST(VobSubStreamRender, APacketThatDoesNotDecodeDrawsThePreviousImageAtItsOwnPlace) {
    CCritSec lock;
    auto s = Opened("size: 720x 480\npalette: ffffff, ffffff, ffffff, ffffff\n", &lock);
    std::vector<BYTE> good = Packet();
    Spu large;
    large.rect = {0, 0, 700, 400};
    large.lines.assign(2, std::vector<int>(700, 1));
    std::vector<BYTE> bad = large.Build();
    const int dataSize = bad[2] << 8 | bad[3];
    const int fields = dataSize + 4 + 1 + 3 + 3 + 7;  // command 0x06 of the first sequence
    ASSERT_EQ(bad[fields], 0x06);
    bad[fields + 3] = bad[fields + 4] = 0xFF;  // the second field starts beyond the data
    s->AddPacket(0, 2 * kSecond, good.data(), int(good.size()));
    s->AddPacket(3 * kSecond, 5 * kSecond, bad.data(), int(bad.size()));

    TestSurface surface;
    SubPicDesc& spd = surface.spd;
    RECT first, second;
    ASSERT_EQ(s->Render(spd, kSecond, 25, first), S_OK);
    ASSERT_EQ(s->Render(spd, 4 * kSecond, 25, second), S_OK);
    EXPECT_TRUE(EqualRect(&first, &second)) << second.left << "," << second.top << "," << second.right << ","
                                            << second.bottom;
}
