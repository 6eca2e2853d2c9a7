/*
 * Opens a Matroska file and turns its model into output pins, properties, resources and chapters.
 * BuildOutputPins guards BuildFromReader against exceptions; that one parses the file, makes a pin
 * for each track with a usable media type, then sets the duration and adds title, attachments and
 * chapters. The track lists hold bare pointers into the model owned by m_file, so they are cleared
 * before it on each path that replaces or drops the file.
 */
#include <splitters/mkv/matroska_splitter.h>

#include "matroska_media_types.h"
#include "matroska_output_pin.h"
#include "media_type_helpers.h"

#include <app/core/diagnostics.h>

#include <cstdio>
#include <string>

using namespace MatroskaReader;

const CLSID CLSID_MatroskaSplitter = {0x149D2E01, 0xC32E, 0x4939, {0x80, 0xF6, 0xC0, 0x7B, 0x81, 0x01, 0x5A, 0x7A}};
const CLSID CLSID_MatroskaSource = {0x0A68C3B5, 0x9164, 0x4A54, {0xAF, 0xAF, 0x99, 0x5B, 0x2F, 0xF0, 0xE0, 0xD4}};

namespace {

// Attached files larger than this are not loaded into memory, nor more than the total in all:
// the resource bag keeps them, the font installer copies the fonts once more.
constexpr DWORD kMaxAttachmentBytes = 64u << 20;
constexpr uint64_t kMaxAttachmentsTotal = 128u << 20;

// The MIME types muxers write for TrueType and OpenType fonts.
bool IsFontMimeType(const std::string& mime) {
  static const char* const kFontTypes[] = {"application/x-truetype-font", "application/x-font-ttf",
                                           "application/x-font-opentype", "application/vnd.ms-opentype",
                                           "font/ttf", "font/otf", "font/sfnt"};
  // The comparison ignores case; a type outside the list, or an empty one, is not a font.
  for (const char* type : kFontTypes)
    if (_stricmp(mime.c_str(), type) == 0) return true;
  return false;
}

// Reads an attachment while the budget allows it, taking its size off the budget.
bool ReadAttachment(CMatroskaFile* file, const AttachedFile& attachment, std::vector<BYTE>& data, uint64_t& budget) {
  if (attachment.FileDataPosition < 0) return false;
  int64_t end = attachment.FileDataPosition + int64_t(attachment.FileDataSize);
  // The budget shrinks only with attachments that were read. After two of 60 MB, 8 MB are left: a
  // third of 10 MB is refused, but a later one of 5 MB still fits.
  if (attachment.FileDataSize > kMaxAttachmentBytes || attachment.FileDataSize > budget || end > file->GetLength()) {
    diag::Reject(L"matroska", L"attachment \"%ls\" of %u bytes left out: past the attachments' budget or the file",
                 attachment.FileName.c_str(), unsigned(attachment.FileDataSize));
    return false;
  }
  data.resize(attachment.FileDataSize);
  file->SeekTo(attachment.FileDataPosition);
  // An empty attachment counts as read, with empty data; the callers decide whether they want it.
  if (!data.empty() && file->ReadAlignedBytes(data.data(), int64_t(data.size())) != S_OK) return false;
  budget -= attachment.FileDataSize;
  return true;
}

// Turns each byte into one wide character without decoding, which fits the ASCII of MIME types and
// language codes but not UTF-8 text.
std::wstring Widen(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

}  // namespace

CMatroskaSplitterFilter::CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMatroskaSplitterFilter(outer, phr, CLSID_MatroskaSplitter) {}

CMatroskaSplitterFilter::CMatroskaSplitterFilter(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
    : CBaseSplitterFilter(L"CMatroskaSplitterFilter", outer, phr, clsid) {}

CMatroskaSplitterFilter::~CMatroskaSplitterFilter() {
  // The demultiplexing thread reads the model and the cursors: it ends first.
  StopDemuxThread();
  // The lists and cursors go before the model and file they refer to.
  m_orderedTracks.clear();
  m_tracks.clear();
  m_blockCursor.reset();
  m_clusterCursor.reset();
  m_segmentCursor.reset();
  m_file.reset();
}

STDMETHODIMP CMatroskaSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ITrackInfo)) return GetInterface(static_cast<ITrackInfo*>(this), ppv);
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMatroskaSplitterFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  // Load and the input pin's connection reach here: no exception may go further.
  try {
    return BuildFromReader(reader);
  } catch (const std::exception& e) {
    diag::Reject(L"matroska", L"open stopped: %hs", e.what());
  }
  // Pins may already exist when the exception comes. They go together with the track lists and the
  // model, and any standard exception is reported as out of memory.
  ClearOutputPins();
  m_orderedTracks.clear();
  m_tracks.clear();
  m_file.reset();
  return E_OUTOFMEMORY;
}

HRESULT CMatroskaSplitterFilter::BuildFromReader(IAsyncReader* reader) {
  // The filter may have held another file: its pointers and cursors go before m_file is replaced.
  m_orderedTracks.clear();
  m_tracks.clear();
  m_blockCursor.reset();
  m_clusterCursor.reset();
  m_segmentCursor.reset();
  m_file.reset();

  HRESULT hr = S_OK;
  m_file.reset(new (std::nothrow) CMatroskaFile(reader, &hr));
  if (!m_file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  // Pins over a file without blocks would wait for them forever.
  if (!m_file->HasCluster) {
    diag::Reject(L"matroska", L"no cluster: the file ends or breaks before its first block");
    m_file.reset();
    return E_FAIL;
  }

  m_currentTime = 0;
  m_requestedStart = 0;
  m_segmentStop = 0;
  m_requestedStop = 0;
  int videoCount = 1, audioCount = 1, subtitleCount = 1;

  for (auto& list : m_file->segment.Tracks) {
    for (auto& entry : list) {
      TrackEntry* track = entry.get();
      // The media types are built from the decoded CodecPrivate, so this comes first; a track that
      // can't be decoded gets no pin.
      if (!track->DecodeContent(track->CodecPrivate, kScopeCodecPrivate)) continue;

      wchar_t kind[64];
      // The label of any other track type. The counters below also advance for a track that is
      // left out later, so the pins may start at "Video 2".
      swprintf(kind, 64, L"Output %I64d", int64_t(track->TrackNumber.Value()));
      switch (track->TrackType.Value()) {
        case kVideoTrack:
          swprintf(kind, 64, L"Video %d", videoCount++);
          break;
        case kAudioTrack:
          swprintf(kind, 64, L"Audio %d", audioCount++);
          break;
        case kSubtitleTrack:
          // Fonts are installed once, at the first subtitle track and before its pin exists; a
          // file without subtitles installs none.
          if (subtitleCount == 1) InstallAttachedFonts();
          swprintf(kind, 64, L"Subtitle %d", subtitleCount++);
          break;
      }
      std::vector<CMediaType> types = BuildTrackMediaTypes(*track);
      // Muxers may leave MPEG-2 video without CodecPrivate: its sequence header opens the first frame.
      if (types.empty() && track->TrackType == kVideoTrack && track->CodecID.ToString() == "V_MPEG2") {
        std::vector<BYTE> frame;
        if (ReadFirstFrame(*track, frame)) {
          // The frame stands in for CodecPrivate only while the types are built; the second swap
          // restores what the file holds.
          track->CodecPrivate.swap(frame);
          types = BuildTrackMediaTypes(*track);
          track->CodecPrivate.swap(frame);
        }
      }
      if (types.empty()) {
        diag::Reject(L"matroska", L"track %u (%hs) left out: no media type", unsigned(track->TrackNumber.Value()),
                     track->CodecID.ToString().c_str());
        continue;
      }

      // An unlabelled language counts as English. A second audio track named Commentary without a
      // language becomes "English, Commentary (Audio 2)".
      std::wstring name =
          track->Language.empty() ? std::wstring(L"English") : LanguageNameFromIso6392(track->Language.c_str());
      if (!track->Name.empty()) name += L", " + track->Name;
      name += L" (" + std::wstring(kind) + L")";

      // From nanoseconds to 100 ns units: 40000000 becomes 400000, which is 40 ms. Zero makes the
      // pin leave the last block's stop time alone.
      REFERENCE_TIME frameDuration = REFERENCE_TIME(track->DefaultDuration.Value() / 100);
      HRESULT pinResult = S_OK;
      CMatroskaSplitterOutputPin* pin = new CMatroskaSplitterOutputPin(int(track->MinCache.Value()), frameDuration,
                                                                       types, name.c_str(), this, this, &pinResult);
      if (!track->Name.empty()) pin->SetProperty(L"NAME", track->Name.c_str());
      if (track->Language.size() == 3) pin->SetProperty(L"LANG", Widen(track->Language).c_str());

      DWORD number = DWORD(track->TrackNumber.Value());
      RegisterOutputPin(number, pin);
      // One list finds a track by its number, the other by its position, which is the index
      // ITrackInfo uses.
      m_tracks[number] = track;
      m_orderedTracks.push_back(track);
    }
  }

  const Info& info = m_file->segment.info;
  REFERENCE_TIME duration = 0;
  // Duration counts in units of TimecodeScale nanoseconds: 60000 at a scale of 1000000 gives
  // 600000000, or 60 seconds. Without a Duration both stop times are 0.
  if (info.Duration.IsValid())
    duration = REFERENCE_TIME(info.Duration.Value() * double(info.TimecodeScale.Value()) / 100.0);
  m_segmentStop = m_requestedStop = duration;

  SetProperty(L"TITL", info.Title.c_str());
  AddAttachments();
  AddChapters();
  // The open fails when there is no output pin to play from.
  return OutputPinCount() > 0 ? S_OK : E_FAIL;
}

void CMatroskaSplitterFilter::InstallAttachedFonts() {
  uint64_t budget = kMaxAttachmentsTotal;
  for (auto& list : m_file->segment.Attachments)
    for (auto& attachment : list) {
      if (!IsFontMimeType(attachment->FileMimeType)) continue;
      std::vector<BYTE> data;
      // Empty data is skipped here, while AddAttachments keeps such a file as a resource.
      if (ReadAttachment(m_file.get(), *attachment, data, budget) && !data.empty())
        m_fontInstaller.Install(data.data(), DWORD(data.size()));
    }
}

// Goes through all attachments, fonts included, and reads them from the file with a full budget of
// its own.
void CMatroskaSplitterFilter::AddAttachments() {
  uint64_t budget = kMaxAttachmentsTotal;
  for (auto& list : m_file->segment.Attachments)
    for (auto& attachment : list) {
      std::vector<BYTE> data;
      if (!ReadAttachment(m_file.get(), *attachment, data, budget)) continue;
      AddResource(attachment->FileName.c_str(), attachment->FileDescription.c_str(),
                  Widen(attachment->FileMimeType).c_str(), data.data(), DWORD(data.size()), 0);
    }
}

void CMatroskaSplitterFilter::AddChapters() {
  const Segment& segment = m_file->segment;
  const ChapterAtom* edition = segment.LookupChapterAtom(0, 0);
  if (!edition) return;

  char iso6391[4] = {};
  // The size 3 leaves room for a two-letter code and its terminator. If the call fails or the code
  // has no three-letter form, English is preferred.
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, iso6391, 3);
  std::wstring preferredWide = Iso6392FromIso6391(iso6391);
  std::string preferred(preferredWide.begin(), preferredWide.end());
  if (preferred.size() < 3) preferred = "eng";

  // Only the direct children of the edition become chapters; atoms nested deeper are not visited.
  for (const auto& atom : edition->Atoms) {
    const ChapterAtom* found = segment.LookupChapterAtom(atom->ChapterUID, 0);
    if (!found) continue;
    std::wstring text;
    // The last title in the preferred language wins, even an empty one. Only without such a title
    // is the first non-empty one in another language taken.
    bool chosen = false;
    for (const auto& display : found->Displays)
      if (display->ChapLanguage == preferred) {
        text = display->ChapString;
        chosen = true;
      }
    if (!chosen)
      for (const auto& display : found->Displays)
        if (!display->ChapString.empty()) {
          text = display->ChapString;
          break;
        }
    // From nanoseconds to 100 ns units, counted from the first cluster: a chapter at 60 seconds in
    // a file whose clusters start at 1 second lands at 59.
    REFERENCE_TIME start = REFERENCE_TIME(found->ChapterTimeStart.Value() / 100) - m_file->FirstClusterOffset;
    AddChapter(start, text.c_str());
  }
}

CMatroskaSourceFilter::CMatroskaSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMatroskaSplitterFilter(outer, phr, CLSID_MatroskaSource) {
  // The same filter under its own CLSID: without an input pin, the file comes through Load and not
  // from an upstream filter.
  DeleteInputPin();
}
