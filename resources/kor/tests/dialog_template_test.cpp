/*
 * Checks the dialogs of the Korean resource library against the kKorDialogs table and against
 * values written out by hand. It looks at them in two ways: DialogFromLibrary creates the real
 * window, so styles, texts and controls are read back from the system, while ReadTemplateHeader
 * decodes the stored template, where sizes are still in dialog units and the font is named.
 * Windows live as long as their DialogFromLibrary object. The common control classes are
 * registered once for the suite before the first dialog is created.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <kor_dialog_table.h>
#include <kor_resource_ids.h>

#include <string>

#include "resource_library.h"

namespace {

// True for WM_INITDIALOG lets the system set the first focus; false for everything else leaves the
// message to the default dialog handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// A child template needs a parent window; top-level ones get none.
class DialogFromLibrary {
 public:
  // An id that is not in the table gets no parent, but creation is still tried. Failure shows as a
  // null hwnd(), which callers can test.
  explicit DialogFromLibrary(int id) {
    const KorDialogTemplate* found = nullptr;
    for (const KorDialogTemplate& d : kKorDialogs) {
      if (d.id == id) found = &d;
    }
    if (found && (found->style & WS_CHILD)) {
      parent_ =
          CreateWindowExW(0, L"Static", L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, nullptr, nullptr, nullptr, nullptr);
    }
    hwnd_ = CreateDialogParamW(KorResourceLibrary(), MAKEINTRESOURCEW(id), parent_, QuietDialogProc, 0);
  }
  ~DialogFromLibrary() {
    // The dialog goes first: destroying the parent would take its child along and leave hwnd_
    // stale.
    if (hwnd_) DestroyWindow(hwnd_);
    if (parent_) DestroyWindow(parent_);
  }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND parent_ = nullptr;
  HWND hwnd_ = nullptr;
};

// Holds up to 511 characters; a longer text would come back cut.
std::wstring WindowText(HWND hwnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buffer[128] = {};
  GetClassNameW(hwnd, buffer, 128);
  return buffer;
}

class KorDialogTemplates : public ::testing::Test {
 protected:
  // Creating a dialog fails when the class of one of its controls is not registered, so this has
  // to run before any template is created.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&init);
  }
};

}  // namespace

TEST_F(KorDialogTemplates, EveryTemplateCreatesWithItsControls) {
  for (const KorDialogTemplate& d : kKorDialogs) {
    SCOPED_TRACE(d.symbol);
    DialogFromLibrary dialog(d.id);
    ASSERT_NE(dialog.hwnd(), nullptr) << "error " << GetLastError();
    const LONG style = GetWindowLongW(dialog.hwnd(), GWL_STYLE);
    // Only these bits are compared, because the system may adjust others while it creates the
    // window, for instance adding WS_CLIPSIBLINGS to a top-level one.
    EXPECT_EQ(style & (WS_CHILD | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_CLIPCHILDREN),
              d.style & (WS_CHILD | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_CLIPCHILDREN));
    EXPECT_EQ(WindowText(dialog.hwnd()), d.caption ? d.caption : L"");
    for (int i = 0; i < d.control_count; ++i) {
      const KorDialogControl& c = d.controls[i];
      HWND control = GetDlgItem(dialog.hwnd(), c.id);
      ASSERT_NE(control, nullptr) << "control " << c.id;
      EXPECT_EQ(ClassOf(control), c.window_class) << "control " << c.id;
      // Controls with an empty text in the table are not compared.
      if (*c.text) {
        EXPECT_EQ(WindowText(control), c.text) << "control " << c.id;
      }
      // Reads the control's own style bit. IsWindowVisible would also ask the ancestors, and the
      // parent made for child templates is never shown.
      EXPECT_EQ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << "control " << c.id;
      EXPECT_EQ(IsWindowEnabled(control) != FALSE, c.enabled) << "control " << c.id;
    }
  }
}

// The windows the player builds first, checked by hand.
TEST_F(KorDialogTemplates, MainWindowAndCrashAlert) {
  DialogFromLibrary main_window(IDD_PLAYER_MAIN);
  ASSERT_NE(main_window.hwnd(), nullptr);
  EXPECT_EQ(IDD_PLAYER_MAIN, 3014);
  // Comparing with the full set demands all three bits; a plain test for non-zero would pass with
  // one.
  EXPECT_EQ(GetWindowLongW(main_window.hwnd(), GWL_STYLE) & (WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS),
            WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
  EXPECT_EQ(GetWindow(main_window.hwnd(), GW_CHILD), nullptr) << "no controls of its own";

  DialogFromLibrary alert(IDD_EXCEPTION_ALERT);
  ASSERT_NE(alert.hwnd(), nullptr);
  EXPECT_EQ(IDD_EXCEPTION_ALERT, 3017);
  HWND close = GetDlgItem(alert.hwnd(), IDOK);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(WindowText(close), L"닫기");
  // A button answers with this flag when it is the default one, the button that Enter presses.
  EXPECT_TRUE(SendMessageW(close, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
}

namespace {

// The header fields of an extended dialog template as stored in the library.
struct TemplateHeader {
  DWORD ex_style = 0;
  DWORD style = 0;
  int width = 0;
  int height = 0;
  std::wstring caption;
  int point_size = 0;
  std::wstring font;
};

// Steps over one variable-length field of the template. 0xFFFF announces a number and takes two
// words, a lone 0 means the field is empty and takes one, and anything else is a string that ends
// with a zero: "abc" takes four words.
const WORD* SkipNameOrOrdinal(const WORD* p) {
  if (*p == 0xFFFF) return p + 2;
  while (*p) ++p;
  return p + 1;
}

// Returns false when the dialog is missing or is not in the extended format. The fixed fields sit
// at known word positions, while caption and font can only be reached by stepping over the strings
// before them, so the order of the steps matters.
bool ReadTemplateHeader(int id, TemplateHeader& out) {
  HRSRC found = FindResourceW(KorResourceLibrary(), MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return false;
  const auto* p = static_cast<const WORD*>(LockResource(LoadResource(KorResourceLibrary(), found)));
  if (p[0] != 1 || p[1] != 0xFFFF) return false;  // only extended templates
  // Joins two words, lower one first: 0x0000 followed by 0x80C8 gives 0x80C80000.
  auto dword_at = [&](int word) { return static_cast<DWORD>(p[word]) | (static_cast<DWORD>(p[word + 1]) << 16); };
  out.ex_style = dword_at(4);
  out.style = dword_at(6);
  out.width = static_cast<short>(p[11]);
  out.height = static_cast<short>(p[12]);
  // The first 13 words are fixed; the menu field begins right after the height.
  const WORD* q = SkipNameOrOrdinal(p + 13);  // menu
  q = SkipNameOrOrdinal(q);                   // window class
  out.caption = reinterpret_cast<const wchar_t*>(q);
  // Moves past the caption and its terminating zero.
  q += out.caption.size() + 1;
  // The font fields exist only with this style. Without it the defaults stay, an empty name and
  // size 0, because the words here would belong to something else.
  if (out.style & DS_SETFONT) {
    out.point_size = q[0];
    out.font = reinterpret_cast<const wchar_t*>(q + 3);  // after point size, weight, italic and character set
  }
  return true;
}

// A control that does not exist gives 0, as GetWindowLongW fails on a null window.
LONG StyleOf(HWND dialog, int control) {
  return GetWindowLongW(GetDlgItem(dialog, control), GWL_STYLE);
}

}  // namespace

// Compares the stored values rather than a created window, whose size would be in pixels and
// depend on the font.
TEST_F(KorDialogTemplates, HeadersCarryStyleSizeAndFont) {
  for (const KorDialogTemplate& d : kKorDialogs) {
    SCOPED_TRACE(d.symbol);
    TemplateHeader header;
    ASSERT_TRUE(ReadTemplateHeader(d.id, header));
    EXPECT_EQ(header.style, d.style);
    EXPECT_EQ(header.width, d.width);
    EXPECT_EQ(header.height, d.height);
    EXPECT_EQ(header.caption, d.caption ? d.caption : L"");
    EXPECT_EQ(header.font, d.font);
    EXPECT_EQ(header.point_size, d.point_size);
  }
}

// Checked by hand against what the dialog classes expect of their templates.
TEST_F(KorDialogTemplates, TemplatesByHand) {
  TemplateHeader playlist, progress, options;
  ASSERT_TRUE(ReadTemplateHeader(IDD_PLAYLIST, playlist));
  EXPECT_EQ(playlist.ex_style & WS_EX_ACCEPTFILES, static_cast<DWORD>(WS_EX_ACCEPTFILES));
  ASSERT_TRUE(ReadTemplateHeader(IDD_PLAYLIST_PROGRESS, progress));
  EXPECT_EQ(progress.font, L"MS Shell Dlg");
  EXPECT_EQ(progress.point_size, 8);
  ASSERT_TRUE(ReadTemplateHeader(IDD_OPTIONS, options));
  EXPECT_EQ(options.caption, L"환경 설정");
  EXPECT_EQ(options.font, L"굴림");
  EXPECT_EQ(options.point_size, 9);

  DialogFromLibrary sound(IDD_OPTION_SOUND);
  EXPECT_TRUE(StyleOf(sound.hwnd(), IDC_SOUND_DRC_LEVEL) & TBS_VERT);
  EXPECT_FALSE(StyleOf(sound.hwnd(), IDC_SOUND_BOOST) & TBS_VERT);

  DialogFromLibrary basic(IDD_OPTION_BASIC);
  EXPECT_EQ(WindowText(GetDlgItem(basic.hwnd(), 1005)), L"재생 시작 시 전체화면으로 자동 시작");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(basic.hwnd(), IDC_BASIC_OSD_FONT)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(basic.hwnd(), IDC_BASIC_ID3V1_FIRST)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(basic.hwnd(), IDC_BASIC_OSD_FONT)));

  DialogFromLibrary bookmarks(IDD_BOOKMARKS);
  // The list's view type is a number within LVS_TYPEMASK, not a flag of its own, so the whole
  // field is masked and compared for equality.
  const LONG list = StyleOf(bookmarks.hwnd(), IDC_BOOKMARK_LIST);
  EXPECT_EQ(list & (LVS_TYPEMASK | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER),
            LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER);

  DialogFromLibrary capture(IDD_IMAGE_CAPTURE);
  EXPECT_TRUE(StyleOf(capture.hwnd(), IDC_CAPTURE_FORMAT) & CBS_SORT);
  EXPECT_TRUE(StyleOf(capture.hwnd(), IDC_CAPTURE_FOLDER) & ES_READONLY);

  DialogFromLibrary tags(IDD_ID3_INFO_TAB);
  // The low two bits hold the combo box kind as a number: 1 simple, 2 drop-down, 3 drop-down list.
  // Testing for non-zero would accept all three.
  EXPECT_EQ(StyleOf(tags.hwnd(), IDC_ID3_GENRE) & 3, CBS_DROPDOWNLIST) << "a list only: no typing";
  DialogFromLibrary lyrics(IDD_ID3_LYRICS_TAB);
  EXPECT_TRUE(StyleOf(lyrics.hwnd(), IDC_ID3_LYRICS) & ES_WANTRETURN);

  DialogFromLibrary open(IDD_OPEN_ADDRESS);
  EXPECT_EQ(WindowText(GetDlgItem(open.hwnd(), IDCANCEL)), L"최소");
  EXPECT_EQ(WindowText(GetDlgItem(open.hwnd(), IDC_OPEN_PROMPT)), L"로컬 PC의 동영상이나 외부 재생 URL을 입력하세요.");

  DialogFromLibrary skip(IDD_PLAY_SKIP);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(GetDlgItem(skip.hwnd(), IDC_SKIP_START_SPIN), UDM_GETBUDDY, 0, 0)),
            GetDlgItem(skip.hwnd(), IDC_SKIP_START_SECONDS))
      << "each spin is the buddy of the edit before it";

  DialogFromLibrary alert(IDD_EXCEPTION_ALERT);
  // Position and size in dialog units: left 186, top 157, width 50, height 14. MapDialogRect turns
  // them into pixels with the dialog's own font, so the expected values fit whatever font metrics
  // the machine has.
  RECT close = {186, 157, 186 + 50, 157 + 14};
  MapDialogRect(alert.hwnd(), &close);
  RECT actual = {};
  GetWindowRect(GetDlgItem(alert.hwnd(), IDOK), &actual);
  // GetWindowRect reports screen coordinates; this converts both corners, as two points, to the
  // dialog's client area so they can be compared with the mapped rectangle.
  MapWindowPoints(nullptr, alert.hwnd(), reinterpret_cast<POINT*>(&actual), 2);
  EXPECT_EQ(actual.left, close.left);
  EXPECT_EQ(actual.top, close.top);
}
