// Override blocks and markup tags against the style and effect records they produce.
#include <subtitles/render/rendered_text_subtitle.h>

#include <gtest/gtest.h>

#include <functional>

#include <app/core/diagnostics.h>

namespace {

// What one block leaves behind: the current style and the subtitle that collects alignment, clip
// and effects.
struct Parsed {
    STSStyle style;
    CSubtitle sub;
};

// Gives each test a document with one extra style, a known canvas and `org`, the entry's style
// that tags fall back to. Rows within a test share the document, so Apply has to set its parser
// state again each time.
class TagParsing : public ::testing::Test {
protected:
    void SetUp() override {
        // The values differ from what the tags set: 30 against the current size of 20, and weight
        // 500 against the 400 and 700 of \b0 and \b1. A return to the entry's style can then be
        // told from a tag that did nothing.
        org.fontSize = 30;
        org.alignment = 2;
        org.colors[0] = 0x123456;
        org.fontWeight = 500;
        auto* alt = new STSStyle;
        alt->fontName = L"Alt face";
        doc.InsertStyle(L"Alt", alt);
        // Differs from the 2 that \q2 and a banner set, so falling back to the document's wrap
        // style shows.
        doc.m_wrapStyle = 1;
        doc.SetCanvas(SIZE{640, 480}, RECT{0, 0, 640, 480});
    }
    // Applies `block` to a current style of size 20 with `org` as the entry's style, at `time` ms of a
    // 2000 ms entry.
    void Apply(const wchar_t* block, Parsed& p, int time = 0) {
        p.style = org;
        p.style.fontSize = 20;
        // A negative alignment means that no tag has chosen one yet. The first \an or \a stores a
        // positive value and later ones are ignored, which is why \an8\an2 ends as 8.
        p.sub.m_alignment = -org.alignment;
        p.sub.m_wrapStyle = doc.m_wrapStyle;
        p.sub.m_clip = RECT{0, 0, 640, 480};
        // Karaoke times and the drawing level carry over from one ApplyOverrideTags call to the
        // next on the same document, so without this a row would start from what the previous one
        // left.
        doc.ResetParserState();
        doc.m_time = time;
        doc.m_duration = 2000;
        // Expected to be true for every block that comes through here, unknown tags such as \xyz
        // included.
        EXPECT_TRUE(doc.ApplyOverrideTags(&p.sub, block, p.style, org, false));
    }
    CRenderedTextSubtitle doc{nullptr};
    STSStyle org;
};

// Colour values short and plain, long, signed, spaced, cut by a letter or in parentheses: each as the
// runtime's conversion reads the text after its name.
TEST_F(TagParsing, ColourValuesReadAsTheRuntimeReadsThem) {
    // `value` is the text that reaches the conversion, after a directly following "&H" is dropped.
    // A space or parenthesis in front keeps the "&H" in place, and as '&' is no digit the colour
    // is then 0. "12G4" stops at the G and gives 0x12.
    const struct {
        const wchar_t* block;
        const wchar_t* value;
    } rows[] = {
        {L"\\c&H0000FF&", L"0000FF"},        {L"\\1c&Hff00&", L"ff00"},
        {L"\\2c&HFFFFFFF&", L"FFFFFFF"},     {L"\\3c&H1000000FF&", L"1000000FF"},
        {L"\\4c&H12G4&", L"12G4"},          {L"\\c-FF", L"-FF"},
        {L"\\1c &HFF&", L" &HFF"},          {L"\\c(&H00FF00&)", L"&H00FF00&"},
        {L"\\c0x1F", L"0x1F"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << CStringA(row.block).GetString());
        Parsed p;
        Apply(row.block, p);
        const wchar_t* digits = row.block + 1;
        // \c and \1c both mean colour 0; otherwise the digit counts from one, so \4c is index 3.
        const int idx = digits[0] == L'c' ? 0 : digits[0] - L'1';
        // Only the low 24 bits are kept: "-FF" is -255, or 0xFFFFFF01, and leaves 0xFFFF01.
        // "1000000FF" does not fit a 32-bit long, so the conversion stops at 0x7FFFFFFF and leaves
        // 0xFFFFFF.
        EXPECT_EQ(static_cast<DWORD>(wcstol(row.value, nullptr, 16)) & 0xFFFFFFu, p.style.colors[idx]);
    }
}

TEST_F(TagParsing, OverrideBlocksGiveTheirRecords) {
    // The second argument is the entry's style, for rows in which a missing or invalid value falls
    // back to it.
    typedef std::function<void(const Parsed&, const STSStyle&)> Check;
    // Each block starts from size 20 with an entry style of 30. A signed \fs is relative in tenths
    // of the current size: \fs+2 gives 20 + 2 * 2 = 24. \fs0 returns to 30, and sizes stop at
    // 1024.
    struct Row {
        const wchar_t* block;
        int time;
        Check check;
    } rows[] = {
        {L"\\fs20", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontSize, 20); }},
        {L"\\fs+2", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontSize, 24); }},
        {L"\\fs-2", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontSize, 16); }},
        {L"\\fs0", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.fontSize, o.fontSize); }},
        {L"\\fs99999999", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontSize, 1024); }},
        {L"\\c&H0000FF&", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.colors[0], 0x0000FFu); }},
        {L"\\c&H0000FF&\\c", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.colors[0], o.colors[0]); }},
        {L"\\3c&HABCDEF&", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.colors[2], 0xABCDEFu); }},
        {L"\\1a&H80&\\4a&HFF&", 0,
         [](const Parsed& p, const STSStyle&) {
             // The digit in the tag counts from one, so \1a is alphas[0] and \4a is alphas[3]; the
             // values are hexadecimal.
             EXPECT_EQ(p.style.alphas[0], 0x80);
             EXPECT_EQ(p.style.alphas[3], 0xFF);
         }},
        {L"\\alpha&H40&", 0,
         [](const Parsed& p, const STSStyle&) {
             for (BYTE a : p.style.alphas) EXPECT_EQ(a, 0x40);
         }},
        {L"\\an8\\an2", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.sub.m_alignment, 8); }},
        {L"\\an0", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.sub.m_alignment, o.alignment); }},
        {L"\\a6", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.sub.m_alignment, 8); }},
        {L"\\a10", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.sub.m_alignment, 5); }},
        {L"\\bord-3\\shad2.5", 0,
         [](const Parsed& p, const STSStyle&) {
             // A negative width becomes 0 and does not fall back to the style's own.
             EXPECT_EQ(p.style.outlineWidth, 0);
             EXPECT_EQ(p.style.shadowDepth, 2.5);
         }},
        {L"\\bord1e300", 0, [](const Parsed& p, const STSStyle&) { EXPECT_LE(p.style.outlineWidth, 1024); }},
        {L"\\be1\\i1\\u1\\s1", 0,
         [](const Parsed& p, const STSStyle&) {
             // Switches accept only their known values: in the next row \be5 is not one of them
             // and goes back to the entry's style, even after \be1.
             EXPECT_TRUE(p.style.blur && p.style.italic && p.style.underline && p.style.strikeOut);
         }},
        {L"\\be1\\be5", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.blur, o.blur); }},
        {L"\\b1", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontWeight, 700); }},
        {L"\\b0", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontWeight, 400); }},
        {L"\\b300", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontWeight, 300); }},
        {L"\\b50", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.fontWeight, o.fontWeight); }},
        {L"\\pos(10,20)\\pos(30,40)\\move(1,2,3,4)", 0,
         [](const Parsed& p, const STSStyle&) {
             // The first position wins, so the second \pos and the \move are ignored. \pos is
             // stored as a move that ends where it starts, in eighths of a pixel: 10 * 8 = 80 and
             // 20 * 8 = 160.
             const EffectRecord* e = p.sub.m_effects[kEffectMove].get();
             ASSERT_TRUE(e);
             EXPECT_EQ(e->param[0], 80);
             EXPECT_EQ(e->param[1], 160);
             EXPECT_EQ(e->param[2], 80);
             EXPECT_EQ(e->param[3], 160);
             EXPECT_EQ(e->t[0], 0);
         }},
        {L"\\move(1, 2, 3, 4, 100, 200)", 0,
         [](const Parsed& p, const STSStyle&) {
             const EffectRecord* e = p.sub.m_effects[kEffectMove].get();
             ASSERT_TRUE(e);
             // Coordinates are scaled by 8, so 3 and 4 become 24 and 32, while the times stay in
             // milliseconds. Spaces after the commas do no harm.
             EXPECT_EQ(e->param[2], 24);
             EXPECT_EQ(e->param[3], 32);
             EXPECT_EQ(e->t[0], 100);
             EXPECT_EQ(e->t[1], 200);
         }},
        {L"\\move(1,2,3)", 0, [](const Parsed& p, const STSStyle&) { EXPECT_FALSE(p.sub.m_effects[kEffectMove]); }},
        {L"\\pos(99999999999,-99999999999)", 0,
         [](const Parsed& p, const STSStyle&) {
             const EffectRecord* e = p.sub.m_effects[kEffectMove].get();
             ASSERT_TRUE(e);
             // Positions too large for 32 bits are held at 2^24 eighths, which is 2097152 pixels,
             // with their sign kept.
             EXPECT_EQ(e->param[0], 1 << 24);
             EXPECT_EQ(e->param[1], -(1 << 24));
         }},
        {L"\\org(5,6)", 0,
         [](const Parsed& p, const STSStyle&) {
             ASSERT_TRUE(p.sub.m_effects[kEffectOrigin]);
             EXPECT_EQ(p.sub.m_effects[kEffectOrigin]->param[0], 40);
         }},
        {L"\\fad(200,300)", 0,
         [](const Parsed& p, const STSStyle&) {
             const EffectRecord* e = p.sub.m_effects[kEffectFade].get();
             ASSERT_TRUE(e);
             // \fad shares the record of \fade but stores lengths, not times: 200 ms in and 300 ms
             // out. The -1 in t[0] and t[3] marks this form.
             EXPECT_EQ(e->param[0], 255);
             EXPECT_EQ(e->param[1], 0);
             EXPECT_EQ(e->t[0], -1);
             EXPECT_EQ(e->t[1], 200);
             EXPECT_EQ(e->t[2], 300);
             EXPECT_EQ(e->t[3], -1);
         }},
        {L"\\fade(255,0,128,0,100,200,300)", 0,
         [](const Parsed& p, const STSStyle&) {
             const EffectRecord* e = p.sub.m_effects[kEffectFade].get();
             ASSERT_TRUE(e);
             // Three opacities come first and four times after them, so the third value is
             // param[2] and the seventh is t[3].
             EXPECT_EQ(e->param[2], 128);
             EXPECT_EQ(e->t[3], 300);
         }},
        {L"\\clip(1,2,3,4)", 0,
         [](const Parsed& p, const STSStyle&) {
             // A clip rectangle is kept in whole pixels, unlike positions, which are stored in
             // eighths.
             EXPECT_EQ(p.sub.m_clip.left, 1);
             EXPECT_EQ(p.sub.m_clip.bottom, 4);
         }},
        {L"\\clip(m 0 0 l 10 0 10 10 0 10)", 0,
         [](const Parsed& p, const STSStyle&) {
             ASSERT_TRUE(p.sub.m_clipper);
             // The mask is as wide as the canvas, and the indexes below rely on it: 5 * 640 + 15
             // is row 5, column 15, just right of the 10 by 10 square.
             ASSERT_EQ(p.sub.m_clipper->m_maskWidth, 640);
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 5], 64);
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 15], 0);
         }},
        // Tag names are matched whole: neither of these touches bold or italics.
        {L"\\blur3", 0,
         [](const Parsed& p, const STSStyle& o) {
             EXPECT_TRUE(p.style.blur);
             EXPECT_EQ(p.style.fontWeight, o.fontWeight);
         }},
        {L"\\be1\\blur0", 0, [](const Parsed& p, const STSStyle&) { EXPECT_FALSE(p.style.blur); }},
        {L"\\i1\\iclip(m 0 0 l 10 0 10 10 0 10)", 0,
         [](const Parsed& p, const STSStyle&) {
             EXPECT_TRUE(p.style.italic);
             ASSERT_TRUE(p.sub.m_clipper);
             // \iclip swaps the two values of \clip: 0 inside the square and 64 around it.
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 5], 0);
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 15], 64);
         }},
        {L"\\iclip(10,10,20,20)", 0,
         [](const Parsed& p, const STSStyle& o) {
             EXPECT_EQ(p.style.italic, o.italic);
             EXPECT_EQ(p.sub.m_clip.right, 640);  // the drawable rectangle stays whole
             ASSERT_TRUE(p.sub.m_clipper);
             // Column 15 of row 15 lies inside the rectangle; the next two checks look to the
             // right of it and above it.
             EXPECT_EQ(p.sub.m_clipper->m_mask[15 * 640 + 15], 0);
             EXPECT_EQ(p.sub.m_clipper->m_mask[15 * 640 + 25], 64);
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 15], 64);
         }},
        {L"\\bluring1\\icy1", 0,
         [](const Parsed& p, const STSStyle& o) {
             EXPECT_EQ(p.style.blur, o.blur);
             EXPECT_EQ(p.style.fontWeight, o.fontWeight);
             EXPECT_EQ(p.style.italic, o.italic);
         }},
        {L"\\clip(2,m 0 0 l 20 0 20 20 0 20)", 0,
         [](const Parsed& p, const STSStyle&) {
             ASSERT_TRUE(p.sub.m_clipper);
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 5], 64);
             // The square of 20 shrinks to 10, so column 12 is outside; with the level ignored it
             // would still be covered.
             EXPECT_EQ(p.sub.m_clipper->m_mask[5 * 640 + 12], 0);  // level 2 halves the drawing
         }},
        {L"\\frz45\\frx10\\fry-5", 0,
         [](const Parsed& p, const STSStyle&) {
             EXPECT_EQ(p.style.angleZ, 45);
             EXPECT_EQ(p.style.angleX, 10);
             EXPECT_EQ(p.style.angleY, -5);
         }},
        {L"\\fscx150\\fscy-10", 0,
         [](const Parsed& p, const STSStyle&) {
             EXPECT_EQ(p.style.scaleX, 150);
             // Scales are held between 0 and 10000 percent: -10 ends as 0 here, and 1000000 as
             // 10000 in the next row.
             EXPECT_EQ(p.style.scaleY, 0);
         }},
        {L"\\fscx1000000", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.scaleX, 10000); }},
        {L"\\fscx150\\fsc", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.scaleX, o.scaleX); }},
        {L"\\fsp3.5", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.spacing, 3.5); }},
        {L"\\fnArial\\fe129", 0,
         [](const Parsed& p, const STSStyle&) {
             EXPECT_STREQ(p.style.fontName, L"Arial");
             EXPECT_EQ(p.style.charSet, 129);
         }},
        {L"\\fnArial\\fn0", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.fontName, o.fontName); }},
        {L"\\q2", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.sub.m_wrapStyle, 2); }},
        {L"\\q2\\q9", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.sub.m_wrapStyle, 1); }},
        {L"\\rAlt", 0, [](const Parsed& p, const STSStyle&) { EXPECT_STREQ(p.style.fontName, L"Alt face"); }},
        {L"\\fs5\\rMissing", 0, [](const Parsed& p, const STSStyle& o) { EXPECT_EQ(p.style.fontSize, o.fontSize); }},
        {L"\\xyz\\\\(", 0, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.fontSize, 20); }},
        {L"\\t(0,1000,\\frz360)", 500,
         [](const Parsed& p, const STSStyle&) {
             // At 500 of 1000 ms the change is half done, 360 / 2 = 180. The next row adds an
             // acceleration of 2, so the share is 0.5 squared and the angle 90. Past the end time
             // the full value holds.
             EXPECT_NEAR(p.style.angleZ, 180, 1e-9);
             EXPECT_TRUE(p.sub.m_animated);
         }},
        {L"\\t(0,1000,2,\\frz360)", 500, [](const Parsed& p, const STSStyle&) { EXPECT_NEAR(p.style.angleZ, 90, 1e-9); }},
        {L"\\t(0,1000,\\frz360)", 1500, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.angleZ, 360); }},
        {L"\\t(\\c&HFF0000&)", 1000,
         [](const Parsed& p, const STSStyle&) {
             // Without times, \t runs over the whole entry of 2000 ms. The top byte goes from 18
             // to 255, and half way is 136.5, cut to 0x88.
             EXPECT_EQ(p.style.colors[0] & 0xFF0000, 0x880000u);  // (0x12 + 0xFF) / 2, half way over the entry
         }},
        {L"\\t(0,1000,\\t(0,1000,\\frz90))", 1000, [](const Parsed& p, const STSStyle&) { EXPECT_EQ(p.style.angleZ, 0); }},
    };
    for (const Row& row : rows) {
        Parsed p;
        Apply(row.block, p, row.time);
        SCOPED_TRACE(CStringA(row.block).GetString());
        // An ASSERT that fails in a check returns only from that lambda, so the remaining rows
        // still run.
        row.check(p, org);
    }
}

// Apply resets the parser, so only the first block goes through it; the later ones call
// ApplyOverrideTags directly to build on the karaoke times reached so far.
TEST_F(TagParsing, KaraokeAndDrawingState) {
    Parsed p;
    Apply(L"\\k50", p);
    EXPECT_EQ(doc.m_ktype, 0);
    // Karaoke lengths are in hundredths of a second: 50 is 500 ms.
    EXPECT_EQ(doc.m_kend, 500);
    doc.ApplyOverrideTags(&p.sub, L"\\kf30", p.style, org, false);
    EXPECT_EQ(doc.m_ktype, 1);
    // Each syllable starts where the last one ended: from 500, 30 hundredths lead to 800.
    EXPECT_EQ(doc.m_kstart, 500);
    EXPECT_EQ(doc.m_kend, 800);
    doc.ApplyOverrideTags(&p.sub, L"\\ko\\p2\\pbo-4", p.style, org, false);
    EXPECT_EQ(doc.m_ktype, 2);
    // \ko without a number counts as 100 hundredths, so the end moves from 800 to 1800.
    EXPECT_EQ(doc.m_kend, 1800);
    EXPECT_EQ(doc.m_drawingLevel, 2);
    EXPECT_EQ(doc.m_drawingBaseline, -4);
    doc.ApplyOverrideTags(&p.sub, L"\\kt20\\p0\\k2147483647", p.style, org, false);
    // \kt sets the running time outright, to 20 * 10 = 200, and the \k after it starts from there
    // and not from 1800.
    EXPECT_EQ(doc.m_kstart, 200);
    EXPECT_EQ(doc.m_drawingLevel, 0);
    EXPECT_GT(doc.m_kend, 200);  // clamped, never wrapped
}

TEST_F(TagParsing, MarkupTags) {
    struct Row {
        const wchar_t* tag;
        // What ApplyMarkupTag returns. ParseEntryText leaves the tags it does not know in the
        // text, as the "<foo>x" row of EntryTextBecomesWords shows.
        bool understood;
        std::function<void(const STSStyle&)> check;
    } rows[] = {
        {L"font color=red", true, [](const STSStyle& s) { EXPECT_EQ(s.colors[0], 0x0000FFu); }},
        {L"font color=#00ff00", true, [](const STSStyle& s) { EXPECT_EQ(s.colors[0], 0x00FF00u); }},
        {L"font color=\"#0000FF\" face=\"Nanum Gothic\"", true,
         [](const STSStyle& s) {
             // Markup writes red first while the style keeps blue in the high byte, so #0000FF
             // becomes 0xFF0000.
             EXPECT_EQ(s.colors[0], 0xFF0000u);
             // The face arrives in lower case, so the comparison has to use that form.
             EXPECT_STREQ(s.fontName, L"nanum gothic");
         }},
        {L"font size=+4", true, [](const STSStyle& s) { EXPECT_EQ(s.fontSize, 24); }},
        {L"font size=-4", true, [](const STSStyle& s) { EXPECT_EQ(s.fontSize, 16); }},
        {L"/font", true, [this](const STSStyle& s) { EXPECT_EQ(s.fontSize, org.fontSize); }},
        {L"b", true, [](const STSStyle& s) { EXPECT_EQ(s.fontWeight, 700); }},
        {L"/b", true, [this](const STSStyle& s) { EXPECT_EQ(s.fontWeight, org.fontWeight); }},
        {L"i", true, [](const STSStyle& s) { EXPECT_TRUE(s.italic); }},
        {L"!-- comment", true, [](const STSStyle& s) { EXPECT_EQ(s.fontSize, 20); }},
        {L"foo", false, [](const STSStyle&) {}},
    };
    for (const Row& row : rows) {
        STSStyle s = org;
        // Differs from the entry's size of 30, so that /font visibly restores it. A signed size
        // here is added as it stands, 20 + 4 = 24, where \fs+4 would go in tenths.
        s.fontSize = 20;
        CSubtitle sub;
        SCOPED_TRACE(CStringA(row.tag).GetString());
        EXPECT_EQ(doc.ApplyMarkupTag(&sub, row.tag, s, org), row.understood);
        row.check(s);
    }
}

TEST_F(TagParsing, EntryTextBecomesWords) {
    // Unknown override blocks vanish, but an unclosed brace stays as text. \N breaks the line, \n
    // is a space under this wrap style, and \h is a no-break space that does not split the word.
    // The expected string for \h is written as two literals because the b would otherwise be read
    // as part of the hexadecimal escape.
    struct Row {
        const wchar_t* text;
        std::vector<const wchar_t*> words;  // "" is a line break
    } rows[] = {
        {L"{\\xyz}", {}},
        {L"a{b", {L"a", L"{b"}},
        {L"<foo>x", {L"<foo>x"}},
        {L"<i>x</i>", {L"x"}},
        {L"one two\\Nthree", {L"one", L" ", L"two", L"", L"three"}},
        {L"a\\nb", {L"a", L" ", L"b"}},
        {L"a\\hb", {L"a\x00A0" L"b"}},
        {L"{", {L"{"}},
        {L"}{", {L"}", L"{"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(CStringA(row.text).GetString());
        Parsed p;
        // An empty block changes nothing; the call is there to set up the style, the subtitle and
        // the parser state.
        Apply(L"", p);
        doc.ParseEntryText(&p.sub, row.text, p.style, org);
        // Has to stop the test on a mismatch, as the loop indexes both lists by the same count.
        ASSERT_EQ(p.sub.m_words.size(), row.words.size());
        for (size_t i = 0; i < row.words.size(); ++i) {
            EXPECT_STREQ(p.sub.m_words[i]->m_text, row.words[i]);
            // An empty expected string stands for a break, so this also checks that ordinary words
            // are not marked as one.
            EXPECT_EQ(p.sub.m_words[i]->m_lineBreak, row.words[i][0] == 0);
        }
    }
    // Karaoke times go to the first word after each tag.
    Parsed p;
    Apply(L"", p);
    doc.ParseEntryText(&p.sub, L"{\\k50}ab{\\k30}cd", p.style, org);
    ASSERT_EQ(p.sub.m_words.size(), 2u);
    EXPECT_EQ(p.sub.m_words[0]->m_kstart, 0);
    EXPECT_EQ(p.sub.m_words[0]->m_kend, 500);
    EXPECT_EQ(p.sub.m_words[1]->m_kstart, 500);
    EXPECT_EQ(p.sub.m_words[1]->m_kend, 800);
    // Text after a drawing level is one drawing word.
    Parsed d;
    Apply(L"", d);
    doc.ParseEntryText(&d.sub, L"{\\p1}m 0 0 l 10 0 10 10 0 10{\\p0}x", d.style, org);
    ASSERT_EQ(d.sub.m_words.size(), 2u);
    // Words are held through their base class, so the cast tells a drawing from text. The spaces
    // inside the drawing do not split it, and the x after \p0 is the second word.
    EXPECT_TRUE(dynamic_cast<CPolygon*>(d.sub.m_words[0]));
    // In eighths of a pixel: the drawing is 10 wide.
    EXPECT_EQ(d.sub.m_words[0]->m_width, 80);
}

TEST_F(TagParsing, EffectField) {
    Parsed p;
    Apply(L"", p);
    // Spaces around the field are ignored, and so is the case of the name, as "scroll down" below
    // shows.
    doc.ApplyEffectField(&p.sub, L" Banner;5;1;20 ");
    ASSERT_TRUE(p.sub.m_effects[kEffectBanner]);
    EXPECT_EQ(p.sub.m_effects[kEffectBanner]->param[0], 5);
    EXPECT_EQ(p.sub.m_effects[kEffectBanner]->param[1], 1);
    EXPECT_EQ(p.sub.m_effects[kEffectBanner]->param[2], 20);
    // A banner replaces the document's wrap style of 1 with 2.
    EXPECT_EQ(p.sub.m_wrapStyle, 2);
    doc.ApplyEffectField(&p.sub, L"scroll down;200;100;0;10");
    ASSERT_TRUE(p.sub.m_effects[kEffectScroll]);
    // The two edges are put in order and scaled by 8: 200;100 gives 100 * 8 = 800 first and 200 *
    // 8 = 1600 second.
    EXPECT_EQ(p.sub.m_effects[kEffectScroll]->param[0], 800);
    EXPECT_EQ(p.sub.m_effects[kEffectScroll]->param[1], 1600);
    EXPECT_EQ(p.sub.m_effects[kEffectScroll]->param[2], 1);  // a delay of 0 counts as 1
    EXPECT_EQ(p.sub.m_effects[kEffectScroll]->param[3], 1);
    Parsed q;
    Apply(L"", q);
    // Too few values leave no record at all: the scroll has its two edges but no delay, and the
    // banner has an empty value.
    doc.ApplyEffectField(&q.sub, L"Scroll up;1;2");
    doc.ApplyEffectField(&q.sub, L"Banner;");
    EXPECT_FALSE(q.sub.m_effects[kEffectScroll]);
    EXPECT_FALSE(q.sub.m_effects[kEffectBanner]);
}

}  // namespace
