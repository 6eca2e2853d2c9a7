/*
 * Checks a deinterlacing filter by calling its methods directly, with no graph and no streaming.
 * VideoType builds the media types, which are either offered to the type checks or set straight on
 * the filter's two pins, after which Transform runs on samples laid over plain vectors. The
 * blended picture is compared with ReferencePlane, a slow per-byte version, and Differences allows
 * for rounding. The pin types have to be set before Transform, since the samples themselves carry
 * no frame size.
 */
#include <graph/filters/deinterlacer_filter.h>

#include <dsutil/media_guids.h>
#include <gtest/gtest.h>

#include <atl_com.h>

#include <cstdlib>
#include <vector>

namespace {

// A negative h is kept in biHeight, while biSizeImage takes its absolute value: 32 by 290 at 12
// bits gives 32 * 290 * 12 / 8 = 13920 bytes. For the YUV subtypes the first GUID field is the
// FOURCC, so it can fill biCompression.
CMediaType VideoType(const GUID& subtype, int w, int h, int bits) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // AllocFormatBuffer does not clear its memory; without this the fields left unset below would
    // hold garbage.
    ZeroMemory(vih, sizeof(*vih));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = w;
    vih->bmiHeader.biHeight = h;
    vih->bmiHeader.biBitCount = static_cast<WORD>(bits);
    vih->bmiHeader.biCompression = subtype.Data1;
    vih->bmiHeader.biSizeImage = w * abs(h) * bits / 8;
    return mt;
}

// The blend written from its formula: rows (1, 2, 1) / 4, the first and last rows the average of two.
std::vector<BYTE> ReferencePlane(const BYTE* src, int rowBytes, int h, int pitch) {
    // Output rows are packed at rowBytes whatever the source pitch; h must be at least 2, as both
    // edge rows read a neighbour.
    std::vector<BYTE> out(static_cast<size_t>(rowBytes) * h);
    for (int r = 0; r < h; r++)
        for (int x = 0; x < rowBytes; x++) {
            auto at = [&](int row) { return int(src[row * pitch + x]); };
            int v;
            // The added 1 and 2 round halves upward: a column of 10, 20, 40 becomes 15, 23, 30.
            if (r == 0) v = (at(0) + at(1) + 1) / 2;
            else if (r == h - 1) v = (at(h - 2) + at(h - 1) + 1) / 2;
            else v = (at(r - 1) + 2 * at(r) + at(r + 1) + 2) / 4;
            out[r * rowBytes + x] = static_cast<BYTE>(v);
        }
    return out;
}

// A byte counts only when it is off by more than 1, so a filter that rounds differently still
// passes: 24 for 23 is accepted, 25 is not. got must hold at least want.size() bytes.
int Differences(const std::vector<BYTE>& want, const BYTE* got) {
    int n = 0;
    for (size_t i = 0; i < want.size(); i++) n += abs(int(want[i]) - int(got[i])) > 1;
    return n;
}

CComPtr<CDeinterlacerFilter> MakeFilter() {
    // Starting from E_FAIL makes the check below prove that the constructor itself wrote S_OK.
    HRESULT hr = E_FAIL;
    CComPtr<CDeinterlacerFilter> f = new CDeinterlacerFilter(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    return f;
}

}  // namespace

TEST(Deinterlacer, AcceptsYuvOfMoreThan288Lines) {
    CComPtr<CDeinterlacerFilter> f = MakeFilter();
    // The line limit lies between 288, refused, and 289, accepted. The last two rows have lines
    // enough but fail for a negative height and an RGB subtype.
    const struct {
        GUID subtype;
        int h, bits;
        HRESULT want;
    } cases[] = {{MEDIASUBTYPE_YUY2, 288, 16, E_FAIL},  {MEDIASUBTYPE_YUY2, 576, 16, S_OK},
                 {MEDIASUBTYPE_UYVY, 480, 16, S_OK},    {MEDIASUBTYPE_YV12, 576, 12, S_OK},
                 {MEDIASUBTYPE_I420, 576, 12, S_OK},    {MEDIASUBTYPE_IYUV, 289, 12, S_OK},
                 {MEDIASUBTYPE_YUY2, -576, 16, E_FAIL}, {MEDIASUBTYPE_RGB32, 576, 32, E_FAIL}};
    for (const auto& c : cases) {
        CMediaType mt = VideoType(c.subtype, 720, c.h, c.bits);
        EXPECT_EQ(f->CheckInputType(&mt), c.want) << c.h;
    }
    CMediaType a = VideoType(MEDIASUBTYPE_YUY2, 720, 576, 16), b = VideoType(MEDIASUBTYPE_UYVY, 720, 576, 16);
    EXPECT_EQ(f->CheckTransform(&a, &a), S_OK);
    EXPECT_EQ(f->CheckTransform(&a, &b), E_FAIL);
    // The output must take every input row whole.
    CMediaType narrower = VideoType(MEDIASUBTYPE_YUY2, 704, 576, 16);
    CMediaType shorter = VideoType(MEDIASUBTYPE_YUY2, 720, 480, 16), wider = VideoType(MEDIASUBTYPE_YUY2, 768, 576, 16);
    // YUY2 takes 2 bytes a pixel, so an input row is 1440 bytes: 1408 at width 704 is too small,
    // 1536 at width 768 has room.
    EXPECT_EQ(f->CheckTransform(&a, &narrower), E_FAIL);
    EXPECT_EQ(f->CheckTransform(&a, &shorter), E_FAIL);
    EXPECT_EQ(f->CheckTransform(&a, &wider), S_OK);
    CMediaType out;
    EXPECT_EQ(f->GetMediaType(0, &out), E_UNEXPECTED);  // input not connected
}

TEST(Deinterlacer, NeverChainsTwoDeinterlacers) {
    CComPtr<CDeinterlacerFilter> first = MakeFilter(), second = MakeFilter();
    CComPtr<IPin> otherOut;
    CComPtr<IEnumPins> pins;
    second->EnumPins(&pins);
    CComPtr<IPin> in;
    // The enumerator yields the input pin first; it is fetched only to step on to the output pin.
    pins->Next(1, &in, nullptr);
    pins->Next(1, &otherOut, nullptr);
    EXPECT_EQ(first->CheckConnect(PINDIR_INPUT, otherOut), E_FAIL);
}

TEST(Deinterlacer, BlendsEveryPlaneLikeThePlainReference) {
    const struct {
        GUID subtype;
        int bits;
    } formats[] = {{MEDIASUBTYPE_YUY2, 16}, {MEDIASUBTYPE_YV12, 12}, {MEDIASUBTYPE_I420, 12}};
    // 290 lines is just above the limit, and the halved chroma planes get an odd 145 rows.
    const int w = 32, h = 290;
    for (const auto& fmt : formats) {
        CComPtr<CDeinterlacerFilter> f = MakeFilter();
        CMediaType mt = VideoType(fmt.subtype, w, h, fmt.bits);
        f->GetPin(0)->SetMediaType(&mt);
        f->GetPin(1)->SetMediaType(&mt);
        const bool planar = fmt.bits == 12;
        const int pitch = planar ? w : 2 * w;
        // Planar frames take one and a half times the luma plane, 32 * 290 * 3 / 2 = 13920 bytes;
        // YUY2 has 64-byte rows and takes 18560.
        const size_t bytes = static_cast<size_t>(pitch) * h * (planar ? 3 : 2) / 2;
        // The 0xEE fill lets output bytes that were not written show up as differences.
        std::vector<BYTE> src(bytes), dst(bytes, 0xEE);
        srand(7);
        for (auto& b : src) b = static_cast<BYTE>(rand());
        HRESULT hr = S_OK;
        CMediaSample in(L"in", nullptr, &hr, src.data(), static_cast<LONG>(src.size()));
        CMediaSample out(L"out", nullptr, &hr, dst.data(), static_cast<LONG>(dst.size()));
        in.SetActualDataLength(static_cast<LONG>(src.size()));
        ASSERT_EQ(f->Transform(&in, &out), S_OK);

        EXPECT_EQ(Differences(ReferencePlane(src.data(), pitch, h, pitch), dst.data()), 0);
        if (planar) {
            const size_t y = static_cast<size_t>(pitch) * h;
            // Each chroma plane has its own first and last row, so it is compared as a picture of
            // 16 by 145. The second starts at 9280 * 5 / 4 = 11600, one 2320-byte plane after the
            // first.
            EXPECT_EQ(Differences(ReferencePlane(src.data() + y, pitch / 2, h / 2, pitch / 2), dst.data() + y), 0);
            EXPECT_EQ(Differences(ReferencePlane(src.data() + y * 5 / 4, pitch / 2, h / 2, pitch / 2),
                                  dst.data() + y * 5 / 4),
                      0);
        }

        // A frame shorter than its type claims is dropped, not read beyond its end.
        CMediaSample shortIn(L"in", nullptr, &hr, src.data(), static_cast<LONG>(src.size() / 2));
        shortIn.SetActualDataLength(static_cast<LONG>(src.size() / 2));
        // S_FALSE tells the transform base class to drop the frame without raising an error.
        EXPECT_EQ(f->Transform(&shortIn, &out), S_FALSE);
        CMediaSample empty(L"in", nullptr, &hr, nullptr, 0);
        EXPECT_EQ(f->Transform(&empty, &out), S_FALSE);
    }
}

TEST(Deinterlacer, DropsAFrameWhoseRowsAreWiderThanTheOutputRows) {
    CComPtr<CDeinterlacerFilter> f = MakeFilter();
    const int h = 290;
    CMediaType in = VideoType(MEDIASUBTYPE_YUY2, 32, h, 16), out = VideoType(MEDIASUBTYPE_YUY2, 30, h, 16);
    // CheckTransform refuses a narrower output, so the types are set on the pins directly to test
    // that Transform compares the rows, 64 bytes against 60, for itself.
    f->GetPin(0)->SetMediaType(&in);
    f->GetPin(1)->SetMediaType(&out);
    std::vector<BYTE> src(64 * h, 0x40);
    const size_t outBytes = 60 * h, guard = 64;
    std::vector<BYTE> dst(outBytes + guard, 0xEE);
    HRESULT hr = S_OK;
    CMediaSample inSample(L"in", nullptr, &hr, src.data(), static_cast<LONG>(src.size()));
    // The sample is told of 17400 bytes only; the 64 guard bytes behind them must keep their fill.
    CMediaSample outSample(L"out", nullptr, &hr, dst.data(), static_cast<LONG>(outBytes));
    inSample.SetActualDataLength(static_cast<LONG>(src.size()));
    EXPECT_EQ(f->Transform(&inSample, &outSample), S_FALSE);
    EXPECT_EQ(std::vector<BYTE>(guard, 0xEE), std::vector<BYTE>(dst.begin() + outBytes, dst.end()));
}
