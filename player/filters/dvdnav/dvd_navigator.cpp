/*
 * Plays a DVD folder as a DirectShow source: it reads the volume sector by sector, splits each
 * pack into video, audio and subpicture packets, and stamps them with title time instead of the
 * disc's own clock. A seek or title change is left as a pending plan and file, which
 * RepositionDemux takes over before ReadPackets walks the plan's cells again through ReadPack. A
 * second thread, TimeEvents, watches the playing time and reports domain, title, chapter and end
 * to the graph. Plan, cell, sector, selection and highlight are shared by these threads and the
 * control calls under m_navLock, while sector reads and calls into the decoder run outside it.
 */
#include <filters/dvdnav/dvd_navigator.h>

#include <dshow_base/dvd_subpicture_properties.h>
#include <splitters/headers/open_reader.h>
#include <splitters/mpeg/mpeg_splitter_file.h>

#include <dvdevcod.h>

#include <algorithm>

#include "vob_space_reader.h"

// {6D0F5B7E-3C1A-4E55-9B2D-8A41C7E0D5A3}
const CLSID CLSID_OrvalonDvdNavigator = {0x6D0F5B7E, 0x3C1A, 0x4E55, {0x9B, 0x2D, 0x8A, 0x41, 0xC7, 0xE0, 0xD5, 0xA3}};

namespace {

// The pins' tracks: one pin a kind, whichever stream of the kind is selected.
constexpr DWORD kVideoPin = 1, kAudioPin = kDvdAudioPin, kSubpicturePin = 3;

// The first three bytes are widened before the shift, so a high bit in p[0] cannot overflow a
// signed int. Bytes 00 01 5F 90 give 90000.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Four bytes must be readable at p; callers check the buffer's bounds first.
bool IsStartCode(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

}  // namespace

CDvdNavigatorFilter::CDvdNavigatorFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(L"DVD Navigator", outer, phr, CLSID_OrvalonDvdNavigator) {
  // The data comes from the reader that SetDVDDirectory builds, so there is no upstream filter to
  // connect.
  DeleteInputPin();
}

// Both threads work on this object's members, so they are ended while those still exist.
// Destroying a std::thread that is still joinable would also terminate the process.
CDvdNavigatorFilter::~CDvdNavigatorFilter() {
  StopTimeEvents();
  StopDemuxThread();
}

STDMETHODIMP CDvdNavigatorFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IDvdControl2) return GetInterface(static_cast<IDvdControl2*>(this), ppv);
  if (riid == IID_IDvdInfo2) return GetInterface(static_cast<IDvdInfo2*>(this), ppv);
  // A navigator is opened by its folder, never as a file source.
  if (riid == IID_IFileSourceFilter) return E_NOINTERFACE;
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Null when the plan names no title set (number 0) or the set does not load; the error text is
// dropped because callers only test for null. The const_cast is needed because LoadTitleSet is not
// const. Callers hold m_navLock, which guards both m_plan and m_disc.
const dvdnav::TitleSet* CDvdNavigatorFilter::CurrentSet() const {
  std::string error;
  return m_plan.titleSet ? const_cast<dvdnav::Disc&>(m_disc).LoadTitleSet(m_plan.titleSet, error) : nullptr;
}

// Turns a stream number of the title set into the track key that ReadPack compares with
// RegisterStream's result; 0 means the stream is not available. The chain maps the number to a
// substream, negative for none, so the same number can mean another substream in another title.
// AC-3 substream 1 gives 0xBD81, DTS substream 0 gives 0xBD88, and MPEG audio substream 1 gives
// 0xC100.
DWORD CDvdNavigatorFilter::AudioTrackOf(int stream) const {
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set || !m_plan.firstPgc || stream < 0 || size_t(stream) >= set->audio.size()) return 0;
  const int substream = m_plan.firstPgc->audioStreams[stream];
  if (substream < 0) return 0;
  switch (set->audio[size_t(stream)].coding) {
    case dvdnav::AudioAttributes::kAc3: return 0xBD00 | DWORD(0x80 + substream);
    case dvdnav::AudioAttributes::kDts: return 0xBD00 | DWORD(0x88 + substream);
    case dvdnav::AudioAttributes::kLpcm: return 0xBD00 | DWORD(0xA0 + substream);
    case dvdnav::AudioAttributes::kMpeg1:
    case dvdnav::AudioAttributes::kMpeg2: return DWORD(0xC0 + substream) << 8;
    default: return 0;
  }
}

// Works as AudioTrackOf does, with the subpicture range of private stream 1: substream 3 gives
// 0xBD23, and 0 again means none.
DWORD CDvdNavigatorFilter::SubpictureTrackOf(int stream) const {
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set || !m_plan.firstPgc || stream < 0 || size_t(stream) >= set->subpictures.size()) return 0;
  const int substream = m_plan.firstPgc->subpictureStreams[stream];
  return substream < 0 ? 0 : 0xBD00 | DWORD(0x20 + substream);
}

// Needs m_plan and m_audioTrack to be set already, as SetDVDDirectory does before it loads the
// reader. Pins are registered under the fixed pin numbers and not under stream tracks, so a later
// change of stream keeps the same pin and connection.
HRESULT CDvdNavigatorFilter::BuildOutputPins(IAsyncReader* reader) {
  CheckPointer(reader, E_POINTER);
  HRESULT hr = OpenReader(m_file, reader);
  if (FAILED(hr)) return hr;
  const dvdnav::TitleSet* set = CurrentSet();
  if (!set && !InMenu()) return E_FAIL;
  if (InMenu()) MenuTracks();
  auto add = [&](DWORD pinTrack, const CMediaType& type, LPCWSTR name) {
    HRESULT made = S_OK;
    auto* pin = new (std::nothrow) CBaseSplitterOutputPin(std::vector<CMediaType>{type}, name, this, this, &made);
    if (!pin) return E_OUTOFMEMORY;
    // The constructor reports failure through made; nothing else holds the pin yet, so it is
    // deleted here.
    if (FAILED(made)) {
      delete pin;
      return made;
    }
    return RegisterOutputPin(pinTrack, pin);
  };
  const MpegStreamList& video = m_file->Streams(kMpegVideo);
  if (!video.Empty() && FAILED(hr = add(kVideoPin, video[0].mediaType, L"Video"))) return hr;
  const MpegStreamList& audio = m_file->Streams(kMpegAudio);
  if (!audio.Empty()) {
    // If the chosen track was not found while the file was opened, the first audio stream's type
    // is used, so that the pin still exists.
    const MpegStreamInfo* chosen = audio.Find(m_audioTrack);
    if (FAILED(hr = add(kAudioPin, (chosen ? *chosen : audio[0]).mediaType, L"Audio"))) return hr;
  }
  // A volume with menus always has the pin: the menus' buttons are subpictures.
  if (m_vm || (set && !set->subpictures.empty())) {
    CMediaType type;
    type.InitMediaType();
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_DVD_SUBPICTURE;
    type.formattype = FORMAT_None;
    if (FAILED(hr = add(kSubpicturePin, type, L"SubPicture"))) return hr;
  }
  m_currentTime = 0;
  m_requestedStart = 0;
  m_duration = m_plan.duration;
  m_requestedStop = m_segmentStop = m_duration;
  return OutputPinCount() ? S_OK : E_FAIL;
}

// ReadPack dereferences m_file without a test of its own.
bool CDvdNavigatorFilter::PrepareDemux() { return m_file != nullptr; }

// Reads the start time of the VOBU whose navigation pack lies at this sector, in 100 ns units of
// the disc's clock. Returns false, leaving time untouched, when the read fails or the sector is
// not such a pack.
bool CDvdNavigatorFilter::NavPackTime(uint32_t sector, REFERENCE_TIME& time) {
  uint8_t pack[dvdnav::kSectorBytes];
  if (!m_reader || FAILED(m_reader->SyncRead(LONGLONG(sector) * dvdnav::kSectorBytes, sizeof(pack), pack))) return false;
  if (!IsStartCode(pack, 0xBA)) return false;
  // A pack header is 14 bytes plus the stuffing counted in the low three bits of its last byte;
  // with no stuffing the system header begins at 14.
  const size_t system = 14 + (pack[13] & 7);
  if (system + 6 > sizeof(pack) || !IsStartCode(pack + system, 0xBB)) return false;
  // The system header's length leaves out its own first 6 bytes. A length of 18 after an unstuffed
  // pack header puts the PCI packet at 14 + 6 + 18 = 38.
  const size_t pci = system + 6 + (size_t(pack[system + 4]) << 8 | pack[system + 5]);
  if (pci + 7 + 0x14 > sizeof(pack) || !IsStartCode(pack + pci, 0xBF) || pack[pci + 6] != 0) return false;
  // The 7 skips the packet's start code, length and substream id. Ticks of 90 kHz become 100 ns
  // units: 90000 * 1000 / 9 = 10000000, one second. Multiplying first keeps the precision.
  time = REFERENCE_TIME(BigEndian32(pack + pci + 7 + 0x0C)) * 1000 / 9;
  return true;
}

// The disc time at which a cell begins, read once and cached. In the cache -1 means not yet read
// and -2 means the read failed, so that a bad sector is not tried again for each packet; callers
// see -1 for both. Needs m_navLock.
REFERENCE_TIME CDvdNavigatorFilter::CellBase(size_t cell) {
  if (cell >= m_cellBases.size()) return -1;
  if (m_cellBases[cell] == -1) {
    REFERENCE_TIME time = 0;
    m_cellBases[cell] = NavPackTime(m_plan.cells[cell].firstSector, time) ? time : -2;
  }
  return m_cellBases[cell] < 0 ? -1 : m_cellBases[cell];
}

// Finds the sector at which to start reading for a title time. The time is first moved onto the
// disc's clock: with a cell at 60 s of the title whose base is 10 s, title time 75 s becomes 25 s.
// Without a base or a title set, reading starts at the cell's beginning.
uint32_t CDvdNavigatorFilter::VobuAtTime(size_t cell, REFERENCE_TIME time) {
  const dvdnav::Cell& c = m_plan.cells[cell];
  const REFERENCE_TIME base = CellBase(cell);
  const dvdnav::TitleSet* set = CurrentSet();
  if (base < 0 || !set || time <= m_plan.cellStart[cell]) return c.firstSector;
  const REFERENCE_TIME target = base + (time - m_plan.cellStart[cell]);
  const std::vector<uint32_t>& vobus = set->vobuSectors;
  auto from = std::lower_bound(vobus.begin(), vobus.end(), c.firstSector);
  auto to = std::upper_bound(from, vobus.end(), c.lastSector);
  if (from == to) {
    // Without the address map: the sector in proportion to the time; reading starts at its pack.
    const REFERENCE_TIME length = std::max<REFERENCE_TIME>(1, c.playbackTime.ToReferenceTime());
    // With sectors 1000 to 2000 lasting 10 s, a time 2.5 s into the cell gives sector 1250. The
    // length is at least 1, so a cell of zero length does not divide by zero.
    return c.firstSector + uint32_t(double(c.lastSector - c.firstSector) * double(time - m_plan.cellStart[cell]) / length);
  }
  // The last VOBU that starts at or before the target: log2 of the cell's VOBUs reads.
  size_t lo = 0, hi = size_t(to - from) - 1;
  while (lo < hi) {
    // Rounding up makes lo = mid advance when only two are left; rounding down would loop forever.
    // With VOBUs at 0, 0.5, 1.0 and 1.5 s and a target of 1.2 s, mid is 2, then 3, and the result
    // is 2.
    const size_t mid = (lo + hi + 1) / 2;
    REFERENCE_TIME at = 0;
    // After a failed read lo is still the latest VOBU known to start in time, or the cell's first.
    if (!NavPackTime(from[mid], at)) break;
    if (at <= target) lo = mid;
    else hi = mid - 1;
  }
  return from[lo];
}

// Takes over what JumpTo or SelectAngle left pending and sets the read position. ReadPack uses
// m_file without the lock, so this must not run while a pack is being read.
void CDvdNavigatorFilter::RepositionDemux(REFERENCE_TIME start) {
  CAutoLock lock(&m_navLock);
  // The file and reader change before the plan is used, because CellBase reads the new plan's
  // sectors through m_reader. Nothing is pending here when the new plan stays in the same title
  // set.
  if (m_pendingFile) {
    m_file = std::move(m_pendingFile);
    m_reader = m_pendingReader;
    m_pendingReader.Release();
  }
  if (m_pendingPlan) {
    m_plan = *m_pendingPlan;
    m_pendingPlan.reset();
    // The cached times belong to the old plan's cells.
    m_cellBases.assign(m_plan.cells.size(), -1);
    if (InMenu()) {
      MenuTracks();
    } else {
      // Defaults are chosen once per volume, so the user's choice outlives a title change. The
      // tracks are worked out anew each time, since each chain has its own mapping.
      if (!m_selectionMade) SelectDefaults();
      m_audioTrack = AudioTrackOf(m_selection.audio);
      m_subpictureTrack = SubpictureTrackOf(m_selection.subpicture);
      // The chain's commands may have chosen another subpicture.
      if (m_vm) TakeDiscSubpicture();
    }
  }
  if (m_cellBases.size() != m_plan.cells.size()) m_cellBases.assign(m_plan.cells.size(), -1);
  if (m_plan.cells.empty()) return;
  start = std::max<REFERENCE_TIME>(0, start);
  m_cell = m_plan.CellAt(start);
  m_sector = VobuAtTime(m_cell, start);
  m_playing = start;
  // Each pin's bit is set, so each waits for a packet with a time stamp.
  m_untimedPins = ~0u;
  m_endAnnounced = false;
  m_stillDone = false;
  ReadHighlightAt(m_cell);
  m_propertiesDue = true;
}

// Reads one sector per pass until a command is pending, a read fails or the chain ends. The lock
// covers only the choice of the next sector or still; reading and waiting are done after it is
// released, so control calls are not held up.
bool CDvdNavigatorFilter::ReadPackets() {
  while (!IsCommandPending()) {
    // The flag is cleared before the sending, so a request that arrives meanwhile is served on the
    // next pass.
    if (m_propertiesDue.exchange(false)) SendSubpictureProperties();
    size_t cell = 0;
    uint32_t sector = 0;
    uint8_t still = 0;
    bool ended = false, leads = false;
    {
      CAutoLock lock(&m_navLock);
      if (m_cell >= m_plan.cells.size()) break;
      const dvdnav::Cell& c = m_plan.cells[m_cell];
      if (m_sector < c.firstSector) m_sector = c.firstSector;
      if (m_sector > c.lastSector) {
        // A cell's still holds its last picture before the next cell.
        if (m_vm && !m_stillDone && c.stillTime) {
          still = c.stillTime;
          // The sector stays past the cell's end during the still, so the next pass comes here
          // again; the flag then lets it go on to the cell's command instead of holding the still
          // twice.
          m_stillDone = true;
        } else {
          m_stillDone = false;
          leads = CellCommandLeads(m_cell);
          if (leads) {
            // The cell's command leads elsewhere: nothing more of this plan is read.
          } else if (++m_cell < m_plan.cells.size()) {
            m_sector = m_plan.cells[m_cell].firstSector;
            ReadHighlightAt(m_cell);
          } else {
            ended = true;
          }
        }
        if (!still && !ended && !leads) continue;
      } else {
        cell = m_cell;
        sector = m_sector++;
      }
    }
    if (still) {
      HoldStill(still);
      continue;
    }
    if (leads) {
      // 0xFF is the DVD value for a still without a time limit.
      HoldStill(0xFF);
      break;
    }
    if (ended) {
      uint8_t chainStill = 0;
      {
        CAutoLock lock(&m_navLock);
        if (m_vm && m_plan.lastPgc) chainStill = m_plan.lastPgc->stillTime;
      }
      // The chain's still, then its post commands.
      if (chainStill) HoldStill(chainStill);
      // A command given during the still replaces what would follow, so the post commands are not
      // run.
      if (IsCommandPending()) break;
      if (EndOfChain()) HoldStill(0xFF);
      break;
    }
    if (FAILED(ReadPack(sector, cell))) break;
  }
  return true;
}

// Splits one sector into its packets and routes those of the selected streams. Data that cannot be
// parsed ends the sector with S_OK, so reading goes on with the next; a failure code ends
// ReadPackets' loop.
HRESULT CDvdNavigatorFilter::ReadPack(uint32_t sector, size_t cell) {
  CMpegSplitterFile& f = *m_file;
  const int64_t packStart = int64_t(sector) * dvdnav::kSectorBytes, packEnd = packStart + dvdnav::kSectorBytes;
  f.SeekTo(packStart);
  BYTE id = 0;
  PackHeader pack;
  // A sector that holds no pack is passed over.
  if (!f.FindStartCode(id, 4) || id != 0xBA || !f.ReadPackHeader(pack)) return S_OK;
  while (f.GetPosition() + 6 <= packEnd) {
    if (!f.FindStartCode(id, 4)) return S_OK;
    if (id == 0xBB) {
      SystemHeader system;
      if (!f.ReadSystemHeader(system)) return S_OK;
      continue;
    }
    PesHeader pes;
    if (id < 0xBD || id > 0xEF || !f.ReadPesHeader(pes, id)) return S_OK;
    const int64_t payload = f.GetPosition(), end = payload + pes.length;
    if (pes.length == 0 || end > packEnd) return S_OK;
    // 0xBE is padding and 0xBF navigation data; neither goes to a pin.
    if (id == 0xBE || id == 0xBF) {
      f.SeekTo(end);
      continue;
    }
    // Scrambled discs are not read.
    if (pes.syntax == 2 && pes.scrambling) return E_FAIL;
    // AC-3 and DTS substreams name where their first frame begins (counted from the pointer's last byte).
    BYTE substream[4] = {};
    const bool framed = id == 0xBD && pes.length >= 4 && f.ReadAt(payload, substream, 4) == S_OK &&
                        substream[0] >= 0x80 && substream[0] <= 0x8F;
    // ReadAt may have moved the position, and RegisterStream has to see the payload from its
    // start. What is copied later begins wherever the position stands after it.
    f.SeekTo(payload);
    const DWORD track = f.RegisterStream(0, id, pes.length);
    DWORD pinTrack = 0;
    {
      CAutoLock lock(&m_navLock);
      if (id == 0xE0) pinTrack = kVideoPin;
      else if (track && track == m_audioTrack) pinTrack = kAudioPin;
      else if (track && track == m_subpictureTrack && (m_selection.subpictureShown || InMenu())) pinTrack = kSubpicturePin;
    }
    // After a jump each stream begins with a timed packet: a decoder counts on from its first stamp.
    if (pinTrack && (m_untimedPins & (1u << pinTrack))) {
      if (!pes.ptsFlag) pinTrack = 0;
      else m_untimedPins &= ~(1u << pinTrack);
      // The bytes before that frame end one cut off by the jump: the decoder starts at a whole frame.
      const int firstFrame = substream[2] << 8 | substream[3];
      // A pointer of 101 means the frame starts 100 bytes after the four-byte substream header, at
      // payload + 4 + 100. A pointer of 0 or 1 needs no skip.
      if (pinTrack && framed && firstFrame > 1 && payload + 4 + firstFrame - 1 < end) f.SeekTo(payload + 4 + firstFrame - 1);
    }
    const int64_t here = f.GetPosition();
    if (pinTrack && here < end) {
      std::unique_ptr<Packet> packet = NewPayloadPacket(pinTrack, size_t(end - here));
      if (!packet) return E_OUTOFMEMORY;
      if (f.ReadBytes(packet->data(), end - here) != S_OK) return S_OK;
      if (pes.ptsFlag) {
        CAutoLock lock(&m_navLock);
        REFERENCE_TIME base = CellBase(cell);
        if (base < 0) base = m_cellBases[cell] = pes.pts;  // no NAV pack: the cell's first time stamp
        // The time within the cell is added to the cell's place in the title: a cell at 60 s with
        // base 10 s and a stamp of 12.5 s gives 62.5 s. This keeps time running on where the
        // disc's clock restarts between cells.
        packet->start = m_plan.cellStart[cell] + (pes.pts - base);
        packet->stop = packet->start + 1;
        packet->syncPoint = TRUE;
      }
      const HRESULT hr = RoutePacket(std::move(packet));
      if (FAILED(hr)) return hr;
    }
    // Continues at the packet's declared end, however much of it was read.
    f.SeekTo(end);
  }
  return S_OK;
}

// Collects palette, button highlight and display state under the lock, then sends them to the
// connected decoder after releasing it, so no decoder code runs under m_navLock. With activated
// set, the button takes its activated colours instead of the selected ones.
void CDvdNavigatorFilter::SendSubpictureProperties(bool activated) {
  AM_PROPERTY_SPPAL palette{};
  AM_PROPERTY_SPHLI highlight{};
  AM_PROPERTY_COMPOSIT_ON composite = FALSE;
  {
    CAutoLock lock(&m_navLock);
    // Cells of one plan can come from different chains, each with its own palette; the first chain
    // serves where a cell has none.
    const dvdnav::ProgramChain* pgc = m_cell < m_plan.cellChain.size() && m_plan.cellChain[m_cell]
                                          ? m_plan.cellChain[m_cell]
                                          : m_plan.firstPgc;
    if (pgc)
      for (int i = 0; i < 16; ++i)
        palette.sppal[i] = {0, UCHAR(pgc->palette[i] >> 16), UCHAR(pgc->palette[i] >> 8), UCHAR(pgc->palette[i])};
    composite = m_selection.subpictureShown || InMenu();
    if (m_vm && InMenu() && m_highlight.status && !m_highlight.buttons.empty()) {
      // Button numbers start at 1. The test above for an empty list matters here too: std::clamp
      // needs its upper bound not to lie below the lower one.
      const int button = std::clamp(m_vm->Button(), 1, int(m_highlight.buttons.size()));
      const dvdnav::MenuButton& b = m_highlight.buttons[size_t(button) - 1];
      // With no colour group the highlight stays zeroed, and sending it turns off one shown
      // earlier.
      if (b.colourGroup >= 1 && b.colourGroup <= 3) {
        const dvdnav::Highlight::Colours& c =
            (activated ? m_highlight.activated : m_highlight.selected)[b.colourGroup - 1u];
        highlight.HLISS = 1;
        highlight.StartPTM = m_highlight.startPts;
        highlight.EndPTM = m_highlight.endPts;
        highlight.StartX = b.x0;
        highlight.StartY = b.y0;
        highlight.StopX = b.x1;
        highlight.StopY = b.y1;
        // Background, pattern, emphasis 1, emphasis 2.
        highlight.ColCon.backcol = c.colour[0] & 0x0F;
        highlight.ColCon.patcol = c.colour[1] & 0x0F;
        highlight.ColCon.emph1col = c.colour[2] & 0x0F;
        highlight.ColCon.emph2col = c.colour[3] & 0x0F;
        highlight.ColCon.backcon = c.contrast[0] & 0x0F;
        highlight.ColCon.patcon = c.contrast[1] & 0x0F;
        highlight.ColCon.emph1con = c.contrast[2] & 0x0F;
        highlight.ColCon.emph2con = c.contrast[3] & 0x0F;
      }
    }
  }
  CBaseSplitterOutputPin* pin = FindPinByTrack(kSubpicturePin);
  CComPtr<IPin> connected;
  if (!pin || FAILED(pin->ConnectedTo(&connected)) || !connected) return;
  // A connected filter without this property set is left alone.
  CComQIPtr<IKsPropertySet> properties(connected);
  if (!properties) return;
  properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_PALETTE, nullptr, 0, &palette, sizeof(palette));
  properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_HLI, nullptr, 0, &highlight, sizeof(highlight));
  properties->Set(AM_KSPROPSETID_DvdSubPic, AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON, nullptr, 0, &composite,
                  sizeof(composite));
}

// Run also follows each pause, so the event thread is started only if none exists. The exit flag
// is cleared first, or the new thread would end at once.
STDMETHODIMP CDvdNavigatorFilter::Run(REFERENCE_TIME start) {
  const HRESULT hr = CBaseSplitterFilter::Run(start);
  if (SUCCEEDED(hr) && !m_eventThread.joinable()) {
    m_eventsExit = false;
    m_eventThread = std::thread([this] { TimeEvents(); });
  }
  return hr;
}

// Waits for the thread, which sleeps up to 100 ms and takes m_navLock. A caller that holds that
// lock, or the event thread itself, would deadlock here.
void CDvdNavigatorFilter::StopTimeEvents() {
  m_eventsExit = true;
  if (m_eventThread.joinable()) m_eventThread.join();
}

// Title time from the graph's clock: the segment's start plus the time run since, scaled by the
// rate. A segment at 60 s, 5 s after its start at rate 2, gives 70 s. When not running, the last
// value stands, which JumpTo and RepositionDemux also set. The lock is recursive, so callers may
// hold it already.
REFERENCE_TIME CDvdNavigatorFilter::PlayingTime() {
  CAutoLock lock(&m_navLock);
  REFERENCE_TIME clock = 0;
  if (m_State == State_Running && m_pClock && SUCCEEDED(m_pClock->GetTime(&clock))) {
    const REFERENCE_TIME now = m_segmentStart + REFERENCE_TIME(double(clock - m_tStart) * m_rate);
    m_playing = std::clamp<REFERENCE_TIME>(now, 0, std::max<REFERENCE_TIME>(m_segmentStart, m_plan.duration));
  }
  return m_playing;
}

// The events a navigator sends while a title plays: the domain and title once, each chapter as it
// begins, the time each second (with the time-code option) and the stop at the title's end.
void CDvdNavigatorFilter::TimeEvents() {
  while (!m_eventsExit) {
    Sleep(100);
    if (m_State != State_Running) continue;
    const REFERENCE_TIME now = PlayingTime();
    int title = 0, chapter = 0;
    double fps = 25.0;
    REFERENCE_TIME duration = 0;
    dvdnav::VmDomain domain = dvdnav::VmDomain::kTitle;
    bool following = false;
    REFERENCE_TIME followAt = 0;
    {
      CAutoLock lock(&m_navLock);
      // Between a jump and RepositionDemux the time already belongs to the new plan while m_plan
      // is the old one, so this tick is passed over.
      if (m_pendingPlan) continue;
      domain = m_plan.domain;
      following = m_follow;
      followAt = m_followAt;
      title = m_plan.title;
      chapter = m_plan.ChapterAt(now);
      fps = m_plan.fps;
      duration = m_plan.duration;
    }
    if (following && now >= followAt) {
      // Cleared before the call, so that FollowMachine runs once for each request.
      m_follow = false;
      FollowMachine(dvdnav::VmEnd::kJumped);
      continue;
    }
    if (domain != m_announcedDomain) {
      NotifyEvent(EC_DVD_DOMAIN_CHANGE, domain == dvdnav::VmDomain::kManagerMenu    ? DVD_DOMAIN_VideoManagerMenu
                                        : domain == dvdnav::VmDomain::kTitleSetMenu ? DVD_DOMAIN_VideoTitleSetMenu
                                                                                    : DVD_DOMAIN_Title,
                  0);
      m_announcedDomain = domain;
      // Zero matches no title, so the title is announced after each domain change, and in the same
      // way its chapter after each title change.
      m_announcedTitle = 0;
    }
    if (domain != dvdnav::VmDomain::kTitle) continue;
    if (title != m_announcedTitle) {
      NotifyEvent(EC_DVD_TITLE_CHANGE, title, 0);
      m_announcedTitle = title;
      m_announcedChapter = 0;
    }
    if (chapter != m_announcedChapter) {
      NotifyEvent(EC_DVD_CHAPTER_START, chapter, 0);
      m_announcedChapter = chapter;
    }
    const int64_t second = now / 10000000;
    if (m_timeEvents && second != m_announcedSecond) {
      const dvdnav::TimeCode code = dvdnav::TimeCode::FromReferenceTime(now, fps);
      DVD_HMSF_TIMECODE hmsf{code.hours, code.minutes, code.seconds, code.frames};
      DWORD packed = 0;
      memcpy(&packed, &hmsf, sizeof(packed));
      NotifyEvent(EC_DVD_CURRENT_HMSF_TIME, LONG_PTR(packed), fps == 25.0 ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps);
      m_announcedSecond = second;
    }
    // The machine may still lead on from here, so the end is not reported while a follow is
    // waiting. RepositionDemux clears the flag, so a replay reports its end again.
    if (!m_endAnnounced && !following && duration > 0 && now >= duration) {
      m_endAnnounced = true;
      NotifyEvent(EC_DVD_PLAYBACK_STOPPED, 0, 0);
    }
  }
}
