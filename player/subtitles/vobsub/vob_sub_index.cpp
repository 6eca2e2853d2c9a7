// The ".idx" text index of a VobSub pair: settings, languages and the time and pack position of
// every subpicture. Loading stops at the first line that does not parse.
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include "subtitle_alerts.h"
#include "web_text_file.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

// No index comes near these: a larger file or line is not an index.
constexpr ULONGLONG kMaxIndexBytes = 16 << 20;
constexpr size_t kMaxIndexLine = 4096;
constexpr LONGLONG kDownloadLimit = 1 << 20;

std::wstring Trim(const std::wstring& s) {
    const wchar_t* ws = L" \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::wstring::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

bool Contains(const std::wstring& s, const wchar_t* part) { return s.find(part) != std::wstring::npos; }

// A signed time: "-" first makes it negative, then "%d%c%d%c%d%c%d". Gives the number of values read.
int ScanTime(const std::wstring& value, int64_t& ms) {
    const bool negative = !value.empty() && value[0] == L'-';
    const size_t from = value.find_first_not_of(L"+-");
    if (from == std::wstring::npos) return 0;
    int h = 0, m = 0, s = 0, f = 0;
    wchar_t c1, c2, c3;
    const int n = swscanf(value.c_str() + from, L"%d%c%d%c%d%c%d", &h, &c1, &m, &c2, &s, &c3, &f);
    ms = n == 7 ? ((int64_t(h) * 60 + m) * 60 + s) * 1000 + f : h;
    if (negative) ms = -ms;
    return n;
}

// After `key` in `value`, the text that follows; null when the key is missing.
const wchar_t* After(const std::wstring& value, const wchar_t* key) {
    const size_t at = value.find(key);
    return at == std::wstring::npos ? nullptr : value.c_str() + at + wcslen(key);
}

struct IndexReader {
    CVobSubFile& file;
    int version;
    int lang = -1;  // the slot being filled
    int64_t delay = 0;
    BYTE vobid = 0, cellid = 0;
    int64_t celltimestamp = 0;

    bool Line(const std::wstring& line);
    bool Key(const std::wstring& key, const std::wstring& value);
};

bool IndexReader::Line(const std::wstring& line) {
    if (line.empty()) return true;
    if (line[0] == L'#') {
        if (const wchar_t* rest = After(line, L"Vob/Cell ID:")) {
            int v = 0, c = 0, pts = 0;
            swscanf(rest, L"%d, %d (PTS: %d)", &v, &c, &pts);
            vobid = BYTE(v);
            cellid = BYTE(c);
            celltimestamp = pts;
        }
        return true;
    }
    const size_t colon = line.find(L':');
    if (colon == std::wstring::npos || colon == 0) return true;
    return Key(Lower(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

bool IndexReader::Key(const std::wstring& key, const std::wstring& value) {
    const wchar_t* v = value.c_str();
    if (key == L"size") {
        int w, h;
        if (swscanf(v, L"%dx%d", &w, &h) != 2) return false;
        file.m_size = {w, h};
    } else if (key == L"org") {
        int x, y;
        if (swscanf(v, L"%d,%d", &x, &y) != 2) return false;
        file.m_org = file.m_offset = {x, y};
    } else if (key == L"scale") {
        int x, y;
        if (version > 4) {
            if (swscanf(v, L"%d%%,%d%%", &x, &y) != 2) return false;
        } else {
            if (swscanf(v, L"%d%%", &x) != 1) return false;
            y = x;
        }
        file.m_scale_x = x;
        file.m_scale_y = y;
    } else if (key == L"alpha") {
        if (swscanf(v, L"%d", &file.m_alpha) != 1) return false;
    } else if (key == L"smooth") {
        const std::wstring s = Lower(value);
        if (Contains(s, L"old") || Contains(s, L"2")) file.m_iSmooth = 2;
        else if (Contains(s, L"on") || Contains(s, L"1")) file.m_iSmooth = 1;
        else if (Contains(s, L"off") || Contains(s, L"0")) file.m_iSmooth = 0;
    } else if (key == L"fadein/out") {
        if (swscanf(v, L"%d,%d", &file.m_fadein, &file.m_fadeout) != 2) return false;
    } else if (key == L"align") {
        const std::wstring s = Lower(value);
        int position = 0;
        for (size_t from = 0; position < 3 && from < s.size();) {
            size_t end = s.find(L' ', from);
            if (end == std::wstring::npos) end = s.size();
            const std::wstring word = s.substr(from, end - from);
            from = end + 1;
            if (word.empty() || word == L"at") continue;  // "at" stays at this position
            if (position == 0) {
                if (word == L"on" || word == L"1") file.m_fAlign = true;
                else if (word == L"off" || word == L"0") file.m_fAlign = false;
            } else if (position == 1) {
                if (word == L"left") file.m_alignhor = 0;
                else if (word == L"center") file.m_alignhor = 1;
                else if (word == L"right") file.m_alignhor = 2;
            } else {
                if (word == L"top") file.m_alignver = 0;
                else if (word == L"center") file.m_alignver = 1;
                else if (word == L"bottom") file.m_alignver = 2;
            }
            ++position;
        }
    } else if (key == L"time offset") {
        int64_t ms;
        const int n = ScanTime(value, ms);
        if (n != 1 && n != 7) {
            file.m_toff = 1;
            return false;
        }
        file.m_toff = int(ms);
    } else if (key == L"forced subs") {
        const std::wstring s = Lower(value);
        if (Contains(s, L"on") || Contains(s, L"1")) file.m_fOnlyShowForcedSubs = true;
        else if (Contains(s, L"off") || Contains(s, L"0")) file.m_fOnlyShowForcedSubs = false;
    } else if (key == L"langidx") {
        if (swscanf(v, L"%d", &file.m_iLang) != 1) return false;
    } else if (key == L"palette") {
        unsigned p[16];
        if (swscanf(v, L"%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x,%x", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5],
                    &p[6], &p[7], &p[8], &p[9], &p[10], &p[11], &p[12], &p[13], &p[14], &p[15]) != 16)
            return false;
        std::copy(p, p + 16, file.m_orgpal);
    } else if (key == L"custom colors") {
        const std::wstring s = Lower(value);
        if (s.compare(0, 2, L"on") == 0 || s.compare(0, 1, L"1") == 0) file.m_fCustomPal = true;
        else if (s.compare(0, 3, L"off") == 0 || s.compare(0, 1, L"0") == 0) file.m_fCustomPal = false;
        else return false;
        const wchar_t* tridx = After(s, L"tridx:");
        const wchar_t* colors = After(s, L"colors:");
        unsigned digits, c[4];
        if (!tridx || !colors || swscanf(tridx, L"%x", &digits) != 1 ||
            swscanf(colors, L"%x,%x,%x,%x", &c[0], &c[1], &c[2], &c[3]) != 4)
            return false;
        // Four binary digits read as one hexadecimal number: the first digit is bit 0 of the mask.
        const int mask = ((digits >> 12) & 1) | ((digits >> 7) & 2) | ((digits >> 2) & 4) | ((digits << 3) & 8);
        const uint32_t colours[4] = {c[0], c[1], c[2], c[3]};
        file.SetCustomColours(colours, mask);
    } else if (key == L"id") {
        int index;
        const wchar_t* at = After(value, L"index:");
        if (value.size() < 2 || !at || swscanf(at, L"%d", &index) != 1 || index < 0 ||
            index >= CVobSubFile::kLanguages)
            return false;
        VobSubLanguage& slot = file.m_langs[index];
        slot.id = WORD(((value[0] & 0xFF) << 8) | (value[1] & 0xFF));
        slot.name = slot.alt = FindVobSubLanguage(slot.id).name;
        lang = index;
        delay = 0;
    } else if (key == L"alt") {
        if (lang < 0) return false;
        file.m_langs[lang].alt = value;
    } else if (key == L"delay") {
        int64_t ms;
        if (lang < 0 || ScanTime(value, ms) != 7) return false;
        delay += ms;
    } else if (key == L"timestamp") {
        int64_t ms;
        const wchar_t* filepos = After(value, L"filepos:");
        if (lang < 0 || ScanTime(value, ms) != 7 || !filepos) return false;
        while (*filepos == L' ' || *filepos == L'\t') ++filepos;
        wchar_t* end = nullptr;
        const unsigned long long pos = wcstoull(filepos, &end, 16);
        if (end == filepos || pos > uint64_t(INT64_MAX)) return false;
        std::vector<VobSubPicture>& subpos = file.m_langs[lang].subpos;
        VobSubPicture sp;
        sp.start = delay + ms;
        if (delay < 0 && !subpos.empty() && sp.start < subpos.back().start) {
            delay += subpos.back().start - sp.start;
            sp.start = subpos.back().start;
        }
        sp.filepos = int64_t(pos);
        sp.vobid = vobid;
        sp.cellid = cellid;
        sp.celltimestamp = celltimestamp;
        sp.fValid = true;
        subpos.push_back(sp);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool CVobSubFile::LoadIndex(const std::wstring& name, int& version) {
    CWebTextFile f(kDownloadLimit);
    if (!f.Open(name.c_str())) {
        diag::Reject(L"vobsub", L"no index %ls", name.c_str());
        return false;
    }
    if (f.GetLength() > kMaxIndexBytes) {
        diag::Reject(L"vobsub", L"index of %llu bytes is too large", f.GetLength());
        return false;
    }
    CString text;
    if (!f.ReadString(text)) return false;
    std::wstring line = Trim(text.GetString());
    const wchar_t* v = After(line, L"VobSub index file, v");
    version = -1;
    if (!v || swscanf(v, L"%d", &version) != 1 || version < 0 || version >= 8) {
        diag::Reject(L"vobsub", L"index version line \"%ls\"", line.c_str());
        ShowSubtitleMessageBox(L"파일 버젼이 맞지 않습니다!", L"OrvalonPlayer", MB_OK);
        return false;
    }
    IndexReader reader{*this, version};
    for (int number = 1;; ++number) {
        if (line.size() > kMaxIndexLine) {
            diag::Reject(L"vobsub", L"index line %d is longer than %u characters", number, unsigned(kMaxIndexLine));
            return false;
        }
        if (!reader.Line(line)) {
            diag::Reject(L"vobsub", L"index line %d does not parse: \"%ls\"", number, line.c_str());
            return false;
        }
        if (!f.ReadString(text)) break;
        line = Trim(text.GetString());
    }
    return true;
}
