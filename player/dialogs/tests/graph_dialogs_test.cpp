// The dialogs that look into a playing graph, on a real one: the player's graph manager rendering an MP3
// made by ffmpeg (the player's splitter, a decoder and the audio renderer).
#include <dialogs/com_property_sheet.h>
#include <dialogs/contents_dlg.h>
#include <dialogs/internal_property_page.h>

#include <app/core/file_type_lookup.h>
#include <app/settings/player_settings.h>
#include <dsutil/ds_util.h>
#include <graph/fg_manager_player.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "host_tools.h"

namespace {

// Reads the rows back in list order, so a test can check both the texts and their sequence.
std::vector<std::wstring> ComboRows(HWND combo) {
  std::vector<std::wstring> rows;
  const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // CB_GETLBTEXT takes no length, so a row must fit in 511 characters and the terminator.
    wchar_t text[512] = {};
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
    rows.emplace_back(text);
  }
  return rows;
}

// Builds a real graph for each test and keeps a reference to each of its filters. The settings are
// made current before the graph manager is created, since it is built on them.
class GraphDialogs : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    settings_.AudioFilterConf = L"";
    settings_.SetDShow = 0;
    settings_.UseInternalCodec = false;
    previous_ = CurrentAppSettings();
    SetCurrentAppSettings(&settings_);
    ASSERT_TRUE(MakeMp3("graph.mp3", "-metadata title=Graph"));
    path_ = WorkPath(L"graph.mp3");
    auto* manager = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr, path_.c_str(),
                                         settings_);
    // The reference obtained here is the one TearDown releases.
    manager->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph_));
    ASSERT_NE(nullptr, graph_);
    ASSERT_HRESULT_SUCCEEDED(graph_->RenderFile(path_.c_str(), nullptr));
    IEnumFilters* e = nullptr;
    graph_->EnumFilters(&e);
    // Next hands over a reference with each filter. They are kept in filters_ and released in
    // TearDown, not here.
    IBaseFilter* filter = nullptr;
    while (e->Next(1, &filter, nullptr) == S_OK) filters_.push_back(filter);
    e->Release();
  }
  void TearDown() override {
    // Filters and graph go before the settings are switched back, because the graph was built on
    // settings_.
    for (IBaseFilter* f : filters_) f->Release();
    if (graph_) graph_->Release();
    SetCurrentAppSettings(previous_);
    DialogTest::TearDown();
  }
  // A filter between two others: the decoder.
  IBaseFilter* Middle() {
    // The first filter with a connected pin on both sides is taken, which leaves out a source,
    // with no input, and a renderer, with no output. Null means there is none, and the caller has
    // to check for that.
    for (IBaseFilter* f : filters_) {
      int inputs = 0, outputs = 0, connectedInputs = 0, connectedOutputs = 0;
      CountPins(f, inputs, outputs, connectedInputs, connectedOutputs);
      if (connectedInputs && connectedOutputs) return f;
    }
    return nullptr;
  }

  COrvalonPlayerAppSettings settings_;
  COrvalonPlayerAppSettings* previous_ = nullptr;
  std::wstring path_;
  IGraphBuilder* graph_ = nullptr;
  std::vector<IBaseFilter*> filters_;
};

// Takes one dialog through its life: filled from the graph, updated while hidden and while shown,
// cleared, then filled again for a network address. The order matters, since each step checks what
// the one before left in the controls.
TEST_F(GraphDialogs, ContentsDialogDescribesTheFileAndItsStreams) {
  ASSERT_GE(filters_.size(), 3u) << "source or splitter, decoder, renderer";
  CContentsDlg dialog;
  ASSERT_TRUE(dialog.Create(176, nullptr));
  dialog.SetMedia(CContentsDlg::kMediaFile, path_.c_str(), graph_, nullptr);
  const HWND d = dialog.m_hWnd;
  EXPECT_STREQ(L"graph.mp3", ItemText(d, 1088));
  CString description;
  // The description depends on the file types registered on the machine, so the expected text is
  // looked up the same way, with "-" where there is none.
  EXPECT_STREQ(GetFileTypeDescription(L".mp3", description) && !description.IsEmpty() ? description : CString(L"-"),
               ItemText(d, 1097));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data);
  // The low half of the size is enough, as the test's file is far below 4 GB.
  EXPECT_STREQ(CContentsDlg::FormatSize(data.nFileSizeLow), ItemText(d, 1098));
  EXPECT_STREQ(L"00:00:01", ItemText(d, 1099));
  EXPECT_STREQ(L"44100Hz", ItemText(d, 3016));
  EXPECT_STRNE(L"-", ItemText(d, 3017)) << "the audio codec";
  EXPECT_NE(-1, ItemText(d, 1104).Find(L" ["));
  EXPECT_STREQ(L"-", ItemText(d, 1093)) << "no picture, no size";
  EXPECT_STREQ(L"-", ItemText(d, 1103));
  EXPECT_NE(nullptr, GetDlgItem(d, 11260)) << "the type icon";

  dialog.SetInfoText(CContentsDlg::kInfoFrameRate, L"25.00fps");
  EXPECT_STREQ(L"-", ItemText(d, 1096)) << "hidden: nothing changes";
  // The same call that changed nothing a moment ago must take effect once the window is visible.
  dialog.ShowWindow(SW_SHOW);
  dialog.SetInfoText(CContentsDlg::kInfoFrameRate, L"25.00fps");
  // Index 5 must leave the frame rate as it was just set.
  dialog.SetInfoText(5, L"ignored");
  EXPECT_STREQ(L"25.00fps", ItemText(d, 1096));

  // Clearing leaves the name empty but puts "-" into the codec field.
  dialog.ClearInfo();
  EXPECT_STREQ(L"", ItemText(d, 1088));
  EXPECT_STREQ(L"-", ItemText(d, 3017));
  // For an address the type is looked up by its scheme, "http", and the name is the part after the
  // last slash.
  dialog.SetMedia(CContentsDlg::kMediaFile, L"http://stream.example/live", graph_, nullptr);
  EXPECT_STREQ(GetFileTypeDescription(L"http", description) && !description.IsEmpty() ? description : CString(L"-"),
               ItemText(d, 1097));
  EXPECT_STREQ(L"live", ItemText(d, 1088));
  EXPECT_STREQ(L"-", ItemText(d, 1098)) << "an address has no size";
  dialog.DestroyWindow();
}

// A value moves to the next unit only while it is above 10240, with whole-number division. 10241
// bytes become 10KB. 10485761 bytes are 10240KB, which is not above the limit and stays. 10486785
// bytes are 10241KB, so they go on to 10MB, and 10738466816 bytes are 10241MB and become 10GB.
TEST(ContentsSizes, UnitsChangeAbove10240) {
  EXPECT_STREQ(L"10240B (10240 bytes)", CContentsDlg::FormatSize(10240));
  EXPECT_STREQ(L"10KB (10241 bytes)", CContentsDlg::FormatSize(10241));
  EXPECT_STREQ(L"10240KB (10485761 bytes)", CContentsDlg::FormatSize(10485761)) << "KB while at most 10240 of them";
  EXPECT_STREQ(L"10MB (10486785 bytes)", CContentsDlg::FormatSize(10486785));
  EXPECT_STREQ(L"10GB (10738466816 bytes)", CContentsDlg::FormatSize(10738466816LL));
}

// Keeps the status flags the page reports. The site lives on the test's stack, so the reference
// counts are constants and nothing is ever deleted.
class RecordingSite : public IPropertyPageSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    statuses.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  std::vector<DWORD> statuses;
};

// Walks the page through the order a property frame uses: site, objects, Activate, then the same
// steps back. Calls made out of turn must give E_UNEXPECTED, which is checked along the way.
TEST_F(GraphDialogs, PinInfoPageListsPinsAndReportsConnections) {
  IBaseFilter* decoder = Middle();
  ASSERT_NE(nullptr, decoder);
  IPropertyPage* page = CreatePinInfoPage();
  RecordingSite site, other;
  // Null is refused while no site is set; at the end of the test the same call is accepted,
  // because there it gives up the site.
  EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(nullptr));
  ASSERT_EQ(S_OK, page->SetPageSite(&site));
  EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(&other)) << "the first site stays";
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_STREQ(L"Pin Info", info.pszTitle);
  EXPECT_EQ(500, info.size.cx);
  EXPECT_EQ(300, info.size.cy);
  // GetPageInfo allocates the title and leaves it to the caller to free.
  CoTaskMemFree(info.pszTitle);

  RECT rect{0, 0, 500, 300};
  CWnd host;
  host.CreateEx(0, L"STATIC", L"host", WS_POPUP, 0, 0, 520, 320, nullptr, nullptr);
  EXPECT_EQ(E_UNEXPECTED, page->Activate(host.m_hWnd, &rect, FALSE)) << "no object yet";
  IUnknown* object = decoder;
  ASSERT_EQ(S_OK, page->SetObjects(1, &object));
  ASSERT_EQ(S_OK, page->Activate(host.m_hWnd, &rect, FALSE));
  // The page creates its window inside the host, which has no other child, so the first child is
  // the page.
  const HWND window = GetWindow(host.m_hWnd, GW_CHILD);
  const HWND pins = GetDlgItem(window, CPinInfoWnd::kPinListId);
  const std::vector<std::wstring> rows = ComboRows(pins);
  ASSERT_GE(rows.size(), 2u);
  // In the filter's enumeration order, each with its direction.
  int in = 0, out = 0;
  // rfind with position 0 can match only at the start, which makes it a prefix test; each match
  // adds 1.
  for (const std::wstring& row : rows) {
    in += row.rfind(L"[IN] ", 0) == 0;
    out += row.rfind(L"[OUT] ", 0) == 0;
  }
  EXPECT_GE(in, 1);
  EXPECT_GE(out, 1);
  CString report = ItemText(window, CPinInfoWnd::kReportId);
  // Find returning 0 means that the report begins with this text, not merely that it contains it.
  EXPECT_EQ(0, report.Find(L"- Connected to:\r\n\r\nCLSID: {"));
  EXPECT_NE(-1, report.Find(L"Set as the current media type")) << report.GetString();
  EXPECT_EQ(S_FALSE, page->IsPageDirty());

  SendMessageW(pins, CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification follows by hand. Choosing another pin
  // is what marks the page dirty and tells the site; Apply makes it clean again.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(CPinInfoWnd::kPinListId, CBN_SELCHANGE), LPARAM(pins));
  EXPECT_EQ(0, ItemText(window, CPinInfoWnd::kReportId).Find(L"- Connected to:"));
  EXPECT_EQ(S_OK, page->IsPageDirty());
  ASSERT_FALSE(site.statuses.empty());
  EXPECT_EQ(DWORD(PROPPAGESTATUS_DIRTY), site.statuses.back());
  EXPECT_EQ(S_OK, page->Apply());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());

  EXPECT_EQ(S_OK, page->Deactivate());
  // The window is already gone, so a second Deactivate is out of turn.
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
  // No objects and a null site make the page let go of the filter and of the site, which lives on
  // this test's stack, before its own last reference goes.
  EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
  EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
  page->Release();
  host.DestroyWindow();
}

// Uses two filters outside the playing graph: a null renderer, whose input pin is connected to
// nothing, and a file reader that has no file loaded and so offers no pins.
TEST_F(GraphDialogs, UnconnectedPinsAndFiltersWithoutPins) {
  IBaseFilter* nullRenderer = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&nullRenderer)));
  IEnumPins* e = nullptr;
  nullRenderer->EnumPins(&e);
  IPin* input = nullptr;
  ASSERT_EQ(S_OK, e->Next(1, &input, nullptr));
  e->Release();
  // PinReport is static and needs no page, so the unconnected case is checked directly on the pin.
  EXPECT_EQ(0, CPinInfoWnd::PinReport(input).Find(L"- Not connected\n\n"));
  input->Release();
  nullRenderer->Release();

  IBaseFilter* reader = nullptr;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&reader)));
  IPropertyPage* page = CreatePinInfoPage();
  RecordingSite site;
  page->SetPageSite(&site);
  IUnknown* object = reader;
  page->SetObjects(1, &object);
  CWnd host;
  host.CreateEx(0, L"STATIC", L"host", WS_POPUP, 0, 0, 520, 320, nullptr, nullptr);
  RECT rect{0, 0, 500, 300};
  // Without a pin to select, the page must still come up, with an empty list and an empty report.
  ASSERT_EQ(S_OK, page->Activate(host.m_hWnd, &rect, FALSE));
  const HWND window = GetWindow(host.m_hWnd, GW_CHILD);
  EXPECT_TRUE(ComboRows(GetDlgItem(window, CPinInfoWnd::kPinListId)).empty());
  EXPECT_STREQ(L"", ItemText(window, CPinInfoWnd::kReportId));
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  page->Release();
  reader->Release();
  host.DestroyWindow();
}

// Visible and with a tab control of id 0x3020 is what marks a sheet; the window found goes back
// through the LPARAM.
BOOL CALLBACK FindSheetWindow(HWND w, LPARAM out) {
  if (IsWindowVisible(w) && GetDlgItem(w, 0x3020)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

// The sheet window of this thread that is up now.
HWND FindSheet() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindSheetWindow, LPARAM(&found));
  return found;
}

std::vector<std::wstring> TabTitles(HWND sheet) {
  std::vector<std::wstring> titles;
  const HWND tabs = GetDlgItem(sheet, 0x3020);
  const int n = int(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    wchar_t text[256] = {};
    TCITEMW item{};
    // The mask asks for the text alone; pszText and cchTextMax tell the control where to put it
    // and how much fits.
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), LPARAM(&item));
    titles.emplace_back(text);
  }
  return titles;
}

void CALLBACK InspectSheet(HWND, UINT, UINT_PTR id, DWORD);
std::vector<std::vector<std::wstring>> g_titles;
int g_attempts = 0;

void CALLBACK InspectSheet(HWND, UINT, UINT_PTR id, DWORD) {
  const HWND sheet = FindSheet();
  // Up to 99 ticks without a sheet just wait for the next one. The hundredth, about three seconds
  // in at 30 ms each, stops the timer, and g_titles stays empty for the test to notice.
  if (!sheet && ++g_attempts < 100) return;
  // Stopped before the sheet is examined and cancelled, so each sheet is recorded once.
  KillTimer(nullptr, id);
  if (!sheet) return;
  g_titles.push_back(TabTitles(sheet));
  const HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_NE(nullptr, GetDlgItem(GetWindow(page, GW_CHILD), CPinInfoWnd::kPinListId)) << "the COM page inside";
  PropSheet_PressButton(sheet, PSBTN_CANCEL);
}

// Opens the sheet of each filter in turn. ShowFilterPropertySheet is modal, so the timer reads the
// tab titles and presses Cancel from inside its loop. Whatever pages a filter brings itself, the
// pin page has to come last.
TEST_F(GraphDialogs, PropertySheetOfEveryFilterShowsItsPagesAndPinInfo) {
  for (IBaseFilter* filter : filters_) {
    SCOPED_TRACE(GetFilterName(filter).GetString());
    g_titles.clear();
    // The count runs on from one tick to the next, so each filter needs a fresh start to get its
    // full waiting time.
    g_attempts = 0;
    SetTimer(nullptr, 0, 30, &InspectSheet);
    EXPECT_EQ(IDCANCEL, ShowFilterPropertySheet(filter, nullptr));
    ASSERT_EQ(1u, g_titles.size());
    ASSERT_FALSE(g_titles[0].empty());
    EXPECT_EQ(L"Pin Info", g_titles[0].back());
    ISpecifyPropertyPages* pages = nullptr;
    if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)))) {
      CAUUID ids{};
      pages->GetPages(&ids);
      // An upper bound only: the pages the filter names plus the pin page. A sheet with fewer tabs
      // passes too.
      EXPECT_LE(g_titles[0].size(), size_t(ids.cElems) + 1);
      // GetPages allocates the id array and the caller frees it.
      CoTaskMemFree(ids.pElems);
      pages->Release();
    }
  }
}

// The visible control spans 10 to 110 across and 6 to 26 down. The expected 120 by 32 repeats its
// left margin of 10 and its top margin of 6 on the far sides. The hidden control is much larger,
// so counting it by mistake would change the result.
TEST(ComPropertySheet, ContentOfAPageWindow) {
  CWnd page;
  page.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr);
  EXPECT_EQ(CRect(0, 0, 4, 4), CComPropertySheet::ContentRect(page.m_hWnd)) << "no visible controls";
  CWnd child, hidden;
  child.CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 6, 100, 20, page.m_hWnd, nullptr);
  hidden.CreateEx(0, L"STATIC", L"", WS_CHILD, 0, 0, 280, 190, page.m_hWnd, nullptr);
  EXPECT_EQ(CRect(0, 0, 120, 32), CComPropertySheet::ContentRect(page.m_hWnd));
  page.DestroyWindow();
}

}  // namespace
