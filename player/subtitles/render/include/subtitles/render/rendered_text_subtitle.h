// The text subtitle document made drawable: the provider that renders the entries shown at a time
// into a 32-bit subpicture, building each entry's words, effects and layout once and caching them.
#pragma once

#include <map>

#include <subtitles/render/subtitle_layout.h>
#include <subtitles/simple_text_subtitle.h>
#include <subtitles/subpic/sub_pic_impl.h>

// What ISubStream::GetClassID reports for this provider.
extern const CLSID kRenderedTextSubtitleClass;

class CRenderedTextSubtitle : public CSimpleTextSubtitle, public ISubPicProviderImpl, public ISubStream {
public:
    explicit CRenderedTextSubtitle(CCritSec* lock);
    ~CRenderedTextSubtitle() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CSimpleTextSubtitle
    void NotifyChanged() override;
    void CopyFrom(CSimpleTextSubtitle& other) override;
    void Clear() override;

    // ISubPicProvider
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME time, double fps) override;
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION pos, double fps) override;
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION pos, double fps) override;
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return true; }
    STDMETHODIMP Render(SubPicDesc& target, REFERENCE_TIME time, double fps, RECT& bbox) override;

    // IPersist, ISubStream: one stream, named after the document.
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP_(int) GetStreamCount() override { return 1; }
    STDMETHODIMP GetStreamInfo(int i, WCHAR** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override { return 0; }
    STDMETHODIMP SetStream(int i) override { return i == 0 ? S_OK : E_FAIL; }
    STDMETHODIMP Reload() override;

    void SetCanvas(SIZE size, const RECT& videoRect);
    void DropCache();
    CSubtitle* BuildSubtitle(int entry);

    // The text parser; it works on the parser state below, reset for every subtitle.
    void ApplyEffectField(CSubtitle* sub, const CString& effect);
    void ParseEntryText(CSubtitle* sub, const CString& text, STSStyle& style, const STSStyle& org);
    bool ApplyOverrideTags(CSubtitle* sub, const CString& block, STSStyle& style, const STSStyle& org, bool animate);
    bool ApplyMarkupTag(CSubtitle* sub, const CString& tag, STSStyle& style, const STSStyle& org);
    void SplitWords(CSubtitle* sub, CString run, const STSStyle& style);
    void AddDrawing(CSubtitle* sub, const CString& run, const STSStyle& style);
    double Animate(double target, double current, bool animate) const;
    void ResetParserState();

    SIZE CanvasSize() const { return m_size; }
    size_t CachedCount() const { return m_cache.size(); }

    // Parser state (ms from the entry's start; see ResetParserState).
    int m_time = 0;
    int m_duration = 0;
    int m_animStart = 0, m_animEnd = 0;
    double m_animAccel = 1.0;
    int m_ktype = 0, m_kstart = 0, m_kend = 0;
    int m_drawingLevel = 0;
    int m_drawingBaseline = 0;

private:
    bool ApplyOverrideBlock(CSubtitle* sub, const wchar_t* block, int len, STSStyle& style, const STSStyle& org,
                            bool animate);
    HRESULT RenderEntries(SubPicDesc& target, REFERENCE_TIME time, double fps, RECT& bbox);
    STSStyle ScaledForOutput(const CSubtitle* sub, const STSStyle& style) const;
    void DeleteCached();

    std::map<int, CSubtitle*> m_cache;
    CScreenLayoutAllocator m_layout;
    SIZE m_size = {0, 0};      // 1/8 pixel
    RECT m_videoRect = {0, 0, 0, 0};  // 1/8 pixel
};
