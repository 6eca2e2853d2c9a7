// The association through the registry object: reads come back through the mailslot, and Explorer's
// per-user choice of the type is replaced and given back.
#include "options_test_support.h"

#include <dialogs/options/file_associations.h>
#include <dsutil/without_late_binding.h>
#include <regutil/op_util_object.h>

#include <shlwapi.h>

namespace {
// Explorer's own choice for the type lives per user and takes precedence over the class in the
// classes root, so associating has to deal with both.
constexpr wchar_t kUserChoice[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.k3g\\UserChoice";

// Does what the elevated object does, in this process; `mute` makes every reply go missing.
class FakeRegistryObject : public WithoutLateBinding<IOPUtilObject> {
 public:
  bool mute = false;
  // Counts write requests, including those that fail.
  int writes = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A constant count and no deletion: the object lives on the test's stack, and its lifetime is
  // not governed by references.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE WriteRegistry(ULONG_PTR key, LPWSTR section, LPWSTR name, LPWSTR value, BOOL binary) override {
    ++writes;
    return WriteRegistryValue(reinterpret_cast<HKEY>(key), section, name, value, binary) ? S_OK : E_FAIL;
  }
  // The return code tells only whether the read worked. The text itself travels through the
  // mailslot named by the last argument.
  HRESULT STDMETHODCALLTYPE ReadRegistry(ULONG_PTR key, LPWSTR section, LPWSTR name, LONG max, BOOL, LPWSTR slot) override {
    wchar_t text[300] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (::SHGetValueW(reinterpret_cast<HKEY>(key), section, *name ? name : nullptr, nullptr, text, &size) != ERROR_SUCCESS)
      return E_FAIL;
    // Success is reported although nothing was sent, so the caller can notice the loss only by the
    // missing message.
    if (mute) return S_OK;
    HANDLE mailslot = ::CreateFileW(slot, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (mailslot == INVALID_HANDLE_VALUE) return E_FAIL;
    // Both lengths are in bytes. The text is cut to the caller's limit, then one zero byte is
    // added, so "ab" is sent as 5 bytes.
    const DWORD bytes = static_cast<DWORD>(std::min<size_t>(wcslen(text) * 2, static_cast<size_t>(max)));
    std::vector<BYTE> message(reinterpret_cast<BYTE*>(text), reinterpret_cast<BYTE*>(text) + bytes);
    message.push_back(0);
    DWORD written = 0;
    ::WriteFile(mailslot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
    ::CloseHandle(mailslot);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeleteRegistry(ULONG_PTR key, LPWSTR subkey) override {
    const LONG r = ::SHDeleteKeyW(reinterpret_cast<HKEY>(key), subkey);
    // A key that is already gone counts as deleted. Deleting a missing value, by contrast, is
    // reported as a failure.
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE DeleteRegistryValue(ULONG_PTR key, LPWSTR subkey, LPWSTR value) override {
    return ::SHDeleteValueW(reinterpret_cast<HKEY>(key), subkey, value) == ERROR_SUCCESS ? S_OK : E_FAIL;
  }
};

CString Read(HKEY root, LPCWSTR key, LPCWSTR name = nullptr) {
  wchar_t text[300] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  if (::SHGetValueW(root, key, name, nullptr, text, &size) != ERROR_SUCCESS) return L"<none>";
  return text;
}

class ObjectRegistryTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    Clean();
    // The mailslot has to exist before the first read, since the object opens it by name and does
    // not create it.
    mailslot_ = ::CreateMailslotW(kAssociationMailslot, 1024, MAILSLOT_WAIT_FOREVER, nullptr);
    ASSERT_NE(mailslot_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    ::CloseHandle(mailslot_);
    Clean();
    OptionsTest::TearDown();
  }
  static void Clean() {
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, L".k3g");
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, L"OrvalonPlayer.k3g");
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kUserChoice);
  }
  HANDLE mailslot_ = INVALID_HANDLE_VALUE;
};
}  // namespace

TEST_F(ObjectRegistryTest, AssociatesThroughTheObjectAndGivesTheUserChoiceBack) {
  ASSERT_TRUE(WriteRegistryValue(HKEY_CLASSES_ROOT, L".k3g", L"", L"PhoneVideo.k3g", FALSE));
  // Class and user choice both name the other program, so the test can see each being replaced.
  ASSERT_TRUE(WriteRegistryValue(HKEY_CURRENT_USER, kUserChoice, L"Progid", L"PhoneVideo.k3g", FALSE));
  FakeRegistryObject object;
  CObjectAssociationRegistry registry(&object, mailslot_);
  const AssociationPlace place = CurrentAssociationPlace();
  ASSERT_EQ(SetAssociation(registry, L".k3g", 27, true, place), kAssociationDone);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".k3g"), L"OrvalonPlayer.k3g");
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".k3g", L"OrvalonPlayer.exe.bak"), L"PhoneVideo.k3g");
  EXPECT_EQ(Read(HKEY_CURRENT_USER, kUserChoice, L"Progid"), L"OrvalonPlayer.k3g");
  EXPECT_TRUE(IsAssociated(L".k3g", place, nullptr));

  // A reply that never arrives stops the type before anything is written.
  object.mute = true;
  // Reset so that the count covers only the muted attempt and not the writes of the first
  // association.
  object.writes = 0;
  EXPECT_EQ(SetAssociation(registry, L".k3g", 27, false, place), kAssociationFailed);
  EXPECT_EQ(object.writes, 0);
  EXPECT_TRUE(IsAssociated(L".k3g", place, nullptr));

  object.mute = false;
  // The same removal succeeds once replies arrive again: the previous class returns, and the
  // backup and the player's class are gone.
  ASSERT_EQ(SetAssociation(registry, L".k3g", 27, false, place), kAssociationDone);
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".k3g"), L"PhoneVideo.k3g");
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L".k3g", L"OrvalonPlayer.exe.bak"), L"<none>");
  EXPECT_EQ(Read(HKEY_CLASSES_ROOT, L"OrvalonPlayer.k3g"), L"<none>");
}
