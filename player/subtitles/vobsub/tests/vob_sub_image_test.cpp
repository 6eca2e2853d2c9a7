#include <subtitles/vobsub/vob_sub_image.h>

#include <app/core/diagnostics.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <random>
#include <vector>

#include <subtitles/vobsub/testing/spu_writer.h>

using namespace vobsubtest;

namespace {

// The packet at the very end of a readable page, so that a read past it faults.
struct GuardedPacket {
    explicit GuardedPacket(const std::vector<BYTE>& bytes) {
        const size_t page = 4096, pages = (bytes.size() + page - 1) / page + 1;
        base = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old);
        data = base + (pages - 1) * page - bytes.size();
        std::copy(bytes.begin(), bytes.end(), data);
    }
    ~GuardedPacket() { VirtualFree(base, 0, MEM_RELEASE); }
    BYTE* base;
    BYTE* data;
};

bool DecodeGuarded(CVobSubImage& img, const std::vector<BYTE>& bytes, bool trim = false) {
    GuardedPacket g(bytes);
    const int size = int(bytes.size());
    const int dataSize = size >= 4 ? (bytes[2] << 8 | bytes[3]) : 0;
    return img.Decode(g.data, size, dataSize, false, 0, kPalette, nullptr, trim);
}

}  // namespace

TEST(VobSubImage, DecodesRunsColoursAlphaAndTimes) {
    Spu spu;
    spu.rect = {10, 20, 18, 24};
    spu.lines = {{0, 0, 1, 1, 1, 2, 2, 3}, {3, 3, 3, 3, 3, 3, 3, 3}, {1, 2, 1, 2, 1, 2, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0}};
    spu.forced = true;
    CVobSubImage img;
    img.delay = 5;
    ASSERT_TRUE(DecodeGuarded(img, spu.Build()));
    EXPECT_TRUE(img.fForced);
    EXPECT_EQ(img.delay, 1024);  // date 90
    EXPECT_EQ(img.rect.left, 10);
    EXPECT_EQ(img.rect.bottom, 24);
    // colours 0x3210: value k uses palette entry k; contrast 0xF0F0: values 1 and 3 opaque, 0 and 2 transparent
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = spu.lines[y][x];
            const uint32_t alpha = (v & 1) ? 0xFF000000u : 0;
            EXPECT_EQ(img.lpPixels[y * 8 + x], alpha | kPalette[v]) << x << "," << y;
        }
}

TEST(VobSubImage, ControlSequencesAloneSetTheirFields) {
    Spu spu;
    spu.rect = {0, 0, 4, 2};
    spu.lines = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    std::vector<BYTE> p = spu.Build();
    const int dataSize = p[2] << 8 | p[3];

    CVobSubImage img;
    img.ParseControl(p.data(), int(p.size()), dataSize);
    EXPECT_EQ(img.pixelValues[1], 0xF1);
    // A next offset beyond the packet leaves the previous packet's pixel values in place.
    std::vector<BYTE> broken = p;
    broken[dataSize + 2] = 0xFF;
    img.ParseControl(broken.data(), int(broken.size()), dataSize);
    EXPECT_EQ(img.pixelValues[1], 0xF1);
    // Without colour and contrast commands all four values are fully transparent.
    Spu plain = spu;
    plain.colours = plain.contrast = 0;
    CVobSubImage fresh;
    std::vector<BYTE> q = plain.Build();
    fresh.ParseControl(q.data(), int(q.size()), q[2] << 8 | q[3]);
    for (BYTE v : fresh.pixelValues) EXPECT_EQ(v, 0);
}

TEST(VobSubImage, TrimKeepsTheOpaquePartInsideAZeroBorder) {
    Spu spu;
    spu.rect = {100, 400, 110, 406};
    spu.lines.assign(6, std::vector<int>(10, 0));
    spu.lines[3][5] = 1;
    CVobSubImage img;
    ASSERT_TRUE(DecodeGuarded(img, spu.Build(), true));
    const RECT want = {104, 402, 107, 405};
    EXPECT_TRUE(EqualRect(&img.rect, &want));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(img.lpPixels[i] >> 24, i == 4 ? 0xFFu : 0u) << i;

    Spu empty = spu;
    empty.lines[3][5] = 0;
    CVobSubImage none;
    ASSERT_TRUE(DecodeGuarded(none, empty.Build(), true));
    const RECT whole = {100, 400, 110, 406};
    EXPECT_TRUE(EqualRect(&none.rect, &whole));
}

TEST(VobSubImage, RunningOutOfFieldDataEndsTheImage) {
    Spu spu;
    spu.rect = {0, 0, 4, 40};
    spu.lines.assign(20, std::vector<int>(4, 1));  // 10 lines in each field, 40 asked
    CVobSubImage img;
    ASSERT_TRUE(DecodeGuarded(img, spu.Build()));
    EXPECT_LE(img.rect.bottom - img.rect.top, 20);
}

TEST(VobSubImage, HostilePacketsDecodeToNothingAndStayInside) {
    Spu spu;
    spu.rect = {0, 0, 16, 4};
    spu.lines.assign(4, std::vector<int>(16, 1));
    const std::vector<BYTE> good = spu.Build();
    const int dataSize = good[2] << 8 | good[3];
    const int rectAt = dataSize + 4 + 1 + 3 + 3;  // the 0x05 command

    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> change;
    } cases[] = {
        {"right before left", [&](std::vector<BYTE>& p) { p[rectAt + 1] = 0x00, p[rectAt + 2] = 0x00, p[rectAt] = 0x10; }},
        {"huge rectangle", [&](std::vector<BYTE>& p) { p[rectAt + 2] = 0xFF, p[rectAt + 1] |= 0x0F, p[rectAt + 5] = 0xFF, p[rectAt + 4] |= 0x0F; }},
        {"field offset past data", [&](std::vector<BYTE>& p) { p[rectAt + 7 + 3] = 0xFF, p[rectAt + 7 + 4] = 0xF0; }},
        {"first field before the header", [&](std::vector<BYTE>& p) { p[rectAt + 7 + 2] = 0; }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> p = good;
        c.change(p);
        diag::ScopedCapture cap;
        CVobSubImage img;
        EXPECT_FALSE(DecodeGuarded(img, p)) << c.name;
        EXPECT_TRUE(cap.Has(L"vobsub")) << c.name;
    }

    // Random bytes and every cut of a good packet: any result, never a read outside the packet.
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::vector<BYTE> p = good;
        if (i < int(good.size())) p.resize(i);
        else for (int k = 0; k < 3; ++k) p[rng() % p.size()] = BYTE(rng());
        CVobSubImage img;
        DecodeGuarded(img, p, true);
    }
}

TEST(VobSubImage, OneImageDecodesSubpicturesOfEveryShapeInTurn) {
    // A square subpicture then a wide flat one of the same area: trimming the second writes a border
    // around 2048 columns into the buffers the first one left.
    auto solid = [](RECT rect, int value) {
        Spu spu;
        spu.rect = rect;
        spu.lines.assign(rect.bottom - rect.top, std::vector<int>(rect.right - rect.left, value));
        return spu.Build();
    };
    const struct {
        RECT rect;
        int value;
    } shapes[] = {{{0, 0, 64, 64}, 1}, {{0, 100, 2048, 102}, 1}, {{10, 10, 12, 2058}, 3}, {{0, 0, 64, 64}, 1}};
    CVobSubImage img;
    for (const auto& s : shapes) {
        ASSERT_TRUE(DecodeGuarded(img, solid(s.rect, s.value), true));
        const RECT want = {s.rect.left - 1, s.rect.top - 1, s.rect.right + 1, s.rect.bottom + 1};
        ASSERT_TRUE(EqualRect(&img.rect, &want));
        const int w = want.right - want.left, h = want.bottom - want.top;
        EXPECT_EQ(img.lpPixels[size_t(w) * h - 1], 0u);  // the border's last pixel
        EXPECT_EQ(img.lpPixels[size_t(w) + 1], 0xFF000000u | kPalette[s.value]);
        EXPECT_EQ(_heapchk(), _HEAPOK);  // the border stayed inside the buffer
    }
}
