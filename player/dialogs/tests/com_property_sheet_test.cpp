// The COM property sheet over pages of the test's own: the sheet fits each page's content, and a page
// that calls itself changed enables Apply.
#include <dialogs/com_property_sheet.h>

#include <vector>

#include "dialog_driver.h"

namespace {

// A page whose window holds one visible control of the given size.
class FakeComPage : public IPropertyPage {
 public:
  FakeComPage(const wchar_t* title, int width, int height, bool dirty)
      : title_(title), width_(width), height_(height), dirty_(dirty) {}
  // Both interfaces share one pointer, since IPropertyPage derives from IUnknown; asking for
  // anything else is refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  // The page lives on the test's stack, so Release only counts and deletes nothing. The count
  // starts at 1 for the test itself and has to be back there once the sheet is gone.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    // Kept without a reference: the test only compares it with null while the sheet exists.
    site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    // The caption and dialog frame are there for the sheet to take away, which the test reads back
    // through comStyle. Without WS_VISIBLE the window appears only when Show is called.
    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, L"STATIC", L"", WS_CHILD | WS_CAPTION, rect->left, rect->top,
                              rect->right, rect->bottom, parent, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD | WS_VISIBLE, 6, 6, width_, height_, window_, nullptr, nullptr,
                    nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    const size_t bytes = (wcslen(title_) + 1) * sizeof(wchar_t);
    // The caller of GetPageInfo frees the title with CoTaskMemFree, so a literal cannot be handed
    // out directly.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    memcpy(info->pszTitle, title_, bytes);
    // The control sits 6 pixels in from the corner, so 12 leaves the same margin on the far sides:
    // 100 by 40 becomes 112 by 52.
    info->size = SIZE{width_ + 12, height_ + 12};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    ShowWindow(window_, int(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
  // S_FALSE is a success code too, so a caller has to compare with S_OK to learn that a page is
  // dirty.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    ++applied;
    dirty_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  LONG refs = 1;
  int applied = 0;
  IPropertyPageSite* site_ = nullptr;

 private:
  const wchar_t* title_;
  int width_, height_;
  bool dirty_;
  HWND window_ = nullptr;
};

// One look at the running sheet. The values are copied because the window is gone by the time the
// test checks them.
struct Seen {
  CRect sheet;
  bool applyEnabled;
  DWORD comStyle;
};

std::vector<Seen> g_seen;
HWND g_sheet = nullptr;

// The sheet is recognised by its tab control, id 0x3020; FALSE ends the enumeration at the first
// match.
BOOL CALLBACK FindSheetWindow(HWND w, LPARAM out) {
  if (IsWindowVisible(w) && GetDlgItem(w, 0x3020)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

void Look() {
  Seen seen{};
  GetWindowRect(g_sheet, &seen.sheet);
  seen.applyEnabled = IsWindowEnabled(GetDlgItem(g_sheet, 0x3021)) != FALSE;
  // The sheet's own page window holds the COM page's window as its first child, and that one's
  // style is wanted.
  seen.comStyle = DWORD(GetWindowLongW(GetWindow(PropSheet_GetCurrentPageHwnd(g_sheet), GW_CHILD), GWL_STYLE));
  g_seen.push_back(seen);
}

// Pressing a button of the sheet takes effect after the message returns: the driver looks again a tick later.
void CALLBACK DriveSheet(HWND, UINT, UINT_PTR id, DWORD) {
  // The timer may fire before the sheet is visible; the handle then stays null and the next tick
  // tries again.
  if (!g_sheet) EnumThreadWindows(GetCurrentThreadId(), &FindSheetWindow, LPARAM(&g_sheet));
  if (!g_sheet) return;
  // The first tick with a sheet looks at page 0, page 1 and page 0 again, then presses Apply. The
  // filled g_seen sends the next tick past this block, to the fourth look and Cancel.
  if (g_seen.empty()) {
    Look();
    PropSheet_SetCurSel(g_sheet, nullptr, 1);
    Look();
    PropSheet_SetCurSel(g_sheet, nullptr, 0);
    Look();
    PropSheet_PressButton(g_sheet, PSBTN_APPLYNOW);
    return;
  }
  // Stopped before Cancel, so no further tick meets a closing sheet.
  KillTimer(nullptr, id);
  Look();
  PropSheet_PressButton(g_sheet, PSBTN_CANCEL);
}

using ComSheet = DialogTest;

// Reads the four looks in order: 0 is the small dirty page, 1 the large clean one, 2 the small one
// again and 3 the small one after Apply.
TEST_F(ComSheet, FitsEachPageAndDirtyPagesEnableApply) {
  FakeComPage small(L"Small", 100, 40, true), large(L"Large", 300, 200, false);
  {
    // The sheet is destroyed at the end of this block, so the reference counts checked at the end
    // show that it gave back what it took.
    CComPropertySheet sheet(L"", nullptr, 0);
    IUnknown* object = &small;  // any object will do for these pages
    ASSERT_TRUE(sheet.AddPage(&small, object));
    ASSERT_TRUE(sheet.AddPage(&large, object));
    EXPECT_FALSE(sheet.AddPage(nullptr, object));
    EXPECT_NE(nullptr, small.site_);
    g_seen.clear();
    g_sheet = nullptr;
    // A timer without a window is dispatched by whichever message loop runs, here the one inside
    // DoModal.
    SetTimer(nullptr, 0, 30, &DriveSheet);
    EXPECT_EQ(IDCANCEL, sheet.DoModal());
  }
  ASSERT_EQ(4u, g_seen.size());
  EXPECT_TRUE(g_seen[0].applyEnabled) << "the dirty page enables Apply at once";
  EXPECT_FALSE(g_seen[1].applyEnabled);
  EXPECT_GT(g_seen[1].sheet.Width(), g_seen[0].sheet.Width());
  EXPECT_GT(g_seen[1].sheet.Height(), g_seen[0].sheet.Height());
  EXPECT_EQ(g_seen[0].sheet, g_seen[2].sheet) << "back to the small page, back to the small sheet";
  EXPECT_EQ(0u, g_seen[0].comStyle & WS_CAPTION) << "the page's own frame goes";
  // One call comes from the Apply button; Cancel must not add a second.
  EXPECT_EQ(1, small.applied);
  EXPECT_FALSE(g_seen[3].applyEnabled);
  EXPECT_EQ(1, small.refs);
  EXPECT_EQ(1, large.refs);
}

}  // namespace
