/*
 * Writes small index and data files into a folder of the test's own, opens them with CVobSubFile
 * and compares streams, times, images and settings with the values they were built from. Most
 * tests start from a pair built in memory, whose text or bytes can be changed before it is written
 * and opened. The message box is replaced for the whole program, so a refused version is counted
 * instead of waiting for a click. The later tests cut or alter the files and check that damaged
 * packets show nothing while the others still decode.
 */
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <subtitles/vobsub/testing/spu_writer.h>
#include <subtitles/vobsub/testing/vob_sub_pair_writer.h>

#include "test_surface.h"
#include "subtitle_alerts.h"
#include "test_folder.h"

using namespace vobsubtest;

namespace {

// Reference times count 100 ns units while the index and the subpos entries count milliseconds, so
// 1000 ms is 1000 * 10000 = 10000000.
constexpr REFERENCE_TIME kMs = 10000;

// Runs on across tests, so a test that counts boxes sets it to 0 before its Open.
int g_boxes = 0;
std::wstring g_boxText;
int CountBox(const wchar_t* text, const wchar_t*, UINT) {
    ++g_boxes;
    g_boxText = text;
    // Answers at once, so a test run never stops at a modal box.
    return IDOK;
}
// Initialised before main runs the tests, so the replacement is in place for the first Open. The
// comma expression gives the constant a value after the call.
const bool g_boxesReplaced = (SetSubtitleMessageBox(&CountBox), true);

// Fully opaque images, so that trimming only adds the transparent border.
Spu Block(RECT rect, int value, bool forced = false, bool stopCommand = true, int stopDate = 90) {
    Spu spu;
    spu.rect = rect;
    // Right and bottom are exclusive: {100, 400, 140, 410} gives 10 lines of 40 pixels.
    spu.lines.assign(size_t(rect.bottom - rect.top), std::vector<int>(size_t(rect.right - rect.left), value));
    // The mask wraps value 3 round to 0. That is still visible, because the contrast below makes
    // all four values opaque.
    for (auto& line : spu.lines) line[0] = (value + 1) & 3;  // a left edge of another colour
    spu.contrast = 0xFFFF;
    spu.forced = forced;
    spu.stopCommand = stopCommand;
    // Counted in units of 1024/90 ms: 90 gives 1024 ms and 900 gives 10240 ms. It matters only
    // with a stop command.
    spu.stopDate = stopDate;
    return spu;
}

// Pixel values changing at every pixel: one nibble a pixel, so 80x60 needs more than one pack.
Spu Stripes() {
    Spu spu;
    spu.rect = {200, 380, 280, 440};
    spu.lines.resize(60);
    // Values run 1, 2, 3, 1 along a line, so no two neighbours are equal and no run is longer than
    // one pixel. 80 * 60 pixels at half a byte each make 2400 bytes.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) spu.lines[y].push_back(1 + (x + y) % 3);
    spu.contrast = 0xFFFF;
    spu.stopCommand = false;
    return spu;
}

void ExpectImage(const CVobSubImage& img, const Spu& spu) {
    // A trimmed image keeps one transparent pixel on each side, so the rectangle expected is one
    // larger all round than the subpicture's.
    const RECT want = {spu.rect.left - 1, spu.rect.top - 1, spu.rect.right + 1, spu.rect.bottom + 1};
    // Must stop here on a mismatch, as the loop below indexes the pixels with the expected width.
    // An ASSERT in a helper leaves only the helper, and the calling test goes on.
    ASSERT_TRUE(EqualRect(&img.rect, &want)) << img.rect.left << "," << img.rect.top << "," << img.rect.right << ","
                                             << img.rect.bottom;
    const int w = want.right - want.left;
    // Wrong pixels are counted, so a bad image gives one failure instead of thousands.
    int wrong = 0;
    for (int y = 0; y < want.bottom - want.top; ++y)
        for (int x = 0; x < w; ++x) {
            // The border shifts everything by one: image pixel (1, 1) is pixel (0, 0) of the
            // subpicture, and row 0 and column 0 are border.
            const bool inside = y > 0 && x > 0 && y <= int(spu.lines.size()) && x <= int(spu.lines[0].size());
            const uint32_t expected = inside ? 0xFF000000u | kPalette[spu.lines[y - 1][x - 1]] : 0u;
            wrong += img.lpPixels[y * w + x] != expected;
        }
    EXPECT_EQ(wrong, 0);
}

// Two languages: English with four subpictures of known times, Korean with one packet spread over
// two packs of its stream with a pack of another stream between them.
struct TwoLanguages {
    // Without a stop command it lasts from 1000 ms to the next start at 11000.
    Spu a = Block({100, 400, 140, 410}, 1, false, false);
    Spu b = Block({50, 300, 60, 304}, 2, true, true, 90);     // 1024 ms
    Spu c = Block({10, 20, 30, 40}, 3, false, true, 900);     // 10240 ms, cut at the next start
    Spu d = Block({300, 100, 303, 101}, 1, false, false);
    Spu e = Stripes();
    VobSubPair pair;
    TwoLanguages() {
        // "langidx: 1" makes Korean the stream selected on opening, so tests that want English
        // must select stream 0 themselves.
        pair.settings = {"size: 720x480", "org: 0, 0", PaletteLine(), "langidx: 1"};
        pair.langs = {{0, "en", "", {{1000, a.Build()}, {11000, b.Build()}, {12500, c.Build()}, {14000, d.Build()}}},
                      {1, "ko", "한국어", {{2000, e.Build(), true}}}};
        // Turns the settings and languages into the idx and sub contents, so it has to follow
        // both, and has to be called again after a change to either.
        pair.Build();
    }
};

// Both files must be in the folder before Open. The folder has to outlive any later Reload, which
// reads the files again.
bool OpenPair(CVobSubFile& file, const TestFolder& folder, const VobSubPair& pair, const std::wstring& base = L"pair") {
    folder.Write(base + L".idx", pair.idx);
    folder.Write(base + L".sub", pair.sub);
    return file.Open(folder.File(base + L".idx").c_str());
}

}  // namespace

TEST(VobSubFile, DecodesTheImagesTimesAndForcedFlagsOfAPair) {
    TestFolder folder;
    TwoLanguages t;
    ASSERT_GT(t.e.Build().size(), 2019u);  // the Korean packet does need two packs
    CCritSec lock;
    CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
    // A base name outside ASCII, opened below through the name of the data file in another case,
    // checks that the index is found from either file.
    folder.Write(L"자막.idx", t.pair.idx);
    folder.Write(L"자막.sub", t.pair.sub);
    ASSERT_TRUE(file->Open(folder.File(L"자막.SUB").c_str()));
    EXPECT_EQ(file->m_title, folder.File(L"자막"));

    EXPECT_EQ(file->GetStreamCount(), 2);
    EXPECT_EQ(file->GetStream(), 1);  // "langidx"
    WCHAR* name = nullptr;
    ASSERT_EQ(file->GetStreamInfo(0, &name, nullptr), S_OK);
    EXPECT_STREQ(name, L"English");
    // The name is allocated for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(name);
    ASSERT_EQ(file->GetStreamInfo(1, &name, nullptr), S_OK);
    // The name given in the pair wins over the table's, which is "Korean" for this code.
    EXPECT_STREQ(name, L"한국어");
    CoTaskMemFree(name);
    EXPECT_EQ(file->GetStreamInfo(2, &name, nullptr), E_FAIL);

    // With no language given, the selected stream is decoded, which is still Korean here.
    ASSERT_TRUE(file->DecodeFrame(0));
    ExpectImage(file->m_img, t.e);

    // Without a stop command a subpicture lasts to the next one (the last one 3 s); a stop command
    // beyond the next start is cut there.
    const auto& en = file->m_langs[0].subpos;
    ASSERT_EQ(en.size(), 4u);
    // Start plus duration, cut at the next start: 11000 + 1024 = 12024. The third would end at
    // 12500 + 10240 = 22740 but the fourth starts at 14000, and the last gets 14000 + 3000 =
    // 17000.
    const int64_t stops[4] = {11000, 12024, 14000, 17000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(en[i].stop, stops[i]) << i;
        EXPECT_EQ(en[i].fForced, i == 1) << i;
    }

    // A stream number below the range is taken as the first stream and not refused.
    ASSERT_EQ(file->SetStream(-5), S_OK);
    EXPECT_EQ(file->GetStream(), 0);
    const Spu* images[4] = {&t.a, &t.b, &t.c, &t.d};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(file->DecodeFrame(i)) << i;
        // Each decode overwrites the file's single image, so it is compared before the next one.
        ExpectImage(file->m_img, *images[i]);
    }

    EXPECT_EQ(file->GetStartPosition(500 * kMs, 25), nullptr);  // before the first subpicture
    // A position is the subpicture's index plus one, which leaves null free to mean none and to
    // end the walk.
    POSITION pos = file->GetStartPosition(1000 * kMs, 25);
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> walked;
    for (; pos; pos = file->GetNext(pos)) walked.push_back({file->GetStart(pos, 25), file->GetStop(pos, 25)});
    const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> want = {
        {1000 * kMs, 11000 * kMs}, {11000 * kMs, 12024 * kMs}, {12500 * kMs, 14000 * kMs}, {14000 * kMs, 17000 * kMs}};
    EXPECT_EQ(walked, want);
    // Between a stop and the next start the next subpicture is the start position.
    EXPECT_EQ(file->GetStartPosition(12100 * kMs, 25), reinterpret_cast<POSITION>(3));

    // At 1500 ms the subpicture shown is not forced, so there is no start position. At 11500 ms
    // the forced one at index 1 gives position 2.
    file->m_fOnlyShowForcedSubs = true;
    EXPECT_EQ(file->GetStartPosition(1500 * kMs, 25), nullptr);
    EXPECT_EQ(file->GetStartPosition(11500 * kMs, 25), reinterpret_cast<POSITION>(2));
}

TEST(VobSubFile, RendersTheSubpictureShownAtATime) {
    TestFolder folder;
    TwoLanguages t;
    CCritSec lock;
    CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
    ASSERT_TRUE(OpenPair(*file, folder, t.pair));
    // The forced flag and times used below belong to English, while the index selects Korean.
    ASSERT_EQ(file->SetStream(0), S_OK);

    TestSurface surface;
    SubPicDesc& spd = surface.spd;
    RECT bbox;
    ASSERT_EQ(file->Render(spd, 5000 * kMs, 25, bbox), S_OK);
    // The first subpicture, {100, 400, 140, 410}, with its border of one pixel.
    const RECT want = {99, 399, 141, 411};
    EXPECT_TRUE(EqualRect(&bbox, &want)) << bbox.left << "," << bbox.top << "," << bbox.right << "," << bbox.bottom;
    const DWORD inside = surface.At(120, 405);  // value 1: opaque red, scaled by its opacity
    // The mask drops red and keeps alpha, green and blue. Alpha falls from 0xFF to 0 where an
    // opaque pixel is drawn, so 0 means covered in this surface. Red is given a small margin below
    // 0xFF because the blending may round it down.
    EXPECT_EQ(inside & 0xFF00FFFF, 0u);
    EXPECT_GT((inside >> 16) & 0xFF, 0xF0u);
    EXPECT_EQ(surface.At(200, 200), 0xFF000000u);  // untouched outside
    EXPECT_EQ(file->Render(spd, 12100 * kMs, 25, bbox), E_FAIL);  // after the stop, before the next start
    EXPECT_EQ(file->Render(spd, 500 * kMs, 25, bbox), E_FAIL);
    // Only the description changes, not the buffer. An unsupported depth gives its own error code
    // even at a time when a subpicture is due. It stays changed, so this check comes last.
    spd.bpp = 16;
    EXPECT_EQ(file->Render(spd, 5000 * kMs, 25, bbox), E_INVALIDARG);
}

TEST(VobSubFile, ReloadReadsThePairAgain) {
    TestFolder folder;
    TwoLanguages t;
    CCritSec lock;
    CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
    EXPECT_EQ(file->Reload(), E_FAIL);  // nothing opened
    ASSERT_TRUE(OpenPair(*file, folder, t.pair));
    t.pair.langs.pop_back();
    t.pair.langs[0].pics.resize(1);
    t.pair.Build();
    // Only the index is written again. The old data file still fits, because the one subpicture
    // left has its packet at the start of it.
    folder.Write(L"pair.idx", t.pair.idx);
    ASSERT_EQ(file->Reload(), S_OK);
    EXPECT_EQ(file->GetStreamCount(), 1);
    // Now the last of its stream, it no longer runs to 11000 but for 3 s: 1000 + 3000.
    EXPECT_EQ(file->m_langs[0].subpos[0].stop, 4000);
    folder.Remove(L"pair.idx");
    EXPECT_EQ(file->Reload(), E_FAIL);
}

namespace {

// One index to open: its version goes into the first line and its lines follow. The check runs
// only when the load is expected to succeed, and may be null.
struct IndexCase {
    const char* name;
    int version;
    std::vector<std::string> lines;  // settings and language lines, before the timestamps of slot 0
    bool loads;
    std::function<void(const CVobSubFile&)> check;
    // Part of the message that must be logged when the load fails.
    const wchar_t* reason = L"does not parse";  // of a line that fails
};

std::string Line(const std::string& key, const std::string& value) { return key + ": " + value; }

}  // namespace

TEST(VobSubFileIndex, KeyLines) {
    const std::string tooLong(5000, 'x');
    const std::vector<IndexCase> cases = {
        {"scale with one value in version 4", 4, {"scale: 50%"}, true,
         [](const CVobSubFile& f) {
             // One percentage serves both directions in version 4, while version 7 refuses the
             // same line.
             EXPECT_EQ(f.m_scale_x, 50);
             EXPECT_EQ(f.m_scale_y, 50);
         }},
        {"scale with one value in version 7", 7, {"scale: 50%"}, false, nullptr},
        {"scale with two values", 7, {"scale: 50%, 75%"}, true,
         [](const CVobSubFile& f) {
             EXPECT_EQ(f.m_scale_x, 50);
             EXPECT_EQ(f.m_scale_y, 75);
         }},
        {"time offset in hours to milliseconds", 7, {"time offset: -00:00:01:500"}, true,
         [](const CVobSubFile& f) { EXPECT_EQ(f.m_toff, -1500); }},
        {"time offset in milliseconds", 7, {"time offset: +250"}, true,
         [](const CVobSubFile& f) { EXPECT_EQ(f.m_toff, 250); }},
        {"time offset that does not parse", 7, {"time offset: soon"}, false, nullptr},
        {"custom colours with the first of four digits", 7,
         {"custom colors: ON, tridx: 1000, colors: 000000, ffffff, 808080, 0000ff"}, true,
         [](const CVobSubFile& f) {
             EXPECT_TRUE(f.m_fCustomPal);
             // The first digit lands in the lowest bit, so "1000" gives 1 and not 8. That bit
             // makes the first colour transparent, so its alpha is 0 while the others get 0xFF.
             EXPECT_EQ(f.m_tridx, 1);
             EXPECT_EQ(f.m_cuspal[0], 0x00000000u);
             EXPECT_EQ(f.m_cuspal[1], 0xFFFFFFFFu);
             EXPECT_EQ(f.m_cuspal[3], 0xFF0000FFu);
         }},
        {"custom colours neither on nor off", 7, {"custom colors: maybe, tridx: 0000, colors: 0, 0, 0, 0"}, false,
         nullptr},
        {"align, smooth, fades and forced", 7,
         {"align: ON at RIGHT BOTTOM", "smooth: OLD", "fadein/out: 10, 20", "forced subs: on", "alpha: 80"}, true,
         [](const CVobSubFile& f) {
             // On and off are accepted in either case, as "ON" here and "on" for the forced
             // subpictures show. RIGHT, BOTTOM and OLD are each stored as 2.
             EXPECT_TRUE(f.m_fAlign);
             EXPECT_EQ(f.m_alignhor, 2);
             EXPECT_EQ(f.m_alignver, 2);
             EXPECT_EQ(f.m_iSmooth, 2);
             EXPECT_EQ(f.m_fadein, 10);
             EXPECT_EQ(f.m_fadeout, 20);
             EXPECT_TRUE(f.m_fOnlyShowForcedSubs);
             EXPECT_EQ(f.m_alpha, 80);
         }},
        {"size and origin", 7, {"size: 720x576", "org: 10, 20"}, true,
         [](const CVobSubFile& f) {
             EXPECT_EQ(f.m_size.cy, 576);
             EXPECT_EQ(f.m_org.y, 20);
             // The origin is also copied into the offset in use.
             EXPECT_EQ(f.m_offset.x, 10);
         }},
        {"size with one value", 7, {"size: 720"}, false, nullptr},
        {"palette of fifteen colours", 7, {"palette: 1, 2, 3, 4, 5, 6, 7, 8, 9, a, b, c, d, e, f"}, false, nullptr},
        {"unknown key", 7, {"colour: red"}, false, nullptr},
        {"line that is too long", 7, {"id: de, index: 3", Line("alt", tooLong)}, false, nullptr, L"longer than"},
        {"language index beyond the slots", 7, {"id: de, index: 32"}, false, nullptr},
        {"alt before any language", 7, {"alt: nothing"}, false, nullptr},
        {"language code of the table and its name", 7, {"id: ko, index: 5", "id: cc, index: 6", "id: qq, index: 7"},
         true,
         [](const CVobSubFile& f) {
             EXPECT_EQ(f.m_langs[5].name, L"Korean");
             EXPECT_EQ(f.m_langs[6].name, L"(Not detected)");  // "cc" is never found
             EXPECT_EQ(f.m_langs[7].name, L"(Not detected)");
             // An unknown code is kept as read, first letter in the high byte, although its name
             // falls back to the table's default.
             EXPECT_EQ(f.m_langs[7].id, WORD('q' << 8 | 'q'));
         }},
    };
    const Spu spu = Block({0, 0, 4, 2}, 1);
    VobSubPair one;
    // Supplies the data file with one valid packet at position 0. The index text is written by
    // hand for each case instead of taken from here.
    one.langs = {{0, "en", "", {{0, spu.Build()}}}};
    one.Build();
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string idx = "# VobSub index file, v" + std::to_string(c.version) + "\n";
        for (const std::string& l : c.lines) idx += "  " + l + "  \n";  // lines are trimmed
        // Slot 0 comes last, so the timestamp belongs to it and not to a language line under test.
        // The comment line before the timestamp is read too: it gives the vob id, cell id and cell
        // time checked below.
        idx += "id: en, index: 0\n# Vob/Cell ID: 3, 4 (PTS: 500)\ntimestamp: 00:00:00:000, filepos: 000000000\n";
        TestFolder folder;
        folder.Write(L"a.idx", idx);
        folder.Write(L"a.sub", one.sub);
        // Needed by the version 4 case, since versions below 6 take the palette from this file.
        // Zeros are enough for it to load.
        folder.Write(L"a.ifo", std::string(4096, '\0'));
        CCritSec lock;
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        // Has to exist before Open to catch what that logs.
        diag::ScopedCapture cap;
        ASSERT_EQ(file->Open(folder.File(L"a.idx").c_str()), c.loads);
        if (!c.loads) {
            EXPECT_TRUE(cap.Has(L"vobsub", c.reason));
            // A case may fail after earlier lines were accepted, as "id: de, index: 3" is before
            // the line that is too long. Streams and settings must then be back at their defaults.
            EXPECT_EQ(file->GetStreamCount(), 0);  // nothing of a failed load is kept
            EXPECT_EQ(file->m_scale_x, 100);
            continue;
        }
        EXPECT_EQ(file->m_langs[0].subpos[0].vobid, 3);
        EXPECT_EQ(file->m_langs[0].subpos[0].cellid, 4);
        EXPECT_EQ(file->m_langs[0].subpos[0].celltimestamp, 500);
        if (c.check) c.check(*file);
    }
}

TEST(VobSubFileIndex, VersionLineAndNegativeDelays) {
    const Spu spu = Block({0, 0, 4, 2}, 1);
    VobSubPair one;
    one.langs = {{0, "en", "", {{0, spu.Build()}}}};
    one.Build();
    // With a delay of -5000 the first start is 10000 - 5000 = 5000. The second would be 6000 -
    // 5000 = 1000, is raised by 4000 to 5000, and leaves a delay of -1000. The third is then 8000
    // - 1000 = 7000.
    const std::string body =
        "id: en, index: 0\ndelay: -00:00:05:000\n"
        "timestamp: 00:00:10:000, filepos: 000000000\n"
        "timestamp: 00:00:06:000, filepos: 000000000\n"  // before the previous one: raised to it
        "timestamp: 00:00:08:000, filepos: 000000000\n";
    struct {
        const char* first;
        bool loads;
    } versions[] = {{"# VobSub index file, v7", true}, {"# VobSub index file, v8", false}, {"# index file, v7", false}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.first);
        TestFolder folder;
        folder.Write(L"a.idx", std::string(v.first) + "\n" + body);
        folder.Write(L"a.sub", one.sub);
        CCritSec lock;
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        g_boxes = 0;
        // A path with no extension finds the pair as well.
        ASSERT_EQ(file->Open(folder.File(L"a").c_str()), v.loads);
        // A refused first line shows exactly one box, and a load that works shows none.
        EXPECT_EQ(g_boxes, v.loads ? 0 : 1);
        if (!v.loads) {
            EXPECT_EQ(g_boxText, L"파일 버젼이 맞지 않습니다!");
            continue;
        }
        const auto& sp = file->m_langs[0].subpos;
        ASSERT_EQ(sp.size(), 3u);
        EXPECT_EQ(sp[0].start, 5000);
        EXPECT_EQ(sp[1].start, 5000);
        EXPECT_EQ(sp[2].start, 7000);  // the delay grew by what the second start was raised
    }
}

TEST(VobSubFileIndex, PaletteOfTheIfoBelowVersion6) {
    const Spu spu = Block({0, 0, 4, 2}, 1);
    VobSubPair pair;
    pair.version = 5;
    pair.langs = {{0, "en", "", {{0, spu.Build()}}}};
    pair.Build();
    // Sector 3 holds the table whose offset 0x100 leads to the 16 entries (reserved, Y, Cr, Cb).
    std::vector<BYTE> ifo(3 * 2048 + 0x100 + 0xA4 + 64, 0);
    // Numbers in this file are big-endian, so this is the low byte of the sector number. In the
    // same way the 0x01 below is the second lowest byte of an offset and makes it 0x100.
    ifo[0xCF] = 3;
    ifo[3 * 2048 + 12 + 2] = 0x01;
    // In the order Y, Cr, Cb. For {81, 240, 90}, Y' is 65 * 255 / 219 = 75, red 75 + 157.0 = 232,
    // green 75 + 13.1 - 80.0 = 8 and blue 75 - 67.3 = 7: 0xE80807. For Y = 255, Y' is 278, which
    // wraps to 22 = 0x16.
    const BYTE entries[4][3] = {{235, 128, 128}, {16, 128, 128}, {81, 240, 90}, {255, 128, 128}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) ifo[3 * 2048 + 0x100 + 0xA4 + 4 * i + 1 + k] = entries[i][k];
    // Y' = (Y - 16) * 255 / 219 kept in 8 bits; R = Y' + 1.4022 (Cr - 128), G = Y' - 0.3456 (Cb - 128)
    // - 0.7145 (Cr - 128), B = Y' + 1.771 (Cb - 128), each clamped and truncated.
    const uint32_t want[4] = {0xFFFFFF, 0x000000, 0xE80807, 0x161616};

    TestFolder folder;
    folder.Write(L"p.idx", pair.idx);
    folder.Write(L"p.sub", pair.sub);
    CCritSec lock;
    CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
    // The same object is opened again after this failure, which must not stand in the way of the
    // next load.
    EXPECT_FALSE(file->Open(folder.File(L"p.idx").c_str()));  // no .ifo
    folder.Write(L"p.ifo", ifo);
    ASSERT_TRUE(file->Open(folder.File(L"p.idx").c_str()));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file->m_orgpal[i], want[i]) << i;
    // With Cr and Cb also 0, red is 238 - 179.5 = 58 (0x3A), green passes 255 and is clamped, and
    // blue is 238 - 226.7 = 11 (0x0B).
    EXPECT_EQ(file->m_orgpal[4], 0x3AFF0Bu);  // zero bytes: Y' = -18 is kept as 238
    ifo.resize(0x100);                         // a cut file: the palette stays dark
    folder.Write(L"p.ifo", ifo);
    ASSERT_TRUE(file->Open(folder.File(L"p.idx").c_str()));
    // The sector number at 0xCF survives the cut but leads past the end of the file. The white
    // read by the previous load must not remain either.
    EXPECT_EQ(file->m_orgpal[0], 0u);
}

TEST(VobSubFileData, CutAndBrokenPacksShowNothingAndStayInside) {
    TwoLanguages t;
    CCritSec lock;
    // Asks for five subpictures in both languages, though English has four and Korean one, so
    // numbers out of range are tried too. The result counts the decodes that worked, 5 for a whole
    // pair. The renders only have to stay inside the data, so their results are ignored.
    auto everyFrame = [](CVobSubFile& file) {
        int shown = 0;
        for (int lang = 0; lang < 2; ++lang)
            for (int i = 0; i < 5; ++i) {
                if (file.DecodeFrame(i, lang)) ++shown;
            }
        TestSurface surface;
        RECT bbox;
        for (REFERENCE_TIME ms = 0; ms < 20000; ms += 500) file.Render(surface.spd, ms * kMs, 25, bbox);
        return shown;
    };
    TestFolder folder;
    folder.Write(L"pair.idx", t.pair.idx);
    // Every cut of the packs: a packet whose packs are cut is never shown and lasts no time.
    for (size_t cut = 0; cut <= t.pair.sub.size(); cut += 256) {
        SCOPED_TRACE(cut);
        // Writes just the first cut bytes. The index stays whole and still names all the packets.
        folder.Write(L"pair.sub", t.pair.sub.data(), cut);
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        ASSERT_TRUE(file->Open(folder.File(L"pair.idx").c_str()));
        const size_t whole = cut / kPackSize;  // packs wholly kept
        const auto& en = file->m_langs[0].subpos;
        for (size_t i = 0; i < en.size(); ++i) {
            // The position divided by the pack size is the number of the packet's first pack. From
            // the first incomplete pack on, stop equals start and the subpicture is never due.
            if (size_t(en[i].filepos) / kPackSize >= whole) {
                EXPECT_EQ(en[i].stop, en[i].start) << i;
            }
        }
        // The four English packets take one pack each and come first, so two and a half packs show
        // 2. The Korean packet needs the last pack of the file, so only the uncut file shows 5.
        EXPECT_EQ(everyFrame(*file), cut == t.pair.sub.size() ? 5 : int(std::min<size_t>(whole, 4)));
    }
    // Every cut of the index loads a part or nothing.
    folder.Write(L"pair.sub", t.pair.sub);
    // Steps of 7 let the cuts fall in the middle of keys and numbers. Whether such an index loads
    // depends on the place of the cut, so Open is not asserted.
    for (size_t cut = 0; cut < t.pair.idx.size(); cut += 7) {
        folder.Write(L"pair.idx", t.pair.idx.substr(0, cut));
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        if (file->Open(folder.File(L"pair.idx").c_str())) everyFrame(*file);
    }
    // Packs with bytes changed at random: whatever loads stays inside the data.
    folder.Write(L"pair.idx", t.pair.idx);
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(24);
    for (int round = 0; round < 300; ++round) {
        std::vector<BYTE> sub = t.pair.sub;
        for (int k = 0; k < 6; ++k) {
            const size_t pack = random() % (sub.size() / kPackSize);
            // Half of the changes hit bytes 14 to 33 of a pack, where the flags, substream number
            // and packet size lie. The other half may hit any byte of it.
            const size_t at = pack * kPackSize + (k < 3 ? 14 + random() % 20 : random() % kPackSize);
            sub[at] = BYTE(random());
        }
        folder.Write(L"pair.sub", sub);
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        // The index is untouched, so broken packs alone must not make the load fail.
        ASSERT_TRUE(file->Open(folder.File(L"pair.idx").c_str()));
        everyFrame(*file);
    }
}

TEST(VobSubFileData, PacketsThatDoNotFitTheirPacksAreNotRead) {
    TwoLanguages t;
    TestFolder folder;
    // Each change spoils only the first English packet. The replaced index text is 18 characters
    // long. In the data, + 5 steps over the five bytes of the time stamp: byte 28 is the substream
    // number and bytes 29 and 30 the packet size.
    struct Case {
        const char* name;
        std::function<void(VobSubPair&)> change;
    } cases[] = {
        {"file position inside a pack",
         [](VobSubPair& p) { p.idx.replace(p.idx.find("filepos: 000000000"), 18, "filepos: 000000010"); }},
        {"file position beyond the data",
         [](VobSubPair& p) { p.idx.replace(p.idx.find("filepos: 000000000"), 18, "filepos: 7fffffffffffffff"); }},
        {"packet size beyond the data", [](VobSubPair& p) { p.sub[24 + 5] = 0xFF, p.sub[25 + 5] = 0xFF; }},
        {"pack of another substream", [](VobSubPair& p) { p.sub[23 + 5] = 0x21; }},
        {"no time stamp flag", [](VobSubPair& p) { p.sub[21] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed as a copy, so no case sees the damage of the one before.
        VobSubPair pair = t.pair;
        c.change(pair);
        CCritSec lock;
        CComPtr<CVobSubFile> file = new CVobSubFile(&lock);
        ASSERT_TRUE(OpenPair(*file, folder, pair));
        int size = -1, data = -1;
        EXPECT_TRUE(file->ReadPacket(0, size, data, 0).empty());
        // A packet that cannot be read gets no duration, so it is never due at any time.
        EXPECT_EQ(file->m_langs[0].subpos[0].stop, file->m_langs[0].subpos[0].start);
        EXPECT_FALSE(file->DecodeFrame(0, 0));
        EXPECT_TRUE(file->DecodeFrame(1, 0));  // the others still show
    }
}

TEST(VobSubFileLanguages, TableLookups) {
    // Codes are packed with the first letter in the high byte, so "en" is 0x656E. A code that is
    // not found gives the default entry, whose name can be read like any other.
    const struct {
        const char* code;
        const wchar_t* name;
    } cases[] = {{"--", L"(Not detected)"}, {"aa", L"Afar"}, {"en", L"English"}, {"ko", L"Korean"},
                 {"zu", L"Zulu"}, {"cc", L"(Not detected)"}, {"xx", L"(Not detected)"}};
    for (const auto& c : cases)
        EXPECT_STREQ(FindVobSubLanguage(WORD(c.code[0] << 8 | c.code[1])).name, c.name) << c.code;
}
