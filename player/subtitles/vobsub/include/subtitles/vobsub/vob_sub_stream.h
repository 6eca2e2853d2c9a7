// The subtitle provider of a VobSub track inside the media: settings from the track's codec header,
// one subpicture packet per sample.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>
#include <subtitles/vobsub/vob_sub_settings.h>

#include <string>
#include <vector>

// What `ISubStream::GetClassID` of a VobSub stream gives.
inline constexpr CLSID kVobSubStreamClass = {0xd7fbfb45, 0x2d13, 0x494f, {0x9b, 0x3d, 0xff, 0xc9, 0x55, 0x7d, 0x5c, 0x45}};

class CVobSubStream : public CVobSubSettings, public ISubStream, public ISubPicProviderImpl {
public:
    explicit CVobSubStream(CCritSec* providerLock);
    ~CVobSubStream() override;

    void Open(const std::wstring& name, const BYTE* header, int length);
    void AddPacket(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* packet, int length);
    void RemoveAll();

    // What a DVD navigator tells of its subpictures. Each change shows from the next rendering on.
    // The disc's colours: 16 entries of 0x00YYCrCb, as the information files keep them.
    void SetPalette(const uint32_t yCrCb[16]);
    // The highlight of a menu's selected button; null for none.
    void SetHighlight(const VobSubHighlight* highlight);
    // Whether subpictures are drawn at all (they are until turned off).
    void SetComposite(bool on);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISubPicProvider
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME t, double fps) override;
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
    STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME t, double fps, RECT& bbox) override;

    // IPersist, ISubStream
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP_(int) GetStreamCount() override { return 1; }
    STDMETHODIMP GetStreamInfo(int i, WCHAR** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override { return 0; }
    STDMETHODIMP SetStream(int i) override { return i == 0 ? S_OK : E_FAIL; }
    STDMETHODIMP Reload() override { return E_NOTIMPL; }

private:
    // A position is the entry's serial number: numbers are never reused, so a position of a removed
    // entry finds nothing.
    struct SubPic {
        uintptr_t serial;
        REFERENCE_TIME start, stop;
        bool untilNext;  // ends where the next packet starts
        std::vector<BYTE> packet;
    };
    using List = std::vector<SubPic>;  // oldest first: serials and starts ascend
    List::iterator FromPos(POSITION pos);
    static POSITION ToPos(const SubPic& pic) { return reinterpret_cast<POSITION>(pic.serial); }
    // The first entry that starts after t.
    List::iterator After(REFERENCE_TIME t);

    uintptr_t m_decoded = 0;  // the serial of the entry decoded last, 0 for none
    uintptr_t m_nextSerial = 1;
    std::wstring m_name;
    bool m_highlightOn = false;
    VobSubHighlight m_highlight;
    bool m_composite = true;
    CCritSec m_csSubPics;
    List m_subpics;
};
