// Our DVD navigator: a source filter that reads a DVD-Video folder, plays a title's cells in order and
// delivers the selected video, audio and subpicture streams on its pins with times on the title's
// clock, driven through the DVD control and information interfaces. A volume with menus runs its
// navigation commands: it starts where its first-play commands lead (often a menu), holds still cells,
// plays the menus' buttons and follows the chains' commands; one without menus starts at the title
// its first-play commands name.
#pragma once

#include <dvdnav/dvd_volume.h>
#include <dvdnav/nav_pack.h>
#include <splitters/base/splitter_filter.h>

#include <atomic>
#include <memory>
#include <thread>

class CMpegSplitterFile;

// {6D0F5B7E-3C1A-4E55-9B2D-8A41C7E0D5A3}
extern const CLSID CLSID_OrvalonDvdNavigator;

// The track of the audio pin, whichever stream it carries.
constexpr DWORD kDvdAudioPin = 2;

// The control interface's Stop shares its signature with the filter's own: it is reached through here.
class CDvdControlStop : public IDvdControl2 {
 public:
  STDMETHODIMP Stop() final { return DvdStop(); }

 protected:
  virtual HRESULT DvdStop() = 0;
};

class CDvdNavigatorFilter : public CBaseSplitterFilter, public CDvdControlStop, public IDvdInfo2 {
 public:
  using CBaseSplitterFilter::GetState;
  using CBaseSplitterFilter::Pause;
  using CBaseSplitterFilter::Stop;

  CDvdNavigatorFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CDvdNavigatorFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Run(REFERENCE_TIME start) override;

  HRESULT BuildOutputPins(IAsyncReader* reader) override;
  bool PrepareDemux() override;
  void RepositionDemux(REFERENCE_TIME start) override;
  bool ReadPackets() override;
  // A jump always repositions, even to the place the last seek named (the same time in another title).
  HRESULT ApplySeekRequest(const void* seeker, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                           DWORD stopFlags) override;

  // IDvdControl2
  STDMETHODIMP PlayTitle(ULONG ulTitle,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayChapterInTitle(ULONG ulTitle,ULONG ulChapter,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayAtTimeInTitle(ULONG ulTitle,DVD_HMSF_TIMECODE *pStartTime,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP ReturnFromSubmenu(DWORD dwFlags, IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE *pTime,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayChapter(ULONG ulChapter,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayPrevChapter(DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP ReplayChapter(DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayNextChapter(DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayForwards(double dSpeed,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP PlayBackwards(double dSpeed,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP ShowMenu(DVD_MENU_ID MenuID,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP Resume(DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON buttonDir) override;
  STDMETHODIMP ActivateButton(void) override;
  STDMETHODIMP SelectButton(ULONG ulButton) override;
  STDMETHODIMP SelectAndActivateButton(ULONG ulButton) override;
  STDMETHODIMP StillOff() override { return E_NOTIMPL; }
  STDMETHODIMP Pause(WINBOOL bState) override;
  STDMETHODIMP SelectAudioStream(ULONG ulAudio,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP SelectSubpictureStream(ULONG ulSubPicture,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP SetSubpictureState(WINBOOL bState,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP SelectAngle(ULONG ulAngle,DWORD dwFlags,IDvdCmd **ppCmd) override;
  STDMETHODIMP SelectParentalLevel(ULONG ulParentalLevel) override;
  STDMETHODIMP SelectParentalCountry(BYTE*) override { return E_NOTIMPL; }
  STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SelectVideoModePreference(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetDVDDirectory(LPCWSTR pszwPath) override;
  STDMETHODIMP ActivateAtPosition(POINT point) override;
  STDMETHODIMP SelectAtPosition(POINT point) override;
  STDMETHODIMP PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd **) override { return E_NOTIMPL; }
  STDMETHODIMP AcceptParentalLevelChange(WINBOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SetOption(DVD_OPTION_FLAG flag,WINBOOL fState) override;
  STDMETHODIMP SetState(IDvdState *, DWORD, IDvdCmd **) override { return E_NOTIMPL; }
  STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE *, DVD_HMSF_TIMECODE *, DWORD, IDvdCmd **) override { return E_NOTIMPL; }
  STDMETHODIMP SetGPRM(ULONG, WORD, DWORD, IDvdCmd **) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultMenuLanguage(LCID Language) override;
  STDMETHODIMP SelectDefaultAudioLanguage(LCID Language,DVD_AUDIO_LANG_EXT audioExtension) override;
  STDMETHODIMP SelectDefaultSubpictureLanguage(LCID Language,DVD_SUBPICTURE_LANG_EXT subpictureExtension) override;
  // IDvdInfo2
  STDMETHODIMP GetCurrentDomain(DVD_DOMAIN *pDomain) override;
  STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2 *pLocation) override;
  STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE *pTotalTime,ULONG *ulTimeCodeFlags) override;
  STDMETHODIMP GetCurrentButton(ULONG *pulButtonsAvailable,ULONG *pulCurrentButton) override;
  STDMETHODIMP GetCurrentAngle(ULONG *pulAnglesAvailable,ULONG *pulCurrentAngle) override;
  STDMETHODIMP GetCurrentAudio(ULONG *pulStreamsAvailable,ULONG *pulCurrentStream) override;
  STDMETHODIMP GetCurrentSubpicture(ULONG *pulStreamsAvailable,ULONG *pulCurrentStream,WINBOOL *pbIsDisabled) override;
  STDMETHODIMP GetCurrentUOPS(ULONG *pulUOPs) override;
  STDMETHODIMP GetAllSPRMs(SPRMARRAY *) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllGPRMs(GPRMARRAY *) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioLanguage(ULONG ulStream,LCID *pLanguage) override;
  STDMETHODIMP GetSubpictureLanguage(ULONG ulStream,LCID *pLanguage) override;
  STDMETHODIMP GetTitleAttributes(ULONG ulTitle,DVD_MenuAttributes *pMenu,DVD_TitleAttributes *pTitle) override;
  STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes *) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes *pATR) override;
  STDMETHODIMP GetAudioAttributes(ULONG ulStream,DVD_AudioAttributes *pATR) override;
  STDMETHODIMP GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes *) override { return E_NOTIMPL; }
  STDMETHODIMP GetSubpictureAttributes(ULONG ulStream,DVD_SubpictureAttributes *pATR) override;
  STDMETHODIMP GetDVDVolumeInfo(ULONG *pulNumOfVolumes,ULONG *pulVolume,DVD_DISC_SIDE *pSide,ULONG *pulNumOfTitles) override;
  STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextLanguageInfo(ULONG, ULONG *, LCID *, enum DVD_TextCharSet *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextStringAsNative(ULONG, ULONG, BYTE *, ULONG, ULONG *, enum DVD_TextStringType *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR *, ULONG, ULONG *, enum DVD_TextStringType *) override { return E_NOTIMPL; }
  STDMETHODIMP GetPlayerParentalLevel(ULONG *pulParentalLevel,BYTE pbCountryCode[2]) override;
  STDMETHODIMP GetNumberOfChapters(ULONG ulTitle,ULONG *pulNumOfChapters) override;
  STDMETHODIMP GetTitleParentalLevels(ULONG, ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDDirectory(LPWSTR pszwPath,ULONG ulMaxSize,ULONG *pulActualSize) override;
  STDMETHODIMP IsAudioStreamEnabled(ULONG ulStreamNum,WINBOOL *pbEnabled) override;
  STDMETHODIMP GetDiscID(LPCWSTR, ULONGLONG *) override { return E_NOTIMPL; }
  STDMETHODIMP GetState(IDvdState **) override { return E_NOTIMPL; }
  STDMETHODIMP GetMenuLanguages(LCID *, ULONG, ULONG *) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonAtPosition(POINT point,ULONG *pulButtonIndex) override;
  STDMETHODIMP GetCmdFromEvent(LONG_PTR, IDvdCmd **) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultMenuLanguage(LCID *) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultAudioLanguage(LCID *pLanguage,DVD_AUDIO_LANG_EXT *pAudioExtension) override;
  STDMETHODIMP GetDefaultSubpictureLanguage(LCID *pLanguage,DVD_SUBPICTURE_LANG_EXT *pSubpictureExtension) override;
  STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS *) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonRect(ULONG, RECT *) override { return E_NOTIMPL; }
  STDMETHODIMP IsSubpictureStreamEnabled(ULONG ulStreamNum,WINBOOL *pbEnabled) override;

 protected:
  HRESULT DvdStop() override;

 private:
  struct Selection {
    int audio = 0;       // stream number, -1 none
    int subpicture = 0;  // stream number, -1 none
    bool subpictureShown = false;
  };
  const dvdnav::TitleSet* CurrentSet() const;
  // The track of the PES packets of an audio or subpicture stream number in the current chain.
  DWORD AudioTrackOf(int stream) const;
  DWORD SubpictureTrackOf(int stream) const;
  // Plays the title from the time on: a new title becomes current when the demultiplexer repositions.
  HRESULT Jump(int title, REFERENCE_TIME time);
  // The title laid out, with the reader of its VOBs when they are another title set's.
  HRESULT PlanOf(int title, dvdnav::TitlePlan& plan, CComPtr<IAsyncReader>& reader);
  void SelectDefaults();
  // The subpicture stream the disc's commands chose (system register 2), when it plays here.
  void TakeDiscSubpicture();
  // The player's own choice kept in the machine's register, for the commands that read it.
  void NoteSubpictureChoice();
  // The presentation time on the title's clock.
  REFERENCE_TIME PlayingTime();
  HRESULT ReadPack(uint32_t sector, size_t cell);
  REFERENCE_TIME CellBase(size_t cell);
  uint32_t VobuAtTime(size_t cell, REFERENCE_TIME time);
  bool NavPackTime(uint32_t sector, REFERENCE_TIME& time);
  void TimeEvents();
  void StopTimeEvents();
  HRESULT NotInTitle() const;
  HRESULT JumpTo(std::unique_ptr<dvdnav::TitlePlan> plan, CComPtr<IAsyncReader> reader, REFERENCE_TIME time);
  // The machine's commands run from where it is to something that plays; false when playback stops.
  bool Settle(dvdnav::VmEnd end);
  const dvdnav::ProgramChain* ChainOf(const dvdnav::VmLocation& at);
  HRESULT PlanAt(const dvdnav::VmLocation& at, dvdnav::TitlePlan& plan, CComPtr<IAsyncReader>& reader,
                 REFERENCE_TIME& start);
  // Plays what the machine's commands lead to.
  HRESULT FollowMachine(dvdnav::VmEnd end);
  bool InMenu() const { return m_plan.domain != dvdnav::VmDomain::kTitle; }
  void MenuTracks();
  void ReadHighlightAt(size_t cell);
  void NotePlaying();
  void HoldStill(uint8_t seconds);
  // At the end of the plan: whether the machine leads on (the demultiplexer then waits for it).
  bool EndOfChain();
  // After a cell: whether its command leads on (the demultiplexer then waits for the machine).
  bool CellCommandLeads(size_t cell);
  // Runs commands on a copy of the machine, kept when they lead on: the event thread then follows
  // once the picture reaches `at`.
  bool LeadsOn(const uint8_t* commands, size_t count, REFERENCE_TIME at);
  HRESULT ActivateCurrent();
  // Tells the subpicture decoder's pin the palette of the chain playing, the selected button's
  // highlight (none outside menus; the activated colours while `activated`) and whether subpictures
  // are drawn. Called without the navigator's lock.
  void SendSubpictureProperties(bool activated = false);

  mutable CCritSec m_navLock;  // the plan, the selection and the disc
  dvdnav::Disc m_disc;
  dvdnav::TitlePlan m_plan;
  std::unique_ptr<dvdnav::TitlePlan> m_pendingPlan;
  std::vector<REFERENCE_TIME> m_cellBases;  // the first VOBU's presentation time of each cell, -1 unread
  Selection m_selection;
  DWORD m_audioTrack = 0, m_subpictureTrack = 0;
  std::wstring m_directory;
  CComPtr<IAsyncReader> m_reader;
  std::unique_ptr<CMpegSplitterFile> m_file;
  // A title of another title set: its VOBs and their reader, taken when the demultiplexer repositions.
  CComPtr<IAsyncReader> m_pendingReader;
  std::unique_ptr<CMpegSplitterFile> m_pendingFile;
  bool m_resetOnStop = true;
  std::atomic<bool> m_timeEvents{false};
  LCID m_defaultAudio = 0, m_defaultSubpicture = 0;
  ULONG m_parentalLevel = 8;

  // Where the demultiplexer is.
  size_t m_cell = 0;
  uint32_t m_sector = 0;
  unsigned m_untimedPins = ~0u;  // a bit a pin track: no timed packet sent since the last jump

  std::thread m_eventThread;
  std::atomic<bool> m_eventsExit{false};
  std::atomic<bool> m_jumpPending{false};
  std::atomic<REFERENCE_TIME> m_playing{0};
  int m_announcedTitle = 0, m_announcedChapter = 0;
  int64_t m_announcedSecond = -1;
  bool m_endAnnounced = false;
  dvdnav::VmDomain m_announcedDomain = dvdnav::VmDomain::kStopped;

  // Menus: the machine (none on a volume without menus), the buttons on screen, where a menu call left.
  std::unique_ptr<dvdnav::DvdVm> m_vm;
  std::string m_menuLanguage = "en";
  dvdnav::Highlight m_highlight;
  REFERENCE_TIME m_resumeTime = 0;
  bool m_resumeTimeKept = false;  // the player's menu call kept the time; a disc's call resumes at its cell
  bool m_selectionMade = false;
  bool m_stillDone = false;
  std::atomic<bool> m_follow{false};
  std::atomic<bool> m_propertiesDue{false};  // the reading thread sends them before its next pack
  REFERENCE_TIME m_followAt = 0;
};
