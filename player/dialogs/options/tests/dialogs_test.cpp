// The network settings dialog, the notices and the on-screen text font dialog.
#include "options_test_support.h"

#include <dialogs/options/network_dialog.h>
#include <dialogs/options/notices.h>
#include <dialogs/options/osd_font_dialog.h>

namespace {
enum { kUseProxy = 1108, kAddress = 1109, kPort = 1110, kImport = 1111 };
constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
}  // namespace

// A rejected entry must give one message and leave the old address in place. An accepted one must
// store address, port and switch without a message.
TEST_F(OptionsTest, NetworkDialogChecksBeforeStoring) {
  struct Case {
    bool use;
    const wchar_t* address;
    const wchar_t* port;
    const wchar_t* message;  // null: stored and closed
  };
  // The rejected rows are an empty address, a host name with a single dot, a one-digit port, a
  // port of zeros, and an address with a space and an at sign. The last row shows that empty
  // fields are accepted when the proxy is off.
  const Case cases[] = {
      {true, L"", L"8080", L"Proxy주소와 포트를 입력해 주세요."},
      {true, L"proxy.lan", L"8080", L"잘못된 Proxy주소와 포트를 입력하였습니다."},
      {true, L"proxy.corp.lan", L"8", L"잘못된 Proxy주소와 포트를 입력하였습니다."},
      {true, L"proxy.corp.lan", L"0000", L"잘못된 Proxy주소와 포트를 입력하였습니다."},
      {true, L"a b@corp.lan", L"8080", L"잘못된 Proxy주소와 포트를 입력하였습니다."},
      {true, L"10.20.30.40", L"3128", nullptr},
      {false, L"", L"", nullptr},
  };
  for (const Case& c : cases) {
    // Known old values make it visible whether OK stored anything.
    S().EnableProxy = false;
    S().ProxyAddress = L"old.address";
    S().ProxyPort = L"1";
    CNetWorkDlg dialog(nullptr);
    std::vector<CString> messages;
    // Collects the messages, so their text and number can be compared.
    dialog.SetMessageSink([&](const CString& text) { messages.push_back(text); });
    RunModal(dialog, [&](CDialog& d) {
      EXPECT_EQ(Text(&d, kAddress), L"old.address");
      EXPECT_FALSE(d.GetDlgItem(kAddress)->IsWindowEnabled());
      Check(&d, kUseProxy, c.use);
      // The fields follow the check box at once, before OK.
      EXPECT_EQ(d.GetDlgItem(kPort)->IsWindowEnabled() != FALSE, c.use);
      Type(&d, kAddress, c.address);
      Type(&d, kPort, c.port);
      PressOk(&d);
      // A rejected OK leaves the dialog open, so Cancel is needed to end the modal run.
      if (c.message) PressCancel(&d);
    });
    if (c.message) {
      EXPECT_EQ(messages, std::vector<CString>{c.message}) << static_cast<LPCWSTR>(c.address);
      EXPECT_EQ(S().ProxyAddress, L"old.address");
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(S().ProxyAddress, c.address);
      EXPECT_EQ(S().ProxyPort, c.port);
      EXPECT_EQ(S().EnableProxy, c.use);
    }
  }
}

// Writes proxy settings to the current user's registry key, presses the import button and compares
// the fields.
TEST_F(OptionsTest, NetworkDialogImportsTheHttpProxy) {
  struct Case {
    const wchar_t* server;
    const wchar_t* address;
    const wchar_t* port;
  };
  // An http entry is picked out of a list. Without one the text is split at its first colon, so
  // the second case gives "ftp=f.lan" and "21". A name without a colon gets port 0.
  const Case cases[] = {{L"ftp=f.lan:21;http=cache.corp.lan:3128;https=s.lan:443", L"cache.corp.lan", L"3128"},
                        {L"ftp=f.lan:21;socks=s.lan:1080", L"ftp=f.lan", L"21"},
                        {L"cache.corp.lan:8080", L"cache.corp.lan", L"8080"},
                        {L"a.very.long.proxy.host.name", L"a.very.long.proxy.host.name", L"0"}};
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  DWORD saved_enable = 0, size = sizeof(saved_enable);
  // Remembers whether the value existed, since only then is it written back at the end.
  const bool had_enable = ::RegQueryValueExW(key, L"ProxyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved_enable), &size) == 0;
  // Other test programs reach servers on the loopback through WinINet meanwhile: they bypass the proxy.
  constexpr wchar_t kLoopbackBypass[] = L"127.0.0.1;localhost;<local>";
  ::RegSetValueExW(key, L"ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(kLoopbackBypass),
                   sizeof(kLoopbackBypass));
  for (const Case& c : cases) {
    // Registry sizes are in bytes: 4 for the number, and two per character for the string,
    // counting its terminating null.
    const DWORD on = 1;
    ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4);
    ::RegSetValueExW(key, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.server),
                     static_cast<DWORD>((wcslen(c.server) + 1) * 2));
    CNetWorkDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
      Click(&d, kImport);
      EXPECT_TRUE(IsChecked(&d, kUseProxy));
      EXPECT_EQ(Text(&d, kAddress), c.address);
      EXPECT_EQ(Text(&d, kPort), c.port);
      // The import fills only the controls, so Cancel is enough to end the case.
      PressCancel(&d);
    });
  }
  // Only the switch is turned off; the server text of the last case is still there, so the import
  // has to respect the switch.
  const DWORD off = 0;
  ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
  CNetWorkDlg dialog(nullptr);
  std::vector<CString> messages;
  dialog.SetMessageSink([&](const CString& text) { messages.push_back(text); });
  RunModal(dialog, [&](CDialog& d) {
    // Ticked first, so that the import can be seen to clear it.
    Check(&d, kUseProxy, true);
    Click(&d, kImport);
    EXPECT_FALSE(IsChecked(&d, kUseProxy));
    EXPECT_FALSE(d.GetDlgItem(kAddress)->IsWindowEnabled());
    PressCancel(&d);
  });
  EXPECT_EQ(messages, std::vector<CString>{L"현재 HTTP 프록시가 설정되어 있지않습니다."});
  if (had_enable)
    ::RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved_enable), 4);
  ::RegDeleteValueW(key, L"ProxyServer");
  ::RegDeleteValueW(key, L"ProxyOverride");
  ::RegCloseKey(key);
}

TEST_F(OptionsTest, NoticesStoreTheAnswers) {
  struct Case {
    bool yes;
    bool always;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    // Both settings start as the opposite of the expected answer, so a dialog that stores nothing
    // fails.
    S().AutoLoadAnalogyFiles = !c.yes;
    S().DoNotShowAnalogyFiles = !c.always;
    host_.saves = 0;
    AnalogyFileListDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
      // The box starts from the stored setting, which is the opposite of the choice made on the
      // next line.
      EXPECT_EQ(IsChecked(&d, 1119), !c.always);
      Check(&d, 1119, c.always);
      // The second case answers with the Escape key, and the check box and one save are expected
      // there as well.
      if (c.yes)
        PressOk(&d);
      else
        ::PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(S().AutoLoadAnalogyFiles, c.yes);
    EXPECT_EQ(S().DoNotShowAnalogyFiles, c.always);
    EXPECT_EQ(host_.saves, 1);
  }
  // Pairs each button with the result the modal dialog must return; IDCANCEL passes through
  // unchanged.
  const std::pair<int, INT_PTR> answers[] = {{3018, IDYES}, {3019, IDNO}, {IDCANCEL, IDCANCEL}};
  for (const auto& a : answers) {
    CAskUpgradeDlg ask(nullptr);
    EXPECT_EQ(RunModal(ask, [&](CDialog& d) { Click(&d, a.first); }), a.second);
  }
  // The flag and the check box are opposites: ticking the box clears the flag.
  S().NoSndCardMsg = true;
  CNoSoundCardDlg sound(nullptr);
  RunModal(sound, [&](CDialog& d) {
    Check(&d, 1106, true);
    PressOk(&d);
  });
  EXPECT_FALSE(S().NoSndCardMsg);
}

// The cancelled run comes first. The second run expects the same starting values, which proves
// that Cancel stored nothing.
TEST_F(OptionsTest, OsdFontDialogWritesOnOkOnly) {
  S().osdStyle.charSet = 3;  // outside the table: "ANSI" shown
  S().osdStyle.alphas[0] = 55;
  S().OSD_FontX = 5;
  S().OSD_FontY = 7;
  for (bool ok : {false, true}) {
    COSDFontSettingDlg dialog(nullptr);
    RunModal(dialog, [&](CDialog& d) {
      EXPECT_EQ(SelectedText(&d, 3117), L"ANSI");
      // Alpha 55 is shown as 255 - 55 = 200.
      EXPECT_EQ(SliderPosition(&d, 3113), 200);
      EXPECT_EQ(Text(&d, 11061), L"5");
      // The far end of the slider, 255, is stored as alpha 0.
      MoveSlider(&d, 3113, 255);
      Type(&d, 11061, L"abc");  // not a number: 0
      Type(&d, 3116, L"500");   // outside -10..110: kept
      if (ok)
        PressOk(&d);
      else
        PressCancel(&d);
    });
  }
  // Character set 3 has no row, so OK stores the number of the "ANSI" row shown instead, which is
  // 0.
  EXPECT_EQ(S().osdStyle.charSet, 0);
  EXPECT_EQ(S().osdStyle.alphas[0], 0);
  // The text "abc" is read as 0, which lies in the range and replaces the stored 5.
  EXPECT_EQ(S().OSD_FontX, 0);
  EXPECT_EQ(S().OSD_FontY, 7);
  // Two runs and a single apply: only OK reaches the host.
  EXPECT_EQ(host_.osd_applies, 1);
}
