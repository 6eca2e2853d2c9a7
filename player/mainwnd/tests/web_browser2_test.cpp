// The web-page wrapper against a stand-in browser registered in this process.
#include <mainwnd/live_requests.h>
#include <mainwnd/web_browser2.h>

#include <gtest/gtest.h>

#include "fake_internet_explorer.h"

namespace {

// COM is up on the test's thread before the body runs and goes down after it. A test's locals are
// destroyed before TearDown, so each wrapper lets go of its browser while COM is still
// initialised.
class WebBrowser2Test : public ::testing::Test {
 protected:
  void SetUp() override { ::CoInitialize(nullptr); }
  void TearDown() override { ::CoUninitialize(); }
};

// The inner block ends the wrapper's life before the closing checks, since they are about what its
// destructor leaves behind. The navigations are read from the fake, which outlives it.
TEST_F(WebBrowser2Test, ANewBrowserIsStartedShownAndSentTheFormAsBytes) {
  // Declared ahead of the registration and the wrapper, which both refer to it: locals go in
  // reverse order, so the fake is the last to be destroyed.
  FakeInternetExplorer browser;
  FakeInternetExplorerInstalled installed(&browser);
  {
    CWebBrowser2 wrapper;
    ASSERT_TRUE(wrapper.Open(true, true));
    EXPECT_EQ(installed.created(), 1);
    EXPECT_EQ(browser.visible, VARIANT_TRUE);
    EXPECT_EQ(browser.advises, 1);
    wrapper.SetToolBar(1);
    wrapper.SetStatusBar(true);
    EXPECT_EQ(browser.tool_bar, 1);
    EXPECT_EQ(browser.status_bar, VARIANT_TRUE);
    // Characters above 0xFF keep their low eight bits.
    ASSERT_TRUE(wrapper.Navigate(L"http://codecs.example/index.php", 0, L"", L"a=\u0141&b=\u00E9"));
    // The empty form is sent on purpose: the checks below expect a byte array with no elements for
    // it, not a missing argument.
    ASSERT_TRUE(wrapper.Navigate(L"https://codecs.example/index.php", 0, L"", L""));
    EXPECT_TRUE(wrapper.Open(false, false)) << "a held browser is kept";
    EXPECT_EQ(installed.created(), 1);
  }
  ASSERT_EQ(browser.navigations.size(), 2u);
  const FakeNavigation& n = browser.navigations[0];
  EXPECT_EQ(n.url, L"http://codecs.example/index.php");
  EXPECT_EQ(n.flags, 0);
  EXPECT_EQ(n.frame, L"");
  EXPECT_EQ(n.headers, L"Content-Type: application/x-www-form-urlencoded\r\n");
  EXPECT_EQ(n.post_type, VT_ARRAY | VT_UI1);
  // U+0141 is cut to 0x41 and U+00E9 stays the single byte 0xE9, so each character of the form
  // gives exactly one byte, with no UTF-8 sequences and no terminating zero.
  EXPECT_EQ(n.post, (std::vector<BYTE>{'a', '=', 0x41, '&', 'b', '=', 0xE9}));
  EXPECT_TRUE(browser.navigations[1].post.empty());
  EXPECT_EQ(browser.navigations[1].post_type, VT_ARRAY | VT_UI1);
  // The wrapper goes; the browser stays open and no longer hears from it.
  EXPECT_EQ(browser.unadvises, 1);
  EXPECT_EQ(browser.refs, 1);
}

TEST_F(WebBrowser2Test, ARunningBrowserIsUsedAsItIs) {
  // The second fake plays a browser that is already running. Zero creations and an empty list in
  // the first one prove that no new browser was started beside it.
  FakeInternetExplorer fresh, running;
  FakeInternetExplorerInstalled installed(&fresh, &running);
  CWebBrowser2 wrapper;
  ASSERT_TRUE(wrapper.Open(true, true));
  EXPECT_EQ(installed.created(), 0);
  // Open asks for the same as in the test before, yet a browser found running keeps its own
  // visibility; just the event connection is added.
  EXPECT_EQ(running.visible, VARIANT_FALSE);
  EXPECT_EQ(running.advises, 1);
  EXPECT_TRUE(wrapper.Navigate(L"http://codecs.example/index.php", 0, L"", L"x=1"));
  EXPECT_EQ(running.navigations.size(), 1u);
  EXPECT_TRUE(fresh.navigations.empty());
}

TEST_F(WebBrowser2Test, ABrowserThatQuitsIsLetGo) {
  FakeInternetExplorer browser;
  FakeInternetExplorerInstalled installed(&browser);
  CWebBrowser2 wrapper;
  ASSERT_TRUE(wrapper.Open(false, true));
  // The quit arrives as an event from the browser itself. The wrapper has to end the connection
  // and drop its pointer during that call, and each later call must then cope with having no
  // browser: Navigate fails, the window is null and the tool bar setting goes nowhere.
  browser.SendQuit();
  EXPECT_FALSE(wrapper.HasBrowser());
  EXPECT_EQ(browser.unadvises, 1);
  EXPECT_FALSE(wrapper.Navigate(L"http://codecs.example/index.php", 0, L"", L""));
  wrapper.SetToolBar(1);
  EXPECT_EQ(wrapper.GetBrowserWindow(), nullptr);
  EXPECT_TRUE(browser.navigations.empty());
  EXPECT_EQ(browser.tool_bar, 0);
}

TEST_F(WebBrowser2Test, NoBrowserToBeHadIsAFailure) {
  // With null there is neither a browser to create nor one running, so Open has to report failure
  // and leave the wrapper empty.
  FakeInternetExplorerInstalled installed(nullptr);
  CWebBrowser2 wrapper;
  EXPECT_FALSE(wrapper.Open(true, true));
  EXPECT_FALSE(wrapper.HasBrowser());
  EXPECT_FALSE(wrapper.Navigate(L"http://codecs.example/index.php", 0, L"", L""));
}

// Only web pages: never a file, a script, another scheme or an address that carries more than itself.
TEST_F(WebBrowser2Test, OnlyWebAddressesAreOpened) {
  FakeInternetExplorer browser;
  FakeInternetExplorerInstalled installed(&browser);
  CWebBrowser2 wrapper;
  // The browser is opened first so that a refusal below can only come from the address, not from
  // the lack of a browser.
  ASSERT_TRUE(wrapper.Open(false, false));
  for (const wchar_t* refused : {L"file:///C:/windows/win.ini", L"C:\\page.html", L"javascript:alert(1)",
                                 L"res://shdocvw.dll/x", L"about:blank", L"http://a.example/x\r\nHost: b", L"http://a b",
                                 L"", L"httpx://a.example"})
    EXPECT_FALSE(wrapper.Navigate(refused, 0, L"", L"")) << CStringA(refused).GetString();
  EXPECT_TRUE(browser.navigations.empty());

  // The navigation message takes only an address this process queued.
  ASSERT_TRUE(wrapper.m_hWnd);
  // This string lives on the stack and was never registered, so the handler must turn the pointer
  // down without using or freeing it.
  CString forged(L"http://forged.example/");
  wrapper.SendMessage(CWebBrowser2::kNavigateMessage, 0, reinterpret_cast<LPARAM>(&forged));
  EXPECT_TRUE(browser.navigations.empty());
  auto* queued = new CString(L"http://codecs.example/index.php");
  // Registration has to come before the send, because the handler accepts only registered
  // pointers. SendMessage returns after the handling, so the result can be checked at once.
  RegisterLiveRequest(queued);
  wrapper.SendMessage(CWebBrowser2::kNavigateMessage, 0, reinterpret_cast<LPARAM>(queued));
  ASSERT_EQ(browser.navigations.size(), 1u);
  EXPECT_EQ(browser.navigations[0].url, L"http://codecs.example/index.php");
  EXPECT_EQ(browser.navigations[0].flags, 0);
}

}  // namespace
