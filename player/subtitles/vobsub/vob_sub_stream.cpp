#include <subtitles/vobsub/vob_sub_stream.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n";
    size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// At most `limit` parts; the last one keeps the rest, separators included.
std::vector<std::string> SplitN(const std::string& s, char sep, size_t limit) {
    std::vector<std::string> out;
    size_t from = 0;
    while (out.size() + 1 < limit) {
        size_t at = s.find(sep, from);
        if (at == std::string::npos) break;
        out.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    out.push_back(s.substr(from));
    return out;
}

bool KeyValue(const std::string& s, std::string& key, std::string& value) {
    size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    key = Trim(s.substr(0, colon));
    value = Trim(s.substr(colon + 1));
    return true;
}

}  // namespace

CVobSubStream::CVobSubStream(CCritSec* providerLock) : ISubPicProviderImpl(providerLock) {}

CVobSubStream::~CVobSubStream() { RemoveAll(); }

STDMETHODIMP CVobSubStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPersist || riid == __uuidof(ISubStream)) return GetInterface(static_cast<ISubStream*>(this), ppv);
    if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

void CVobSubStream::Open(const std::wstring& name, const BYTE* header, int length) {
    CAutoLock lock(&m_csSubPics);
    m_name = name;
    const std::string text(reinterpret_cast<const char*>(header), header && length > 0 ? size_t(length) : 0);
    for (const std::string& line : Split(text, '\n')) {
        std::string key, value;
        if (!KeyValue(line, key, value)) continue;
        if (key == "size") {
            int w, h;
            if (sscanf(value.c_str(), "%dx %d", &w, &h) == 2) m_size = {w, h};
        } else if (key == "org") {
            int x, y;
            if (sscanf(value.c_str(), "%d, %d", &x, &y) == 2) m_offset = {x, y};
        } else if (key == "scale") {
            int x, y;
            if (sscanf(value.c_str(), "%d%%, %d%%", &x, &y) == 2) m_scale_x = x, m_scale_y = y;
        } else if (key == "alpha") {
            sscanf(value.c_str(), "%d%%", &m_alpha);
        } else if (key == "smooth") {
            m_iSmooth = value == "0" || value == "OFF" ? 0 : value == "1" || value == "ON" ? 1
                      : value == "2" || value == "OLD" ? 2 : 0;
        } else if (key == "align") {
            std::vector<std::string> words;
            for (const std::string& w : Split(value, ' ')) if (!w.empty()) words.push_back(w);
            if (words.size() == 4) words.erase(words.begin() + 1);
            if (words.size() == 3) {
                m_fAlign = words[0] == "ON";
                m_alignhor = words[1] == "LEFT" ? 0 : words[1] == "RIGHT" ? 2 : 1;
                m_alignver = words[2] == "TOP" ? 0 : words[2] == "CENTER" ? 1 : 2;
            }
        } else if (key == "fade in/out") {
            std::string digits = value;  // written with or without percent signs
            digits.erase(std::remove(digits.begin(), digits.end(), '%'), digits.end());
            sscanf(digits.c_str(), "%d, %d", &m_fadein, &m_fadeout);
        } else if (key == "time offset") {
            m_toff = atoi(value.c_str());
        } else if (key == "forced subs") {
            m_fOnlyShowForcedSubs = value == "1" || value == "ON";
        } else if (key == "palette") {
            std::vector<std::string> parts = Split(value, ',');
            for (size_t i = 0; i < parts.size() && i < 16; ++i) m_orgpal[i] = uint32_t(strtoul(parts[i].c_str(), nullptr, 16));
        } else if (key == "custom colors") {
            std::vector<std::string> parts = SplitN(value, ',', 3);
            m_fCustomPal = Trim(parts[0]) == "ON";
            if (parts.size() != 3) continue;
            std::string k, v;
            if (KeyValue(parts[1], k, v) && k == "tridx") {
                char c[4];
                if (sscanf(v.c_str(), "%c%c%c%c", &c[0], &c[1], &c[2], &c[3]) == 4)
                    for (int i = 0; i < 4; ++i) m_tridx |= c[i] == '1' ? 1 << i : 0;
            }
            if (KeyValue(parts[2], k, v) && k == "colors") {
                std::vector<std::string> cols = Split(v, ',');
                for (size_t i = 0; i < cols.size() && i < 4; ++i)
                    m_cuspal[i] = uint32_t(strtoul(Trim(cols[i]).c_str(), nullptr, 16));
            }
        }
    }
}

void CVobSubStream::AddPacket(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* packet, int length) {
    if (!packet || length <= 4 || ((packet[0] << 8) | packet[1]) != length) return;
    CVobSubImage parser;
    parser.ParseControl(packet, length, (packet[2] << 8) | packet[3]);
    // Without a stop command or a duration of the sample (a DVD menu's buttons) the packet shows until
    // the next one: so long that the queue's time arithmetic stays far from overflowing.
    constexpr REFERENCE_TIME kUntilNext = 24 * 3600 * REFERENCE_TIME(10000000);
    const bool untilNext = parser.delay <= 0 && stop <= start + 1;
    const REFERENCE_TIME end = parser.delay > 0 ? start + parser.delay * 10000 : untilNext ? start + kUntilNext : stop;
    std::vector<BYTE> bytes(packet, packet + length);

    CAutoLock lock(&m_csSubPics);
    while (!m_subpics.empty() && m_subpics.back().start >= start) {
        if (m_decoded == m_subpics.back().serial) m_decoded = 0;
        m_subpics.pop_back();
    }
    if (!m_subpics.empty() && m_subpics.back().untilNext) m_subpics.back().stop = std::min(m_subpics.back().stop, start);
    m_subpics.push_back({m_nextSerial++, start, end, untilNext, std::move(bytes)});
}

void CVobSubStream::RemoveAll() {
    CAutoLock lock(&m_csSubPics);
    m_subpics.clear();
    m_decoded = 0;
}

void CVobSubStream::SetPalette(const uint32_t yCrCb[16]) {
    CAutoLock lock(&m_csSubPics);
    for (int i = 0; i < 16; ++i)
        m_orgpal[i] = PaletteColour(BYTE(yCrCb[i] >> 16), BYTE(yCrCb[i] >> 8), BYTE(yCrCb[i]));
    m_decoded = 0;
}

void CVobSubStream::SetHighlight(const VobSubHighlight* highlight) {
    CAutoLock lock(&m_csSubPics);
    m_highlightOn = highlight != nullptr;
    if (highlight) m_highlight = *highlight;
    m_decoded = 0;
}

void CVobSubStream::SetComposite(bool on) {
    CAutoLock lock(&m_csSubPics);
    m_composite = on;
}

CVobSubStream::List::iterator CVobSubStream::FromPos(POSITION pos) {
    const uintptr_t serial = reinterpret_cast<uintptr_t>(pos);
    auto it = std::lower_bound(m_subpics.begin(), m_subpics.end(), serial,
                               [](const SubPic& pic, uintptr_t s) { return pic.serial < s; });
    return it != m_subpics.end() && it->serial == serial ? it : m_subpics.end();
}

CVobSubStream::List::iterator CVobSubStream::After(REFERENCE_TIME t) {
    return std::upper_bound(m_subpics.begin(), m_subpics.end(), t,
                            [](REFERENCE_TIME v, const SubPic& pic) { return v < pic.start; });
}

STDMETHODIMP_(POSITION) CVobSubStream::GetStartPosition(REFERENCE_TIME t, double) {
    CAutoLock lock(&m_csSubPics);
    auto it = After(t);
    if (it == m_subpics.begin()) return nullptr;  // nothing starts at or before t
    --it;
    if (it->stop <= t) ++it;
    return it == m_subpics.end() ? nullptr : ToPos(*it);
}

STDMETHODIMP_(POSITION) CVobSubStream::GetNext(POSITION pos) {
    CAutoLock lock(&m_csSubPics);
    auto it = FromPos(pos);
    if (it == m_subpics.end() || ++it == m_subpics.end()) return nullptr;
    return ToPos(*it);
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubStream::GetStart(POSITION pos, double) {
    CAutoLock lock(&m_csSubPics);
    auto it = FromPos(pos);
    return it == m_subpics.end() ? 0 : it->start;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubStream::GetStop(POSITION pos, double) {
    CAutoLock lock(&m_csSubPics);
    auto it = FromPos(pos);
    return it == m_subpics.end() ? 0 : it->stop;
}

STDMETHODIMP CVobSubStream::Render(SubPicDesc& spd, REFERENCE_TIME t, double, RECT& bbox) {
    if (spd.bpp != 32) return E_INVALIDARG;
    CAutoLock lock(&m_csSubPics);
    if (!m_composite) return E_FAIL;
    // The newest entry that covers t: it is among those starting at or before t.
    for (auto it = After(t); it != m_subpics.begin();) {
        --it;
        if (t < it->stop) {
            if (m_decoded != it->serial) {
                const BYTE* p = it->packet.data();
                m_img.Decode(p, int(it->packet.size()), (p[2] << 8) | p[3], m_fCustomPal, m_tridx, m_orgpal, m_cuspal,
                             true, m_highlightOn ? &m_highlight : nullptr);
                m_decoded = it->serial;
            }
            return DrawImage(spd, bbox);
        }
    }
    return E_FAIL;
}

STDMETHODIMP CVobSubStream::GetClassID(CLSID* clsid) {
    CheckPointer(clsid, E_POINTER);
    *clsid = kVobSubStreamClass;
    return S_OK;
}

STDMETHODIMP CVobSubStream::GetStreamInfo(int, WCHAR** name, LCID* lcid) {
    CAutoLock lock(&m_csSubPics);
    if (name) {
        const size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
        *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        memcpy(*name, m_name.c_str(), bytes);
    }
    if (lcid) *lcid = 0;
    return S_OK;
}
