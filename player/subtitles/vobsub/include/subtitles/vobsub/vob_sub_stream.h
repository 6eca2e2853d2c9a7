// The subtitle provider of a VobSub track inside the media: settings from the track's codec header,
// one subpicture packet per sample.
#pragma once

#include <subtitles/subpic/sub_pic_impl.h>
#include <subtitles/vobsub/vob_sub_settings.h>

#include <list>
#include <string>
#include <vector>

class CVobSubStream : public CVobSubSettings, public ISubStream, public ISubPicProviderImpl {
public:
    explicit CVobSubStream(CCritSec* providerLock);
    ~CVobSubStream() override;

    void Open(const std::wstring& name, const BYTE* header, int length);
    void AddPacket(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* packet, int length);
    void RemoveAll();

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
    struct SubPic {
        REFERENCE_TIME start, stop;
        std::vector<BYTE> packet;
    };
    using List = std::list<SubPic>;
    static POSITION ToPos(List::iterator it, List& list);
    List::iterator FromPos(POSITION pos);

    const SubPic* m_decoded = nullptr;
    std::wstring m_name;
    CCritSec m_csSubPics;
    List m_subpics;
};
