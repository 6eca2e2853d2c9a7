// The menus of our navigator: the virtual machine's commands run from chain to chain, the menu chains
// played from the menu VOBs, still cells held, and the buttons of the NAV packs selected and activated.
#include <filters/dvdnav/dvd_navigator.h>

#include <splitters/mpeg/mpeg_splitter_file.h>

#include <dvdevcod.h>

#include <algorithm>

#include "vob_space_reader.h"

using dvdnav::VmDomain;
using dvdnav::VmEnd;
using dvdnav::VmLocation;

// Gives null when the first-play chain is absent, the title set fails to load, no menu unit
// matches the language, or the number is out of range. Settle takes that null as the end of
// playback.
const dvdnav::ProgramChain* CDvdNavigatorFilter::ChainOf(const VmLocation& at) {
  std::string error;
  const auto inMenus = [&](const std::vector<dvdnav::MenuLanguage>& menus) -> const dvdnav::ProgramChain* {
    const dvdnav::MenuLanguage* unit = dvdnav::MenusIn(menus, m_menuLanguage);
    // Chain numbers count from one: chain 3 is pgcs[2], while 0 and anything past the list give
    // null instead of indexing outside it.
    return unit && at.chain >= 1 && size_t(at.chain) <= unit->pgcs.size() ? &unit->pgcs[size_t(at.chain) - 1] : nullptr;
  };
  switch (at.domain) {
    case VmDomain::kFirstPlay: return m_disc.Info().hasFirstPlay ? &m_disc.Info().firstPlay : nullptr;
    case VmDomain::kManagerMenu: return inMenus(m_disc.Info().menus);
    case VmDomain::kTitleSetMenu:
    case VmDomain::kTitle: {
      const dvdnav::TitleSet* set = m_disc.LoadTitleSet(at.titleSet, error);
      if (!set) return nullptr;
      if (at.domain == VmDomain::kTitleSetMenu) return inMenus(set->menus);
      return at.chain >= 1 && size_t(at.chain) <= set->pgcs.size() ? &set->pgcs[size_t(at.chain) - 1] : nullptr;
    }
    default: return nullptr;
  }
}

// Runs chain commands until the machine rests on a chain with cells to play. True means Where()
// can be planned; false means playback ends.
bool CDvdNavigatorFilter::Settle(VmEnd end) {
  // The machine bounds its own steps; this bounds the chains visited without a command run.
  for (int guard = 0; guard < 256; ++guard) {
    if (end == VmEnd::kExit || end == VmEnd::kHalted) return false;
    const VmLocation at = m_vm->Where();
    const dvdnav::ProgramChain* pgc = ChainOf(at);
    if (!pgc) return false;
    // Pre-commands run only on a jump to the chain's start. A resume or a jump to the chain's end
    // skips them, so their register changes are not made twice.
    if (end == VmEnd::kJumped && at.entry == VmLocation::kChainStart) {
      end = m_vm->Run(pgc->preCommands);
      // Anything but kDone goes back to the top, where an exit stops the loop and a jump looks up
      // the new chain. Only kDone falls through to the cells.
      if (end != VmEnd::kDone) continue;
    }
    // A chain without cells serves as a command list: its pre-commands have run, so its
    // post-commands follow at once.
    if (at.entry == VmLocation::kChainEnd || pgc->cells.empty()) {
      end = m_vm->Run(pgc->postCommands);
      if (end == VmEnd::kDone) return false;  // nothing further to play
      continue;
    }
    m_vm->Played();
    return true;
  }
  // After 256 passes the chains are taken to lead round in a circle without a picture, and the
  // caller stops.
  return false;
}

HRESULT CDvdNavigatorFilter::PlanAt(const VmLocation& at, dvdnav::TitlePlan& plan, CComPtr<IAsyncReader>& reader,
                                    REFERENCE_TIME& start) {
  std::string error;
  start = 0;
  if (at.domain == VmDomain::kManagerMenu || at.domain == VmDomain::kTitleSetMenu) {
    auto space = std::make_unique<dvdnav::VobSpace>();
    if (!space->OpenMenus(m_disc.Folder(), at.titleSet) ||
        !m_disc.PlanMenu(at.titleSet, at.chain, m_menuLanguage, space->Sectors(), plan, error))
      return E_FAIL;
    // The reader takes over the space here, so the plan, which needs its sectors, has to be made
    // before this line.
    reader = new CVobSpaceReader(std::move(space));
    // The machine's cell counts from one and may be 0 when none is given: 0 and 1 both give index
    // 0, 3 gives index 2, and a number past the end gives the last cell.
    const size_t cell = std::clamp<size_t>(size_t(std::max(at.cell, 1)) - 1, 0, plan.cells.size() - 1);
    start = plan.cellStart[cell];
    return S_OK;
  }
  if (at.domain != VmDomain::kTitle) return E_FAIL;
  const HRESULT hr = PlanOf(m_vm->System(4), plan, reader);
  if (FAILED(hr)) return hr;
  if (at.entry == VmLocation::kResume) {
    const size_t cell = std::clamp<size_t>(size_t(std::max(at.cell, 1)) - 1, 0, plan.cellStart.size() - 1);
    // The exact time noted by ShowMenu comes first. Without it the title resumes at the start of
    // the cell the machine remembers.
    start = m_resumeTimeKept ? m_resumeTime : plan.cellStart.empty() ? 0 : plan.cellStart[cell];
    // The kept time serves one resume only; left set, a later resume would go back to an outdated
    // place.
    m_resumeTimeKept = false;
  } else {
    const size_t chapter = std::clamp<size_t>(m_vm->System(7), 1, plan.chapterStart.size());
    // Chapters count from one, so chapter 3 starts at chapterStart[2].
    start = plan.chapterStart.empty() ? 0 : plan.chapterStart[chapter - 1];
  }
  return S_OK;
}

// Takes the outcome of a command run and moves playback to where the machine now stands. The plan
// is built in locals under the lock, and JumpTo gets it once the lock is released. S_FALSE, a
// success code, tells that playback has stopped.
HRESULT CDvdNavigatorFilter::FollowMachine(VmEnd end) {
  auto plan = std::make_unique<dvdnav::TitlePlan>();
  CComPtr<IAsyncReader> reader;
  REFERENCE_TIME start = 0;
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !m_file) return VFW_E_DVD_INVALIDDOMAIN;
    if (!Settle(end)) {
      NotifyEvent(EC_DVD_PLAYBACK_STOPPED, 0, 0);
      return S_FALSE;
    }
    const HRESULT hr = PlanAt(m_vm->Where(), *plan, reader, start);
    if (FAILED(hr)) return hr;
  }
  return JumpTo(std::move(plan), reader, start);
}

void CDvdNavigatorFilter::MenuTracks() {
  m_audioTrack = m_subpictureTrack = 0;
  const dvdnav::ProgramChain* pgc = m_plan.firstPgc;
  // A file still waiting to be taken over belongs to the new plan, so its streams count before
  // those of the current one.
  CMpegSplitterFile* file = m_pendingFile ? m_pendingFile.get() : m_file.get();
  if (file) {
    const MpegStreamList& audio = file->Streams(kMpegAudio);
    if (!audio.Empty()) m_audioTrack = audio[0].Track();
  }
  // The buttons' subpicture: the chain's first, else the first of the VOB.
  const int substream = pgc && pgc->subpictureStreams[0] >= 0 ? pgc->subpictureStreams[0] : 0;
  // Subpictures lie in private stream 1 (0xBD) with substreams from 0x20, so stream 2 becomes
  // track 0xBD22.
  m_subpictureTrack = 0xBD00 | DWORD(0x20 + substream);
}

void CDvdNavigatorFilter::ReadHighlightAt(size_t cell) {
  // Cleared before any test, so a cell without buttons, or a failed read, never keeps the buttons
  // of the cell before it.
  m_highlight = dvdnav::Highlight();
  if (!m_vm || !InMenu() || cell >= m_plan.cells.size() || !m_reader) return;
  uint8_t pack[dvdnav::kSectorBytes];
  // The buttons are looked for in the cell's first sector alone, where a NAV pack is expected.
  if (FAILED(m_reader->SyncRead(LONGLONG(m_plan.cells[cell].firstSector) * dvdnav::kSectorBytes, sizeof(pack), pack)))
    return;
  if (!dvdnav::ReadHighlight(pack, sizeof(pack), m_highlight)) return;
  m_propertiesDue = true;
  if (m_highlight.forcedSelect) m_vm->SetButton(m_highlight.forcedSelect);
  // The button number outlives the menu it was chosen in: button 7 carried into a menu of four
  // falls back to 1.
  if (size_t(m_vm->Button()) > m_highlight.buttons.size()) m_vm->SetButton(1);
}

void CDvdNavigatorFilter::HoldStill(uint8_t seconds) {
  // The difference is taken as a signed number, so the wait stays right when the tick count wraps:
  // until 5 seen from 0xFFFFFFF0 leaves 21 ms. With 0xFF only a pending command ends the wait.
  const DWORD until = GetTickCount() + DWORD(seconds) * 1000;
  while (!IsCommandPending() && (seconds == 0xFF || int(until - GetTickCount()) > 0)) Sleep(20);
}

bool CDvdNavigatorFilter::LeadsOn(const uint8_t* commands, size_t count, REFERENCE_TIME at) {
  // The reading runs ahead of the picture: the machine moves on only when the commands lead on, and
  // the event thread follows when the picture gets there.
  dvdnav::DvdVm trial = *m_vm;
  // The commands run on a copy. Without a jump the copy is dropped, and with it any registers the
  // commands had set.
  if (trial.Run(commands, count) != VmEnd::kJumped) return false;
  *m_vm = std::move(trial);
  // The machine has moved on by itself, so the time kept at a menu call no longer fits where a
  // resume would lead.
  m_resumeTimeKept = false;
  m_followAt = at;
  m_follow = true;
  return true;
}

bool CDvdNavigatorFilter::EndOfChain() {
  CAutoLock lock(&m_navLock);
  if (!m_vm || !m_plan.lastPgc) return false;
  // A chain that says nothing further ends playback, as a volume without menus does.
  const std::vector<uint8_t>& post = m_plan.lastPgc->postCommands;
  // Commands are eight bytes each, so 24 bytes make three. The follow is due at the plan's end,
  // when the last picture has been shown.
  return LeadsOn(post.data(), post.size() / 8, m_plan.duration);
}

bool CDvdNavigatorFilter::CellCommandLeads(size_t cell) {
  if (!m_vm || cell >= m_plan.cells.size() || cell >= m_plan.cellChain.size()) return false;
  const uint8_t number = m_plan.cells[cell].command;
  const dvdnav::ProgramChain* pgc = m_plan.cellChain[cell];
  // Command numbers count from one and 0 means none. Number 3 needs at least 24 bytes in the table
  // and starts at byte 16.
  if (!number || !pgc || size_t(number) * 8 > pgc->cellCommands.size()) return false;
  // The command takes effect when its cell ends: at the next cell's start, or at the plan's end
  // for the last cell.
  const REFERENCE_TIME end = cell + 1 < m_plan.cellStart.size() ? m_plan.cellStart[cell + 1] : m_plan.duration;
  return LeadsOn(pgc->cellCommands.data() + (number - 1) * 8, 1, end);
}

// ---- menu calls and buttons -----------------------------------------------------------------------

STDMETHODIMP CDvdNavigatorFilter::ShowMenu(DVD_MENU_ID MenuID, DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  const REFERENCE_TIME now = PlayingTime();
  VmEnd end = VmEnd::kDone;
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !m_file) return VFW_E_DVD_INVALIDDOMAIN;
    // Only a call from outside the menus notes the place. A call from one menu to another keeps
    // the title's own, so Resume still finds it. NotePlaying must come before CallMenu, while the
    // machine still stands in the title.
    if (!InMenu()) {
      m_resumeTime = now;
      m_resumeTimeKept = true;
      NotePlaying();
    }
    end = m_vm->CallMenu(dvdnav::MenuType(MenuID));
  }
  return end == VmEnd::kJumped ? FollowMachine(end) : VFW_E_DVD_INVALIDDOMAIN;
}

STDMETHODIMP CDvdNavigatorFilter::Resume(DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  VmEnd end = VmEnd::kDone;
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !InMenu()) return VFW_E_DVD_INVALIDDOMAIN;
    end = m_vm->ResumeTitle();
  }
  return end == VmEnd::kJumped ? FollowMachine(end) : VFW_E_DVD_INVALIDDOMAIN;
}

STDMETHODIMP CDvdNavigatorFilter::ReturnFromSubmenu(DWORD, IDvdCmd** ppCmd) {
  if (ppCmd) *ppCmd = nullptr;
  static const uint8_t kGoUp[8] = {0x20, 0x01, 0, 0, 0, 0, 0, 0x0C};
  VmEnd end = VmEnd::kDone;
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !InMenu()) return VFW_E_DVD_INVALIDDOMAIN;
    // Run in the same way as a button's own command, so a jump is followed along the same path and
    // a menu with nowhere to go up to gives an error.
    end = m_vm->RunButton(kGoUp);
  }
  return end == VmEnd::kJumped ? FollowMachine(end) : VFW_E_DVD_INVALIDDOMAIN;
}

// The machine's cell and program follow what plays, for the resume of a menu call.
void CDvdNavigatorFilter::NotePlaying() {
  if (!m_vm || m_cell >= m_plan.cells.size() || !m_plan.firstPgc) return;
  const int cell = int(m_cell) + 1;
  int program = 1;
  // The last program whose entry cell is not past the current one wins. With entries 1, 4 and 9,
  // cell 6 lies in program 2.
  for (size_t p = 0; p < m_plan.firstPgc->programEntryCells.size(); ++p)
    if (m_plan.firstPgc->programEntryCells[p] <= cell) program = int(p + 1);
  m_vm->SetPlaying(program, cell);
}

HRESULT CDvdNavigatorFilter::ActivateCurrent() {
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !InMenu() || m_highlight.buttons.empty()) return VFW_E_DVD_INVALIDDOMAIN;
  }
  // Sent before the command runs, so the button shows as activated even when the command leads
  // straight to another menu.
  SendSubpictureProperties(true);
  VmEnd end = VmEnd::kDone;
  {
    CAutoLock lock(&m_navLock);
    // The lock was let go for the sending and the menu may have changed meanwhile, so everything
    // is tested again before the button list is indexed.
    if (!m_vm || !InMenu() || m_highlight.buttons.empty()) return VFW_E_DVD_INVALIDDOMAIN;
    const int button = std::clamp(m_vm->Button(), 1, int(m_highlight.buttons.size()));
    end = m_vm->RunButton(m_highlight.buttons[size_t(button) - 1].command.data());
  }
  if (end == VmEnd::kJumped) return FollowMachine(end);
  // The button led nowhere: it shows as selected again.
  SendSubpictureProperties();
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) {
  dvdnav::ButtonDirection direction = dvdnav::ButtonDirection::kUp;
  switch (buttonDir) {
    case DVD_Relative_Upper: direction = dvdnav::ButtonDirection::kUp; break;
    case DVD_Relative_Lower: direction = dvdnav::ButtonDirection::kDown; break;
    case DVD_Relative_Left: direction = dvdnav::ButtonDirection::kLeft; break;
    case DVD_Relative_Right: direction = dvdnav::ButtonDirection::kRight; break;
    default: return E_INVALIDARG;
  }
  bool activate = false;
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !InMenu() || m_highlight.buttons.empty()) return VFW_E_DVD_INVALIDDOMAIN;
    const int button = dvdnav::NeighbourOf(m_highlight, m_vm->Button(), direction);
    m_vm->SetButton(button);
    // An auto-action button is activated by moving onto it. The flag is read under the lock and
    // acted on after it; SelectButton makes no such test.
    activate = m_highlight.buttons[size_t(button) - 1].autoAction;
  }
  if (activate) return ActivateCurrent();
  SendSubpictureProperties();
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::ActivateButton() { return ActivateCurrent(); }

STDMETHODIMP CDvdNavigatorFilter::SelectButton(ULONG ulButton) {
  {
    CAutoLock lock(&m_navLock);
    if (!m_vm || !InMenu() || m_highlight.buttons.empty()) return VFW_E_DVD_INVALIDDOMAIN;
    if (ulButton < 1 || ulButton > m_highlight.buttons.size()) return E_INVALIDARG;
    m_vm->SetButton(int(ulButton));
  }
  SendSubpictureProperties();
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::SelectAndActivateButton(ULONG ulButton) {
  // ActivateCurrent works on the machine's current button, so the selection has to succeed first.
  // A refused number activates nothing.
  const HRESULT hr = SelectButton(ulButton);
  return FAILED(hr) ? hr : ActivateCurrent();
}

// Points are on the picture as the volume draws it (720 by 576 or 480).
STDMETHODIMP CDvdNavigatorFilter::SelectAtPosition(POINT point) {
  ULONG button = 0;
  // A point outside the buttons comes back as E_INVALIDARG, and the current selection stays as it
  // is.
  const HRESULT hr = GetButtonAtPosition(point, &button);
  return FAILED(hr) ? hr : SelectButton(button);
}

STDMETHODIMP CDvdNavigatorFilter::ActivateAtPosition(POINT point) {
  ULONG button = 0;
  const HRESULT hr = GetButtonAtPosition(point, &button);
  return FAILED(hr) ? hr : SelectAndActivateButton(button);
}

STDMETHODIMP CDvdNavigatorFilter::GetCurrentButton(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) {
  CheckPointer(pulButtonsAvailable, E_POINTER);
  CheckPointer(pulCurrentButton, E_POINTER);
  CAutoLock lock(&m_navLock);
  // Outside a menu, or in one without buttons, both counts are 0 and the call still succeeds,
  // unlike the calls that select or activate.
  const bool buttons = m_vm && InMenu() && !m_highlight.buttons.empty();
  *pulButtonsAvailable = buttons ? ULONG(m_highlight.buttons.size()) : 0;
  *pulCurrentButton = buttons ? ULONG(m_vm->Button()) : 0;
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::GetButtonAtPosition(POINT point, ULONG* pulButtonIndex) {
  CheckPointer(pulButtonIndex, E_POINTER);
  *pulButtonIndex = 0;
  CAutoLock lock(&m_navLock);
  if (!m_vm || !InMenu() || m_highlight.buttons.empty()) return VFW_E_DVD_INVALIDDOMAIN;
  const int button = dvdnav::ButtonAt(m_highlight, point.x, point.y);
  if (!button) return E_INVALIDARG;
  *pulButtonIndex = ULONG(button);
  return S_OK;
}

STDMETHODIMP CDvdNavigatorFilter::SelectDefaultMenuLanguage(LCID Language) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  // The language is the first two letters of the locale name: 0x0409 gives "en-US" and so "en". A
  // name with fewer than two letters is refused.
  if (!LCIDToLocaleName(Language, name, LOCALE_NAME_MAX_LENGTH, 0) || !name[0] || !name[1]) return E_INVALIDARG;
  CAutoLock lock(&m_navLock);
  // Used from the next chain lookup on; the menu now playing is not planned again here.
  m_menuLanguage = {char(towlower(name[0])), char(towlower(name[1]))};
  return S_OK;
}
