// The text parser of rendered subtitles: the effect field, override blocks in braces and markup tags
// in angle brackets, and the splitting of text runs into words.
#include <subtitles/render/rendered_text_subtitle.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <app/core/diagnostics.h>
#include <subtitles/html_color_map.h>
#include <subtitles/render/render_limits.h>

using subrender::ClampDouble;
using subrender::ClampToInt;

namespace {

// Bound on every time taken through ClampMs, about eleven and a half days. Two such values still
// add up within an int.
constexpr int kMaxMs = 1000000000;

// Gives up to 15 whatever the base, so the caller must also compare with its base: an "a" ends a
// decimal number there.
int DigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// The runtime's conversion costs much under Wine, and a line may hold 100,000 colours: a few plain digits,
// too few to overflow, are read here, to the same value; anything else is the runtime's.
long ToLong(const wchar_t* s, int n, int base) {
    // Seven hex digits reach at most 0xFFFFFFF, which fits a 32-bit long. A sign, a blank or any
    // other stray character leaves i short of n, and the runtime then reads the leading number, or
    // 0 when there is none.
    if (n > 0 && n <= 7) {
        long v = 0;
        int i = 0;
        for (int d; i < n && (d = DigitValue(s[i])) >= 0 && d < base; ++i) v = v * base + d;
        if (i == n) return v;
    }
    // The characters may lie in the middle of a block with no terminator after them, so the
    // runtime gets a terminated copy.
    return wcstol(CString(s, n), nullptr, base);
}
long ToLong(const CString& s, int base = 10) { return ToLong(s.GetString(), s.GetLength(), base); }

// iswspace, without the runtime's call for the letters and digits that fill tags.
bool IsSpace(wchar_t c) {
    if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return false;
    return c == L' ' || iswspace(c);
}
double ToDouble(const CString& s) { return wcstod(s, nullptr); }

// Script units to grid units of 1/8 pixel: 100 at scale 1.5 gives 1200.
int ScaledPos(long v, double scale) { return ClampToInt(v * scale * 8, -subrender::kMaxPosition, subrender::kMaxPosition); }

// Takes a long long so that sums and products are formed without overflow before they are cut to
// the range.
int ClampMs(long long v) { return static_cast<int>(std::max<long long>(-kMaxMs, std::min<long long>(kMaxMs, v))); }

// An HTML colour (name or hex, leading '#' dropped) as the style's 0xBBGGRR.
COLORREF MarkupColour(CString value) {
    value.TrimLeft(L'#');
    DWORD rgb = 0;
    if (!g_htmlColors.Lookup(value, rgb)) {
        rgb = static_cast<DWORD>(wcstol(value, nullptr, 16));
        if (rgb == 0) rgb = 0xFFFFFF;
    }
    // Swaps the red and blue bytes: ff8000 becomes 0x0080FF.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

bool StartsWith(const CString& s, const wchar_t* prefix) { return wcsncmp(s, prefix, wcslen(prefix)) == 0; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// H counts as a hex letter because colour values are written with &H in front, and the H may
// follow the tag name directly.
bool IsHexLetter(wchar_t c) { return (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L'h' || c == L'H'; }

// Splits the command cmd[0, length) into its tag name and inline value. A name is matched whole: a
// number or a colour follows it, so "blur3" is never "b" with "lur3" nor "iclip" "i" with "clip"; only
// a font or style name may follow in letters.
struct CommandParts {
    const wchar_t* name;
    int nameLength;
    const wchar_t* value;
    int valueLength;
    bool hasValue;
};

// The first row that fits wins, so a longer name must stand before any shorter one it begins with:
// "an" before "a", "fscx" before "fs". With "fs24" the rows from fscx to fsp fail, then fs fits
// and leaves "24". A command that fits no row comes back whole as the name without a value; "fad"
// passes this way and is still recognised by the caller.
CommandParts SplitCommand(const wchar_t* cmd, int length) {
    enum Follows { kNumber, kHex, kText, kParams };
    struct Row {
        const wchar_t* name;
        Follows follows;
    };
    static const Row rows[] = {
        {L"1c", kHex}, {L"2c", kHex}, {L"3c", kHex}, {L"4c", kHex}, {L"1a", kHex}, {L"2a", kHex},
        {L"3a", kHex}, {L"4a", kHex}, {L"alpha", kHex}, {L"an", kNumber}, {L"a", kNumber},
        {L"blur", kNumber}, {L"bord", kNumber}, {L"be", kNumber}, {L"b", kNumber}, {L"clip", kParams},
        {L"c", kHex}, {L"fade", kParams}, {L"fe", kNumber}, {L"fn", kText}, {L"frx", kNumber},
        {L"fry", kNumber}, {L"frz", kNumber}, {L"fr", kNumber}, {L"fscx", kNumber}, {L"fscy", kNumber},
        {L"fsc", kNumber}, {L"fsp", kNumber}, {L"fs", kNumber}, {L"iclip", kParams}, {L"i", kNumber},
        {L"kt", kNumber}, {L"kf", kNumber}, {L"ko", kNumber}, {L"k", kNumber}, {L"K", kNumber},
        {L"move", kParams}, {L"org", kParams}, {L"pos", kParams}, {L"t", kParams}, {L"pbo", kNumber},
        {L"p", kNumber}, {L"q", kNumber}, {L"r", kText}, {L"shad", kNumber}, {L"s", kNumber},
        {L"u", kNumber},
    };
    for (const Row& row : rows) {
        if (row.name[0] != cmd[0]) continue;
        const int n = static_cast<int>(wcslen(row.name));
        if (n > length || wcsncmp(cmd, row.name, n) != 0) continue;
        const wchar_t next = n < length ? cmd[n] : 0;
        // A letter after a numeric tag means another, unknown word: "bold" is not "b" with "old".
        // The search goes on, as a later row may still fit.
        if (row.follows == kNumber && IsAsciiLetter(next)) continue;
        if (row.follows == kHex && IsAsciiLetter(next) && !IsHexLetter(next)) continue;
        // Tags with parentheses have no inline value. Leaving the loop returns the whole command
        // as the name, so "pos" is found while "posx" matches no tag.
        if (row.follows == kParams) break;
        int first = n, last = length;
        // Strips the marks from both ends: "1c&HFF00FF&" yields the value "FF00FF", and "1c&H&" an
        // empty one, which takes the colour back from org.
        if (row.follows == kHex) {
            auto hexMark = [](wchar_t c) { return c == L'&' || c == L'H'; };
            while (first < last && hexMark(cmd[first])) ++first;
            while (last > first && hexMark(cmd[last - 1])) --last;
        }
        return CommandParts{cmd, n, cmd + first, last - first, true};
    }
    return CommandParts{cmd, length, cmd, 0, false};
}

// The colour index of a colour tag's name ("c", "1c" to "4c"), or -1.
int ColourIndex(const wchar_t* name, int length) {
    if (length == 1 && name[0] == L'c') return 0;
    if (length == 2 && name[1] == L'c' && name[0] >= L'1' && name[0] <= L'4') return name[0] - L'1';
    return -1;
}

}  // namespace

// Leaves m_time and m_duration alone: Animate reads them, so they have to be set for the entry
// before its text is parsed.
void CRenderedTextSubtitle::ResetParserState() {
    m_animStart = m_animEnd = 0;
    m_animAccel = 1.0;
    m_ktype = m_kstart = m_kend = 0;
    m_drawingLevel = 0;
    m_drawingBaseline = 0;
}

// Gives the value of a field at m_time between its current value and the tag's target. From 20 to
// 40 over 0 to 1000 ms with an exponent of 2, time 250 gives f = 0.0625 and so 21.25. Before the
// start the current value stays, from the end on the target holds. Outside a t tag the target
// applies at once.
double CRenderedTextSubtitle::Animate(double target, double current, bool animate) const {
    const int s = m_animStart;
    // An end of 0 means the whole duration of the entry.
    const int e = m_animEnd ? m_animEnd : m_duration;
    if (!animate || std::fabs(target - current) < 0.0001) return target;
    if (m_time < s) return current;
    if (m_time < e) {
        // Here s <= m_time < e, so the divisor is positive and the base lies in [0, 1). A negative
        // exponent at m_time == s still makes f infinite, which is why callers clamp the result or
        // test that it is finite.
        const double f = std::pow(double(m_time - s) / (e - s), m_animAccel);
        return current * (1 - f) + target * f;
    }
    return target;
}

// Makes the copy that words are built from. The parser's own style stays in script units, so that
// relative sizes and later tags go on from unscaled values and no scale is applied twice.
STSStyle CRenderedTextSubtitle::ScaledForOutput(const CSubtitle* sub, const STSStyle& style) const {
    STSStyle s = style;
    // With border scaling off, widths are taken as output pixels. Otherwise one mean factor serves
    // both directions: scales of 1 and 2 turn a width of 2 into 2 * 1.5 * 8 = 24 grid units.
    const double f = m_scaledBorderAndShadow ? (sub->m_scalex + sub->m_scaley) / 2 : 1.0;
    // The font size becomes 1/64 pixel, as CMyFont expects: 20 at a vertical scale of 1.5 gives
    // 1920.
    s.fontSize = ClampDouble(s.fontSize * sub->m_scaley * 64, 0, subrender::kMaxFontPixels * 64);
    s.spacing = ClampDouble(s.spacing * sub->m_scalex * 64, -subrender::kMaxSpacing * 64, subrender::kMaxSpacing * 64);
    s.outlineWidth = ClampDouble(s.outlineWidth * f * 8, 0, subrender::kMaxWidenRadius);
    s.shadowDepth = ClampDouble(s.shadowDepth * f * 8, 0, subrender::kMaxWidenRadius);
    s.scaleX = ClampDouble(s.scaleX, 0, subrender::kMaxFontScale);
    s.scaleY = ClampDouble(s.scaleY, 0, subrender::kMaxFontScale);
    return s;
}

void CRenderedTextSubtitle::ApplyEffectField(CSubtitle* sub, const CString& effectText) {
    CString text = effectText;
    text.Trim();
    if (text.IsEmpty()) return;
    const int semi = text.Find(L';');
    // The semicolon stays part of the name, so an effect without parameters matches nothing below
    // and is ignored.
    const CString name = semi >= 0 ? text.Left(semi + 1) : text;
    const CString rest = semi >= 0 ? text.Mid(semi + 1) : CString();
    if (name.CompareNoCase(L"Banner;") == 0) {
        int delay = 0, ltr = 0, fadeWidth = 0;
        // Only the delay is required; numbers that are absent keep their 0.
        if (swscanf(rest, L"%d;%d;%d", &delay, &ltr, &fadeWidth) < 1) return;
        std::unique_ptr<EffectRecord> e(new EffectRecord);
        // The delay shrinks as the output grows, 20 at scale 2 giving 10, and is held at 1 or more
        // even when the script says 0.
        e->param[0] = ClampToInt(std::max(delay / sub->m_scalex, 1.0), 1, kMaxMs);
        e->param[1] = ltr;
        e->param[2] = ClampToInt(sub->m_scalex * fadeWidth, INT_MIN / 2, INT_MAX / 2);
        sub->m_effects[kEffectBanner] = std::move(e);
        // Wrap style 2 also makes SplitWords read \n as a line break. The effect field must
        // therefore be applied before the text is split.
        sub->m_wrapStyle = 2;
    } else if (name.CompareNoCase(L"Scroll up;") == 0 || name.CompareNoCase(L"Scroll down;") == 0) {
        int top = 0, bottom = 0, delay = 0, fadeHeight = 0;
        if (swscanf(rest, L"%d;%d;%d;%d", &top, &bottom, &delay, &fadeHeight) < 3) return;
        // Scripts may give the two edges in either order; afterwards param[0] is never below
        // param[1] on the screen.
        if (top > bottom) std::swap(top, bottom);
        std::unique_ptr<EffectRecord> e(new EffectRecord);
        e->param[0] = ClampToInt(top * sub->m_scaley * 8, -subrender::kMaxPosition, subrender::kMaxPosition);
        e->param[1] = ClampToInt(bottom * sub->m_scaley * 8, -subrender::kMaxPosition, subrender::kMaxPosition);
        e->param[2] = ClampToInt(std::max(delay / sub->m_scaley, 1.0), 1, kMaxMs);
        // Tells the directions apart by length: "Scroll down;" has 12 characters, "Scroll up;" has
        // 10, so 1 means down.
        e->param[3] = name.GetLength() == 12;
        e->param[4] = ClampToInt(fadeHeight * sub->m_scaley, INT_MIN / 2, INT_MAX / 2);
        sub->m_effects[kEffectScroll] = std::move(e);
    }
}

// Walks the text once, applying each closed tag to style and turning the text between tags into
// words of the style then in force. "{\b1}Hi<i>x" gives "Hi" in bold, then "x" in bold italics.
// Changes stay in style until another tag undoes them, and org is only read.
void CRenderedTextSubtitle::ParseEntryText(CSubtitle* sub, const CString& text, STSStyle& style, const STSStyle& org) {
    const int len = text.GetLength();
    auto nextBracket = [&](int from) {
        int k = from;
        while (k < len && text[k] != L'{' && text[k] != L'<') ++k;
        return k;
    };
    // The next closing brace and bracket at or after the scan, found once each: an unmatched opening
    // one must not rescan the rest of the line for every brace.
    int closeBrace = -1, closeBracket = -1;
    auto nextClose = [&](int& close, wchar_t c, int from) {
        // A remembered position is good while it is not behind the scan, and len records that no
        // further one exists. Each character is thus searched at most once for each kind of
        // bracket.
        if (close != len && close < from) {
            close = text.Find(c, from);
            if (close < 0) close = len;  // none to the end of the line
        }
        return close < len ? close : -1;
    };
    int i = 0;
    while (i < len) {
        bool tag = false;
        if (text[i] == L'{') {
            const int close = nextClose(closeBrace, L'}', i + 1);
            if (close > i) {
                ApplyOverrideBlock(sub, text.GetString() + i + 1, close - i - 1, style, org, false);
                i = close + 1;
                tag = true;
            }
        } else if (text[i] == L'<') {
            const int close = nextClose(closeBracket, L'>', i + 1);
            if (close > i && ApplyMarkupTag(sub, text.Mid(i + 1, close - i - 1), style, org)) {
                i = close + 1;
                tag = true;
            }
        }
        int end;
        if (tag) {
            end = nextBracket(i);
            // Two tags in a row, or a tag at the end, leave no text between them, and no empty run
            // is made.
            if (end == i) continue;
        } else {
            // Text, an unmatched opening bracket or an unknown markup tag is drawn as it stands.
            // Searching from i + 1 lets the run take at least the bracket itself; from i it would
            // be empty and the loop would never advance.
            end = nextBracket(i + 1);
        }
        const CString run = text.Mid(i, end - i);
        i = end;
        // Scaled anew for each run, because the tags before it may have changed the style.
        const STSStyle scaled = ScaledForOutput(sub, style);
        if (m_drawingLevel > 0)
            AddDrawing(sub, run, scaled);
        else
            SplitWords(sub, run, scaled);
    }
}

// Cuts a run at blanks and line breaks, each of which becomes a word of its own: "big red\Ndog"
// gives "big", " ", "red", an empty text for the break, and "dog". Line layout can then break
// between words and measure blanks separately.
void CRenderedTextSubtitle::SplitWords(CSubtitle* sub, CString run, const STSStyle& style) {
    run.Replace(L"\\N", L"\n");
    // \N has been replaced already and always breaks; \n breaks only under wrap style 2 and is a
    // blank otherwise.
    run.Replace(L"\\n", sub->m_wrapStyle == 2 ? L"\n" : L" ");
    // A no-break space is not one of the separators below, so the words on both sides of it stay
    // one word.
    run.Replace(L"\\h", L"\x00A0");
    const int len = run.GetLength();
    auto add = [&](const CString& text) {
        if (static_cast<int>(sub->m_words.size()) >= subrender::kMaxWordsPerSubtitle) {
            // Logged once for an entry, since each later run meets the limit again.
            if (!sub->m_wordsCut)
                diag::Reject(L"subtitle render", L"an entry was cut at %d words", subrender::kMaxWordsPerSubtitle);
            sub->m_wordsCut = true;
            return false;
        }
        sub->m_words.push_back(new CText(style, text, m_ktype, m_kstart, m_kend));
        // The first word after a karaoke tag takes its interval; words that follow before the next
        // tag get an empty one at its end.
        m_kstart = m_kend;
        return true;
    };
    int start = 0;
    // Runs one past the last character so that a final word without a separator behind it is added
    // too.
    for (int i = 0; i <= len; ++i) {
        const bool atEnd = i == len;
        const wchar_t c = atEnd ? 0 : run[i];
        if (!atEnd && c != L'\n' && c != L' ') continue;
        if (i > start && !add(run.Mid(start, i - start))) return;
        if (!atEnd && !add(c == L'\n' ? CString() : CString(L" "))) return;
        start = i + 1;
    }
}

void CRenderedTextSubtitle::AddDrawing(CSubtitle* sub, const CString& run, const STSStyle& style) {
    if (run.IsEmpty() || m_drawingLevel <= 0) return;
    if (static_cast<int>(sub->m_words.size()) >= subrender::kMaxWordsPerSubtitle) return;
    // Each level above 1 halves the drawing's unit: level 4 shifts by 3 and scales by 1/8, so 80
    // in the script is 10 pixels at scale 1. The cap keeps a huge level from reaching ldexp.
    const int shift = std::min(m_drawingLevel - 1, 64);
    sub->m_words.push_back(new CPolygon(style, run, m_ktype, m_kstart, m_kend, std::ldexp(sub->m_scalex, -shift),
                                        std::ldexp(sub->m_scaley, -shift), m_drawingBaseline));
    m_kstart = m_kend;
}

bool CRenderedTextSubtitle::ApplyOverrideTags(CSubtitle* sub, const CString& block, STSStyle& style,
                                              const STSStyle& org, bool animate) {
    // Used by the t tag to run its modifiers through the same parser with animation on.
    return ApplyOverrideBlock(sub, block.GetString(), block.GetLength(), style, org, animate);
}

// Works on the text in place: an animated entry is parsed again for every frame and a line may hold
// many thousand blocks, so a tag with an inline value copies neither its block nor its command.
bool CRenderedTextSubtitle::ApplyOverrideBlock(CSubtitle* sub, const wchar_t* block, int len, STSStyle& style,
                                               const STSStyle& org, bool animate) {
    if (!sub) return false;
    static const CString kNone;
    int i = 0;
    while (i < len) {
        // Whatever stands before the first backslash is skipped, so a block of plain words in
        // braces changes nothing and is not drawn.
        const wchar_t* found = wmemchr(block + i, L'\\', len - i);
        if (!found) break;
        const int slash = static_cast<int>(found - block);
        int k = slash + 1;
        while (k < len && block[k] != L'(' && block[k] != L'\\') ++k;
        // The command is the part from the backslash to a parenthesis or the next backslash:
        // "\pos(10,20)" gives "pos" with the parameters "10" and "20".
        int cmdFirst = slash + 1, cmdLast = k;
        while (cmdFirst < cmdLast && IsSpace(block[cmdFirst])) ++cmdFirst;
        while (cmdLast > cmdFirst && IsSpace(block[cmdLast - 1])) --cmdLast;
        std::vector<CString> params;
        if (k < len && block[k] == L'(') {
            const wchar_t* end = wmemchr(block + k + 1, L')', len - k - 1);
            // The first closing parenthesis ends the list, and the end of the block serves when
            // there is none. For "\t(\clip(1,2,3,4))" the parameter is thus "\clip(1,2,3,4", and
            // the nested call still reads its four numbers.
            const int close = end ? static_cast<int>(end - block) : len;
            CString ptext(block + k + 1, close - k - 1);
            ptext.Trim();
            // Parameters up to the first backslash are split at commas; the rest is the last one.
            // Walked by position, so that a block of many commas takes one pass.
            const int plen = ptext.GetLength();
            // bs is -2 before the first search, -1 once no backslash remains, else the position of
            // the next one. "0,500,\fs40\c&HFF&" yields "0", "500" and "\fs40\c&HFF&".
            int at = 0, bs = -2;
            while (at < plen) {
                const int comma = ptext.Find(L',', at);
                if (bs != -1 && bs < at) bs = ptext.Find(L'\\', at);
                if (comma >= 0 && (bs < 0 || comma < bs)) {
                    CString p = ptext.Mid(at, comma - at);
                    p.Trim();
                    // Empty parameters are dropped and do not count: "10,,20" gives two.
                    if (!p.IsEmpty()) params.push_back(p);
                    at = comma + 1;
                    while (at < plen && IsSpace(ptext[at])) ++at;
                } else {
                    params.push_back(ptext.Mid(at));
                    break;
                }
            }
            i = close;
        } else {
            i = k;
        }
        if (cmdFirst == cmdLast) continue;

        const CommandParts parts = SplitCommand(block + cmdFirst, cmdLast - cmdFirst);
        const int colourIndex = ColourIndex(parts.name, parts.nameLength);
        // The commonest tag, a colour given inline, without a string made: what Animate and the clamp give
        // each channel unanimated.
        if (colourIndex >= 0 && params.empty() && !animate) {
            style.colors[colourIndex] = parts.valueLength > 0 ? static_cast<DWORD>(ToLong(parts.value, parts.valueLength, 16)) & 0xFFFFFFu
                                                              : org.colors[colourIndex];
            continue;
        }
        const CString name(parts.name, parts.nameLength);
        const CString inlineValue(parts.value, parts.valueLength);
        const bool hasInline = parts.hasValue;
        // An inline value counts after the parenthesised ones.
        const CString& v = !params.empty() ? params[0] : hasInline ? inlineValue : kNone;
        // Without a value many tags take their field back from org, which ends an earlier
        // override.
        const bool given = !v.IsEmpty();
        // The tags that test n take parentheses and never have an inline value, so for them n is
        // the number of parameters.
        const size_t n = params.size() + (hasInline ? 1 : 0);

        if (colourIndex >= 0) {
            const int idx = colourIndex;
            if (given) {
                const DWORD c = static_cast<DWORD>(ToLong(v, 16));
                const DWORD old = style.colors[idx];
                DWORD out = 0;
                // Each channel is blended in its own place and masked, so that no fraction spills
                // into the one below. Halfway from 0 to 0xFF0000 is 0x7F8000, of which 0x7F0000 is
                // kept.
                for (DWORD group : {0xFFu, 0xFF00u, 0xFF0000u})
                    out |= static_cast<DWORD>(ClampToInt(Animate(c & group, old & group, animate), 0, 0xFFFFFF)) & group;
                style.colors[idx] = out;
            } else {
                style.colors[idx] = org.colors[idx];
            }
        } else if (name.GetLength() == 2 && name[1] == L'a' && name[0] >= L'1' && name[0] <= L'4') {
            const int idx = name[0] - L'1';
            // Converting a double outside the range of int is undefined, hence the clamp first;
            // the cast then keeps the low eight bits.
            style.alphas[idx] = given ? static_cast<BYTE>(ClampToInt(Animate(ToLong(v, 16), style.alphas[idx], animate),
                                                                     INT_MIN, INT_MAX))
                                      : org.alphas[idx];
        } else if (name == L"alpha") {
            for (int idx = 0; idx < 4; ++idx)
                style.alphas[idx] = given ? static_cast<BYTE>(ClampToInt(Animate(ToLong(v, 16), style.alphas[idx], animate),
                                                                         INT_MIN, INT_MAX))
                                          : org.alphas[idx];
        } else if (name == L"an") {
            // A negative alignment means that no tag has set one yet, so the first an or a tag of
            // an entry wins and later ones are ignored.
            if (sub->m_alignment < 0) {
                const long a = ToLong(v);
                sub->m_alignment = a >= 1 && a <= 9 ? a : org.alignment;
            }
        } else if (name == L"a") {
            if (sub->m_alignment < 0) {
                const long a = ToLong(v);
                // Turns the older numbering into that of an: the low two bits give the column, 4
                // moves to the top row and 8 to the middle one. So 2 stays 2, 6 becomes 8 and 10
                // becomes 5.
                sub->m_alignment = a >= 1 && a <= 11 ? ((a - 1) & 3) + 1 + ((a & 4) ? 6 : 0) + ((a & 8) ? 3 : 0)
                                                     : org.alignment;
            }
        } else if (name == L"bord" || name == L"shad") {
            double& field = name == L"bord" ? style.outlineWidth : style.shadowDepth;
            const double orgField = name == L"bord" ? org.outlineWidth : org.shadowDepth;
            const double nv = Animate(ToDouble(v), field, animate);
            // Negative widths become 0. This bound is in script units; ScaledForOutput clamps
            // again once the scale is applied.
            field = given ? ClampDouble(nv, 0, subrender::kMaxWidenRadius) : orgField;
        } else if (name == L"be" || name == L"i" || name == L"u" || name == L"s") {
            bool& field = name == L"be" ? style.blur : name == L"i" ? style.italic : name == L"u" ? style.underline
                                                                                                  : style.strikeOut;
            const bool orgField = name == L"be" ? org.blur : name == L"i" ? org.italic : name == L"u" ? org.underline
                                                                                                      : org.strikeOut;
            const long b = ToLong(v);
            // Only 0 and 1 are taken; another number acts like a missing one. These switches do
            // not go through Animate, so inside a t tag they apply at once.
            field = given && (b == 0 || b == 1) ? b == 1 : orgField;
        } else if (name == L"blur") {
            // One strength of edge blur is drawn: any positive strength turns it on.
            style.blur = given ? ToDouble(v) > 0 : org.blur;
        } else if (name == L"b") {
            const long b = ToLong(v);
            // 0 and 1 are switches and numbers from 100 up are weights, at most 1000; what lies
            // between, or below 0, takes the weight of org.
            style.fontWeight = given ? (b == 0 ? FW_NORMAL : b == 1 ? FW_BOLD : b > 99 ? ClampToInt(b, 0, 1000) : org.fontWeight)
                                     : org.fontWeight;
        } else if (name == L"clip" || name == L"iclip") {
            // An inverse clip draws only outside its shape or rectangle. The first shape of an entry
            // holds; a rectangle clip may change (and move under a t tag).
            const bool inverse = name == L"iclip";
            // The canvas is kept in 1/8 pixel and the mask in whole pixels.
            const SIZE maskSize = {m_size.cx >> 3, m_size.cy >> 3};
            POINT o = {0, 0};
            if (sub->m_relativeTo == 1) o = POINT{m_videoRect.left >> 3, m_videoRect.top >> 3};
            const int lim = subrender::kMaxPosition;
            if ((n == 1 || n == 2) && !sub->m_clipper) {
                // One parameter is the drawing alone, two are its level and the drawing. The level
                // scales as in AddDrawing: 4 divides by 8.
                const int level = n == 1 ? 1 : std::max<long>(1, std::min<long>(ToLong(params[0]), 65));
                sub->m_clipper.reset(new CClipper(params[n - 1], maskSize, std::ldexp(sub->m_scalex, -(level - 1)),
                                                  std::ldexp(sub->m_scaley, -(level - 1))));
                if (inverse) sub->m_clipper->Invert();
            } else if (n == 4 && inverse && !sub->m_clipper) {
                const int l = ClampToInt(sub->m_scalex * ToLong(params[0]) + o.x, -lim, lim);
                const int t = ClampToInt(sub->m_scaley * ToLong(params[1]) + o.y, -lim, lim);
                const int r = ClampToInt(sub->m_scalex * ToLong(params[2]) + o.x, -lim, lim);
                const int b = ClampToInt(sub->m_scaley * ToLong(params[3]) + o.y, -lim, lim);
                CString box;
                // The box becomes a drawing so that it can be inverted like any other shape. Its
                // corners are in output pixels already, hence the scales of 1.
                box.Format(L"m %d %d l %d %d %d %d %d %d", l, t, r, t, r, b, l, b);
                sub->m_clipper.reset(new CClipper(box, maskSize, 1.0, 1.0));
                sub->m_clipper->Invert();
            } else if (n == 4 && !inverse) {
                const long l = ToLong(params[0]), t = ToLong(params[1]), r = ToLong(params[2]), b = ToLong(params[3]);
                // Each edge moves from the present clip to the new one. At scale 1.5 with a video
                // origin of 10 pixels, 100 becomes 160. A later rectangle replaces an earlier one.
                sub->m_clip.left = ClampToInt(Animate(sub->m_scalex * l + o.x, sub->m_clip.left, animate), -lim, lim);
                sub->m_clip.top = ClampToInt(Animate(sub->m_scaley * t + o.y, sub->m_clip.top, animate), -lim, lim);
                sub->m_clip.right = ClampToInt(Animate(sub->m_scalex * r + o.x, sub->m_clip.right, animate), -lim, lim);
                sub->m_clip.bottom = ClampToInt(Animate(sub->m_scaley * b + o.y, sub->m_clip.bottom, animate), -lim, lim);
            }
        } else if (name == L"fade" || name == L"fad") {
            // The long form gives three levels, then four times. The first fade of an entry holds,
            // in either form.
            if (n == 7 && !sub->m_effects[kEffectFade]) {
                std::unique_ptr<EffectRecord> e(new EffectRecord);
                for (int k2 = 0; k2 < 3; ++k2) e->param[k2] = ClampToInt(ToLong(params[k2]), 0, 255);
                for (int k2 = 0; k2 < 4; ++k2) e->t[k2] = ClampMs(ToLong(params[3 + k2]));
                sub->m_effects[kEffectFade] = std::move(e);
            } else if (n == 2 && !sub->m_effects[kEffectFade]) {
                std::unique_ptr<EffectRecord> e(new EffectRecord);
                // The short form goes from 255 to 0 and back to 255, with its two numbers in the
                // middle times and -1 in the outer ones: "\fad(300,200)" stores -1, 300, 200, -1.
                e->param[0] = 255;
                e->param[1] = 0;
                e->param[2] = 255;
                e->t[0] = -1;
                e->t[1] = ClampMs(ToLong(params[0]));
                e->t[2] = ClampMs(ToLong(params[1]));
                e->t[3] = -1;
                sub->m_effects[kEffectFade] = std::move(e);
            }
        } else if (name == L"fe") {
            style.charSet = given ? ClampToInt(ToLong(v), 0, 255) : org.charSet;
        } else if (name == L"fn") {
            if (given && v != L"0") {
                CString face = v;
                face.Trim();
                // GDI's face name field holds LF_FACESIZE characters including the terminator.
                style.fontName = face.Left(LF_FACESIZE - 1);
            } else {
                style.fontName = org.fontName;
            }
        } else if (name == L"frx" || name == L"fry" || name == L"frz" || name == L"fr") {
            double& field = name == L"frx" ? style.angleX : name == L"fry" ? style.angleY : style.angleZ;
            const double orgField = name == L"frx" ? org.angleX : name == L"fry" ? org.angleY : org.angleZ;
            field = given ? Animate(ToDouble(v), field, animate) : orgField;
            // Angles have no range to be clamped to, so an overflowing number such as 1e999, or an
            // infinite blend from Animate, is replaced here before it reaches the rotation.
            if (!std::isfinite(field)) field = orgField;
        } else if (name == L"fscx" || name == L"fscy") {
            double& field = name == L"fscx" ? style.scaleX : style.scaleY;
            const double orgField = name == L"fscx" ? org.scaleX : org.scaleY;
            const double nv = Animate(ToLong(v), field, animate);
            field = given ? ClampDouble(nv, 0, subrender::kMaxFontScale) : orgField;
        } else if (name == L"fsc") {
            // Resets both scales whatever value follows it.
            style.scaleX = org.scaleX;
            style.scaleY = org.scaleY;
        } else if (name == L"fsp") {
            style.spacing = given ? ClampDouble(Animate(ToDouble(v), style.spacing, animate), -subrender::kMaxSpacing,
                                                subrender::kMaxSpacing)
                                  : org.spacing;
        } else if (name == L"fs") {
            if (given) {
                double nv;
                if (v[0] == L'+' || v[0] == L'-')
                    nv = Animate(style.fontSize + ToLong(v) * style.fontSize / 10, style.fontSize, animate);
                else
                    nv = Animate(ToLong(v), style.fontSize, animate);
                // Zero, a negative size and NaN all fail the comparison and fall back to the size
                // of org.
                style.fontSize = nv > 0 ? std::min(nv, subrender::kMaxFontPixels) : org.fontSize;
            } else {
                style.fontSize = org.fontSize;
            }
        } else if (name == L"kt") {
            // Sets an absolute point, given in hundredths of a second, from which the next karaoke
            // tag counts: 100 gives 1000 ms.
            m_kstart = m_kend = given ? ClampMs(ToLong(v) * 10LL) : 0;
        } else if (name == L"k" || name == L"K" || name == L"kf" || name == L"ko") {
            m_ktype = name == L"k" ? 0 : name == L"ko" ? 2 : 1;
            // Each tag starts where the one before ended: "\k50" and then "\k30" cover 0 to 500
            // and 500 to 800 ms. A tag without a number lasts one second.
            m_kstart = m_kend;
            m_kend = ClampMs(m_kend + (given ? ToLong(v) * 10LL : 1000LL));
        } else if (name == L"move") {
            // move and pos share one slot, so the first of either in an entry holds.
            if ((n == 4 || n == 6) && !sub->m_effects[kEffectMove]) {
                std::unique_ptr<EffectRecord> e(new EffectRecord);
                e->param[0] = ScaledPos(ToLong(params[0]), sub->m_scalex);
                e->param[1] = ScaledPos(ToLong(params[1]), sub->m_scaley);
                e->param[2] = ScaledPos(ToLong(params[2]), sub->m_scalex);
                e->param[3] = ScaledPos(ToLong(params[3]), sub->m_scaley);
                // -1 marks a move without times of its own; the form with six parameters
                // overwrites both.
                e->t[0] = e->t[1] = -1;
                if (n == 6) {
                    e->t[0] = ClampMs(ToLong(params[4]));
                    e->t[1] = ClampMs(ToLong(params[5]));
                }
                sub->m_effects[kEffectMove] = std::move(e);
            }
        } else if (name == L"pos") {
            if (n == 2 && !sub->m_effects[kEffectMove]) {
                std::unique_ptr<EffectRecord> e(new EffectRecord);
                // A fixed position is a move whose start and end are the same point, with times of
                // 0.
                e->param[0] = e->param[2] = ScaledPos(ToLong(params[0]), sub->m_scalex);
                e->param[1] = e->param[3] = ScaledPos(ToLong(params[1]), sub->m_scaley);
                e->t[0] = e->t[1] = 0;
                sub->m_effects[kEffectMove] = std::move(e);
            }
        } else if (name == L"org") {
            if (n == 2 && !sub->m_effects[kEffectOrigin]) {
                std::unique_ptr<EffectRecord> e(new EffectRecord);
                e->param[0] = ScaledPos(ToLong(params[0]), sub->m_scalex);
                e->param[1] = ScaledPos(ToLong(params[1]), sub->m_scaley);
                sub->m_effects[kEffectOrigin] = std::move(e);
            }
        } else if (name == L"p") {
            const long level = ToLong(v);
            // The level outlasts the block: following runs become drawings until a p tag with 0 or
            // no number.
            m_drawingLevel = level >= 1 ? level : 0;
        } else if (name == L"pbo") {
            m_drawingBaseline = ClampToInt(ToLong(v), -subrender::kMaxPosition, subrender::kMaxPosition);
        } else if (name == L"q") {
            const long q = ToLong(v);
            // One wrap style serves the whole entry, so the last q tag decides how lines wrap,
            // while SplitWords reads the value in force when it meets a run. A number out of range
            // restores the document's style.
            sub->m_wrapStyle = given && q >= 0 && q <= 3 ? q : m_wrapStyle;
        } else if (name == L"r") {
            STSStyle* named = nullptr;
            // Replaces every field of the style at once. org itself does not change, so an empty
            // tag after a named reset still goes back to org and not to the named style.
            if (given && m_styles.Lookup(v, named) && named)
                style = *named;
            else
                style = org;
        } else if (name == L"t") {
            // Tags inside a t tag are applied once per frame; a t inside a t is ignored, which also
            // bounds the recursion on nested parentheses.
            if (animate) continue;
            // Cleared for each t tag, so that one without times runs over the whole entry at even
            // speed and not with those of the tag before.
            m_animStart = m_animEnd = 0;
            m_animAccel = 1.0;
            CString modifiers;
            // The last parameter holds the tags to animate. Before it may come an exponent, a
            // start and end, or start, end and exponent.
            if (n == 1) {
                modifiers = params[0];
            } else if (n == 2) {
                m_animAccel = ToDouble(params[0]);
                modifiers = params[1];
            } else if (n == 3) {
                m_animStart = ClampToInt(ToDouble(params[0]), -kMaxMs, kMaxMs);
                m_animEnd = ClampToInt(ToDouble(params[1]), -kMaxMs, kMaxMs);
                modifiers = params[2];
            } else if (n == 4) {
                m_animStart = ClampMs(ToLong(params[0]));
                m_animEnd = ClampMs(ToLong(params[1]));
                m_animAccel = ToDouble(params[2]);
                modifiers = params[3];
            }
            if (!std::isfinite(m_animAccel)) m_animAccel = 1.0;
            // The blend starts from what style holds at this point, so t tags chain: after
            // "\fs20", "\t(0,1000,\fs40)" and "\t(1000,2000,\fs20)" give 40 and then 30 at 1500
            // ms.
            if (!modifiers.IsEmpty()) ApplyOverrideTags(sub, modifiers, style, org, true);
            sub->m_animated = true;
        }
    }
    return true;
}

// Returns true when the tag is consumed, even if it changed nothing; on false ParseEntryText draws
// the text between the brackets together with them.
bool CRenderedTextSubtitle::ApplyMarkupTag(CSubtitle* sub, const CString& tagText, STSStyle& style,
                                           const STSStyle& org) {
    (void)sub;
    if (StartsWith(tagText, L"!--")) return true;
    CString text = tagText;
    const bool closing = !text.IsEmpty() && text[0] == L'/';
    // Removes the slash of a closing tag, noted above, and that of a self-closing one.
    text.Trim(L" /");
    int blank = text.Find(L' ');
    CString tag = blank >= 0 ? text.Left(blank) : text;
    tag.MakeLower();
    CString rest = blank >= 0 ? text.Mid(blank) : CString();
    rest.Trim();
    std::vector<std::pair<CString, CString>> attributes;
    // Takes one name and value each round: font color="#ff0000" size=20 gives two pairs. A quoted
    // value may hold blanks and, if never closed, runs to the end; a bare one stops at a blank.
    // Every round cuts off at least the equals sign, so the loop ends.
    for (;;) {
        const int eq = rest.Find(L'=');
        if (eq <= 0) break;
        CString attr = rest.Left(eq);
        attr.Trim();
        attr.MakeLower();
        int j = eq + 1;
        while (j < rest.GetLength() && iswspace(rest[j])) ++j;
        int end;
        CString value;
        if (j < rest.GetLength() && rest[j] == L'"') {
            end = rest.Find(L'"', j + 1);
            if (end < 0) end = rest.GetLength();
            value = rest.Mid(j + 1, end - j - 1);
        } else {
            end = rest.Find(L' ', j);
            if (end < 0) end = rest.GetLength();
            value = rest.Mid(j, end - j);
        }
        value.Trim();
        value.MakeLower();
        attributes.push_back({attr, value});
        rest = end < rest.GetLength() ? rest.Mid(end + 1) : CString();
    }
    if (tag == L"text") return true;
    // Nesting is not counted: a closing tag goes straight back to org, even inside a second
    // opening of the same tag.
    if (tag == L"b" || tag == L"strong") {
        style.fontWeight = closing ? org.fontWeight : FW_BOLD;
    } else if (tag == L"i" || tag == L"em") {
        style.italic = closing ? org.italic : true;
    } else if (tag == L"u") {
        style.underline = closing ? org.underline : true;
    } else if (tag == L"s" || tag == L"strike" || tag == L"del") {
        style.strikeOut = closing ? org.strikeOut : true;
    } else if (tag == L"font") {
        if (closing) {
            style.fontName = org.fontName;
            style.fontSize = org.fontSize;
            for (int k = 0; k < 4; ++k) style.colors[k] = org.colors[k];
        } else {
            for (const auto& a : attributes) {
                const CString& value = a.second;
                // The size branch looks at the first character, so an empty value must not get
                // there.
                if (value.IsEmpty()) continue;
                if (a.first == L"face") {
                    style.fontName = value.Left(LF_FACESIZE - 1);
                } else if (a.first == L"size") {
                    double size;
                    // Here a sign adds or subtracts whole units, unlike the fs tag: from 20, "+4"
                    // gives 24 and "-4" gives 16.
                    if (value[0] == L'+')
                        size = style.fontSize + ToLong(value);
                    else if (value[0] == L'-')
                        size = style.fontSize - ToLong(value.Mid(1));
                    else
                        size = ToLong(value);
                    style.fontSize = ClampDouble(size, 0, subrender::kMaxFontPixels);
                } else if (a.first == L"color") {
                    style.colors[0] = MarkupColour(value);
                } else if (a.first == L"outline-color") {
                    style.colors[2] = MarkupColour(value);
                } else if (a.first == L"shadow-color") {
                    style.colors[3] = MarkupColour(value);
                } else if (a.first == L"outline-level") {
                    style.outlineWidth = ClampDouble(ToLong(value), 0, subrender::kMaxWidenRadius);
                } else if (a.first == L"shadow-level") {
                    style.shadowDepth = ClampDouble(ToLong(value), 0, subrender::kMaxWidenRadius);
                }
            }
        }
    } else if (tag == L"k") {
        if (attributes.size() == 1 && attributes[0].first == L"t") {
            m_ktype = 1;
            m_kstart = m_kend;
            // The t attribute is already in milliseconds, so 500 adds half a second with no factor
            // of ten. A closing k has no attributes and changes nothing.
            m_kend = ClampMs(m_kend + static_cast<long long>(ToLong(attributes[0].second)));
        }
    } else {
        return false;
    }
    return true;
}
