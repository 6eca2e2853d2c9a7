// The DVD control and information interfaces of our navigator. Commands complete before they return
// (no command objects); parental changes are not played. The menus are in dvd_navigator_menus.cpp.
#include <filters/dvdnav/dvd_navigator.h>

#include <app/core/diagnostics.h>
#include <splitters/headers/open_reader.h>
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <algorithm>
#include <cstring>

#include "vob_space_reader.h"

namespace {

// Without menus every menu call, the resume from one and the buttons are prohibited.
constexpr ULONG kProhibitedWithoutMenus = UOP_FLAG_ReturnFromSubMenu | UOP_FLAG_ShowMenu_Title | UOP_FLAG_ShowMenu_Root |
                                          UOP_FLAG_ShowMenu_SubPic | UOP_FLAG_ShowMenu_Audio | UOP_FLAG_ShowMenu_Angle |
                                          UOP_FLAG_ShowMenu_Chapter | UOP_FLAG_Resume | UOP_FLAG_Select_Or_Activate_Button |
                                          UOP_FLAG_Still_Off;

// Locale id of a two-letter language code; 0 for a code of another length or one the system does
// not know. Callers that compare with a preferred language test that preference for 0 first, or no
// preference would match each unknown language.
LCID LanguageId(const std::string& code) {
  if (code.size() != 2) return 0;
  const wchar_t name[3] = {wchar_t(code[0]), wchar_t(code[1]), 0};
  return LocaleNameToLCID(name, 0);
}

DVD_HMSF_TIMECODE Hmsf(REFERENCE_TIME time, double fps) {
  const dvdnav::TimeCode t = dvdnav::TimeCode::FromReferenceTime(time, fps);
  return DVD_HMSF_TIMECODE{t.hours, t.minutes, t.seconds, t.frames};
}

// The reverse of Hmsf. The rate gives the frame field its length: frame 12 at 25 frames a second
// adds 0.48 s.
REFERENCE_TIME FromHmsf(const DVD_HMSF_TIMECODE& code, double fps) {
  dvdnav::TimeCode t;
  t.hours = code.bHours;
  t.minutes = code.bMinutes;
  t.seconds = code.bSeconds;
  t.frames = code.bFrames;
  t.fps = fps;
  return t.ToReferenceTime();
}

// The interface knows two rates here, so 29.97 is reported with the 30 flag as well.
ULONG TimeCodeFlags(double fps) { return fps == 25.0 ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps; }

// Fields that are not set here stay zero from the memset.
void FillAudio(const dvdnav::AudioAttributes& a, DVD_AudioAttributes& out) {
  memset(&out, 0, sizeof(out));
  switch (a.coding) {
    case dvdnav::AudioAttributes::kAc3: out.AudioFormat = DVD_AudioFormat_AC3; break;
    case dvdnav::AudioAttributes::kMpeg1: out.AudioFormat = DVD_AudioFormat_MPEG1; break;
    case dvdnav::AudioAttributes::kMpeg2: out.AudioFormat = DVD_AudioFormat_MPEG2; break;
    case dvdnav::AudioAttributes::kLpcm: out.AudioFormat = DVD_AudioFormat_LPCM; break;
    case dvdnav::AudioAttributes::kDts: out.AudioFormat = DVD_AudioFormat_DTS; break;
    default: out.AudioFormat = DVD_AudioFormat_Other; break;
  }
  out.Language = LanguageId(a.language);
  out.LanguageExtension = DVD_AUDIO_LANG_EXT(a.extension);
  out.dwFrequency = a.sampleRate;
  // The quantization code counts steps of 4 bits from 16: 0, 1 and 2 give 16, 20 and 24 bits. The
  // other codings have no fixed sample size and report 0.
  out.bQuantization = BYTE(a.coding == dvdnav::AudioAttributes::kLpcm ? 16 + 4 * a.quantization : 0);
  out.bNumberOfChannels = a.channels;
}

void FillSubpicture(const dvdnav::SubpictureAttributes& s, DVD_SubpictureAttributes& out) {
  memset(&out, 0, sizeof(out));
  out.Type = s.language.empty() ? DVD_SPType_NotSpecified : DVD_SPType_Language;
  out.CodingMode = DVD_SPCoding_RunLength;
  out.Language = LanguageId(s.language);
  out.LanguageExtension = DVD_SUBPICTURE_LANG_EXT(s.extension);
}

// The aspect is that of the picture as displayed, while the source resolution is the stored one.
// The rate is given as 50 or 60 Hz, twice the number of full frames.
void FillVideo(const dvdnav::VideoAttributes& v, DVD_VideoAttributes& out) {
  memset(&out, 0, sizeof(out));
  out.ulAspectX = v.wide ? 16 : 4;
  out.ulAspectY = v.wide ? 9 : 3;
  out.ulFrameRate = v.pal ? 50 : 60;
  out.ulFrameHeight = v.pal ? 576 : 480;
  out.Compression = v.mpeg2 ? DVD_VideoCompression_MPEG2 : DVD_VideoCompression_MPEG1;
  out.ulSourceResolutionX = v.width;
  out.ulSourceResolutionY = v.height;
  out.fIsSourceLetterboxed = v.letterboxed;
}

}  // namespace

// Succeeds as soon as a volume is open, in a menu as well as in a title; the domain itself is not
// tested. Callers turn its failure into the error for a wrong domain.
HRESULT CDvdNavigatorFilter::NotInTitle() const { return m_file ? S_OK : VFW_E_DVD_INVALIDDOMAIN; }

// Picks the streams for a newly opened volume: the first one the chain offers, replaced by the
// first in the preferred language if there is one. With streams English, French (not in the chain)
// and German and a preference for German, audio becomes 2. Needs m_navLock and a finished m_plan.
void CDvdNavigatorFilter::SelectDefaults() {
  const dvdnav::TitleSet* set = CurrentSet();
  m_selection = Selection();
  // Keeps RepositionDemux from choosing again at the next title.
  m_selectionMade = true;
  m_selection.audio = -1;
  for (size_t i = 0; set && i < set->audio.size(); ++i) {
    if (!AudioTrackOf(int(i))) continue;
    // A number left at -1 means the title has no usable stream; the track then becomes 0, which
    // matches no packet.
    if (m_selection.audio < 0) m_selection.audio = int(i);
    if (m_defaultAudio && LanguageId(set->audio[i].language) == m_defaultAudio) {
      m_selection.audio = int(i);
      break;
    }
  }
  m_selection.subpicture = -1;
  for (size_t i = 0; set && i < set->subpictures.size(); ++i) {
    if (!SubpictureTrackOf(int(i))) continue;
    if (m_selection.subpicture < 0) m_selection.subpicture = int(i);
    if (m_defaultSubpicture && LanguageId(set->subpictures[i].language) == m_defaultSubpicture) {
      m_selection.subpicture = int(i);
      // Subtitles are switched on only for a language that was asked for; a stream taken merely as
      // the first stays hidden.
      m_selection.subpictureShown = true;
      break;
    }
  }
  m_audioTrack = AudioTrackOf(m_selection.audio);
  m_subpictureTrack = SubpictureTrackOf(m_selection.subpicture);
  // Comes last, so a choice made by the disc's own commands wins over the defaults above.
  TakeDiscSubpicture();
}

void CDvdNavigatorFilter::TakeDiscSubpicture() {
  // Without a machine (a volume without menus) the title chain's pre commands still choose: they are
  // run on one of their own, whose jumps lead nowhere.
  uint16_t chosen = 62;
  // System register 2 holds the subpicture choice: the stream in the low six bits, and 0x40 for
  // shown. The start value 62 is no real stream, so it leaves the selection alone.
  if (m_vm) {
    chosen = m_vm->System(2);
  } else if (m_plan.firstPgc && !m_plan.firstPgc->preCommands.empty()) {
    dvdnav::DvdVm scratch{dvdnav::VmLayout()};
    scratch.Run(m_plan.firstPgc->preCommands);
    chosen = scratch.System(2);
  }
  // A register value of 67 (0x43) selects stream 3 and shows it; 3 alone selects it hidden.
  // Numbers from 32 up, and streams the chain does not offer, change nothing.
  const int stream = chosen & 0x3F;
  const DWORD track = stream < 32 ? SubpictureTrackOf(stream) : 0;
  if (!track) return;
  m_selection.subpicture = stream;
  m_selection.subpictureShown = (chosen & 0x40) != 0;
  m_subpictureTrack = track;
}

// Writes the user's choice into the register that TakeDiscSubpicture reads: stream 3 shown becomes
// 0x43. Otherwise the next plan taken over by RepositionDemux would bring the disc's earlier
// choice back. Needs m_navLock.
void CDvdNavigatorFilter::NoteSubpictureChoice() {
  if (m_vm && m_selection.subpicture >= 0)
    m_vm->SetSystem(2, uint16_t(m_selection.subpicture | (m_selection.subpictureShown ? 0x40 : 0)));
}

// Opens a volume and finds the first thing on it that plays: the menu its commands lead to, or
// else a title. Needs a stopped filter with no connected output, because the pins are built anew
// for the volume. The filter lock is taken before m_navLock; code that needs both has to keep this
// order.
STDMETHODIMP CDvdNavigatorFilter::SetDVDDirectory(LPCWSTR pszwPath) {
  CheckPointer(pszwPath, E_POINTER);
  CAutoLock filterLock(this);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  for (size_t i = 0; i < OutputPinCount(); ++i)
    if (OutputPin(i)->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  // Opened into a local object, so a folder that is no DVD leaves the current volume as it was.
  dvdnav::Disc disc;
  std::string error;
  if (!disc.Open(pszwPath, error)) {
    diag::Reject(L"dvdnav", L"%hs", error.c_str());
    return E_FAIL;
  }
  // A volume with menus runs its commands from the first play; one without starts at a title.
  bool hasMenus = !disc.Info().menus.empty();
  // The volume's own menus are looked at first, then each title set's until one has some. A set
  // that does not load counts as having none.
  for (int n = 1; !hasMenus && n <= std::min<int>(disc.Info().titleSets, 99); ++n) {
    const dvdnav::TitleSet* set = disc.LoadTitleSet(n, error);
    hasMenus = set && !set->menus.empty();
  }
  CAutoLock lock(&m_navLock);
  // From here on the old volume is gone, even if the new one turns out not to play.
  m_pendingPlan.reset();
  m_plan = dvdnav::TitlePlan();
  m_disc = std::move(disc);
  m_vm.reset();
  m_highlight = dvdnav::Highlight();
  m_selectionMade = false;
  // Candidates in order of preference. A title may appear twice, which only means that a failing
  // one is tried again.
  std::vector<int> order{dvdnav::FirstPlayTitle(m_disc.Info())};
  dvdnav::TitlePlan plan;
  std::unique_ptr<dvdnav::VobSpace> space;
  if (hasMenus) {
    m_vm = std::make_unique<dvdnav::DvdVm>(m_disc.Layout(m_menuLanguage));
    // Tried from left to right: the disc's first play, then title 1. If neither settles, the
    // machine is sent to title 1 once more without settling.
    if (!Settle(m_vm->Start()) && !Settle(m_vm->PlayTitle(1))) m_vm->PlayTitle(1);
    const dvdnav::VmLocation at = m_vm->Where();
    if (at.domain == dvdnav::VmDomain::kManagerMenu || at.domain == dvdnav::VmDomain::kTitleSetMenu) {
      space = std::make_unique<dvdnav::VobSpace>();
      // A menu that cannot be opened or planned leaves space empty, and the search through the
      // titles below takes over.
      if (!space->OpenMenus(m_disc.Folder(), at.titleSet) ||
          !m_disc.PlanMenu(at.titleSet, at.chain, m_menuLanguage, space->Sectors(), plan, error))
        space.reset();
    } else if (at.domain == dvdnav::VmDomain::kTitle) {
      // System register 4 is the title number; the title the disc's commands chose goes ahead of
      // the first-play guess.
      order.insert(order.begin(), m_vm->System(4));
    }
  }
  // The first-play title, else the first title that holds together.
  for (int t = 1; t <= int(m_disc.Info().titles.size()); ++t) order.push_back(t);
  for (size_t i = 0; !space && i < order.size(); ++i) {
    const int title = order[i];
    // Also drops a 0 or a number beyond the title table that came from the register or the
    // first-play entry.
    if (title < 1 || size_t(title) > m_disc.Info().titles.size()) continue;
    space = std::make_unique<dvdnav::VobSpace>();
    if (space->Open(m_disc.Folder(), m_disc.Info().titles[title - 1].titleSet) &&
        m_disc.PlanTitle(title, 1, space->Sectors(), plan, error)) {
      // Brings the machine into line with what will play: if the register says 3 but only title 1
      // could be opened, the machine moves to title 1.
      if (m_vm && m_vm->System(4) != title) m_vm->PlayTitle(title);
      break;
    }
    space.reset();
  }
  if (!space) {
    m_vm.reset();
    diag::Reject(L"dvdnav", L"no title plays: %hs", error.c_str());
    return E_FAIL;
  }
  // The plan and the selection must be in place before LoadFromReader, because building the pins
  // reads both.
  m_plan = plan;
  m_cellBases.assign(m_plan.cells.size(), -1);
  if (!InMenu()) SelectDefaults();
  m_reader = new CVobSpaceReader(std::move(space));
  const HRESULT hr = LoadFromReader(m_reader);
  if (FAILED(hr)) {
    // Without a file NotInTitle fails, so the control calls refuse until a folder is opened
    // successfully.
    m_vm.reset();
    m_file.reset();
    m_reader.Release();
    m_directory.clear();
    return hr;
  }
  m_directory = m_disc.Folder();
  // These values match nothing that plays, so TimeEvents announces the domain, and in a title also
  // its number and chapter, from the beginning.
  m_announcedTitle = 0;
  m_announcedDomain = dvdnav::VmDomain::kStopped;
  return S_OK;
}

// Plans a title and says through reader whether another file is needed: it stays null when the
// title lies in the title set already open. Needs m_navLock.
HRESULT CDvdNavigatorFilter::PlanOf(int title, dvdnav::TitlePlan& plan, CComPtr<IAsyncReader>& reader) {
  if (title < 1 || size_t(title) > m_disc.Info().titles.size()) return E_INVALIDARG;
  std::string error;
  const int set = m_disc.Info().titles[title - 1].titleSet;
  // A menu reads from another set of files, and a pending reader is about to replace m_reader; in
  // both cases the open reader's length would be the wrong bound for the plan.
  if (set == m_plan.titleSet && !InMenu() && !m_pendingReader) {
    LONGLONG bytes = 0;
    m_reader->Length(&bytes, nullptr);
    // Within the same title set the current angle is kept; a title of another set starts at angle
    // 1.
    return m_disc.PlanTitle(title, m_plan.angle, uint32_t(bytes / dvdnav::kSectorBytes), plan, error) ? S_OK : E_FAIL;
  }
  auto space = std::make_unique<dvdnav::VobSpace>();
  if (!space->Open(m_disc.Folder(), set) || !m_disc.PlanTitle(title, 1, space->Sectors(), plan, error)) return E_FAIL;
  reader = new CVobSpaceReader(std::move(space));
  return S_OK;
}

// Goes to a time in a title. A new plan is made only if the title differs from the current or
// pending one, so a jump within a title is a plain seek.
HRESULT CDvdNavigatorFilter::Jump(int title, REFERENCE_TIME time) {
  std::unique_ptr<dvdnav::TitlePlan> plan;
  CComPtr<IAsyncReader> reader;
  {
    CAutoLock lock(&m_navLock);
    if (!m_file) return VFW_E_DVD_INVALIDDOMAIN;
    const dvdnav::TitlePlan& current = m_pendingPlan ? *m_pendingPlan : m_plan;
    if (title != current.title || current.domain != dvdnav::VmDomain::kTitle) {
      plan = std::make_unique<dvdnav::TitlePlan>();
      const HRESULT hr = PlanOf(title, *plan, reader);
      if (FAILED(hr)) return hr;
      // Moved only once the plan has succeeded, so a failed jump leaves the machine and the
      // playing title in agreement.
      if (m_vm) m_vm->PlayTitle(title);
    }
  }
  // The lock has been released by now, because JumpTo ends in a seek through the graph.
  return JumpTo(std::move(plan), reader, time);
}

// Leaves the plan and its file pending, then seeks, so that RepositionDemux takes them over with
// the streams flushed. A null plan means a seek within the current one; a null reader with a plan
// means the open file serves the new plan too.
HRESULT CDvdNavigatorFilter::JumpTo(std::unique_ptr<dvdnav::TitlePlan> plan, CComPtr<IAsyncReader> reader,
                                    REFERENCE_TIME time) {
  REFERENCE_TIME duration = 0;
  const bool newTitle = plan != nullptr;
  {
    CAutoLock lock(&m_navLock);
    if (!m_file) return VFW_E_DVD_INVALIDDOMAIN;
    if (plan) {
      std::unique_ptr<CMpegSplitterFile> file;
      HRESULT hr = S_OK;
      // The file is opened before any pending member is touched, so a failure here leaves playback
      // as it was.
      if (reader && FAILED(hr = OpenReader(file, reader))) return hr;
      m_pendingReader = reader;
      m_pendingFile = std::move(file);
      m_pendingPlan = std::move(plan);
    }
    duration = m_pendingPlan ? m_pendingPlan->duration : m_plan.duration;
    m_duration = duration;
  }
  // The start stays below the stop: in a title of 100 units a request for 500 becomes 99. The
  // inner max keeps the clamp's bounds in order when the duration is 0. The filter lock is taken
  // during the seek and SetDVDDirectory takes it before m_navLock, so m_navLock is not held from
  // here on.
  LONGLONG start = std::clamp<REFERENCE_TIME>(time, 0, std::max<REFERENCE_TIME>(0, duration - 1)), stop = duration;
  // Set before the seek, so that a query while it runs already gives the new time if the filter is
  // not running.
  m_playing = start;
  // Must precede the seek, because ApplySeekRequest reads the flag.
  m_jumpPending = true;
  if (newTitle) NotifyEvent(EC_LENGTH_CHANGED, 0, 0);
  // Through the graph, so that every stream flushes and the clock starts again at the new place.
  CComQIPtr<IMediaSeeking> graph(m_pGraph);
  HRESULT hr = graph ? graph->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning)
                     : E_NOINTERFACE;
  // Without a graph, or when the graph refuses, the filter seeks by itself.
  if (FAILED(hr)) hr = SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  return FAILED(hr) ? hr : S_OK;
}

// A jump to another title may ask for the very time of the last seek. The remembered positions are
// made invalid first, so that such a request cannot pass for a repetition. The exchange clears the
// flag, so only the first request after a jump is treated this way.
HRESULT CDvdNavigatorFilter::ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                              DWORD stopFlags) {
  CAutoLock lock(this);
  if (m_jumpPending.exchange(false)) {
    m_lastSeekStart = kInvalidTime;
    m_currentTime = kInvalidTime;
  }
  return CBaseSplitterFilter::ApplySeekRequest(seeker, current, currentFlags, stop, stopFlags);
}

// ---- IDvdControl2 ---------------------------------------------------------------------------------

STDMETHODIMP CDvdNavigatorFilter::PlayTitle(ULONG ulTitle, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  // Chapter 1 carries the title's start, and an invalid title number is refused there.
  return PlayChapterInTitle(ulTitle, 1, 0, nullptr);
}

// Turns the chapter into a start time and jumps. For another title a plan is made here just to
// look up the chapter; it is dropped, and Jump makes the one that plays.
STDMETHODIMP CDvdNavigatorFilter::PlayChapterInTitle(ULONG ulTitle, ULONG ulChapter, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  REFERENCE_TIME start = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    if (ulTitle < 1 || ulTitle > m_disc.Info().titles.size()) return E_INVALIDARG;
    dvdnav::TitlePlan plan;
    CComPtr<IAsyncReader> unused;
    const dvdnav::TitlePlan* target = &m_plan;
    if (int(ulTitle) != m_plan.title) {
      if (FAILED(PlanOf(int(ulTitle), plan, unused))) return E_FAIL;
      target = &plan;
    }
    // Checked against the plan rather than the title table, since the start times come from it.
    // Chapters count from 1, so chapter 3 uses chapterStart[2].
    if (ulChapter < 1 || ulChapter > target->chapterStart.size()) return E_INVALIDARG;
    start = target->chapterStart[ulChapter - 1];
  }
  return Jump(int(ulTitle), start);
}

STDMETHODIMP CDvdNavigatorFilter::PlayAtTimeInTitle(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD,
                                                    IDvdCmd** ppCmd) {
  CheckPointer(pStartTime, E_POINTER);
  if (ppCmd) *ppCmd = nullptr;
  double fps = 25.0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    if (ulTitle < 1 || ulTitle > m_disc.Info().titles.size()) return E_INVALIDARG;
    fps = m_plan.fps;
  }
  // A time beyond the title's end is not an error; JumpTo brings it back to just before the end.
  return Jump(int(ulTitle), FromHmsf(*pStartTime, fps));
}

STDMETHODIMP CDvdNavigatorFilter::PlayAtTime(DVD_HMSF_TIMECODE* pTime, DWORD, IDvdCmd** ppCmd) {
  CheckPointer(pTime, E_POINTER);
  if (ppCmd) *ppCmd = nullptr;
  int title = 0;
  double fps = 25.0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    // A title change may still be waiting to be taken over; the time then belongs to the new
    // title.
    title = m_pendingPlan ? m_pendingPlan->title : m_plan.title;
    fps = m_plan.fps;
  }
  return Jump(title, FromHmsf(*pTime, fps));
}

STDMETHODIMP CDvdNavigatorFilter::PlayChapter(ULONG ulChapter, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    title = m_plan.title;
  }
  return PlayChapterInTitle(ULONG(title), ulChapter, 0, nullptr);
}

// The chapter follows from the playing time, so within a chapter this goes to the start of the one
// before it, not to its own start; ReplayChapter does that.
STDMETHODIMP CDvdNavigatorFilter::PlayPrevChapter(DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0, chapter = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    title = m_plan.title;
    // PlayingTime takes m_navLock again, which a critical section allows on the same thread.
    chapter = m_plan.ChapterAt(PlayingTime());
  }
  if (chapter <= 1) return VFW_E_DVD_OPERATION_INHIBITED;
  return PlayChapterInTitle(ULONG(title), ULONG(chapter - 1), 0, nullptr);
}

STDMETHODIMP CDvdNavigatorFilter::ReplayChapter(DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0, chapter = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    title = m_plan.title;
    chapter = m_plan.ChapterAt(PlayingTime());
  }
  return PlayChapterInTitle(ULONG(title), ULONG(chapter), 0, nullptr);
}

STDMETHODIMP CDvdNavigatorFilter::PlayNextChapter(DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0, chapter = 0;
  size_t chapters = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    title = m_plan.title;
    chapter = m_plan.ChapterAt(PlayingTime());
    chapters = m_plan.chapterStart.size();
  }
  // In a title of 12 chapters the call is refused from chapter 12 on, so playback never jumps past
  // the last start.
  if (size_t(chapter) >= chapters) return VFW_E_DVD_OPERATION_INHIBITED;
  return PlayChapterInTitle(ULONG(title), ULONG(chapter + 1), 0, nullptr);
}

// Only positive speeds are taken; a speed of 0 is an error here, not a pause.
STDMETHODIMP CDvdNavigatorFilter::PlayForwards(double dSpeed, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  if (dSpeed <= 0) return E_INVALIDARG;
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  // The rate goes to the whole graph; a rate the renderers refuse leaves the speed as it was.
  CComQIPtr<IMediaSeeking> graph(m_pGraph);
  const HRESULT hr = graph ? graph->SetRate(dSpeed) : SetRate(dSpeed);
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::PlayBackwards(double dSpeed, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  // The decoders play forwards only.
  return dSpeed <= 0 ? E_INVALIDARG : VFW_E_DVD_OPERATION_INHIBITED;
}

// Only rewinds; it does not stop the stream. Without the reset option, or with no volume open, it
// does nothing and still succeeds.
HRESULT CDvdNavigatorFilter::DvdStop() {
  // The title's start is where play begins again when the reset option is on.
  if (!m_resetOnStop || FAILED(NotInTitle())) return S_OK;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    title = m_plan.title;
  }
  return Jump(title, 0);
}


STDMETHODIMP CDvdNavigatorFilter::Pause(WINBOOL) {
  // The graph's own pause holds playback; the navigator keeps no still of its own.
  return NotInTitle();
}

// Switches the track that ReadPack sends to the audio pin, which stays the same pin. While
// playing, a jump to the current time then flushes and starts the new stream.
STDMETHODIMP CDvdNavigatorFilter::SelectAudioStream(ULONG ulAudio, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    // A title set has at most 8 audio streams; the limit also keeps a large number from turning
    // negative in the cast to int.
    const DWORD track = ulAudio < 8 ? AudioTrackOf(int(ulAudio)) : 0;
    if (!track) return VFW_E_DVD_STREAM_DISABLED;
    // Choosing the stream already heard returns early, which spares a flush and the gap it makes.
    if (track == m_audioTrack) return S_OK;
    {
      // A stream of another coding reaches the decoder with its type.
      const MpegStreamList list = m_file->CopyStreams(kMpegAudio);
      const MpegStreamInfo* now = list.Find(m_audioTrack);
      const MpegStreamInfo* next = list.Find(track);
      // The new type is queued when it differs from the current one or when the current one is
      // unknown. A stream the file has not met yet has no type to announce, so none is queued.
      if (next && (!now || !(now->mediaType == next->mediaType))) {
        CAutoLock typeLock(&m_pendingTypeLock);
        m_pendingTypes[kDvdAudioPin] = next->mediaType;
        // Set inside the type lock, after the type is stored, so that whoever sees the flag finds
        // the type in place.
        m_typesPending = true;
      }
    }
    m_selection.audio = int(ulAudio);
    m_audioTrack = track;
    title = m_plan.title;
  }
  // What is queued of the old stream is dropped: the new one is heard at once.
  if (m_State == State_Stopped) return S_OK;
  return Jump(title, PlayingTime());
}

// The choice is also written into the machine's register, so that it survives the next plan.
STDMETHODIMP CDvdNavigatorFilter::SelectSubpictureStream(ULONG ulSubPicture, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    const DWORD track = ulSubPicture < 32 ? SubpictureTrackOf(int(ulSubPicture)) : 0;
    if (!track) return VFW_E_DVD_STREAM_DISABLED;
    if (track == m_subpictureTrack) return S_OK;
    m_selection.subpicture = int(ulSubPicture);
    m_subpictureTrack = track;
    NoteSubpictureChoice();
    // A hidden stream sends nothing, so there is nothing to flush; the choice takes effect when it
    // is shown.
    if (!m_selection.subpictureShown) return S_OK;
    title = m_plan.title;
  }
  return m_State == State_Stopped ? S_OK : Jump(title, PlayingTime());
}

STDMETHODIMP CDvdNavigatorFilter::SetSubpictureState(WINBOOL bState, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    // Hiding is allowed without a stream, but showing needs one.
    if (bState && !m_subpictureTrack) return VFW_E_DVD_STREAM_DISABLED;
    const bool shown = bState != FALSE;
    if (shown == m_selection.subpictureShown) return S_OK;
    m_selection.subpictureShown = shown;
    NoteSubpictureChoice();
    title = m_plan.title;
  }
  // The units of the time already read go out again (or no more): the change shows at once.
  return m_State == State_Stopped ? S_OK : Jump(title, PlayingTime());
}

// Plans the same title again for another angle and goes on at the same time.
STDMETHODIMP CDvdNavigatorFilter::SelectAngle(ULONG ulAngle, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  REFERENCE_TIME at = 0;
  int title = 0;
  {
    CAutoLock lock(&m_navLock);
    if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
    const ULONG angles = m_disc.Info().titles[size_t(m_plan.title - 1)].angles;
    if (ulAngle < 1 || ulAngle > angles) return E_INVALIDARG;
    if (int(ulAngle) == m_plan.angle) return S_OK;
    LONGLONG bytes = 0;
    m_reader->Length(&bytes, nullptr);
    auto plan = std::make_unique<dvdnav::TitlePlan>();
    std::string error;
    if (!m_disc.PlanTitle(m_plan.title, int(ulAngle), uint32_t(bytes / dvdnav::kSectorBytes), *plan, error)) return E_FAIL;
    // Stored as pending before the jump: Jump then finds the pending title equal to the one asked
    // for, makes no plan of its own, and RepositionDemux takes this one. The file stays the same,
    // as no reader is pending with it.
    m_pendingPlan = std::move(plan);
    title = m_plan.title;
  }
  at = PlayingTime();
  return Jump(title, at);
}

// Levels run from 1 to 8, and ULONG(-1) stands for no parental control. The value is kept for
// GetPlayerParentalLevel and does not affect which title plays here.
STDMETHODIMP CDvdNavigatorFilter::SelectParentalLevel(ULONG ulParentalLevel) {
  if (ulParentalLevel != ULONG(-1) && (ulParentalLevel < 1 || ulParentalLevel > 8)) return E_INVALIDARG;
  m_parentalLevel = ulParentalLevel;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::SetOption(DVD_OPTION_FLAG flag, WINBOOL fState) {
  switch (flag) {
    case DVD_ResetOnStop: m_resetOnStop = fState != FALSE; return S_OK;
    case DVD_HMSF_TimeCodeEvents: m_timeEvents = fState != FALSE; return S_OK;
    // These two are accepted without effect, so an application that sets them does not fail.
    case DVD_NotifyParentalLevelChange:
    case DVD_AudioDuringFFwdRew: return S_OK;
    default: return E_INVALIDARG;
  }
}

// Used when SelectDefaults next runs; streams already chosen for the open volume stay as they are.
// The extension is ignored.
STDMETHODIMP CDvdNavigatorFilter::SelectDefaultAudioLanguage(LCID Language, DVD_AUDIO_LANG_EXT) {
  m_defaultAudio = Language;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::SelectDefaultSubpictureLanguage(LCID Language, DVD_SUBPICTURE_LANG_EXT) {
  m_defaultSubpicture = Language;
  return S_OK;
}

// ---- IDvdInfo2 ------------------------------------------------------------------------------------

STDMETHODIMP CDvdNavigatorFilter::GetCurrentDomain(DVD_DOMAIN* pDomain) {
  CheckPointer(pDomain, E_POINTER);
  CAutoLock lock(&m_navLock);
  // The pending plan comes first, here and in the location and total time, so a query right after
  // a jump describes the place playback is going to.
  const dvdnav::VmDomain domain = (m_pendingPlan ? *m_pendingPlan : m_plan).domain;
  *pDomain = !m_file                                        ? DVD_DOMAIN_Stop
             : domain == dvdnav::VmDomain::kManagerMenu    ? DVD_DOMAIN_VideoManagerMenu
             : domain == dvdnav::VmDomain::kTitleSetMenu   ? DVD_DOMAIN_VideoTitleSetMenu
                                                           : DVD_DOMAIN_Title;
  return m_file ? S_OK : VFW_E_DVD_INVALIDDOMAIN;
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* pLocation) {
  CheckPointer(pLocation, E_POINTER);
  // Time and plan agree even in the middle of a jump, because JumpTo sets the time while its plan
  // is still pending.
  const REFERENCE_TIME now = PlayingTime();
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  const dvdnav::TitlePlan& plan = m_pendingPlan ? *m_pendingPlan : m_plan;
  pLocation->TitleNum = ULONG(plan.title);
  pLocation->ChapterNum = ULONG(plan.ChapterAt(now));
  pLocation->TimeCode = Hmsf(now, plan.fps);
  pLocation->TimeCodeFlags = TimeCodeFlags(plan.fps);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetTotalTitleTime(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) {
  CheckPointer(pTotalTime, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  const dvdnav::TitlePlan& plan = m_pendingPlan ? *m_pendingPlan : m_plan;
  *pTotalTime = Hmsf(plan.duration, plan.fps);
  if (ulTimeCodeFlags) *ulTimeCodeFlags = TimeCodeFlags(plan.fps);
  return S_OK;
}


STDMETHODIMP CDvdNavigatorFilter::GetCurrentAngle(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) {
  CheckPointer(pulAnglesAvailable, E_POINTER);
  CheckPointer(pulCurrentAngle, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  *pulAnglesAvailable = m_disc.Info().titles[size_t(m_plan.title - 1)].angles;
  *pulCurrentAngle = ULONG(m_plan.angle);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentAudio(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) {
  CheckPointer(pulStreamsAvailable, E_POINTER);
  CheckPointer(pulCurrentStream, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  *pulStreamsAvailable = ULONG(set->audio.size());
  *pulCurrentStream = m_selection.audio < 0 ? 0xFFFFFFFF : ULONG(m_selection.audio);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentSubpicture(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream,
                                                       WINBOOL* pbIsDisabled) {
  CheckPointer(pulStreamsAvailable, E_POINTER);
  CheckPointer(pulCurrentStream, E_POINTER);
  CheckPointer(pbIsDisabled, E_POINTER);
  CAutoLock lock(&m_navLock);
  // Without a title set there are no streams to count, so this fails where the plan names none.
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  *pulStreamsAvailable = ULONG(set->subpictures.size());
  *pulCurrentStream = m_selection.subpicture < 0 ? 0xFFFFFFFF : ULONG(m_selection.subpicture);
  *pbIsDisabled = !m_selection.subpictureShown;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentUOPS(ULONG* pulUOPs) {
  CheckPointer(pulUOPs, E_POINTER);
  CAutoLock lock(&m_navLock);
  // A set bit means the operation is prohibited. Backward play is refused on each volume; the menu
  // bits are set only when there is no machine to run menus.
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  *pulUOPs = (m_vm ? ULONG(0) : kProhibitedWithoutMenus) | UOP_FLAG_Play_Backwards;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetAudioLanguage(ULONG ulStream, LCID* pLanguage) {
  CheckPointer(pLanguage, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  // The bound is the title set's stream list, so a stream that the current chain does not offer
  // still has a language. An unknown code gives 0 with S_OK.
  if (ulStream >= set->audio.size()) return E_INVALIDARG;
  *pLanguage = LanguageId(set->audio[ulStream].language);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetSubpictureLanguage(ULONG ulStream, LCID* pLanguage) {
  CheckPointer(pLanguage, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulStream >= set->subpictures.size()) return E_INVALIDARG;
  *pLanguage = LanguageId(set->subpictures[ulStream].language);
  return S_OK;
}

// Reads the title set of the title asked for, which need not be the one playing. 0xFFFFFFFF stands
// for the current title.
STDMETHODIMP CDvdNavigatorFilter::GetTitleAttributes(ULONG ulTitle, DVD_MenuAttributes* pMenu,
                                                     DVD_TitleAttributes* pTitle) {
  CheckPointer(pTitle, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulTitle == 0xFFFFFFFF) ulTitle = ULONG(m_plan.title);
  if (ulTitle < 1 || ulTitle > m_disc.Info().titles.size()) return E_INVALIDARG;
  std::string error;
  const dvdnav::TitleSet* set = m_disc.LoadTitleSet(m_disc.Info().titles[ulTitle - 1].titleSet, error);
  if (!set) return E_FAIL;
  // Clearing the whole structure leaves the entries beyond the stream counts, and the fields not
  // filled below, at zero.
  memset(pTitle, 0, sizeof(*pTitle));
  pTitle->AppMode = DVD_AppMode_Not_Specified;
  FillVideo(set->video, pTitle->VideoAttributes);
  pTitle->ulNumberOfAudioStreams = ULONG(set->audio.size());
  for (size_t i = 0; i < set->audio.size(); ++i) FillAudio(set->audio[i], pTitle->AudioAttributes[i]);
  pTitle->ulNumberOfSubpictureStreams = ULONG(set->subpictures.size());
  for (size_t i = 0; i < set->subpictures.size(); ++i) FillSubpicture(set->subpictures[i], pTitle->SubpictureAttributes[i]);
  // No menu attributes are reported: the structure is only cleared, and a null pointer is
  // accepted.
  if (pMenu) memset(pMenu, 0, sizeof(*pMenu));
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentVideoAttributes(DVD_VideoAttributes* pATR) {
  CheckPointer(pATR, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  FillVideo(set->video, *pATR);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetAudioAttributes(ULONG ulStream, DVD_AudioAttributes* pATR) {
  CheckPointer(pATR, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  // The index is the stream's number in the title set, as in SelectAudioStream, not its substream
  // on the disc.
  if (ulStream >= set->audio.size()) return E_INVALIDARG;
  FillAudio(set->audio[ulStream], *pATR);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetSubpictureAttributes(ULONG ulStream, DVD_SubpictureAttributes* pATR) {
  CheckPointer(pATR, E_POINTER);
  CAutoLock lock(&m_navLock);
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulStream >= set->subpictures.size()) return E_INVALIDARG;
  FillSubpicture(set->subpictures[ulStream], *pATR);
  return S_OK;
}

// The figures come from the volume's information read when the folder was opened, so no title set
// is loaded.
STDMETHODIMP CDvdNavigatorFilter::GetDVDVolumeInfo(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide,
                                                   ULONG* pulNumOfTitles) {
  CheckPointer(pulNumOfVolumes, E_POINTER);
  CheckPointer(pulVolume, E_POINTER);
  CheckPointer(pSide, E_POINTER);
  CheckPointer(pulNumOfTitles, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  const dvdnav::Volume& v = m_disc.Info();
  *pulNumOfVolumes = v.volumes;
  *pulVolume = v.volumeNumber;
  *pSide = v.side ? DVD_SIDE_B : DVD_SIDE_A;
  *pulNumOfTitles = ULONG(v.titles.size());
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetPlayerParentalLevel(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) {
  CheckPointer(pulParentalLevel, E_POINTER);
  *pulParentalLevel = m_parentalLevel;
  // No country is set, which is reported as two zero bytes.
  if (pbCountryCode) pbCountryCode[0] = pbCountryCode[1] = 0;
  return S_OK;
}

// Taken from the title table, so asking about another title needs no plan.
STDMETHODIMP CDvdNavigatorFilter::GetNumberOfChapters(ULONG ulTitle, ULONG* pulNumOfChapters) {
  CheckPointer(pulNumOfChapters, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulTitle < 1 || ulTitle > m_disc.Info().titles.size()) return E_INVALIDARG;
  *pulNumOfChapters = m_disc.Info().titles[ulTitle - 1].chapters;
  return S_OK;
}

// Sizes count characters including the terminating zero: a path of 11 characters needs 12. A null
// buffer asks only for the size, and a buffer too small is refused with the needed size already
// written, so the caller can try again.
STDMETHODIMP CDvdNavigatorFilter::GetDVDDirectory(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) {
  CheckPointer(pulActualSize, E_POINTER);
  const ULONG needed = ULONG(m_directory.size() + 1);
  *pulActualSize = m_directory.empty() ? 0 : needed;
  if (m_directory.empty()) return E_FAIL;
  if (!pszwPath) return S_OK;
  if (ulMaxSize < needed) return E_INVALIDARG;
  // The byte count covers the terminator, which c_str() provides.
  memcpy(pszwPath, m_directory.c_str(), needed * sizeof(WCHAR));
  return S_OK;
}

// Enabled means that the current chain maps the stream to a substream, so the answer can change
// with the title. A number below 8 that the title set lacks is reported as disabled and is not an
// error.
STDMETHODIMP CDvdNavigatorFilter::IsAudioStreamEnabled(ULONG ulStreamNum, WINBOOL* pbEnabled) {
  CheckPointer(pbEnabled, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulStreamNum >= 8) return E_INVALIDARG;
  *pbEnabled = AudioTrackOf(int(ulStreamNum)) != 0;
  return S_OK;
}

// As for audio, with the limit of 32 subpicture streams. Whether subtitles are shown at the moment
// does not matter here.
STDMETHODIMP CDvdNavigatorFilter::IsSubpictureStreamEnabled(ULONG ulStreamNum, WINBOOL* pbEnabled) {
  CheckPointer(pbEnabled, E_POINTER);
  CAutoLock lock(&m_navLock);
  if (FAILED(NotInTitle())) return VFW_E_DVD_INVALIDDOMAIN;
  if (ulStreamNum >= 32) return E_INVALIDARG;
  *pbEnabled = SubpictureTrackOf(int(ulStreamNum)) != 0;
  return S_OK;
}

// Gives back what SelectDefaultAudioLanguage stored. The extension passed there is not kept, so it
// is reported as not specified.
STDMETHODIMP CDvdNavigatorFilter::GetDefaultAudioLanguage(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) {
  CheckPointer(pLanguage, E_POINTER);
  *pLanguage = m_defaultAudio;
  if (pAudioExtension) *pAudioExtension = DVD_AUD_EXT_NotSpecified;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetDefaultSubpictureLanguage(LCID* pLanguage,
                                                               DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) {
  CheckPointer(pLanguage, E_POINTER);
  *pLanguage = m_defaultSubpicture;
  if (pSubpictureExtension) *pSubpictureExtension = DVD_SP_EXT_NotSpecified;
  return S_OK;
}
