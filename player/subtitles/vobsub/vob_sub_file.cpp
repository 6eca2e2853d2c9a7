/*
 * Loads a set of VobSub files with a common base name and serves its pictures by time. Open reads
 * the index, then the picture data from a .sub file or a RAR archive, and works out when each
 * picture ends. Later calls find an index by time and pass it to DecodeFrame, which keeps one
 * decoded picture in m_img; start, stop and drawing are then read from there, so a call for
 * another picture replaces it. Times are kept in milliseconds and converted at the interface, and
 * a POSITION is the index plus one, which leaves null for none.
 */
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>

namespace {

constexpr REFERENCE_TIME kUnitsPerMs = 10000;
constexpr int64_t kLastDuration = 3000;  // ms: the last subpicture of a language without a stop command

// `ext` must be in lower case, since only the characters of `s` are folded. "a.IDX" matches
// ".idx", while ".idx" alone does not.
bool EndsWithLower(const std::wstring& s, const wchar_t* ext) {
    const size_t n = wcslen(ext);
    if (s.size() <= n) return false;  // the dot must stand after the first character
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(s[s.size() - n + i]) != ext[i]) return false;
    return true;
}

}  // namespace

CVobSubFile::CVobSubFile(CCritSec* providerLock) : ISubPicProviderImpl(providerLock) {}

CVobSubFile::~CVobSubFile() = default;

STDMETHODIMP CVobSubFile::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPersist || riid == __uuidof(ISubStream)) return GetInterface(static_cast<ISubStream*>(this), ppv);
    if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Any file of the set may be named, or the bare base name. Loading is all or nothing: after a
// failure the object is closed, and what was loaded before is gone too.
bool CVobSubFile::Open(LPCWSTR name) {
    std::wstring base = name ? name : L"";  // a copy: `name` may be our own title, which Close empties
    for (const wchar_t* ext : {L".ifo", L".idx", L".sub", L".sst", L".son", L".rar"})
        if (EndsWithLower(base, ext)) {
            // Each extension in the list has four characters. Only one is removed: "a.idx.sub"
            // becomes "a.idx".
            base.resize(base.size() - 4);
            break;
        }
    Close();
    int version = 0;
    bool loaded = false;
    try {
        // The order counts: the index yields the version, and below 6 the palette must come from
        // the .ifo file or the load fails. The archive is tried only when the .sub file does not
        // load.
        loaded = LoadIndex(base + L".idx", version) && (version >= 6 || LoadIfoPalette(base + L".ifo")) &&
                 (LoadSubData(base + L".sub") || LoadRarSubData(base + L".rar"));
        if (loaded) {
            m_title = base;
            ComputeStopTimes();
        }
    } catch (const std::bad_alloc&) {
        diag::Reject(L"vobsub", L"no memory to load %ls", base.c_str());
        loaded = false;
    }
    // A load that stopped halfway has already filled some members, so they are emptied again.
    if (!loaded) Close();
    return loaded;
}

void CVobSubFile::Close() {
    InitSettings();
    m_title.clear();
    m_sub.clear();
    m_sub.shrink_to_fit();
    // The cached picture is known only by language and index. Without this reset, picture 0 of the
    // next file would pass for the one already decoded.
    m_img.iLang = m_img.iIdx = -1;
    m_iLang = -1;
    for (VobSubLanguage& slot : m_langs) slot = VobSubLanguage();
}

// An index outside the table stands for the selected language. That may be -1 when none is
// selected, so the result still needs a check.
int CVobSubFile::CurrentLang(int lang) const { return lang >= 0 && lang < kLanguages ? lang : m_iLang; }

// Parses the control data of each packet without decoding pixels. A start of 1000 ms with a stop
// date of 180 gives 180 * 1024 / 90 = 2048 ms and a stop of 3048, or an earlier one when the next
// picture starts before that.
void CVobSubFile::ComputeStopTimes() {
    for (int lang = 0; lang < kLanguages; ++lang) {
        std::vector<VobSubPicture>& sp = m_langs[lang].subpos;
        for (size_t i = 0; i < sp.size(); ++i) {
            // A packet that cannot be read keeps this zero length.
            sp[i].stop = sp[i].start;
            sp[i].fForced = false;
            int packetSize = 0, dataSize = 0;
            const std::vector<BYTE> packet = ReadPacket(int(i), packetSize, dataSize, lang);
            if (!packet.empty()) {
                const bool last = i + 1 == sp.size();
                const int64_t gap = last ? 0 : sp[i + 1].start - sp[i].start;
                CVobSubImage parser;
                // Set before parsing, because ParseControl changes the delay only when the packet
                // has a stop command.
                parser.delay = last ? kLastDuration : gap;
                parser.ParseControl(packet.data(), packetSize, dataSize);
                if (!last) parser.delay = std::min(parser.delay, gap);
                sp[i].stop = sp[i].start + parser.delay;
                sp[i].fForced = parser.fForced;
            }
            if (i > 0 && sp[i - 1].stop > sp[i].start) sp[i - 1].stop = sp[i].start;
        }
    }
}

// Makes m_img hold the given picture and tells whether it may be shown. Repeated calls for the
// same picture cost nothing, which lets the position methods call it freely.
bool CVobSubFile::DecodeFrame(int index, int lang) {
    lang = CurrentLang(lang);
    if (lang < 0 || lang >= kLanguages) return false;
    const std::vector<VobSubPicture>& sp = m_langs[lang].subpos;
    if (index < 0 || size_t(index) >= sp.size()) return false;
    if (m_img.iLang != lang || m_img.iIdx != index) {
        int packetSize = 0, dataSize = 0;
        const std::vector<BYTE> packet = ReadPacket(index, packetSize, dataSize, lang);
        if (packet.empty() || packetSize < 1 || dataSize < 1) return false;
        const bool last = size_t(index) + 1 == sp.size();
        const int64_t gap = last ? 0 : sp[index + 1].start - sp[index].start;
        m_img.start = sp[index].start;
        m_img.delay = last ? kLastDuration : gap;
        m_img.fForced = false;
        const bool decoded =
            m_img.Decode(packet.data(), packetSize, dataSize, m_fCustomPal, m_tridx, m_orgpal, m_cuspal, true);
        if (!last) m_img.delay = std::min(m_img.delay, gap);
        if (!decoded) return false;
        m_img.iLang = lang;
        m_img.iIdx = index;
    }
    // When only forced subtitles are wanted, a picture that decoded well but is not forced counts
    // as none.
    return m_fOnlyShowForcedSubs ? m_img.fForced : true;
}

// Finds the last picture that starts at or before `t`, or -1 when `t` is before the first. The
// entries must be in order of start. With starts 1000, 2000 and 5000 and t = 3000, the search
// notes index 1, rejects index 2 and returns 1. That picture may already have ended, which the
// callers check.
int CVobSubFile::FindSubPicture(int64_t t) const {
    if (m_iLang < 0 || m_iLang >= kLanguages) return -1;
    const std::vector<VobSubPicture>& sp = m_langs[m_iLang].subpos;
    if (sp.empty()) return -1;
    const int32_t t32 = int32_t(t);
    if (int32_t(sp.back().start) <= t32) return int(sp.size()) - 1;
    int lo = 0, hi = int(sp.size()) - 1, found = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int32_t s = int32_t(sp[mid].start);
        if (s == t32) return mid;
        if (s < t32) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

// ISubPicProvider

STDMETHODIMP_(POSITION) CVobSubFile::GetStartPosition(REFERENCE_TIME t, double) {
    const int64_t ms = t / kUnitsPerMs;
    int i = FindSubPicture(ms);
    if (!DecodeFrame(i)) return nullptr;
    // A picture that has ended gives way to the next one, even if its start is still ahead: with
    // pictures at 1000-1500 and 2000, a time of 1700 leads to the second.
    if (ms >= m_img.start + m_img.delay && !DecodeFrame(++i)) return nullptr;
    return reinterpret_cast<POSITION>(intptr_t(i) + 1);
}

STDMETHODIMP_(POSITION) CVobSubFile::GetNext(POSITION pos) {
    // The position is one more than its own index, so its value is already the index of the next
    // picture.
    const int i = int(reinterpret_cast<intptr_t>(pos));
    return DecodeFrame(i) ? reinterpret_cast<POSITION>(intptr_t(i) + 1) : nullptr;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubFile::GetStart(POSITION pos, double) {
    const int i = int(reinterpret_cast<intptr_t>(pos)) - 1;
    return DecodeFrame(i) ? m_img.start * kUnitsPerMs : 0;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubFile::GetStop(POSITION pos, double) {
    const int i = int(reinterpret_cast<intptr_t>(pos)) - 1;
    return DecodeFrame(i) ? (m_img.start + m_img.delay) * kUnitsPerMs : 0;
}

STDMETHODIMP CVobSubFile::Render(SubPicDesc& spd, REFERENCE_TIME t, double, RECT& bbox) {
    if (spd.bpp != 32) return E_INVALIDARG;
    const int64_t ms = t / kUnitsPerMs;
    if (!DecodeFrame(FindSubPicture(ms))) return E_FAIL;
    // The stop itself is excluded, so a picture and its successor never both cover the same
    // millisecond.
    return ms < m_img.start + m_img.delay ? DrawImage(spd, bbox) : E_FAIL;
}

// ISubStream

STDMETHODIMP CVobSubFile::GetClassID(CLSID* clsid) {
    CheckPointer(clsid, E_POINTER);
    *clsid = kVobSubFileClass;
    return S_OK;
}

STDMETHODIMP_(int) CVobSubFile::GetStreamCount() {
    return int(std::count_if(std::begin(m_langs), std::end(m_langs),
                             [](const VobSubLanguage& l) { return !l.subpos.empty(); }));
}

// Stream numbers count only the languages that have pictures. With slots 0 and 3 filled, stream 1
// is slot 3; `n` goes down only at filled slots.
int CVobSubFile::NthStream(int n) const {
    for (int lang = 0; lang < kLanguages; ++lang)
        if (!m_langs[lang].subpos.empty() && n-- <= 0) return lang;
    return -1;
}

STDMETHODIMP CVobSubFile::GetStreamInfo(int i, WCHAR** name, LCID* lcid) {
    const int lang = NthStream(i);
    if (lang < 0) return E_FAIL;
    if (name) {
        const std::wstring& alt = m_langs[lang].alt;
        // The size includes the terminating null. The caller frees the copy with CoTaskMemFree.
        const size_t bytes = (alt.size() + 1) * sizeof(WCHAR);
        *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        memcpy(*name, alt.c_str(), bytes);
    }
    if (lcid) *lcid = 0;
    return S_OK;
}

// The reverse of NthStream: counts the filled slots before the selected one. With slots 0 and 3
// filled and 3 selected, the result is 1.
STDMETHODIMP_(int) CVobSubFile::GetStream() {
    int n = 0;
    for (int lang = 0; lang < m_iLang && lang < kLanguages; ++lang)
        if (!m_langs[lang].subpos.empty()) ++n;
    return n;
}

STDMETHODIMP CVobSubFile::SetStream(int i) {
    const int lang = NthStream(i);
    if (lang < 0) return E_FAIL;
    m_iLang = lang;
    m_img.iLang = m_img.iIdx = -1;
    return S_OK;
}

STDMETHODIMP CVobSubFile::Reload() {
    const std::wstring idx = m_title + L".idx";
    // Checked before Open, which closes first: when the index file is missing, the loaded
    // subtitles stay.
    if (m_title.empty() || idx.size() >= MAX_PATH || GetFileAttributesW(idx.c_str()) == INVALID_FILE_ATTRIBUTES)
        return E_FAIL;
    const std::wstring title = m_title;
    return Open(title.c_str()) ? S_OK : E_FAIL;
}
