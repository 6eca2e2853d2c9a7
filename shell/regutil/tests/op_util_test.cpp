// OPUtil registered by regsvr32 and driven in process, the way the file types page drives it.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <regutil/op_util_object.h>
#include <shell_testing/com_server_test_support.h>

#include <string>
#include <vector>

namespace {

using namespace shell_testing;

// The interface takes the root key as a plain number, so the predefined handles are converted once
// here.
const ULONG_PTR kClassesRoot = ULONG_PTR(HKEY_CLASSES_ROOT);
const ULONG_PTR kCurrentUser = ULONG_PTR(HKEY_CURRENT_USER);
// A writable array, because the interface takes its strings as non-const pointers.
wchar_t kMailslot[] = L"\\\\.\\mailslot\\OrvalonOPUtilTest";

// Each test gets a freshly registered library, one object and an open mailslot for the replies.
// The keys are real ones under HKEY_CLASSES_ROOT, and the teardown deletes .mp3 and
// OrvalonPlayer.mp3 there.
class OPUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(Register(OPUTIL_LIBRARY), 0u);
    ASSERT_EQ(CoCreateInstance(CLSID_OPUtilObject, nullptr, CLSCTX_INPROC_SERVER, IID_IOPUtilObject,
                               reinterpret_cast<void**>(&object_)),
              S_OK);
    // The slot has to exist before ReadRegistry is called, since the object only opens it.
    // Messages may have up to 1024 bytes, and the zero timeout makes a read return at once instead
    // of waiting.
    slot_ = CreateMailslotW(kMailslot, 1024, 0, nullptr);
    ASSERT_NE(slot_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // The pointer is still null when registration or creation failed. The keys are deleted through
    // the object, so this comes before its release and before the library is unregistered.
    if (object_) {
      object_->DeleteRegistry(kClassesRoot, const_cast<wchar_t*>(L"OrvalonPlayer.mp3"));
      object_->DeleteRegistry(kClassesRoot, const_cast<wchar_t*>(L".mp3"));
      object_->Release();
    }
    if (slot_ != INVALID_HANDLE_VALUE) CloseHandle(slot_);
    Unregister(OPUTIL_LIBRARY);
    CoUninitialize();
  }
  // The next message waiting in the slot, or none.
  std::vector<BYTE> Message() {
    DWORD next = 0, count = 0;
    // No waiting message gives an empty vector, which the tests use to show that a refused read
    // sent nothing.
    if (!GetMailslotInfo(slot_, nullptr, &next, &count, nullptr) || next == MAILSLOT_NO_MESSAGE) return {};
    // The buffer takes the exact size of the next message, because a mailslot read fails when the
    // buffer is too small.
    std::vector<BYTE> data(next);
    DWORD read = 0;
    ReadFile(slot_, data.data(), next, &read, nullptr);
    data.resize(read);
    return data;
  }
  IOPUtilObject* object_ = nullptr;
  HANDLE slot_ = INVALID_HANDLE_VALUE;
};

// Drops const so that literals fit the interface's parameters; it is only valid for strings that
// the called method does not write to.
wchar_t* W(const wchar_t* text) { return const_cast<wchar_t*>(text); }

}  // namespace

TEST_F(OPUtil, RegistersForTheSurrogateAndUnregistersWhatItWrote) {
  const wchar_t* cls = L"CLSID\\{6786A70A-8063-4374-B6C2-C9D4873F5EEE}";
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, cls, nullptr), L"OPUtilObject Class");
  // Compared without regard to case, since the registered path may be spelled differently from the
  // build's.
  EXPECT_EQ(lstrcmpiW(ReadString(HKEY_CLASSES_ROOT, std::wstring(cls) + L"\\InprocServer32", nullptr).c_str(),
                      OPUTIL_LIBRARY),
            0);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, std::wstring(cls) + L"\\InprocServer32", L"ThreadingModel"),
            L"Apartment");
  DWORD enabled = 0, bytes = sizeof(enabled);
  EXPECT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, (std::wstring(cls) + L"\\Elevation").c_str(), L"Enabled", RRF_RT_REG_DWORD,
                         nullptr, &enabled, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(enabled, 1u);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"AppID\\{66690F9B-F78B-42FE-A600-6E810280D5CB}", L"DllSurrogate"), L"");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"OPUtil.OPUtilObject\\CurVer", nullptr), L"OPUtil.OPUtilObject.1");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"TypeLib\\{92BA3B3E-E57E-4148-AF6B-C6A2FEA2D6C3}\\1.0"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Interface\\{29FC1535-907E-4858-B04D-76E03A388869}"));

  // The dispatch half answers from the module's type library.
  DISPID id = 0;
  LPOLESTR name = W(L"DeleteRegistry");
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  // Naming the method is enough to get its number; a renumbering in the type library would break
  // callers that stored it, and this check would show it.
  EXPECT_EQ(id, 3);

  ASSERT_EQ(Unregister(OPUTIL_LIBRARY), 0u);
  for (const wchar_t* key : {cls, L"AppID\\{66690F9B-F78B-42FE-A600-6E810280D5CB}", L"AppID\\OPUtil.DLL",
                             L"OPUtil.OPUtilObject", L"OPUtil.OPUtilObject.1",
                             L"TypeLib\\{92BA3B3E-E57E-4148-AF6B-C6A2FEA2D6C3}"})
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;
  // The shared roots hold the entries of other programs and must survive the removal.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
}

TEST_F(OPUtil, WritesReadsThroughTheMailslotAndDeletes) {
  ASSERT_EQ(object_->WriteRegistry(kClassesRoot, W(L".mp3"), W(L""), W(L"OrvalonP.x"), 0), S_OK);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L".mp3", nullptr), L"OrvalonP.x");

  // Ten characters with their terminator, and one zero byte more.
  ASSERT_EQ(object_->ReadRegistry(kClassesRoot, W(L".mp3"), W(L""), 520, 0, kMailslot), S_OK);
  std::vector<BYTE> message = Message();
  // The stored text takes (10 + 1) * 2 = 22 bytes, and the added zero makes 23.
  ASSERT_EQ(message.size(), 23u);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(message.data())), L"OrvalonP.x");

  // Binary: as many bytes as the text has characters.
  ASSERT_EQ(object_->WriteRegistry(kClassesRoot, W(L"OrvalonPlayer.mp3\\shell"), W(L"raw"), W(L"abcd"), 1), S_OK);
  BYTE raw[16] = {};
  DWORD bytes = sizeof(raw), type = 0;
  // Any type is accepted so that the test can check the stored type itself.
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, L"OrvalonPlayer.mp3\\shell", L"raw", RRF_RT_ANY, &type, raw, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_EQ(bytes, 4u);

  // A value larger than asked for fails and sends nothing.
  EXPECT_EQ(object_->ReadRegistry(kClassesRoot, W(L".mp3"), W(L""), 10, 0, kMailslot), E_FAIL);
  EXPECT_TRUE(Message().empty());
  // No such mailslot: refused before any key is opened.
  EXPECT_EQ(object_->ReadRegistry(kClassesRoot, W(L".mp3"), W(L""), 520, 0, W(L"\\\\.\\mailslot\\NoSuchSlot")), E_FAIL);

  EXPECT_EQ(object_->DeleteRegistryValue(kClassesRoot, W(L"OrvalonPlayer.mp3\\shell"), W(L"raw")), S_OK);
  // The value went with the first call, so a second deletion reports failure, whereas deleting a
  // missing key succeeds.
  EXPECT_EQ(object_->DeleteRegistryValue(kClassesRoot, W(L"OrvalonPlayer.mp3\\shell"), W(L"raw")), E_FAIL);
  // One call creates the nested levels, which gives the deletion below a whole tree to remove.
  ASSERT_EQ(object_->WriteRegistry(kClassesRoot, W(L"OrvalonPlayer.mp3\\shell\\open\\command"), W(L""), W(L"x"), 0), S_OK);
  EXPECT_EQ(object_->DeleteRegistry(kClassesRoot, W(L"OrvalonPlayer.mp3")), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"OrvalonPlayer.mp3"));
  EXPECT_EQ(object_->DeleteRegistry(kClassesRoot, W(L"OrvalonPlayer.mp3")), S_OK) << "a missing key is deleted already";
}

TEST_F(OPUtil, RefusesEveryOtherKeyAndOversizedRequests) {
  // The first component is neither an extension nor a player class, so the write is refused before
  // a key is created.
  EXPECT_EQ(object_->WriteRegistry(kClassesRoot, W(L"exefile\\shell\\open\\command"), W(L""), W(L"evil.exe"), 0), E_FAIL);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"exefile\\shell\\open\\command", nullptr) == L"evil.exe", false);
  EXPECT_EQ(object_->WriteRegistry(kCurrentUser, W(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"), W(L"x"),
                                   W(L"evil.exe"), 0),
            E_FAIL);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"x"), L"<none>");
  // The same path is allowed under HKEY_CURRENT_USER, so the refusal here comes from the root
  // alone.
  EXPECT_EQ(object_->WriteRegistry(ULONG_PTR(HKEY_LOCAL_MACHINE), W(L"Software\\Maravin\\OrvalonPlayer"), W(L"x"),
                                   W(L"y"), 0),
            E_FAIL);
  EXPECT_EQ(object_->DeleteRegistry(kClassesRoot, W(L"CLSID")), E_FAIL);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  // 1 << 30 is far above the limit of 65536 bytes and is refused before the slot is opened.
  EXPECT_EQ(object_->ReadRegistry(kClassesRoot, W(L".mp3"), W(L""), 1 << 30, 0, kMailslot), E_FAIL);
  // Here the size and the slot are accepted and the key is what fails, so the slot is opened and
  // closed without a message.
  EXPECT_EQ(object_->ReadRegistry(kClassesRoot, W(L"CLSID"), W(L""), 520, 0, kMailslot), E_FAIL);
  EXPECT_TRUE(Message().empty());
  // 100000 characters against a limit of 4096; the key itself is one that may be written.
  std::wstring huge(100000, L'a');
  EXPECT_EQ(object_->WriteRegistry(kClassesRoot, W(L".mp3"), W(L""), &huge[0], 0), E_FAIL);
  // The reply never goes anywhere but a local mailslot.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring file = std::wstring(temp) + L"oputil_not_a_slot.txt";
  // The file is created and closed first, so that it exists and could be opened; its name is then
  // what rules it out as a destination.
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(made);
  EXPECT_EQ(object_->ReadRegistry(kCurrentUser, W(L"Software\\Maravin\\OrvalonPlayer"), W(L""), 520, 0, &file[0]), E_FAIL);
  DeleteFileW(file.c_str());
}
