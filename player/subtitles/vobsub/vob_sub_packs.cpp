// The binary sides of a VobSub pair: the palette of a DVD ".ifo", the ".sub" packs kept in memory,
// and the gathering of one subpicture packet from the packs of its language.
#include <subtitles/vobsub/vob_sub_file.h>

#include <app/core/diagnostics.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kPack = 2048;

int Word(const BYTE* p) { return (p[0] << 8) | p[1]; }
uint32_t Dword(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool IsPackStart(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA; }
bool IsPrivateStream(const BYTE* p) { return p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBD; }

class InputFile {
public:
    InputFile(const std::wstring& name, DWORD share)
        : h_(CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~InputFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const { return h_ != INVALID_HANDLE_VALUE; }
    uint64_t Size() const {
        LARGE_INTEGER size;
        return GetFileSizeEx(h_, &size) ? uint64_t(size.QuadPart) : 0;
    }
    // The bytes read at `offset`, fewer at the end of the file.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) {
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(offset);
        DWORD got = 0;
        if (offset > uint64_t(INT64_MAX) || !SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) ||
            !ReadFile(h_, buffer, DWORD(count), &got, nullptr))
            return 0;
        return got;
    }

private:
    HANDLE h_;
};

}  // namespace

bool CVobSubFile::LoadIfoPalette(const std::wstring& name) {
    InputFile f(name, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!f.IsOpen()) {
        diag::Reject(L"vobsub", L"no palette file %ls", name.c_str());
        return false;
    }
    // Whatever the file lacks stays 0: a cut file gives a dark palette, never stray bytes.
    BYTE sector[4] = {}, offset[4] = {}, entries[16 * 4] = {};
    f.ReadAt(0xCC, sector, sizeof(sector));
    const uint64_t table = uint64_t(Dword(sector)) * kPack;
    f.ReadAt(table + 12, offset, sizeof(offset));
    if (f.ReadAt(table + Dword(offset) + 0xA4, entries, sizeof(entries)) != sizeof(entries)) {
        diag::Reject(L"vobsub", L"palette of %ls lies outside the file", name.c_str());
        return true;
    }
    for (int i = 0; i < 16; ++i) {
        const BYTE* e = entries + 4 * i;  // reserved, Y, Cr, Cb
        m_orgpal[i] = PaletteColour(e[1], e[2], e[3]);
    }
    return true;
}

bool CVobSubFile::LoadSubData(const std::wstring& name) {
    InputFile f(name, FILE_SHARE_READ);
    if (!f.IsOpen()) return false;
    const uint64_t size = f.Size();
    if (size > kMaxSubBytes) {
        diag::Reject(L"vobsub", L"%ls holds %llu bytes, more than %u", name.c_str(), size, unsigned(kMaxSubBytes));
        return false;
    }
    try {
        m_sub.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        diag::Reject(L"vobsub", L"no memory for the %llu bytes of %ls", size, name.c_str());
        return false;
    }
    // The packs end at the first block that does not start one.
    size_t filled = 0;
    while (filled < m_sub.size()) {
        const size_t got = f.ReadAt(filled, m_sub.data() + filled, std::min(kPack, m_sub.size() - filled));
        if (got < 4 || !IsPackStart(m_sub.data() + filled)) break;
        filled += got;
    }
    m_sub.resize(filled);
    return true;
}

std::vector<BYTE> CVobSubFile::ReadPacket(int index, int& packetSize, int& dataSize, int lang) const {
    packetSize = dataSize = 0;
    lang = CurrentLang(lang);
    if (lang < 0 || lang >= kLanguages) return {};
    const std::vector<VobSubPicture>& sp = m_langs[lang].subpos;
    if (index < 0 || size_t(index) >= sp.size()) return {};
    const int64_t filepos = sp[index].filepos;
    if (filepos < 0 || uint64_t(filepos) > m_sub.size() || m_sub.size() - size_t(filepos) < kPack) return {};

    const BYTE* block = m_sub.data() + filepos;
    const int id = 0x20 + lang;
    int h = block[22];
    if (!IsPackStart(block) || !IsPrivateStream(block) || !(block[21] & 0x80) || (block[23] & 0xF0) != 0x20 ||
        block[23 + h] != id)
        return {};
    const int size = Word(block + 24 + h);
    const int data = Word(block + 26 + h);
    std::vector<BYTE> packet(static_cast<size_t>(size));
    size_t copied = 0;
    // Each pack carries at most 2024 - h bytes of the packet, from its 24 + h-th byte on; packs of
    // other streams in between are passed over. A packet the data ends inside is not returned.
    for (size_t at = size_t(filepos);;) {
        const size_t n = std::min(size_t(2024 - h), packet.size() - copied);
        memcpy(packet.data() + copied, block + 24 + h, n);
        copied += n;
        if (copied == packet.size()) break;
        do {
            at += kPack;
            if (at > m_sub.size() || m_sub.size() - at < kPack) return {};
            block = m_sub.data() + at;
            h = block[22];
        } while (!IsPackStart(block) || !IsPrivateStream(block) || block[23 + h] != id);
    }
    packetSize = size;
    dataSize = data;
    return packet;
}
