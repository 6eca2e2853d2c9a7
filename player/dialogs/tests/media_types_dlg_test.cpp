// The media types dialog over a fake list of unrendered branches: the entries it lists, the details it
// shows and the codec search it posts to its parent.
#include <dialogs/media_types_dlg.h>

#include <app/settings/player_settings.h>
#include <dshow_base/media_type.h>

#include <string>
#include <vector>

#include "dialog_driver.h"

namespace {

// {64697678-0000-0010-8000-00AA00389B71}: "xvid" in lower case.
const GUID kXvidLower = {0x64697678, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// No two fields share a value, so a swapped field or byte order would show in the search text.
const GUID kOther = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Stands in for the graph builder's list of dead ends. It lives on the test's stack, so Release
// only counts down and frees nothing.
class FakeDeadEnds : public IGraphBuilderDeadEnd {
 public:
  struct Branch {
    std::vector<CStringW> path;
    std::vector<GUID> subtypes;
  };
  std::vector<Branch> branches;
  // Starts at 1 for the test itself; the test reads it to see that the dialog takes one reference
  // and gives it back.
  LONG refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
  int STDMETHODCALLTYPE GetDeadEndCount() override { return int(branches.size()); }
  HRESULT STDMETHODCALLTYPE GetDeadEndPath(int index, CAtlList<CStringW>& path, CAtlList<CMediaType>& types) override {
    // Cleared before the index is checked, so a refused index leaves both lists empty.
    path.RemoveAll();
    types.RemoveAll();
    if (index < 0 || index >= int(branches.size())) return E_INVALIDARG;
    for (const CStringW& step : branches[size_t(index)].path) path.AddTail(step);
    for (const GUID& subtype : branches[size_t(index)].subtypes) {
      CMediaType type;
      type.majortype = MEDIATYPE_Video;
      type.subtype = subtype;
      types.AddTail(type);
    }
    return S_OK;
  }
};

// A real but hidden window, because the dialog hands its search over as a window message and needs
// a parent that can receive one.
class SearchReceiver : public CWnd {
 public:
  SearchReceiver() { CreateEx(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
  ~SearchReceiver() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == CMediaTypesDlg::kCodecSearchMessage) {
      // The message carries two heap arrays that belong to the receiver: they are copied into one
      // string, joined by a space, and then freed.
      auto* address = reinterpret_cast<wchar_t*>(wParam);
      auto* body = reinterpret_cast<wchar_t*>(lParam);
      posts.emplace_back(std::wstring(address) + L" " + body);
      delete[] address;
      delete[] body;
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::wstring> posts;
};

// Dispatches what is already queued and returns without waiting. Posted searches reach
// SearchReceiver when this runs.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

using MediaTypesDialog = DialogTest;

// The first branch has no path and must be skipped, which leaves one entry from two branches. The
// second has two subtypes, and the search must take the last.
TEST_F(MediaTypesDialog, ListsTheDeadEndsAndSearchesTheLastSubtype) {
  COrvalonPlayerAppSettings settings;
  COrvalonPlayerAppSettings* previous = CurrentAppSettings();
  SetCurrentAppSettings(&settings);
  FakeDeadEnds deadEnds;
  deadEnds.branches = {{{}, {kOther}},
                       {{L"Source::Output", L"Splitter::Video"}, {kOther, kXvidLower}}};
  SearchReceiver parent;
  {
    CMediaTypesDlg dialog(&deadEnds, &parent);
    EXPECT_EQ(2, deadEnds.refs);
    RunModal(dialog, [&](CDialog& d) {
      EXPECT_EQ(1, SendDlgItemMessageW(d.m_hWnd, 11000, CB_GETCOUNT, 0, 0)) << "a branch without a path is not listed";
      EXPECT_STREQ(L"Splitter::Video", ItemText(d.m_hWnd, 11000));
      const CString details = ItemText(d.m_hWnd, 11060);
      EXPECT_EQ(0, details.Find(L"Source::Output\r\nSplitter::Video\r\n\r\n"));
      EXPECT_NE(-1, details.Find(L"[미디어 타입 1:]\r\n"));
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(d.m_hWnd, 11000)));
      // Two presses must give two posts, which are counted after the dialog has closed.
      Press(d.m_hWnd, 11113);
      Press(d.m_hWnd, 11113);
      Pump();
      Press(d.m_hWnd, IDOK);
    });
    // The lower-case code 0x64697678 comes back in upper case: each byte loses 0x20, so 0x64
    // becomes 0x44 and the whole 0x44495658.
    EXPECT_EQ(0x44495658u, dialog.GetSubtype().Data1) << "XVID";
  }
  // The dialog died with the inner block and must have released its reference.
  EXPECT_EQ(1, deadEnds.refs);
  Pump();
  ASSERT_EQ(2u, parent.posts.size());
  EXPECT_EQ(L"http://codec.orvalonplayer.com/index.php "
            L"code=H066&param=%3fcodec_key%3d%7b44495658-0000-0010-8000-00AA00389B71%7d",
            parent.posts[0]);
  // The settings object is a local, so the global pointer has to leave it before the test returns.
  SetCurrentAppSettings(previous);
}

TEST(CodecSearch, BodyAndAddress) {
  EXPECT_STREQ(L"code=H066&param=%3fcodec_key%3d%7b12345678-9ABC-DEF0-0102-030405060708%7d",
               CMediaTypesDlg::SearchBody(kOther));
  // For the null GUID the test fixes only the frame: the opening text comes first, and the first
  // closing brace code is the last three characters.
  const CString none = CMediaTypesDlg::SearchBody(GUID_NULL);
  EXPECT_EQ(0, none.Find(L"code=H066&param=%3fcodec_key%3d%7b"));
  EXPECT_EQ(none.GetLength() - 3, none.Find(L"%7d"));

  COrvalonPlayerAppSettings settings;
  COrvalonPlayerAppSettings* previous = CurrentAppSettings();
  SetCurrentAppSettings(&settings);
  // A local program, a file address and a script address must each give an empty search address.
  for (const wchar_t* refused : {L"C:\\Windows\\system32\\calc.exe", L"file:///C:/x.html", L"javascript:alert(1)"}) {
    settings.CodecSearchAddress = refused;
    EXPECT_STREQ(L"", CMediaTypesDlg::SearchAddress()) << refused;
  }
  // The scheme is accepted in upper case, and the address comes back unchanged.
  settings.CodecSearchAddress = L"HTTPS://codec.example/index.php";
  EXPECT_STREQ(L"HTTPS://codec.example/index.php", CMediaTypesDlg::SearchAddress());
  SetCurrentAppSettings(previous);
}

}  // namespace
