/*
 * Stores the subtitle overlay's settings and hands them out through paired COM get and put
 * methods. Getters copy values to the caller's pointers, while many putters compare first and
 * return S_FALSE when nothing would change, so a caller can tell a real change from a repeat.
 * m_settingsLock guards the shared state, and because a thread may re-enter it, some methods call
 * others while holding it. A few pairs report constants, and their putters compare without
 * storing. The object also owns a GDI font and a counted clock reference, both given up in the
 * destructor.
 */
#include <subtitles/overlay/direct_orva_sub_settings.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <tuple>

namespace {

// A caller passes the size of its record to say whether a void pointer refers to the ANSI or the
// wide LOGFONT. Both begin with 28 bytes of numeric fields; the 32-character face name adds 32 or
// 64 bytes, giving 60 and 92.
constexpr int kNarrowLogFontSize = sizeof(LOGFONTA);
constexpr int kWideLogFontSize = sizeof(LOGFONTW);
static_assert(kNarrowLogFontSize == 60 && kWideLogFontSize == 92, "the record sizes callers pass");

// The screen DC can be refused, and PutTextSettings divides by this result, so a missing DC and a
// non-positive answer both fall back to 96.
int ScreenDpiY() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

HFONT MakeInitialOsdFont() {
  LOGFONTW lf = {};
  // Twelve points in pixels: at 96 dpi this is 12 * 96 / 72 = 16. GDI takes a positive height as
  // the cell height, not the character height.
  lf.lfHeight = MulDiv(12, ScreenDpiY(), 72);
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_STRING_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  wcscpy(lf.lfFaceName, L"굴림");
  return CreateFontIndirectW(&lf);
}

// The part of a name up to and including its last dot; empty without a dot.
CString UpToLastDot(const CString& name) {
  // Leaves the extension out of the comparison in PutFileName: movie.srt and movie.ass both yield
  // "movie.".
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? CString() : name.Left(dot + 1);
}

// For getters with several outputs: a null pointer means the caller does not want that value and
// is no error, unlike in GetOne.
template <typename T>
void CopyOut(T* out, const T& value) {
  if (out) *out = value;
}

// The common get with one output.
template <typename T>
HRESULT GetOne(T* out, const T& value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The common put: S_FALSE when every value equals the stored one, else all of them are stored.
template <typename... T>
HRESULT PutAll(std::tuple<T&...> fields, const std::tuple<T...>& values) {
  // T is deduced from both tuples and must agree, so each member needs exactly the type of its
  // parameter. The tuple of references makes the assignment below write straight into the members.
  // Callers hold m_settingsLock across the test and the store.
  if (fields == values) return S_FALSE;
  fields = values;
  return S_OK;
}

}  // namespace

CDirectOrvaSub::CDirectOrvaSub() : m_osdFont(MakeInitialOsdFont()) {}

CDirectOrvaSub::~CDirectOrvaSub() {
  CAutoLock lock(&m_settingsLock);
  // Either pointer can be null: creating the font may fail, and SetSubtitleClock accepts null.
  if (m_osdFont) DeleteObject(m_osdFont);
  if (m_subtitleClock) m_subtitleClock->Release();
}

STDMETHODIMP CDirectOrvaSub::GetFileName(WCHAR* fileName) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  // Callers hand a MAX_PATH buffer: a longer name would overrun it.
  if (m_fileName.GetLength() >= MAX_PATH) {
    fileName[0] = 0;
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  // The + 1 takes the terminator along. The longest accepted name, 259 characters, then fills the
  // MAX_PATH buffer of 260 exactly.
  wmemcpy(fileName, m_fileName.GetString(), m_fileName.GetLength() + 1);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutFileName(const WCHAR* fileName) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  CString name(fileName);
  // Case and extension are ignored: with C:\Movie.avi stored, c:\movie.mkv returns S_FALSE and the
  // stored name stays C:\Movie.avi.
  if (UpToLastDot(name).CompareNoCase(UpToLastDot(m_fileName)) == 0) return S_FALSE;
  m_fileName = name;
  return S_OK;
}

// The count is a constant zero, whatever index PutSelectedLanguage has stored.
STDMETHODIMP CDirectOrvaSub::GetLanguageCount(int* count) {
  if (!count) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  *count = 0;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetLanguageName(int index, WCHAR** name) {
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetSelectedLanguage(int* index) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(index, m_selectedLanguage);
}

STDMETHODIMP CDirectOrvaSub::PutSelectedLanguage(int index) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_selectedLanguage), std::make_tuple(index));
}

STDMETHODIMP CDirectOrvaSub::GetHideSubtitles(bool* hide) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(hide, m_hideSubtitles);
}

STDMETHODIMP CDirectOrvaSub::PutHideSubtitles(bool hide) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_hideSubtitles), std::make_tuple(hide));
}

STDMETHODIMP CDirectOrvaSub::GetPreBuffering(bool* preBuffer) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(preBuffer, m_preBuffering);
}

STDMETHODIMP CDirectOrvaSub::PutPreBuffering(bool preBuffer) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_preBuffering), std::make_tuple(preBuffer));
}

STDMETHODIMP CDirectOrvaSub::GetPlacement(bool* overridePlacement, int* xPercent, int* yPercent) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(overridePlacement, m_overridePlacement);
  CopyOut(xPercent, m_placementX);
  CopyOut(yPercent, m_placementY);
  return S_OK;
}

// The three values count as one setting: S_FALSE needs all of them to match, so moving only
// xPercent from 50 to 60 stores the whole set and returns S_OK.
STDMETHODIMP CDirectOrvaSub::PutPlacement(bool overridePlacement, int xPercent, int yPercent) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_overridePlacement, m_placementX, m_placementY),
                std::make_tuple(overridePlacement, xPercent, yPercent));
}

STDMETHODIMP CDirectOrvaSub::GetVobSubFlags(bool* buffer, bool* onlyShowForced, bool* polygonize) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(buffer, m_vobSubBuffer);
  CopyOut(onlyShowForced, m_vobSubOnlyForced);
  CopyOut(polygonize, m_vobSubPolygonize);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutVobSubFlags(bool buffer, bool onlyShowForced, bool polygonize) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_vobSubBuffer, m_vobSubOnlyForced, m_vobSubPolygonize),
                std::make_tuple(buffer, onlyShowForced, polygonize));
}

// Fills the caller's font record in its ANSI or wide form and derives two flags from stored
// numbers: a shadow depth of 0.5 reports true, 0 reports false. A wrong record size fails before
// any output is written; a null logFont skips the font together with the size check.
STDMETHODIMP CDirectOrvaSub::GetTextSettings(void* logFont, int logFontSize, COLORREF* colour, bool* shadow,
                                             bool* outline, bool* textSettings) {
  CAutoLock lock(&m_settingsLock);
  if (logFont) {
    if (logFontSize != kNarrowLogFontSize && logFontSize != kWideLogFontSize) return E_INVALIDARG;
    const STSStyle& s = m_overlayStyle;
    // One generic lambda serves both records because their numeric fields share names. Only these
    // six fields and the face are written; width, escapement, quality and the rest stay as the
    // caller set them.
    auto fill = [&s](auto& lf) {
      lf.lfCharSet = static_cast<BYTE>(s.charSet);
      lf.lfItalic = s.italic;
      lf.lfUnderline = s.underline;
      lf.lfStrikeOut = s.strikeOut;
      lf.lfHeight = static_cast<LONG>(s.fontSize);
      lf.lfWeight = s.fontWeight;
    };
    if (logFontSize == kNarrowLogFontSize) {
      auto& lf = *static_cast<LOGFONTA*>(logFont);
      // The limit leaves room for the terminator, which a conversion with an explicit length does
      // not add. If the name needs more than 31 bytes the call fails with n = 0, and the face
      // becomes empty.
      int n = WideCharToMultiByte(CP_ACP, 0, s.fontName.GetString(), s.fontName.GetLength(), lf.lfFaceName,
                                  LF_FACESIZE - 1, nullptr, nullptr);
      lf.lfFaceName[n > 0 ? n : 0] = 0;
      fill(lf);
    } else {
      auto& lf = *static_cast<LOGFONTW*>(logFont);
      wcsncpy(lf.lfFaceName, s.fontName.GetString(), LF_FACESIZE - 1);
      // wcsncpy writes no terminator when the name has 31 characters or more.
      lf.lfFaceName[LF_FACESIZE - 1] = 0;
      fill(lf);
    }
  }
  CopyOut(colour, m_overlayStyle.colors[0]);
  CopyOut(shadow, m_overlayStyle.shadowDepth > 0);
  CopyOut(outline, m_overlayStyle.outlineWidth > 0);
  CopyOut(textSettings, m_textSettings);
  return S_OK;
}

// Stores without comparing, so identical values also return S_OK. A null logFont leaves the font
// fields alone but still applies the other three arguments; a wrong size returns before anything
// is changed.
STDMETHODIMP CDirectOrvaSub::PutTextSettings(void* logFont, int logFontSize, double shadowDepth, double outlineWidth,
                                             bool textSettings) {
  CAutoLock lock(&m_settingsLock);
  if (logFont) {
    if (logFontSize != kNarrowLogFontSize && logFontSize != kWideLogFontSize) return E_INVALIDARG;
    STSStyle& s = m_overlayStyle;
    auto take = [&s](const auto& lf) {
      s.charSet = lf.lfCharSet;
      s.italic = lf.lfItalic != 0;
      s.fontSize = lf.lfHeight;
      // A negative height is a character height in pixels and is converted to points: -16 at 96
      // dpi gives 16 * 72 / 96 = 12. Zero and positive heights are kept as they are.
      // GetTextSettings returns the stored size, so -16 comes back as 12.
      if (lf.lfHeight < 0) s.fontSize = -lf.lfHeight * 72.0 / ScreenDpiY();
      s.fontWeight = lf.lfWeight;
      s.strikeOut = lf.lfStrikeOut != 0;
      s.underline = lf.lfUnderline != 0;
    };
    // The face field need not be terminated.
    if (logFontSize == kNarrowLogFontSize) {
      const auto& lf = *static_cast<const LOGFONTA*>(logFont);
      // Zeroed and one element longer than the field, so the name is terminated even when all 32
      // bytes are used and each becomes one character.
      wchar_t face[LF_FACESIZE + 1] = {};
      int length = static_cast<int>(strnlen(lf.lfFaceName, LF_FACESIZE));
      MultiByteToWideChar(CP_ACP, 0, lf.lfFaceName, length, face, LF_FACESIZE);
      s.fontName = face;
      take(lf);
    } else {
      const auto& lf = *static_cast<const LOGFONTW*>(logFont);
      s.fontName = CString(lf.lfFaceName, static_cast<int>(wcsnlen(lf.lfFaceName, LF_FACESIZE)));
      take(lf);
    }
  }
  m_overlayStyle.shadowDepth = shadowDepth;
  m_overlayStyle.outlineWidth = outlineWidth;
  m_textSettings = textSettings;
  return S_OK;
}

// Index 1 has no parameter and keeps its value, as in PutOverlayColours. The casts keep the low
// byte, so 0x1FF is stored as 0xFF.
STDMETHODIMP CDirectOrvaSub::PutOverlayAlphas(DWORD alpha0, DWORD alpha2, DWORD alpha3) {
  CAutoLock lock(&m_settingsLock);
  m_overlayStyle.alphas[0] = static_cast<BYTE>(alpha0);
  m_overlayStyle.alphas[2] = static_cast<BYTE>(alpha2);
  m_overlayStyle.alphas[3] = static_cast<BYTE>(alpha3);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutOverlayColours(COLORREF colour0, COLORREF colour2, COLORREF colour3) {
  CAutoLock lock(&m_settingsLock);
  m_overlayStyle.colors[0] = colour0;
  m_overlayStyle.colors[2] = colour2;
  m_overlayStyle.colors[3] = colour3;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutOverlaySpacingAndScale(double spacing, double scaleX, double scaleY) {
  CAutoLock lock(&m_settingsLock);
  m_overlayStyle.spacing = spacing;
  m_overlayStyle.scaleX = scaleX;
  m_overlayStyle.scaleY = scaleY;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetFlipFlags(bool* flipPicture, bool* flipSubtitles) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(flipPicture, m_flipPicture);
  CopyOut(flipSubtitles, m_flipSubtitles);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutFlipFlags(bool flipPicture, bool flipSubtitles) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_flipPicture, m_flipSubtitles), std::make_tuple(flipPicture, flipSubtitles));
}

STDMETHODIMP CDirectOrvaSub::GetOsdEnabled(bool* enabled) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(enabled, m_osdEnabled);
}

STDMETHODIMP CDirectOrvaSub::PutOsdEnabled(bool enabled) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_osdEnabled), std::make_tuple(enabled));
}

STDMETHODIMP CDirectOrvaSub::GetOsdPosition(int* x, int* y) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(x, m_osdX);
  CopyOut(y, m_osdY);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutOsdPosition(int x, int y) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_osdX, m_osdY), std::make_tuple(x, y));
}

STDMETHODIMP CDirectOrvaSub::GetDefaultStyle(STSStyle* style) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(style, m_osdStyle);
}

// Keeps m_osdFont in step with m_osdStyle: both change under one lock, and an equal style returns
// early without rebuilding the font.
STDMETHODIMP CDirectOrvaSub::PutDefaultStyle(const STSStyle* style) {
  if (!style) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  // Compared by value: the record holds a string and padding, so its bytes say nothing.
  if (m_osdStyle == *style) return S_FALSE;
  m_osdStyle = *style;
  LOGFONTW lf = {};
  StyleToLogFont(lf, m_osdStyle);
  // Height and weight are set after StyleToLogFont so that these values win over whatever it put
  // there. The cast drops a fraction: 20.7 becomes 20.
  lf.lfHeight = static_cast<LONG>(m_osdStyle.fontSize);
  lf.lfWeight = m_osdStyle.fontWeight;
  // The old handle must be deleted before it is overwritten, or it would leak. If creation then
  // fails, m_osdFont is null, which this check and the destructor accept.
  if (m_osdFont) DeleteObject(m_osdFont);
  m_osdFont = CreateFontIndirectW(&lf);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetReservedFlag(bool* flag) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(flag, m_reservedFlag);
}

STDMETHODIMP CDirectOrvaSub::PutReservedFlag(bool flag) {
  CAutoLock lock(&m_settingsLock);
  return PutAll(std::tie(m_reservedFlag), std::make_tuple(flag));
}

STDMETHODIMP CDirectOrvaSub::GetSubtitleTiming(int* delayMs, int* speedNumerator, int* speedDenominator) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(delayMs, m_subtitleDelayMs);
  CopyOut(speedNumerator, m_speedNumerator);
  CopyOut(speedDenominator, m_speedDenominator);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutSubtitleTiming(int delayMs, int speedNumerator, int speedDenominator) {
  CAutoLock lock(&m_settingsLock);
  if (m_subtitleDelayMs == delayMs && m_speedNumerator == speedNumerator && m_speedDenominator == speedDenominator)
    return S_FALSE;
  m_subtitleDelayMs = delayMs;
  m_speedNumerator = speedNumerator;
  // A zero or negative denominator is ignored, so this method cannot bring in a zero divisor.
  // Delay and numerator are stored all the same: with 1000/1000 held, a put of 500/0 leaves
  // 500/1000 and returns S_OK.
  if (speedDenominator > 0) m_speedDenominator = speedDenominator;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetMediaFPS(bool* enabled, double* fps) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(enabled, m_mediaFpsEnabled);
  CopyOut(fps, m_mediaFps);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutMediaFPS(bool enabled, double fps) {
  CAutoLock lock(&m_settingsLock);
  if (m_mediaFpsEnabled == enabled && m_mediaFps == fps) return S_FALSE;
  m_mediaFpsEnabled = enabled;
  // With 25 stored, a put of (true, 0) switches the flag on and keeps 25. NaN fails this test as
  // well and is not stored.
  if (fps > 0) m_mediaFps = fps;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetZoomRect(NormalizedRect* rect) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(rect, m_zoomRect);
}

STDMETHODIMP CDirectOrvaSub::PutZoomRect(const NormalizedRect* rect) {
  if (!rect) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  if (memcmp(&m_zoomRect, rect, sizeof(m_zoomRect)) == 0) return S_FALSE;
  m_zoomRect = *rect;
  return S_OK;
}

// Nothing is pending here, since each put takes effect at once; the call just waits for the lock.
STDMETHODIMP CDirectOrvaSub::CommitSettings() {
  CAutoLock lock(&m_settingsLock);
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::IsReloaderLocked(bool* locked) {
  if (!locked) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  bool disabled = false;
  // Enters m_settingsLock a second time, which the owning thread may do. The getter reports true,
  // so the result is true at any lock count.
  GetReloaderDisabled(&disabled);
  *locked = disabled || m_reloaderLockCount > 0;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::LockReloader(bool lock) {
  CAutoLock guard(&m_settingsLock);
  // Locks nest: two locks and one unlock leave a count of 1. Clamping at zero keeps a surplus
  // unlock from cancelling the next lock.
  m_reloaderLockCount += lock ? 1 : -1;
  if (m_reloaderLockCount < 0) m_reloaderLockCount = 0;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetReloaderDisabled(bool* disabled) {
  if (!disabled) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  *disabled = true;
  return S_OK;
}

// Stores nothing and only reports how the argument relates to the constant: true gives S_FALSE,
// false gives S_OK.
STDMETHODIMP CDirectOrvaSub::PutReloaderDisabled(bool disabled) {
  CAutoLock lock(&m_settingsLock);
  bool current = false;
  GetReloaderDisabled(&current);
  return current == disabled ? S_FALSE : S_OK;
}

// The constants come out in the order in which AdjustFrameSize in frame_copy.cpp reads its rules
// array, so the two must be changed together.
STDMETHODIMP CDirectOrvaSub::GetOutputSizeRules(int* padMode, int* extendMode, int* doubleMode, int* doubleWidth,
                                                int* doubleHeight) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(padMode, kOutputSizeRules[0]);
  CopyOut(extendMode, kOutputSizeRules[1]);
  CopyOut(doubleMode, kOutputSizeRules[2]);
  CopyOut(doubleWidth, kOutputSizeRules[3]);
  CopyOut(doubleHeight, kOutputSizeRules[4]);
  return S_OK;
}

// Reads the current values through the getter, so the comparison follows any change made there.
// S_OK means that at least one value differs; nothing is stored.
STDMETHODIMP CDirectOrvaSub::PutOutputSizeRules(int padMode, int extendMode, int doubleMode, int doubleWidth,
                                                int doubleHeight) {
  CAutoLock lock(&m_settingsLock);
  int current[5] = {};
  GetOutputSizeRules(&current[0], &current[1], &current[2], &current[3], &current[4]);
  return current[0] == padMode && current[1] == extendMode && current[2] == doubleMode && current[3] == doubleWidth &&
                 current[4] == doubleHeight
             ? S_FALSE
             : S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetFixedOptions(int* option, bool* flag1, bool* flag2, bool* flag3) {
  CAutoLock lock(&m_settingsLock);
  CopyOut(option, 0);
  CopyOut(flag1, true);
  CopyOut(flag2, false);
  CopyOut(flag3, true);
  return S_OK;
}

// Exactly 0, true, false, true returns S_FALSE. Any other set returns S_OK, and the getter's
// constants stay as they are.
STDMETHODIMP CDirectOrvaSub::PutFixedOptions(int option, bool flag1, bool flag2, bool flag3) {
  CAutoLock lock(&m_settingsLock);
  int currentOption = 0;
  bool current[3] = {};
  GetFixedOptions(&currentOption, &current[0], &current[1], &current[2]);
  return currentOption == option && current[0] == flag1 && current[1] == flag2 && current[2] == flag3 ? S_FALSE : S_OK;
}

STDMETHODIMP CDirectOrvaSub::PutOsdText(const WCHAR* text) {
  if (!text) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  CString value(text);
  // This comparison is case-sensitive, unlike the one for file names, so a change of case alone
  // counts as new text.
  if (m_osdText == value) return S_FALSE;
  m_osdText = value;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::SetSubtitleClock(ISubClock* clock) {
  // Under the lock, unlike the other unlocked operations: the frame path reads the pointer on another thread.
  CAutoLock lock(&m_settingsLock);
  if (clock == m_subtitleClock) return S_OK;
  // The new reference is taken before the old one is dropped, because releasing the old clock
  // could otherwise destroy a new one that it keeps alive.
  if (clock) clock->AddRef();
  if (m_subtitleClock) m_subtitleClock->Release();
  m_subtitleClock = clock;
  return S_OK;
}

// Returns the pointer with a reference added for the caller, who must Release it, or null when no
// clock is set. Counting under the lock keeps SetSubtitleClock on another thread from dropping the
// last reference between the read and the AddRef.
ISubClock* CDirectOrvaSub::AcquireSubtitleClock() {
  CAutoLock lock(&m_settingsLock);
  if (m_subtitleClock) m_subtitleClock->AddRef();
  return m_subtitleClock;
}

STDMETHODIMP CDirectOrvaSub::PutForcedAutoLoading(bool forced) {
  m_forcedAutoLoading = forced;
  return S_OK;
}

STDMETHODIMP CDirectOrvaSub::GetOverlayStyle(STSStyle* style) {
  CAutoLock lock(&m_settingsLock);
  return GetOne(style, m_overlayStyle);
}

// Replaces the whole style, including the fields that PutTextSettings and the other PutOverlay
// methods set in groups, so the later call wins.
STDMETHODIMP CDirectOrvaSub::PutOverlayStyle(const STSStyle* style) {
  if (!style) return E_POINTER;
  CAutoLock lock(&m_settingsLock);
  if (m_overlayStyle == *style) return S_FALSE;
  m_overlayStyle = *style;
  return S_OK;
}
