// The main window's commands of opening, bookmarks, windows and menus, from a recorded state, on graphs
// that open at once with nothing to play; the windows they open are recorded instead of shown.
#include <app/core/jregistry.h>
#include <app/core/key_commands.h>
#include <gtest/gtest.h>
#include <mainwnd/media_entry_texts.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gated_graph.h"
#include "main_window_fixture.h"
#include "stream_select_filter.h"
#include "test_media.h"

namespace {

// Every graph opens with nothing to play; the requests are recorded.
class OpenAtOnceFactory : public IPlayerGraphFactory {
 public:
  // The factory keeps the graphs until it goes itself, so a test can still reach a graph after the
  // window has closed it.
  ~OpenAtOnceFactory() override {
    for (GatedGraph* g : graphs) GatedGraph::Free(g);
  }
  // Writes down the request and then gives out a new graph. A request that is neither files nor a
  // DVD is recorded as an empty string, and start keeps its old value for anything but files.
  HRESULT CreateGraph(const OpenMediaData& request, HWND, IGraphBuilder** graph) override {
    CString what;
    if (auto* file = dynamic_cast<const OpenFileData*>(&request)) {
      for (POSITION p = file->fns.GetHeadPosition(); p;) what += file->fns.GetNext(p) + L"|";
      start = file->rtStart;
    } else if (auto* dvd = dynamic_cast<const OpenDVDData*>(&request)) {
      what = L"DVD:" + dvd->path;
    }
    requests.push_back(what);
    GatedGraph* made = GatedGraph::Create(GatedGraph::Options());
    if (!made) return E_FAIL;
    // The newest graph is last, so graphs.back() is the one that the window has open.
    graphs.push_back(made);
    *graph = made;
    return S_OK;
  }
  std::vector<CString> requests;  // the files of each file request ("|" after each), or "DVD:" and the path
  // The start time of the latest file request, in units of 100 nanoseconds: 50000000 is five
  // seconds.
  REFERENCE_TIME start = 0;
  std::vector<GatedGraph*> graphs;
};

// Each opening dialog answers with chosen, and an empty chosen stands for a cancelled dialog.
// Every window leaves one text in calls, so a test can compare which were opened and in what
// order.
class RecordingWindows : public CommandWindows {
 public:
  bool OpenFileDialog(CWnd*, const CString& f, std::vector<CString>& paths) override {
    // The first four characters of the filter are enough to tell the media files' dialog from the
    // DVD one.
    calls.push_back(L"open:" + f.Left(4));
    paths = chosen;
    return !chosen.empty();
  }
  bool OpenFolderDialog(CWnd*, std::vector<CString>& files, std::vector<CString>&, int&) override {
    calls.push_back(L"folder");
    files = chosen;
    return !chosen.empty();
  }
  bool OpenAddressDialog(CWnd*, CPlaylistItem& item) override {
    calls.push_back(L"address");
    for (const CString& c : chosen) item.m_fns.AddTail(c);
    return !chosen.empty();
  }
  void Notice(CWnd*, const CString& text) override { calls.push_back(L"notice:" + text); }
  void SimilarFilesNotice(CWnd*) override { calls.push_back(L"similar"); }
  void ImageCaptureDialog(CPlayerMainDlg*) override { calls.push_back(L"capture"); }
  // A false show only brings the window up to date, which is why it is recorded under another
  // text.
  void BookmarkWindow(CPlayerMainDlg*, bool show) override { calls.push_back(show ? L"bookmarks" : L"bookmarks-sync"); }
  void ContentsInfoWindow(CPlayerMainDlg*, int source, const CString& file, IGraphBuilder*) override {
    CString c;
    c.Format(L"contents:%d:%s", source, file.GetString());
    calls.push_back(c);
  }
  void FileInfoWindow(CPlayerMainDlg*) override { calls.push_back(L"file-info"); }
  void AboutBox(CWnd*) override { calls.push_back(L"about"); }
  void OptionsWindow(CWnd*, int page, IGraphBuilder*) override { calls.push_back(page == 0 ? L"options:0" : L"options"); }
  void PlaylistWindow(CPlayerMainDlg*, bool show) override { calls.push_back(show ? L"playlist:on" : L"playlist:off"); }
  void OpenShellFolder(const CString& folder) override { calls.push_back(L"shell:" + folder); }
  void PropertySheet(CWnd*, IUnknown*) override { calls.push_back(L"properties"); }
  std::vector<CString> chosen;
  std::vector<CString> calls;
};

// The command handler of this concern, reached from outside the class.
struct CommandAccess : CPlayerMainDlg {
  // Naming the protected handler through the derived type gives access to it, while the pointer
  // still has the base class's type. It can thus be called on the real window without a cast, and
  // no CommandAccess is ever created. The result tells whether the id was taken.
  static bool Media(CPlayerMainDlg* w, UINT id) { return (w->*(&CommandAccess::OnMediaCommand))(id); }
  static bool Key(CPlayerMainDlg* w, MSG* msg) { return (w->*(&CommandAccess::PreTranslateMessage))(msg); }
};

// A key of the tests' own, so that the bookmarks they write do not mix with a user's settings.
// TearDown deletes it.
const wchar_t kTestRegistry[] = L"Software\\Maravin\\OrvalonPlayerCommandsTest";

class CommandsTest : public MainWindowFixture {
 public:
  // The table's cases reach the window through the fixture.
  CPlayerMainDlg* window() { return window_; }
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The window is given the addresses of members of this fixture, so it must not open anything
    // through them once the test object is gone.
    window_->SetGraphFactory(&factory_);
    window_->SetCommandWindows(&windows_);
    settings().RegistryBasePath = kTestRegistry;
    // Bookmarks are stored in the registry and could be left from an aborted run, so the list is
    // emptied first.
    settings().SetBookmarks(kBookmarkFiles, CStringList());
    settings().formats.LoadSave(false);
    AviSpec spec;
    for (const wchar_t* name : {L"cmd_a.avi", L"cmd_b.avi", L"cmd_c.avi"})
      files_.push_back(WriteTempFile(name, MakeAvi(spec)).c_str());
  }
  void TearDown() override {
    // The subkey goes before its parent, because RegDeleteKeyW refuses a key that still has
    // subkeys.
    MainWindowFixture::TearDown();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, CString(kTestRegistry) + L"\\Bookmarks");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestRegistry);
  }
  COrvalonPlayerAppSettings& settings() { return app_.m_settings; }
  // The three files in the playlist, the first one loaded.
  void LoadPlaylist() {
    // An assertion that fails in this helper leaves just the helper: the test goes on, with the
    // failure recorded.
    CStringList list;
    for (const CString& f : files_) list.AddTail(f);
    window_->Playlist().AddPaths(list, true);
    window_->Playlist().SetCurIndex(0);
    window_->PlayCurrentPlaylistItem(0);
    // Loaded, and the play that the open posts has arrived.
    ASSERT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Running; }, 15000));
    PumpFor(100);
    // Forgets the open made here, so the tests see just what their own command causes.
    factory_.requests.clear();
    windows_.calls.clear();
  }
  // Runs a command and lets what it posted arrive.
  void Run(UINT id) {
    // The send covers what the handler does at once, and the pumping covers what it posts to
    // itself for later.
    window_->SendMessage(WM_COMMAND, id);
    PumpFor(100);
  }
  // The form in which the factory records a request for one file: the path with a bar behind it.
  CString Req(int i) const { return files_[i] + L"|"; }

  OpenAtOnceFactory factory_;
  RecordingWindows windows_;
  std::vector<CString> files_;
};

// Every row starts from the same loaded playlist, prepares its input in before, sends one command
// and compares both the opens and the windows asked for.
TEST_F(CommandsTest, EachOpeningCommandOpensWhatItNames) {
  // Has no file behind it, so the bookmark row that uses it must end in the notice and not in an
  // open.
  const CString moved = L"C:\\no such folder\\moved.avi";
  const struct Case {
    const char* what;
    UINT id;
    std::function<void(CommandsTest&)> before;
    std::vector<CString> requests;  // empty: no open
    std::vector<CString> calls;
  } cases[] = {
      {"open files replaces the list", 968, [](CommandsTest& t) { t.windows_.chosen = {t.files_[1], t.files_[2]}; },
       {Req(1)}, {L"open:지원가능"}},
      {"open files cancelled", 968, [](CommandsTest& t) { t.windows_.chosen.clear(); }, {}, {L"open:지원가능"}},
      {"folder", 800, [](CommandsTest& t) { t.windows_.chosen = {t.files_[2]}; }, {Req(2)}, {L"folder"}},
      {"address", 32873, [](CommandsTest& t) { t.windows_.chosen = {L"mms://host/live"}; }, {L"mms://host/live|"},
       {L"address"}},
      {"DVD file", 32917, [](CommandsTest& t) { t.windows_.chosen = {t.files_[0]}; }, {Req(0)}, {L"open:DVD "}},
      {"default DVD of the settings", 801,
       [](CommandsTest& t) {
         t.settings().SetDVD = true;
         // Written with forward slashes and no final one. The request is expected with backslashes
         // and one at the end.
         t.settings().DVD = L"D:/movies/dvd";
       },
       {L"DVD:D:\\movies\\dvd\\"}, {}},
      {"default DVD without a folder", 801, [](CommandsTest& t) { t.settings().SetDVD = false; }, {L"DVD:"}, {}},
      {"drive C", 35102, nullptr, {L"C:\\|"}, {}},
      {"second bookmark at its time", 33801,
       [moved](CommandsTest& t) {
         // An entry is name;time;path. The ids count from 33800, so 33801 is the second entry, and
         // 33899 would be the hundredth, which does not exist.
         t.settings().AddBookmark(kBookmarkFiles, L"a;0;" + t.files_[0]);
         t.settings().AddBookmark(kBookmarkFiles, L"b;50000000;" + t.files_[1]);
       },
       {Req(1)}, {}},
      {"bookmark past the list", 33899, [](CommandsTest& t) { t.settings().AddBookmark(kBookmarkFiles, L"a;0;" + t.files_[0]); },
       {}, {}},
      {"bookmark of a moved file", 33800, [moved](CommandsTest& t) { t.settings().AddBookmark(kBookmarkFiles, L"m;0;" + moved); },
       {}, {L"notice:해당 파일이 북마크 되어 있는곳에 존재 하지 않습니다.\n경로를 다시 확인하세요."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // AddBookmark appends, so without this the entries of earlier rows would shift the numbering.
    settings().SetBookmarks(kBookmarkFiles, CStringList());
    LoadPlaylist();
    // Runs after LoadPlaylist, so that what a row sets up applies to its own command and not to
    // the load.
    if (c.before) c.before(*this);
    Run(c.id);
    if (c.id == 35102) {
      // The playlist scans the drive: the open is of the drive itself or of the first media file found on it.
      ASSERT_EQ(factory_.requests.size(), 1u);
      EXPECT_EQ(factory_.requests[0].Left(3), CString(L"C:\\"));
    } else {
      EXPECT_EQ(factory_.requests, c.requests);
    }
    EXPECT_EQ(windows_.calls, c.calls);
    if (c.id == 33801) {
      EXPECT_EQ(factory_.start, 50000000);
    }
    if (c.id == 968 && !c.requests.empty()) {
      // The two chosen files take the place of the three that were loaded; joining them would give
      // five.
      EXPECT_EQ(window_->Playlist().GetCount(), 2);
    }
    // An open can still be under way when its row has been checked. It has to end before the next
    // row loads its list.
    PumpUntil([this] { return window_->GetLoadState() != kMediaLoading; }, 10000);
  }
}

TEST_F(CommandsTest, PlaylistStepsWrapAndFollowShuffle) {
  LoadPlaylist();
  // 35436 steps forward from item 0 to item 1.
  Run(35436);
  EXPECT_EQ(window_->Playlist().GetCurIndex(), 1);
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 10000));
  // Two steps back from item 1: the first reaches item 0 and the second wraps to item 2.
  Run(35435);
  Run(35435);
  PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 10000);
  EXPECT_EQ(window_->Playlist().GetCurIndex(), 2) << "previous wraps to the last item";
  EXPECT_EQ(factory_.requests.back(), Req(2));
  // 920 and 921 without chapters step through the list too.
  PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 10000);
  // Forward from the last item wraps to the first, so 921 behaves like 35436 here.
  Run(921);
  EXPECT_EQ(window_->Playlist().GetCurIndex(), 0);
  // The navigation items past the chapters name playlist items; the current one is not reopened.
  PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 10000);
  factory_.requests.clear();
  // The ids count from 33400. The first names item 0, which is current, so nothing is opened;
  // 33402 names item 2.
  Run(33400);
  EXPECT_TRUE(factory_.requests.empty());
  Run(33402);
  EXPECT_EQ(factory_.requests, std::vector<CString>{Req(2)});
}

TEST_F(CommandsTest, WindowAndBookmarkCommandsChangeTheirSettings) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const CString pictures = CString(temp) + L"cmd_pictures";
  CJRegistry shell(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", HKEY_CURRENT_USER);
  // This is the user's real setting, put back after the loop. An assertion that left this function
  // in between would leave it changed; the ones in the lambdas and in LoadPlaylist leave only
  // themselves.
  const CString saved_pictures = shell.ReadString(L"Shell Folders", L"My Pictures", L"");
  shell.WriteString(L"Shell Folders", L"My Pictures", pictures);
  ::CreateDirectoryW(pictures, nullptr);
  const struct Case {
    const char* what;
    UINT id;
    std::function<void(CommandsTest&)> before;
    std::vector<CString> calls;
    std::function<void(CommandsTest&)> after;
  } cases[] = {
      {"bookmark without its time", 32988, [](CommandsTest& t) { t.settings().SaveBookmarkTime = false; },
       {L"bookmarks-sync"},
       [](CommandsTest& t) {
         // With the saving of the time switched off, the entry keeps 0 in its middle field and
         // still names the file and its path.
         CStringList marks;
         t.settings().GetBookmarks(kBookmarkFiles, marks);
         ASSERT_EQ(marks.GetCount(), 1);
         EXPECT_EQ(marks.GetHead(), CString(L"cmd_a.avi;0;") + t.files_[0]);
         EXPECT_EQ(t.window()->GetStatusLine(), CString(L"즐겨 찾기 추가 : cmd_a.avi;0, 위치 : 0"));
       }},
      {"capture folder from My Pictures", 36111, [](CommandsTest& t) { t.settings().CapturePath.Empty(); },
       {L"shell:" + pictures}, [pictures](CommandsTest& t) { EXPECT_EQ(t.settings().CapturePath, pictures); }},
      {"capture folder made", 36111, [pictures](CommandsTest& t) { t.settings().CapturePath = pictures + L"\\made"; },
       {L"shell:" + pictures + L"\\made"},  // one level is made: the folder above exists
       [pictures](CommandsTest&) { EXPECT_NE(::GetFileAttributesW(pictures + L"\\made"), INVALID_FILE_ATTRIBUTES); }},
      {"playlist window", 824, [](CommandsTest& t) { t.settings().ShowPlayList = false; }, {L"playlist:on"},
       [](CommandsTest& t) { EXPECT_TRUE(t.settings().ShowPlayList); }},
      {"visualisation only in the compact view", 985, [](CommandsTest& t) { t.settings().VisualizationStatus = false; },
       {}, [](CommandsTest& t) { EXPECT_FALSE(t.settings().VisualizationStatus); }},
      {"capture dialog refused for sound only", 806, nullptr, {}, nullptr},
      {"bookmark window", 32987, nullptr, {L"bookmarks"}, nullptr},
      {"contents", 36112, nullptr, {}, nullptr},
      {"file info", 986, nullptr, {L"file-info"}, nullptr},
      {"about", 942, nullptr, {L"about"}, nullptr},
      {"options", 819, nullptr, {L"options:0"}, nullptr},
      {"options from the menu", 886, nullptr, {L"options:0"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadPlaylist();
    if (c.before) c.before(*this);
    Run(c.id);
    std::vector<CString> calls = c.calls;
    // The calls in this row of the table are left empty and are not what is expected: the text
    // holds the path of the loaded file and is put together here. The 1 is the playback source.
    if (c.id == 36112) calls = {CString(L"contents:1:") + files_[0]};
    EXPECT_EQ(windows_.calls, calls);
    if (c.after) c.after(*this);
  }
  shell.WriteString(L"Shell Folders", L"My Pictures", saved_pictures);
  ::RemoveDirectoryW(pictures + L"\\made");
  ::RemoveDirectoryW(pictures);
}

// Closes the window to see what is remembered, creates it again, and then resumes from three
// prepared records.
TEST_F(CommandsTest, TheLastPlayedItemIsRememberedAtCloseAndResumedQuietly) {
  LoadPlaylist();
  // A value that is not a valid entry, so the parse below can succeed only if the close has
  // written a new one.
  settings().LastPlayInfo = L"stale";
  window_->SendMessage(WM_CLOSE);
  // The empty graph's clock has run a little since the open.
  BookmarkFields last;
  ASSERT_TRUE(ParseBookmarkEntry(settings().LastPlayInfo, last)) << CStringA(settings().LastPlayInfo).GetString();
  EXPECT_EQ(last.name, CString(L"cmd_a.avi"));
  // Bounded and not compared exactly: the file counts as running from the start, and the bound is
  // five seconds.
  EXPECT_LT(last.start, 50000000);
  EXPECT_EQ(last.paths, std::vector<CString>{files_[0]});
  ASSERT_NE(CPlayerMainDlg::GetInstance()->CreatePlayerMainWindow(kPlayerViewVideo), nullptr);
  // Both are set again, so that the window made after the close also opens the test's graphs and
  // records its windows.
  window_->SetGraphFactory(&factory_);
  window_->SetCommandWindows(&windows_);
  const struct {
    CString record;
    std::vector<CString> requests;
  } cases[] = {{L"b;50000000;" + files_[1], {Req(1)}}, {L"m;0;C:\\no such folder\\moved.avi", {}}, {L"", {}}};
  for (const auto& c : cases) {
    factory_.requests.clear();
    settings().LastPlayInfo = c.record;
    // False is the resuming half of the call. The records are a file with a time, a file that is
    // gone and an empty one, and just the first may open something.
    window_->RememberOrResumeLastPlay(false);
    PumpFor(100);
    EXPECT_EQ(factory_.requests, c.requests) << CStringA(c.record).GetString();
    EXPECT_TRUE(windows_.calls.empty()) << "the resume shows no missing-file notice";
    PumpUntil([this] { return window_->GetLoadState() != kMediaLoading; }, 10000);
  }
  // Still the time of the first record, because the other two made no request that could replace
  // it.
  EXPECT_EQ(factory_.start, 50000000);
}

TEST_F(CommandsTest, SimilarNamesJoinTheOpenedFile) {
  wchar_t temp[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  const CString folder = CString(temp) + L"cmd_similar";
  ::CreateDirectoryW(folder, nullptr);
  // Names alike and nearly alike. The files stay empty, because they are just looked up by name
  // and never played.
  for (const wchar_t* name : {L"episode01.avi", L"episode02.avi", L"episode001.avi", L"other0001.avi", L"01.mkv",
                              L"02.mkv", L"7.mkv", L"a1.mkv"}) {
    HANDLE f = ::CreateFileW(folder + L"\\" + name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ::CloseHandle(f);
  }
  // episode01 takes episode02 but not episode001, which has one digit more, and 01.mkv takes
  // 02.mkv but not 7.mkv or a1.mkv. episode001 has no partner, so it stays alone and brings no
  // notice even with both settings on.
  const struct {
    const wchar_t* opened;
    bool add_similar, notice;
    int items;
    std::vector<CString> calls;
  } cases[] = {{L"episode01.avi", true, false, 2, {}},
               {L"01.mkv", true, false, 2, {}},
               {L"episode01.avi", false, true, 1, {L"similar"}},
               {L"episode001.avi", true, true, 1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(CStringA(c.opened).GetString());
    settings().AutoLoadAnalogyFiles = c.add_similar;
    // Go by the row and not by the name: true is the value with which the third row expects the
    // notice.
    settings().DoNotShowAnalogyFiles = c.notice;
    windows_.calls.clear();
    EXPECT_TRUE(window_->AddSimilarFiles(folder + L"\\" + c.opened, true));
    // The list starts anew with each call: the second row has 2 items again and not 4.
    EXPECT_EQ(window_->Playlist().GetCount(), c.items);
    EXPECT_EQ(windows_.calls, c.calls);
  }
  // Without a path there is nothing to add, and the result says so.
  EXPECT_FALSE(window_->AddSimilarFiles(L"", true));
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(folder + L"\\*.*", &found);
  if (find != INVALID_HANDLE_VALUE) {
    // The pattern also finds the entries for the folder itself and its parent. DeleteFileW fails
    // on those without harm. The folder has to be empty before it can be removed.
    do ::DeleteFileW(folder + L"\\" + found.cFileName);
    while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(folder);
}

TEST_F(CommandsTest, InertIdsAreTakenAndChangeNothing) {
  LoadPlaylist();
  // A filter item past the built list (none is built yet) shows nothing instead of failing.
  for (UINT id : {802u, 805u, 814u, 818u, 830u, 967u, 35317u, 36004u, 35334u, 35400u, 35433u, 33000u, 33099u}) {
    // True means that the id is taken here, even though it does nothing. The ids further down must
    // give false, so that the handlers they belong to get them.
    EXPECT_TRUE(CommandAccess::Media(window_, id)) << id;
    PumpFor(20);
  }
  EXPECT_TRUE(factory_.requests.empty());
  EXPECT_TRUE(windows_.calls.empty());
  EXPECT_EQ(window_->GetLoadState(), kMediaLoaded);
  EXPECT_EQ(window_->Playlist().GetCurIndex(), 0);
  // Ids of the other concerns pass on.
  for (UINT id : {32997u, 33100u, 33500u, 831u, 35437u, 36208u}) EXPECT_FALSE(CommandAccess::Media(window_, id)) << id;
}

TEST_F(CommandsTest, ADropOpensItsFilesAndLeavesOutPathsItWouldCut) {
  LoadPlaylist();
  // A path beyond 260 characters would be cut into the name of another file: it is left out.
  const std::wstring too_long = L"C:\\" + std::wstring(300, L'x') + L".avi";
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropList({files_[2].GetString(), too_long})));
  PumpFor(100);
  // The one usable file replaces the three that were loaded, and the path that is too long adds no
  // entry.
  EXPECT_EQ(window_->Playlist().GetCount(), 1);
  EXPECT_EQ(factory_.requests, std::vector<CString>{Req(2)});
  ASSERT_TRUE(PumpUntil([this] { return window_->GetLoadState() == kMediaLoaded; }, 10000));
  // A subtitle file alone goes into the playing graph: the list and the medium stay.
  factory_.requests.clear();
  settings().UseSub = true;
  const std::wstring subtitle = WriteTempFile(L"cmd_drop.srt", "1\r\n00:00:00,000 --> 00:00:01,000\r\nx\r\n");
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropList({subtitle})));
  PumpFor(100);
  EXPECT_TRUE(factory_.requests.empty());
  EXPECT_EQ(window_->Playlist().GetCount(), 1);
  // Nothing but too long paths, and an empty list (nothing but its end), open nothing and keep the list.
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropList({too_long})));
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropList({})));
  PumpFor(100);
  EXPECT_TRUE(factory_.requests.empty());
  // A handle that is no drop list, a list that points past its memory and one without its end.
  HGLOBAL past = MakeDropList({files_[0].GetString()});
  // The offset of the names now lies far outside the small block, so reading there without
  // comparing it with the block's size would leave the memory.
  static_cast<DROPFILES*>(::GlobalLock(past))->pFiles = 0x100000;
  ::GlobalUnlock(past);
  // The 64 bytes behind the header hold 32 wide characters. All of them are filled below, so no
  // zero marks the end of the list.
  HGLOBAL endless = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + 64);
  auto* header = static_cast<DROPFILES*>(::GlobalLock(endless));
  *header = DROPFILES{sizeof(DROPFILES), {}, FALSE, TRUE};
  std::fill_n(reinterpret_cast<wchar_t*>(header + 1), 32, L'a');
  ::GlobalUnlock(endless);
  // A null handle, a number that is no handle, and the two damaged blocks. None may open anything
  // or disturb what is loaded.
  for (HGLOBAL bad : {static_cast<HGLOBAL>(nullptr), reinterpret_cast<HGLOBAL>(0x1230), past, endless})
    window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(bad));
  PumpFor(100);
  EXPECT_TRUE(factory_.requests.empty());
  EXPECT_EQ(window_->GetLoadState(), kMediaLoaded);
  EXPECT_EQ(window_->Playlist().GetCount(), 1);
  ::GlobalFree(past);
  ::GlobalFree(endless);
  // A list of narrow names opens as well.
  const CStringA narrow(files_[1]);
  // The two extra bytes are the zero that ends the name and the one that ends the list.
  // GMEM_ZEROINIT supplies both and also leaves fWide at FALSE, which marks the names as narrow.
  HGLOBAL ansi = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + narrow.GetLength() + 2);
  auto* list = static_cast<DROPFILES*>(::GlobalLock(ansi));
  list->pFiles = sizeof(DROPFILES);
  memcpy(list + 1, narrow.GetString(), narrow.GetLength());
  ::GlobalUnlock(ansi);
  window_->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(ansi));
  PumpFor(100);
  EXPECT_EQ(factory_.requests, std::vector<CString>{Req(1)});
}

// The menu item of `text` in `menu` or its popups; -1 position when there is none.
struct Found {
  // The menu that directly holds the item, not the popup the item opens, so menu and position can
  // go straight into the calls that take MF_BYPOSITION.
  HMENU menu = nullptr;
  int position = -1;
};
// Goes depth first and returns the first match. The item's own text is compared before its popup
// is searched, and the whole text has to be equal, shortcut part included.
Found FindItem(HMENU menu, const CString& text) {
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    wchar_t item[256] = {};
    ::GetMenuStringW(menu, i, item, 256, MF_BYPOSITION);
    if (text == item) return {menu, i};
    if (HMENU sub = ::GetSubMenu(menu, i)) {
      Found f = FindItem(sub, text);
      if (f.position >= 0) return f;
    }
  }
  return {};
}

// A menu item reduced to what the tests compare. The output operator below lets a failed
// comparison print readable items.
struct Item {
  CString text;
  UINT id;
  bool checked, grayed;
  bool operator==(const Item& o) const {
    return text == o.text && id == o.id && checked == o.checked && grayed == o.grayed;
  }
};
std::ostream& operator<<(std::ostream& out, const Item& i) {
  return out << CStringA(i.text).GetString() << " " << i.id << (i.checked ? " checked" : "") << (i.grayed ? " grayed" : "");
}
// An item without a popup gives a null handle here, which comes out as an empty list.
std::vector<Item> Items(HMENU popup) {
  std::vector<Item> items;
  for (int i = 0; popup && i < ::GetMenuItemCount(popup); ++i) {
    wchar_t text[256] = {};
    ::GetMenuStringW(popup, i, text, 256, MF_BYPOSITION);
    const UINT state = ::GetMenuState(popup, i, MF_BYPOSITION);
    const UINT id = ::GetMenuItemID(popup, i);
    // GetMenuItemID gives 0 for a separator. For an item that opens a popup it gives -1, so those
    // are kept in the list.
    if (id == 0) {
      items.push_back({L"", 0, false, false});  // a separator, whatever state the system reports for it
      continue;
    }
    items.push_back({text, id, (state & MF_CHECKED) != 0, (state & MF_GRAYED) != 0});
  }
  return items;
}

TEST_F(CommandsTest, TheContextMenuListsTheGraphsStreams) {
  HMENU menu = window_->ContextMenu();
  ASSERT_NE(menu, nullptr);
  // Nothing loaded: the built popups come out empty and their items grayed.
  window_->PrepareMenu(menu, true);
  window_->PrepareMenu(::GetSubMenu(menu, 0), true);
  for (const wchar_t* text : {L"필터 정보 보기", L"오디오 선택"}) {
    window_->PrepareMenu(FindItem(menu, text).menu, true);
    // Looked up again, because preparing the menu may have rebuilt or moved the item found before.
    const Found f = FindItem(menu, text);
    ASSERT_GE(f.position, 0) << CStringA(text).GetString();
    EXPECT_TRUE(::GetMenuState(f.menu, f.position, MF_BYPOSITION) & MF_GRAYED) << CStringA(text).GetString();
  }

  LoadPlaylist();
  // Two streams in group 1 and a nameless one in group 2, which covers the separator between
  // groups and the replacement name. Create leaves one reference with the test.
  StreamSelectFilter* filter = StreamSelectFilter::Create(
      L"Test Splitter", {{L"English", 1, true}, {L"Korean", 1, false}, {L"", 2, true}});
  ASSERT_EQ(factory_.graphs.back()->AddFilter(filter, L"Test Splitter"), S_OK);
  const Found audio = FindItem(menu, L"오디오 선택");
  ASSERT_GE(audio.position, 0);
  window_->PrepareMenu(audio.menu, true);
  window_->UpdateMenuStates(menu);
  EXPECT_FALSE(::GetMenuState(audio.menu, audio.position, MF_BYPOSITION) & MF_GRAYED);
  // The ids count streams and not menu rows: the separator uses none, so the third stream is
  // 33102. It has no name and is called by its number, counted from 1.
  const std::vector<Item> streams = {{L"English", 33100, true, false},
                                     {L"Korean", 33101, false, false},
                                     {L"", 0, false, false},
                                     {L"알수 없는 스트림 3", 33102, true, false}};
  std::vector<Item> shown = Items(::GetSubMenu(audio.menu, audio.position));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown, streams);
  // The filter popup gives the filter its own popup of the same streams.
  const Found filters = FindItem(menu, L"필터 정보 보기");
  window_->PrepareMenu(filters.menu, true);
  HMENU filter_popup = ::GetSubMenu(filters.menu, filters.position);
  const Found own = FindItem(filter_popup, L"Test Splitter");
  ASSERT_GE(own.position, 0);
  EXPECT_FALSE(::GetMenuState(own.menu, own.position, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_EQ(Items(::GetSubMenu(own.menu, own.position)).size(), 4u);
  // States by command: three items make previous and next usable; shuffle is checked by its setting.
  settings().RandomStatus = true;
  window_->UpdateMenuStates(menu);
  EXPECT_TRUE(::GetMenuState(menu, 32834, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(::GetMenuState(menu, 896, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(::GetMenuState(menu, 35437, MF_BYCOMMAND) & MF_GRAYED) << "a running file can jump";
  EXPECT_TRUE(::GetMenuState(menu, 36114, MF_BYCOMMAND) & MF_GRAYED) << "picture commands wait for a picture";
  EXPECT_TRUE(::GetMenuState(menu, 917, MF_BYCOMMAND) & MF_CHECKED) << "nothing scheduled after playback";
  settings().RandomStatus = false;
  // Choosing an item sends its stream id, which the stream controls take, not this concern; the id
  // names the filter's second stream.
  EXPECT_FALSE(CommandAccess::Media(window_, streams[1].id));
  CComPtr<IAMStreamSelect> select;
  long index = -1;
  ASSERT_TRUE(window_->StreamOfItem(33101, select, index));
  EXPECT_EQ(index, 1);
  // The three streams use 33100 to 33102, so this id is the first one past them.
  EXPECT_FALSE(window_->StreamOfItem(33103, select, index));
  // This pointer holds a reference to the filter as well and would spoil the count below.
  select.Release();
  // A close lets go of the filter the popups hold (the test's graph keeps its filters until the test
  // ends, so the filter leaves it first).
  ASSERT_EQ(factory_.graphs.back()->RemoveFilter(filter), S_OK);
  window_->RequestClose(false);
  PumpFor(100);
  // COM has no call that reads the count, so one reference is added and given back. Release
  // returns what is left: 1, the test's own.
  filter->AddRef();
  EXPECT_EQ(filter->Release(), 1u) << "the menus keep the closed graph's filter";
  EXPECT_FALSE(window_->StreamOfItem(33100, select, index));
  filter->Release();
}

// The keys a user presses in an open menu, one a tick; and the commands the main window receives.
std::vector<UINT> g_keys;
// These are globals because a timer callback and a window procedure have no test object to reach.
std::vector<UINT> g_commands;
WNDPROC g_window_proc = nullptr;
void CALLBACK PressNextKey(HWND, UINT, UINT_PTR, DWORD) {
  HWND menu = ::FindWindowW(L"#32768", nullptr);
  // While no menu is visible the keys stay queued, so the first is not lost if the menu opens
  // late.
  if (!menu || !::IsWindowVisible(menu) || g_keys.empty()) return;
  const UINT key = g_keys.front();
  g_keys.erase(g_keys.begin());
  ::PostMessageW(menu, WM_KEYDOWN, key, 0);
}
// Takes the place of the main window's procedure, notes the command ids and passes every message
// on, so the window behaves as before.
LRESULT CALLBACK RecordCommands(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
  return ::CallWindowProcW(g_window_proc, w, message, wParam, lParam);
}

TEST_F(CommandsTest, ChoosingAStreamInTheFilterPopupSendsItsStreamId) {
  LoadPlaylist();
  StreamSelectFilter* filter = StreamSelectFilter::Create(L"Test Splitter", {{L"English", 1, true}, {L"Korean", 1, false}});
  ASSERT_EQ(factory_.graphs.back()->AddFilter(filter, L"Test Splitter"), S_OK);
  g_commands.clear();
  // Down selects the filter, Right opens its popup on the first stream, Down moves to the second
  // and Return chooses it.
  g_keys = {VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN};
  // The old procedure is kept for forwarding and put back before the test ends.
  g_window_proc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordCommands)));
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 150, PressNextKey);
  // Posted, because the command opens a menu with a loop of its own. That loop then runs inside
  // PumpUntil, with the key timer already started.
  window_->PostMessage(WM_COMMAND, 35319);
  const bool chosen = PumpUntil([] { return std::find(g_commands.begin(), g_commands.end(), 33101u) != g_commands.end(); }, 10000);
  ::KillTimer(nullptr, timer);
  ::SetWindowLongPtrW(window_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_window_proc));
  EXPECT_TRUE(chosen) << "the second stream's item did not send 33101";
  filter->Release();
}

TEST_F(CommandsTest, TheBookmarkPopupListsTheBookmarks) {
  // The time is in units of 100 nanoseconds: 37230000000 is 3723 seconds, which is 01:02:03. The
  // second entry has time 0 and is listed without one.
  settings().AddBookmark(kBookmarkFiles, L"clip.avi;37230000000;C:\\clip.avi");
  settings().AddBookmark(kBookmarkFiles, L"other.avi;0;C:\\other.avi");
  HMENU menu = window_->ContextMenu();
  const Found marks = FindItem(menu, L"즐겨 찾기 설정");
  ASSERT_GE(marks.position, 0);
  window_->PrepareMenu(marks.menu, true);
  const std::vector<Item> expected = {{L"현재 파일 추가    Alt + G", 32988, false, false},
                                      {L"즐겨 찾기 구성    Alt + F", 32987, false, false},
                                      {L"", 0, false, false},
                                      {L"파일 : clip.avi\t시간 : 01:02:03", 33800, false, false},
                                      {L"파일 : other.avi", 33801, false, false}};
  EXPECT_EQ(Items(::GetSubMenu(marks.menu, marks.position)), expected);
}

TEST_F(CommandsTest, TheKeyTableSendsItsCommandsAndEscapePauses) {
  CKeyCommandList keys;
  AppendDefaultKeyCommands(keys);
  // The key is taken from the default table, so the test does not depend on which key is assigned
  // to the command.
  const wmcmd* open = FindKeyCommand(keys, 968);
  ASSERT_NE(open, nullptr);
  // The settings outlive this test, so the previous table is kept here and put back at the end,
  // after the test's own has been destroyed.
  HACCEL saved = settings().hAccel;
  settings().hAccel = CreateKeyCommandAccelerators(keys);
  windows_.chosen.clear();
  MSG msg{window_->m_hWnd, WM_KEYDOWN, open->accel.key, 0, 0, {}};
  // True means that the key was turned into its command and needs no further handling. The dialog
  // then opens and, with chosen empty, counts as cancelled.
  EXPECT_TRUE(CommandAccess::Key(window_, &msg));
  EXPECT_EQ(windows_.calls, std::vector<CString>{L"open:지원가능"});

  LoadPlaylist();
  MSG escape{window_->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(CommandAccess::Key(window_, &escape));
  // Waited for, because the pause may take effect only after the key has been handled.
  EXPECT_TRUE(PumpUntil([this] { return window_->QueryGraphState() == State_Paused; }, 5000));
  EXPECT_TRUE(::IsIconic(window_->m_hWnd)) << "Escape while loaded minimises the window";
  EXPECT_EQ(window_->GetLoadState(), kMediaLoaded);
  // The test leaves the window minimised, so it is restored for whatever runs next.
  window_->ShowWindow(SW_RESTORE);
  ::DestroyAcceleratorTable(settings().hAccel);
  settings().hAccel = saved;
}

}  // namespace
