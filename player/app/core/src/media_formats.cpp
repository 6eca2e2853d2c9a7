/*
 * Holds the table of playable file categories and answers questions from it: whether an extension
 * is known, which graph kind should play a path, and what an open-file dialog should offer.
 * LoadSave(false) fills the table, and FindExtension, GetGraphKind and GetOpenFileFilter then scan
 * it in order, so the lookups depend on that call. Extensions are kept without leading dots, and
 * lookups strip dots from their argument to match. The DVD and playlist filters use fixed masks
 * instead of the table.
 */
#include <app/core/media_formats.h>

#include <shlwapi.h>

namespace {

// Fills the slot in the filter string where a mask would stand; the real masks travel in a
// separate array in the same order.
const wchar_t kPlaceholder[] = L"|__dummy|";
const wchar_t kAllFilesLabel[] = L"모든 파일 (*.*)";

CString WithoutLeadingDots(CString text) {
  return text.TrimLeft(L'.');
}

void CopyList(CStringList& to, const CStringList& from) {
  to.RemoveAll();
  to.AddTail(&from);
}

bool StartsWith(const CString& text, const wchar_t* prefix) {
  return text.Left(static_cast<int>(wcslen(prefix))) == prefix;
}

}  // namespace

CMediaFormatCategory::CMediaFormatCategory(const CString& label, const CString& extensions, bool audio_only,
                                           const CString& note, GraphKind kind)
    : label_(label), note_(note), audio_only_(audio_only), kind_(kind) {
  // Splits at blanks and drops empty pieces, so repeated blanks do no harm: ".mp3  wma" stores
  // "mp3" and "wma".
  int start = 0;
  for (;;) {
    int blank = extensions.Find(L' ', start);
    CString piece = extensions.Mid(start, blank < 0 ? extensions.GetLength() - start : blank - start);
    piece.Trim();
    if (!piece.IsEmpty()) extensions_.AddTail(WithoutLeadingDots(piece));
    if (blank < 0) break;
    start = blank + 1;
  }
  // A category without extensions keeps one empty entry, which an empty search text would match;
  // FindExtension and GetGraphKind therefore turn away an empty extension first.
  if (extensions_.IsEmpty()) extensions_.AddTail(CString());
  CopyList(backup_extensions_, extensions_);
}

// The string lists are MFC collections without a copy constructor, so copying goes through the
// assignment operator, which refills them item by item.
CMediaFormatCategory::CMediaFormatCategory(const CMediaFormatCategory& other) {
  *this = other;
}

CMediaFormatCategory& CMediaFormatCategory::operator=(const CMediaFormatCategory& other) {
  if (this == &other) return *this;
  label_ = other.label_;
  note_ = other.note_;
  CopyList(extensions_, other.extensions_);
  CopyList(backup_extensions_, other.backup_extensions_);
  audio_only_ = other.audio_only_;
  kind_ = other.kind_;
  return *this;
}

CMediaFormatCategory::~CMediaFormatCategory() = default;

bool CMediaFormatCategory::HasExtension(CString extension) const {
  extension = WithoutLeadingDots(extension);
  // Just the argument is lowered. The constructor stores extensions as given, so they must be
  // written in lower case to be found.
  extension.MakeLower();
  return extensions_.Find(extension) != nullptr;
}

CString CMediaFormatCategory::GetFilterMask() const {
  CString mask;
  // Builds "*.mp3;*.wma" from "mp3" and "wma"; the last semicolon is trimmed off below.
  for (POSITION pos = extensions_.GetHeadPosition(); pos;) mask += L"*." + extensions_.GetNext(pos) + L";";
  if (extensions_.IsEmpty()) return mask;
  return mask.TrimRight(L';');
}

CString CMediaFormatCategory::GetDottedExtensions(bool append_kind) const {
  CString text;
  for (POSITION pos = extensions_.GetHeadPosition(); pos;) text += L"." + extensions_.GetNext(pos) + L" ";
  text.TrimRight(L' ');
  if (append_kind) {
    text += L" \\";
    // Adds the kind as one character, so it has to stay within 0 to 9; a kind of 2 appends a
    // blank, a backslash and "2".
    text += static_cast<wchar_t>(L'0' + kind_);
  }
  return text;
}

CMediaFormats::~CMediaFormats() = default;

void CMediaFormats::LoadSave(bool save) {
  if (save) return;
  // Emptying the table first keeps repeated loads from doubling it. Order matters when categories
  // share an extension, as with vob, because GetGraphKind takes the first match.
  RemoveAll();
  Add(CMediaFormatCategory(L"오디오 파일",
                           L"wma wav mpa mp2 mp3 m1a m2a ac3 dts mid midi rmi aif aifc aiff au snd ogg cda m4a mka ra "
                           L"mpc flac aac",
                           true, L"", kGraphDirectShow));
  Add(CMediaFormatCategory(L"비디오 파일",
                           L"wmv wmp wm asf avi mpg mpeg mpe m1v m2v mpv2 mp2v dat ts tp trp tpr pva pss vob ifo ivf "
                           L"ogm fli flc flic d2v mp4 m4v m4p m4b 3gp 3gpp 3g2 3gp2 mkv smk bik ratdvd roq rm ram "
                           L"rmvb rpm drc dsm dsv dsa dss flv asx m3u pls wvx wax wmx orvapls divx vp6 skm k3g",
                           false, L"", kGraphDirectShow));
  Add(CMediaFormatCategory(L"DVD 파일", L"vob ifo ac3 dts", true, L"", kGraphDirectShow));
  Add(CMediaFormatCategory(L"Shockwave Flash 파일", L"swf", false, L"ShockWave ActiveX control", kGraphShockwave));
  Add(CMediaFormatCategory(L"Quicktime 파일", L"mov qt amr", false, L"QuickTime Player or codec pack",
                           kGraphQuickTime));
  rtsp_kind_ = kGraphRealMedia;
  extension_first_ = true;
}

bool CMediaFormats::FindExtension(CString extension, bool audio_only) const {
  extension = WithoutLeadingDots(extension);
  if (extension.IsEmpty()) return false;
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    const CMediaFormatCategory& c = GetAt(i);
    if (audio_only && !c.IsAudioOnly()) continue;
    if (c.HasExtension(extension)) return true;
  }
  return false;
}

GraphKind CMediaFormats::GetGraphKind(CString path) const {
  path.Trim();
  // The prefix test and the extension comparisons below are case-sensitive, so the whole path is
  // lowered beforehand.
  path.MakeLower();
  const bool rtsp = StartsWith(path, L"rtsp://");
  if (!extension_first_ && rtsp) return rtsp_kind_;

  CString extension = ::PathFindExtensionW(path);
  if (!extension.IsEmpty()) {
    // These extensions are settled before the table is asked, because the table gives rm, ram and
    // ra to DirectShow. An rtsp address ending in .rm thus gets RealMedia, while a local .rm file
    // gets DirectShow.
    if (rtsp) {
      if (extension == L".ram" || extension == L".rm" || extension == L".ra") return kGraphRealMedia;
      if (extension == L".qt" || extension == L".mov") return kGraphQuickTime;
    }
    for (INT_PTR i = 0; i < GetSize(); ++i)
      if (GetAt(i).HasExtension(extension)) return GetAt(i).GetGraphKind();
  }
  // With extension_first_ set, an rtsp address falls back to rtsp_kind_ after its extension
  // matched nothing; other paths end at DirectShow.
  return extension_first_ && rtsp ? rtsp_kind_ : kGraphDirectShow;
}

// Compares exactly, so the extension must come in lower case with its dot: both "jpg" and ".JPG"
// are reported as not being images.
bool CMediaFormats::IsNotImageExtension(const CString& extension) const {
  static const wchar_t* const kImages[] = {L".jpeg", L".jpg", L".bmp",  L".gif", L".pic",
                                           L".png",  L".dib", L".tiff", L".tif"};
  for (const wchar_t* image : kImages)
    if (extension == image) return false;
  return true;
}

void CMediaFormats::GetOpenFileFilter(CString& filter, CStringArray& masks, bool add_all_files) const {
  filter += CString(L"지원가능 모든 파일") + kPlaceholder;
  CString all;
  // Joins the masks of all categories for the first entry; an extension listed in two categories
  // appears twice.
  for (INT_PTR i = 0; i < GetSize(); ++i) all += GetAt(i).GetFilterMask() + L";";
  masks.Add(all.TrimRight(L';'));
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    filter += GetAt(i).GetDisplayLabel() + kPlaceholder;
    masks.Add(GetAt(i).GetFilterMask());
  }
  if (add_all_files) {
    filter += CString(kAllFilesLabel) + kPlaceholder;
    masks.Add(L"*.*");
  }
  // Together with the bar that ends the last placeholder, this forms the double bar that closes an
  // MFC filter string.
  filter += L"|";
}

void CMediaFormats::GetDvdOpenFilter(CString& filter, CStringArray& masks) const {
  filter += CString(L"DVD 파일") + kPlaceholder + kAllFilesLabel + kPlaceholder + L"|";
  // Written out by hand, so a change to the DVD category in LoadSave has to be repeated here.
  masks.Add(L"*.vob;*.ifo;*.ac3;*.dts");
  masks.Add(L"*.*");
}

void CMediaFormats::GetPlaylistOpenFilter(CString& filter, CStringArray& masks) const {
  filter += CString(L"Playlist 파일") + kPlaceholder + kAllFilesLabel + kPlaceholder + L"|";
  masks.Add(L"*.asx;*.m3u;*.pls;*.wvx;*.wax;*.wmx");
  masks.Add(L"*.*");
}
