// OPApplicationRun as a web page's container meets it: registered by regsvr32, created through COM,
// drawn, scripted (its about box) and asked for its property page.
#include <windows.h>
#include <comcat.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <shell_testing/com_server_test_support.h>

#include "web_control_ids.h"

namespace {

using namespace shell_testing;

// Fixes the root to HKEY_CLASSES_ROOT for the shared helper. Leaving out the name reads the key's
// default value, where COM keeps friendly names and ProgIDs.
std::wstring ReadString(const std::wstring& path, const wchar_t* name = nullptr) {
  return shell_testing::ReadString(HKEY_CLASSES_ROOT, path, name);
}

bool KeyExists(const std::wstring& path) { return shell_testing::KeyExists(HKEY_CLASSES_ROOT, path); }

const std::wstring kControl = L"CLSID\\{9D390315-94E2-4E74-A193-CCD4725EF012}";
// These two are the standard component categories CATID_SafeForScripting and
// CATID_SafeForInitializing, which a browser looks up before it scripts a control or feeds it
// parameters.
const std::wstring kScripting = L"{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
const std::wstring kInitializing = L"{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

// Registers the library before each test and unregisters it afterwards, so the tests reach the
// control through the real registry. COM is initialised first and closed last because creation by
// class id needs it.
class WebControl : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // A failure here is fatal, so the test body is skipped; TearDown still runs.
    ASSERT_EQ(Register(WEB_CONTROL_LIBRARY), 0u);
  }
  void TearDown() override {
    // The result is not checked: the registration test has already unregistered the library itself
    // by the time this runs.
    Unregister(WEB_CONTROL_LIBRARY);
    CoUninitialize();
  }
  // Returns an interface whose reference the caller must release, or null on failure. EXPECT is
  // used because ASSERT cannot return from a function with a result, so callers assert on the
  // pointer themselves.
  template <class I>
  I* Create(const CLSID& clsid, REFIID iid) {
    I* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object)), S_OK);
    return object;
  }
};

}  // namespace

TEST_F(WebControl, RegistersAsASafeControlAndLeavesTheCategoriesWhenUnregistered) {
  EXPECT_EQ(ReadString(kControl), L"OPApplicationRun Control");
  EXPECT_EQ(ReadString(kControl + L"\\ProgID"), L"OPAPPLICATIONRUN.OPApplicationRunCtrl.1");
  EXPECT_EQ(ReadString(kControl + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  // The registry holds the status as decimal text: 131473 is 0x20191, the value GetMiscStatus must
  // also return. The subkey 1 is DVASPECT_CONTENT.
  EXPECT_EQ(ReadString(kControl + L"\\MiscStatus\\1"), L"131473");
  EXPECT_EQ(ReadString(kControl + L"\\TypeLib"), L"{BBB16FF6-1332-42AF-9211-2400E6B7CD2C}");
  EXPECT_EQ(ReadString(L"OPAPPLICATIONRUN.OPApplicationRunCtrl.1\\CLSID"), L"{9D390315-94E2-4E74-A193-CCD4725EF012}");
  EXPECT_EQ(ReadString(L"CLSID\\{B611CE91-C60E-4FA6-93B0-A78C66AABE91}"), L"OPApplicationRun Property Page");
  EXPECT_TRUE(KeyExists(kControl + L"\\Implemented Categories\\" + kScripting));
  EXPECT_TRUE(KeyExists(kControl + L"\\Implemented Categories\\" + kInitializing));
  // The value name is the locale id in hexadecimal, 409 for US English.
  EXPECT_EQ(ReadString(L"Component Categories\\" + kScripting, L"409"), L"Controls that are safely scriptable");
  EXPECT_TRUE(KeyExists(L"TypeLib\\{BBB16FF6-1332-42AF-9211-2400E6B7CD2C}\\1.0"));

  // Unregistering inside the test lets the checks below see what remains.
  ASSERT_EQ(Unregister(WEB_CONTROL_LIBRARY), 0u);
  EXPECT_FALSE(KeyExists(kControl));
  EXPECT_FALSE(KeyExists(L"CLSID\\{B611CE91-C60E-4FA6-93B0-A78C66AABE91}"));
  EXPECT_FALSE(KeyExists(L"OPAPPLICATIONRUN.OPApplicationRunCtrl.1"));
  EXPECT_FALSE(KeyExists(L"TypeLib\\{BBB16FF6-1332-42AF-9211-2400E6B7CD2C}"));
  // The category keys are shared with other controls on the machine, so unregistering this one
  // must leave them in place.
  EXPECT_TRUE(KeyExists(L"Component Categories\\" + kScripting));
  EXPECT_TRUE(KeyExists(L"Component Categories\\" + kInitializing));
}

TEST_F(WebControl, DrawsAWhiteRectangleWithAnInscribedEllipse) {
  IOleObject* object = Create<IOleObject>(CLSID_OPApplicationRun, IID_IOleObject);
  ASSERT_NE(object, nullptr);
  DWORD status = 0;
  EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x20191u);

  IViewObject* view = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 64;
  // A negative height makes the bitmap top-down, so row 0 is the top and pixel (x, y) lies at y *
  // 64 + x. Rows of 32-bit pixels need no padding.
  bmi.bmiHeader.biHeight = -48;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto* pixels = static_cast<DWORD*>(bits);
  for (int i = 0; i < 64 * 48; ++i) pixels[i] = 0x00FF0000;  // red: anything not drawn over shows
  // The outline is expected in black, and a hollow brush lets the centre show what was painted
  // before the ellipse.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  const RECTL bounds = {0, 0, 64, 48};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
  // GDI may batch drawing calls, so the queue must be emptied before the bitmap's memory is read
  // directly.
  GdiFlush();
  // The mask drops the top byte, which carries no colour in a 32-bit RGB bitmap.
  auto at = [&](int x, int y) { return pixels[y * 64 + x] & 0xFFFFFF; };
  EXPECT_EQ(at(0, 0), 0xFFFFFFu);     // corner: outside the ellipse, white
  // The right and bottom bounds are exclusive, so the last pixel of a 64 by 48 area is (63, 47).
  EXPECT_EQ(at(63, 47), 0xFFFFFFu);
  EXPECT_EQ(at(32, 24), 0xFFFFFFu);   // inside: the rectangle's white through the hollow brush
  EXPECT_EQ(at(0, 24), 0x000000u);    // the ellipse's outline touches the sides
  EXPECT_EQ(at(32, 0), 0x000000u);
  // Drawing without a device context must still report success.
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0), S_OK);
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  view->Release();
  object->Release();
}

// Invoke does not return until the modal box closes, so a second thread has to find and dismiss
// the box while this one waits.
TEST_F(WebControl, ItsOneMethodShowsTheAboutBoxAndReturnsWhenItCloses) {
  IDispatch* control = Create<IDispatch>(CLSID_OPApplicationRun, IID_IDispatch);
  ASSERT_NE(control, nullptr);
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(L"AboutBox");
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, DISPID_ABOUTBOX);

  // Atomic because the closer thread writes it while it also steers that thread's loop; the test
  // reads it after the join.
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    // Polls up to 400 times at 25 ms, about ten seconds, so the thread ends even if the box does
    // not appear.
    for (int i = 0; i < 400 && !closed; ++i) {
      if (HWND box = FindWindowW(nullptr, L"About OPApplicationRun Control")) {
        // Posting puts the message in the queue of the box's own thread, where it acts like a
        // press of OK, without making this thread wait for the reply.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        closed = true;
      }
      Sleep(25);
    }
  });
  DISPPARAMS none = {};
  EXPECT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  closer.join();
  EXPECT_TRUE(closed);
  // An id that names no method must be refused with the standard error.
  EXPECT_EQ(control->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  control->Release();
}

TEST_F(WebControl, NamesItsPropertyPageAndKeepsItsVersion) {
  ISpecifyPropertyPages* specify = Create<ISpecifyPropertyPages>(CLSID_OPApplicationRun, IID_ISpecifyPropertyPages);
  ASSERT_NE(specify, nullptr);
  CAUUID pages = {};
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_OPApplicationRunPropPage));
  // The callee allocates the page array with the COM task allocator and the caller frees it; the
  // same holds for the title string below.
  CoTaskMemFree(pages.pElems);

  IPropertyPage* page = Create<IPropertyPage>(CLSID_OPApplicationRunPropPage, IID_IPropertyPage);
  ASSERT_NE(page, nullptr);
  PROPPAGEINFO info = {};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, L"General");
  EXPECT_GT(info.size.cx, 0);
  CoTaskMemFree(info.pszTitle);
  page->Release();

  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(specify->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  IStream* stream = nullptr;
  // TRUE ties the memory to the stream, so the last Release frees both.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
  LARGE_INTEGER start = {};
  // Save leaves the position behind what it wrote, so the stream is rewound before the version is
  // read, and again before Load.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  DWORD version = 0;
  ULONG read = 0;
  stream->Read(&version, sizeof(version), &read);
  // The first four bytes saved are kPersistVersion. A failed read would leave the zero set above
  // and fail here.
  EXPECT_EQ(version, 0x10000u);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(persist->Load(stream), S_OK);
  stream->Release();
  persist->Release();
  specify->Release();
}
