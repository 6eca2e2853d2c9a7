// The start's warm-up thread: it loads the codec library it is given beside the window's building and
// holds it until the end of the run, and a library that is missing only leaves it with nothing to hold.
#include <afx.h>
#include <gtest/gtest.h>
#include <app/open_warm_up.h>

namespace {

// A library of the deliverables that nothing in this test program loads itself.
CString LibraryBesideTheDeliverables() { return CString(ORVALON_BIN) + L"\\KELDIX.dll"; }

// The warm-up has no signal of its own: the loader's table shows the library once the thread got to it.
bool WaitUntilLoaded(const CString& path) {
  for (int i = 0; i < 500; ++i) {
    if (::GetModuleHandleW(path)) return true;
    ::Sleep(10);
  }
  return false;
}

TEST(OpenWarmUp, LoadsTheCodecLibraryWithMediaAndDropsItAtTheEnd) {
  const CString library = LibraryBesideTheDeliverables();
  ASSERT_NE(::GetFileAttributesW(library), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(::GetModuleHandleW(library), nullptr);
  StartOpenWarmUp(true, library);
  EXPECT_TRUE(WaitUntilLoaded(library));
  EndOpenWarmUp();
  EXPECT_EQ(::GetModuleHandleW(library), nullptr);
}

TEST(OpenWarmUp, AMissingLibraryOrNoneEndsQuietly) {
  for (const CString& library : {CString(ORVALON_BIN) + L"\\missing-codecs.dll", CString()}) {
    StartOpenWarmUp(true, library);
    EndOpenWarmUp();
  }
  StartOpenWarmUp(false, LibraryBesideTheDeliverables());
  EndOpenWarmUp();
  EXPECT_EQ(::GetModuleHandleW(LibraryBesideTheDeliverables()), nullptr);
}

}  // namespace
