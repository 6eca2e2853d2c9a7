/*
 * Tests the shifting of sample times, by one fixed offset and by an offset looked up in a table of
 * points. Samples go straight into Transform and are read back, while the table is exercised both
 * through the filter's methods, which answer with HRESULTs, and as a bare TimeSyncTable. Sample
 * times count units of 100 ns and offsets count milliseconds, so one millisecond moves a time by
 * 10000.
 */
#include <graph/filters/time_sync_filter.h>

#include <app/core/diagnostics.h>
#include <dsutil/media_guids.h>
#include <gtest/gtest.h>

#include <atl_com.h>

#include <climits>

namespace {

// A media sample with its buffer inside it and the same start and stop set as stream time and as
// media time, so both pairs can be checked after one Transform.
struct Sample {
    Sample(REFERENCE_TIME start, REFERENCE_TIME stop) : s(L"sample", nullptr, &hr, buffer, sizeof(buffer)) {
        s.SetTime(&start, &stop);
        s.SetMediaTime(&start, &stop);
    }
    REFERENCE_TIME Start() {
        REFERENCE_TIME a = 0, b = 0;
        s.GetTime(&a, &b);
        return a;
    }
    REFERENCE_TIME Stop() {
        REFERENCE_TIME a = 0, b = 0;
        s.GetTime(&a, &b);
        return b;
    }
    LONGLONG MediaStart() {
        LONGLONG a = 0, b = 0;
        s.GetMediaTime(&a, &b);
        return a;
    }
    // hr and buffer stay declared before s: members are initialised in this order, and s is built
    // with the addresses of both. With hr after s, its initialiser would overwrite a failure
    // reported by the constructor.
    HRESULT hr = S_OK;
    BYTE buffer[4] = {};
    CMediaSample s;
};

CComPtr<COrvaTimeSync> MakeFilter() {
    HRESULT hr = S_OK;
    CComPtr<COrvaTimeSync> f = new COrvaTimeSync(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    return f;
}

}  // namespace

TEST(TimeSync, FixedOffsetShiftsEveryTimeButZero) {
    CComPtr<COrvaTimeSync> f = MakeFilter();
    const struct {
        int offset;
        REFERENCE_TIME start, wantStart;
    } cases[] = {{500, 1000000, 6000000},    {500, 0, 0},   {-200, 1000000, -1000000},
                 {300000, 10000000, 3010000000LL},  // beyond 214 s: a 32-bit product would wrap
                 {-300000, 10000000, -2990000000LL}, {0, 1234, 1234}};
    for (const auto& c : cases) {
        // 500 ms is 5000000 units, so 1000000 becomes 6000000; -200 ms takes the same start below
        // zero, to -1000000.
        f->SetOffset(c.offset);
        Sample s(c.start, c.start + 100);
        EXPECT_EQ(f->Transform(&s.s), S_OK);
        EXPECT_EQ(s.Start(), c.wantStart) << c.offset;
        EXPECT_EQ(s.MediaStart(), c.wantStart) << c.offset;
        // Start and stop are tested for zero separately: with start 0 and 500 ms, the start stays
        // 0 while the stop goes from 100 to 5000100.
        EXPECT_EQ(s.Stop(), c.start + 100 + static_cast<REFERENCE_TIME>(c.offset) * 10000);
        REFERENCE_TIME last = -1;
        f->GetLastSampleTime(&last);
        // The recorded time is the one before the shift.
        EXPECT_EQ(last, c.start);
    }
    f->SetMode(3);  // unknown: unchanged
    f->SetOffset(500);
    Sample s(1000000, 2000000);
    f->Transform(&s.s);
    EXPECT_EQ(s.Start(), 1000000);
}

TEST(TimeSync, TableKeepsTimeOrderAndBoundsItsIndices) {
    CComPtr<COrvaTimeSync> f = MakeFilter();
    EXPECT_EQ(f->RemovePoint(0), E_UNEXPECTED);
    EXPECT_EQ(f->SetPoint(-1, 5), E_UNEXPECTED);
    EXPECT_EQ(f->GetPoint(0, nullptr, nullptr), E_UNEXPECTED);
    f->InsertPoint(30, 3);
    f->InsertPoint(10, 1);
    f->InsertPoint(20, 2);
    f->InsertPoint(20, 22);  // goes before the old 20
    const struct {
        REFERENCE_TIME t;
        int v;
    } want[] = {{10, 1}, {20, 22}, {20, 2}, {30, 3}};
    for (int i = 0; i < 4; i++) {
        REFERENCE_TIME t;
        int v;
        ASSERT_EQ(f->GetPoint(i, &t, &v), S_OK);
        EXPECT_EQ(t, want[i].t);
        EXPECT_EQ(v, want[i].v);
    }
    EXPECT_EQ(f->GetPoint(4, nullptr, nullptr), E_UNEXPECTED);
    EXPECT_EQ(f->RemovePoint(1), S_OK);
    int v = 0;
    // The points behind the removed one move down by one, so index 1 now holds the older point at
    // 20.
    f->GetPoint(1, nullptr, &v);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(f->SetPoint(1, 7), S_OK);
    f->GetPoint(1, nullptr, &v);
    EXPECT_EQ(v, 7);

    // A full table refuses the point and says why; nothing is moved out of bounds.
    TimeSyncTable table;
    for (int i = 0; i < TimeSyncTable::kMaxPoints; i++) ASSERT_TRUE(table.Insert(i * 10, i));
    // Time 5 belongs at index 1, so taking it would push the last point past the end of the
    // arrays.
    EXPECT_FALSE(table.Insert(5, -1));
    EXPECT_EQ(table.Count(), TimeSyncTable::kMaxPoints);
    diag::ScopedCapture cap;
    CComPtr<COrvaTimeSync> full = MakeFilter();
    for (int i = 0; i < TimeSyncTable::kMaxPoints; i++) full->InsertPoint(i, i);
    EXPECT_EQ(full->InsertPoint(0, 0), E_OUTOFMEMORY);
    EXPECT_TRUE(cap.Has(L"timesync", L"1000"));
    // The refused point would have gone to the front; 999 still being last shows that nothing
    // moved.
    EXPECT_EQ(full->GetPoint(999, nullptr, &v), S_OK);
    EXPECT_EQ(v, 999);
}

TEST(TimeSync, TableOffsets) {
    TimeSyncTable one;
    one.Insert(10000000, 100);
    const struct {
        REFERENCE_TIME t;
        int offset;
    } single[] = {{0, 0}, {9999999, 0}, {10000000, 100}, {19999999, 100}, {20000000, 200}};
    // A lone point counts whole multiples of its own time: 19999999 / 10000000 is 1 and gives 100,
    // 20000000 gives 2 and so 200.
    for (const auto& c : single) EXPECT_EQ(one.OffsetAt(c.t), c.offset) << c.t;

    TimeSyncTable three;
    three.Insert(10, 100);
    three.Insert(20, 200);
    three.Insert(30, 300);
    const struct {
        REFERENCE_TIME t;
        int offset;
    } cases[] = {{15, 200}, {35, 300}, {45, 400}, {5, 100}, {25, 300}, {30, 300}, {20, 200}, {-15, -100}};  // before the table: one step per segment length
    // 35 lies past the last point and is measured from 20: 15 / 10 is one step, 200 + 100 = 300,
    // and 45 makes it two. -15 is measured from 10: -25 / 10 truncates to -2, so 100 - 200 = -100.
    for (const auto& c : cases) EXPECT_EQ(three.OffsetAt(c.t), c.offset) << c.t;

    TimeSyncTable empty;
    EXPECT_EQ(empty.OffsetAt(12345), 0);

    TimeSyncTable sameTime;  // no segment length: no division by zero
    sameTime.Insert(10, 100);
    sameTime.Insert(10, 50);
    // The later insert went in front, so the values stand as 50, 100; a time before the table
    // takes the first, a time after it the last.
    EXPECT_EQ(sameTime.OffsetAt(5), 50);
    EXPECT_EQ(sameTime.OffsetAt(50), 100);
    TimeSyncTable atZero;
    atZero.Insert(0, 70);
    EXPECT_EQ(atZero.OffsetAt(1000), 70);

    TimeSyncTable steep;  // 64-bit interpolation, held within the int range
    steep.Insert(0, 0);
    steep.Insert(1, 2000000000);
    // Three steps of 2000000000 make 6000000000, which is cut to the largest int.
    EXPECT_EQ(steep.OffsetAt(3), INT_MAX);
}

TEST(TimeSync, TableModeShiftsByTheLookedUpOffset) {
    CComPtr<COrvaTimeSync> f = MakeFilter();
    f->SetMode(kTimeSyncTable);
    f->InsertPoint(10000000, 100);
    Sample s(15000000, 16000000);
    f->Transform(&s.s);
    EXPECT_EQ(s.Start(), 15000000 + 100 * 10000);
    int offset = 0;
    // In table mode the looked-up offset replaces the one that GetOffset reports.
    f->GetOffset(&offset);
    EXPECT_EQ(offset, 100);

    CComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(f->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
    CAUUID ids;
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    EXPECT_EQ(ids.cElems, 1u);
    // The caller owns the array that GetPages allocated.
    CoTaskMemFree(ids.pElems);
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    EXPECT_EQ(f->CheckInputType(&video), E_INVALIDARG);
    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    EXPECT_EQ(f->CheckInputType(&audio), S_OK);
}
