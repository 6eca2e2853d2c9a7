// The subtitle provider of a VobSub pair: the ".idx" text index (languages, times and file positions
// of the subpictures) and the ".sub" packs that hold the subpicture packets, also taken from a RAR
// archive of the same base name through the outside unrar library when it is present.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>
#include <subtitles/vobsub/vob_sub_settings.h>

#include <cstdint>
#include <string>
#include <vector>

// One subpicture of a language: where its packet starts in the ".sub" data and when it is shown.
struct VobSubPicture {
    int64_t filepos = 0;
    int64_t start = 0, stop = 0;  // milliseconds
    bool fForced = false;
    BYTE vobid = 0, cellid = 0;  // from "Vob/Cell ID:" comments, only stored
    int64_t celltimestamp = 0;
    bool fValid = false;
};

// One of the index's language slots.
struct VobSubLanguage {
    WORD id = 0;  // two ISO 639 letters, the first in the high byte; 0 for an empty slot
    std::wstring name, alt;
    std::vector<VobSubPicture> subpos;  // in file order
};

// What `ISubStream::GetClassID` of a VobSub file gives, so that its users can tell it from other streams.
inline constexpr CLSID kVobSubFileClass = {0x998d4c9a, 0x460f, 0x4de6, {0xbd, 0xcd, 0x35, 0xab, 0x24, 0xf9, 0x4a, 0xdf}};

class CVobSubFile : public CVobSubSettings, public ISubStream, public ISubPicProviderImpl {
public:
    static constexpr int kLanguages = 32;
    // Larger ".sub" data is refused, whatever the file or an archive claims.
    static constexpr size_t kMaxSubBytes = size_t(512) << 20;

    explicit CVobSubFile(CCritSec* providerLock);
    ~CVobSubFile() override;

    // Loads the pair named by `name` (any of its extensions, or none). All or nothing.
    bool Open(LPCWSTR name);
    void Close();

    // The subpicture shown at `t` milliseconds in the current language, -1 when none.
    int FindSubPicture(int64_t t) const;
    // Whether subpicture `index` of `lang` (-1: the current language) is shown; decodes it into the image.
    bool DecodeFrame(int index, int lang = -1);
    // The packet of subpicture `index` gathered from its packs, empty when it cannot be read whole.
    std::vector<BYTE> ReadPacket(int index, int& packetSize, int& dataSize, int lang = -1) const;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISubPicProvider: positions are subpicture index + 1 in the current language.
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME t, double fps) override;
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
    STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME t, double fps, RECT& bbox) override;

    // IPersist, ISubStream: the languages that hold subpictures are the streams.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP_(int) GetStreamCount() override;
    STDMETHODIMP GetStreamInfo(int i, WCHAR** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override;
    STDMETHODIMP SetStream(int i) override;
    STDMETHODIMP Reload() override;

    std::wstring m_title;        // the base name of the files
    std::vector<BYTE> m_sub;     // the ".sub" packs
    int m_iLang = -1;
    VobSubLanguage m_langs[kLanguages];

private:
    bool LoadIndex(const std::wstring& name, int& version);
    bool LoadIfoPalette(const std::wstring& name);
    bool LoadSubData(const std::wstring& name);
    bool LoadRarSubData(const std::wstring& name);
    void ComputeStopTimes();
    int CurrentLang(int lang) const;
    // The slot of the n-th language that holds subpictures (n <= 0: the first), -1 when none.
    int NthStream(int n) const;
};

// The language table of the index: the entry of a two-letter code, entry 0 when it is unknown.
struct VobSubLanguageEntry {
    WORD id;
    const wchar_t* name;
};
const VobSubLanguageEntry& FindVobSubLanguage(WORD id);
