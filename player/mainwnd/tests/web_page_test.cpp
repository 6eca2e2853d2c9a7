// The main window opens the pages it is handed (the codec search with its form) in the browser, and
// only web pages.
#include <gtest/gtest.h>
#include <mainwnd/live_requests.h>

#include "fake_internet_explorer.h"
#include "main_window_fixture.h"

namespace {

class WebPageTest : public MainWindowFixture {
 protected:
  // Both strings are allocated here and handed over with the message; the test does not delete
  // them. They are registered before posting, so the window can recognise them when the message
  // arrives.
  void Post(const wchar_t* address, const wchar_t* form) {
    auto* a = new CString(address);
    // No form means a null pointer in the message and nothing registered for it.
    auto* f = form ? new CString(form) : nullptr;
    RegisterLiveRequest(a);
    if (f) RegisterLiveRequest(f);
    window_->PostMessage(kMainWebPage, reinterpret_cast<WPARAM>(a), reinterpret_cast<LPARAM>(f));
    // PostMessage returns before the window has handled anything, so messages are pumped here and
    // callers can check the fake straight away.
    PumpFor(100);
  }
};

TEST_F(WebPageTest, ThePageOpensInTheBrowserWithItsFormAndOnlyWebPagesDo) {
  ::CoInitialize(nullptr);
  FakeInternetExplorer browser;
  {
    // The block ends the registration before COM is uninitialised, while the fake browser outlives
    // both.
    FakeInternetExplorerInstalled installed(&browser);
    Post(L"http://codecs.example/index.php", L"fourcc=H264");
    ASSERT_EQ(browser.navigations.size(), 1u);
    EXPECT_EQ(browser.navigations[0].url, L"http://codecs.example/index.php");
    EXPECT_EQ(browser.navigations[0].post, (std::vector<BYTE>{'f', 'o', 'u', 'r', 'c', 'c', '=', 'H', '2', '6', '4'}));
    EXPECT_EQ(browser.visible, VARIANT_TRUE);
    EXPECT_EQ(browser.tool_bar, 1);
    EXPECT_EQ(browser.status_bar, VARIANT_TRUE);
    EXPECT_EQ(browser.sink, nullptr) << "the wrapper is gone, the browser stays";

    Post(L"file:///C:/windows/win.ini", L"x=1");
    Post(L"", nullptr);
    Post(L"javascript:alert(1)", nullptr);
    EXPECT_EQ(browser.navigations.size(), 1u);
    // Still one after four posts: a refused address does not even start a browser.
    EXPECT_EQ(installed.created(), 1);
  }
  ::CoUninitialize();
}

}  // namespace
