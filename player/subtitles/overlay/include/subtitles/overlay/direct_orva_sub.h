// The settings interfaces of the subtitle overlay filter: which subtitle file is shown and how, and the
// on-screen text. The main window finds the filter by IDirectOrvaSub and drives it through this table;
// the order of the operations is the table's layout and must not change.
#pragma once

#include <dshow_base.h>

#include <subtitles/sts_style.h>

// A source of the current subtitle time (100-ns units) that replaces the frame times when given.
struct ISubClock : public IUnknown {
    STDMETHOD(SetTime)(REFERENCE_TIME now) = 0;
    STDMETHOD_(REFERENCE_TIME, GetTime)() = 0;
};
__CRT_UUID_DECL(ISubClock, 0x628BF663, 0xD013, 0x418F, 0xBC, 0x33, 0x2B, 0xA2, 0x5C, 0x94, 0xA6, 0xBB)

// A rectangle in fractions of the picture.
struct NormalizedRect {
    float left, top, right, bottom;
};

struct IDirectOrvaSub : public IUnknown {
    STDMETHOD(GetFileName)(WCHAR* fileName) = 0;
    STDMETHOD(PutFileName)(const WCHAR* fileName) = 0;
    STDMETHOD(GetLanguageCount)(int* count) = 0;
    STDMETHOD(GetLanguageName)(int index, WCHAR** name) = 0;
    STDMETHOD(GetSelectedLanguage)(int* index) = 0;
    STDMETHOD(PutSelectedLanguage)(int index) = 0;
    STDMETHOD(GetHideSubtitles)(bool* hide) = 0;
    STDMETHOD(PutHideSubtitles)(bool hide) = 0;
    STDMETHOD(GetPreBuffering)(bool* preBuffer) = 0;
    STDMETHOD(PutPreBuffering)(bool preBuffer) = 0;
    STDMETHOD(GetPlacement)(bool* overridePlacement, int* xPercent, int* yPercent) = 0;
    STDMETHOD(PutPlacement)(bool overridePlacement, int xPercent, int yPercent) = 0;
    STDMETHOD(GetVobSubFlags)(bool* buffer, bool* onlyShowForced, bool* polygonize) = 0;
    STDMETHOD(PutVobSubFlags)(bool buffer, bool onlyShowForced, bool polygonize) = 0;
    // The record is a LOGFONTA (size 60) or a LOGFONTW (size 92); it may be null.
    STDMETHOD(GetTextSettings)(void* logFont, int logFontSize, COLORREF* colour, bool* shadow, bool* outline,
                               bool* textSettings) = 0;
    STDMETHOD(PutTextSettings)(void* logFont, int logFontSize, double shadowDepth, double outlineWidth,
                               bool textSettings) = 0;
    STDMETHOD(RefreshSubtitles)(bool reapplySettings) = 0;
    STDMETHOD(PutOverlayAlphas)(DWORD alpha0, DWORD alpha2, DWORD alpha3) = 0;
    STDMETHOD(PutOverlayColours)(COLORREF colour0, COLORREF colour2, COLORREF colour3) = 0;
    STDMETHOD(PutOverlaySpacingAndScale)(double spacing, double scaleX, double scaleY) = 0;
    STDMETHOD(GetFlipFlags)(bool* flipPicture, bool* flipSubtitles) = 0;
    STDMETHOD(PutFlipFlags)(bool flipPicture, bool flipSubtitles) = 0;
    STDMETHOD(GetOsdEnabled)(bool* enabled) = 0;
    STDMETHOD(PutOsdEnabled)(bool enabled) = 0;
    STDMETHOD(GetOsdPosition)(int* x, int* y) = 0;
    STDMETHOD(PutOsdPosition)(int x, int y) = 0;
    STDMETHOD(GetDefaultStyle)(STSStyle* style) = 0;
    STDMETHOD(PutDefaultStyle)(const STSStyle* style) = 0;
    STDMETHOD(GetReservedFlag)(bool* flag) = 0;
    STDMETHOD(PutReservedFlag)(bool flag) = 0;
    STDMETHOD(GetSubtitleTiming)(int* delayMs, int* speedNumerator, int* speedDenominator) = 0;
    STDMETHOD(PutSubtitleTiming)(int delayMs, int speedNumerator, int speedDenominator) = 0;
    STDMETHOD(GetMediaFPS)(bool* enabled, double* fps) = 0;
    STDMETHOD(PutMediaFPS)(bool enabled, double fps) = 0;
    STDMETHOD(ReservedGet)(void* value) = 0;
    STDMETHOD(ReservedPut)(void* value) = 0;
    STDMETHOD(GetZoomRect)(NormalizedRect* rect) = 0;
    STDMETHOD(PutZoomRect)(const NormalizedRect* rect) = 0;
    STDMETHOD(CommitSettings)() = 0;
    STDMETHOD(ReservedQuery)(void* value) = 0;
    STDMETHOD(ReservedCommand)(int command, void* value) = 0;
    STDMETHOD(IsReloaderLocked)(bool* locked) = 0;
    STDMETHOD(LockReloader)(bool lock) = 0;
    STDMETHOD(GetReloaderDisabled)(bool* disabled) = 0;
    STDMETHOD(PutReloaderDisabled)(bool disabled) = 0;
    STDMETHOD(GetOutputSizeRules)(int* padMode, int* extendMode, int* doubleMode, int* doubleWidth,
                                  int* doubleHeight) = 0;
    STDMETHOD(PutOutputSizeRules)(int padMode, int extendMode, int doubleMode, int doubleWidth,
                                  int doubleHeight) = 0;
    STDMETHOD(GetFixedOptions)(int* option, bool* flag1, bool* flag2, bool* flag3) = 0;
    STDMETHOD(PutFixedOptions)(int option, bool flag1, bool flag2, bool flag3) = 0;
    STDMETHOD(PutOsdText)(const WCHAR* text) = 0;
    STDMETHOD(SetSubtitleClock)(ISubClock* clock) = 0;
    STDMETHOD_(bool, GetForcedAutoLoading)() = 0;
    STDMETHOD(PutForcedAutoLoading)(bool forced) = 0;
    STDMETHOD(GetOverlayStyle)(STSStyle* style) = 0;
    STDMETHOD(PutOverlayStyle)(const STSStyle* style) = 0;
};
__CRT_UUID_DECL(IDirectOrvaSub, 0xAB4E4685, 0xE3F8, 0x4AFA, 0xB1, 0x4A, 0xA5, 0x44, 0xF7, 0xE8, 0x01, 0xB9)

// The extension answers with the same table: every operation is reachable through the first IID.
struct IDirectOrvaSub2 : public IDirectOrvaSub {};
__CRT_UUID_DECL(IDirectOrvaSub2, 0xC432FEC7, 0x61DA, 0x461A, 0x83, 0x8C, 0x14, 0xC8, 0x4B, 0x4B, 0x4D, 0x1B)

struct IFilterVersion : public IUnknown {
    STDMETHOD_(DWORD, GetVersionNumber)() = 0;
};
__CRT_UUID_DECL(IFilterVersion, 0xA0DD28E1, 0x61C0, 0x4539, 0xA7, 0xE6, 0x14, 0x54, 0x4A, 0xFF, 0x09, 0x2E)
