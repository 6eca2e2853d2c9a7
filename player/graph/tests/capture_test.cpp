// Registration capture with a self-registering library built by the project: what it registers becomes
// override records, and the registry is left as it was.
#include <graph/outside_decoders.h>
#include <graph/registration_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registering_library.h"

namespace {

using namespace registering;

// The library has to lie in the folder of the running test program: the path is cut just after its
// last backslash, so C:\t\tests.exe gives C:\t\registering_library.dll. Without a backslash rfind
// gives npos, npos + 1 wraps to 0, and the bare file name is left.
std::wstring Library() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.rfind(L'\\') + 1) + L"registering_library.dll";
}

// Copies the list into a vector so that order and length can be compared with ==. GetNext returns
// the element at pos and then moves pos on, which is null after the last one.
std::vector<GUID> Types(const CList<GUID, const GUID&>& list) {
  std::vector<GUID> out;
  for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
  return out;
}

// A key that cannot be opened for reading, for whatever reason, counts as absent.
bool KeyExists(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// What a key shows of any change below it: its counts and its last write.
struct KeyState {
  DWORD subkeys = 0, values = 0;
  FILETIME written{};
  bool operator==(const KeyState& o) const {
    return subkeys == o.subkeys && values == o.values && CompareFileTime(&written, &o.written) == 0;
  }
};
// A key that cannot be opened gives the zero state, so two failed reads compare equal. A null path
// reads the root key itself.
KeyState StateOf(HKEY root, const wchar_t* path) {
  KeyState state;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return state;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &state.subkeys, nullptr, nullptr, &state.values, nullptr, nullptr,
                   nullptr, &state.written);
  RegCloseKey(key);
  return state;
}

// The handler is a plain function without a context argument, so the texts gather here. Each test
// clears the list before it provokes anything.
std::vector<std::wstring> notices;
void RecordNotice(const wchar_t* text) { notices.push_back(text); }

TEST(RegistrationCapture, LibraryFiltersBecomeOverridesAndItsWritesGoNowhere) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A key left by an interrupted run would satisfy the check at the end even if this run wrote
  // nothing.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\OtherThread");
  SetUserNoticeHandler(&RecordNotice);
  notices.clear();
  // Both states must be read before the library is loaded, as they are what the end of the test
  // compares with.
  const KeyState classesBefore = StateOf(HKEY_CLASSES_ROOT, L"CLSID");
  const KeyState rootBefore = StateOf(HKEY_CURRENT_USER, nullptr);
  {
    CFilterMapper2 mapper(false, false, nullptr);
    // Held loaded here, so that the library's record of its calls outlives the capture.
    HMODULE library = LoadLibraryW(Library().c_str());
    mapper.CaptureDllRegistration(Library().c_str());
    EXPECT_TRUE(notices.empty());
    // The exported function returns a reference into the library's own memory, so every check of
    // calls has to come before FreeLibrary.
    const Results& calls = *reinterpret_cast<const Results* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "RegistrationResults")))();
    // What the library was told while it registered: the old mapper is refused as an unknown
    // class, while its registry writes are reported as successful.
    EXPECT_EQ(calls.oldMapper, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(calls.openForRead, ERROR_SUCCESS);
    EXPECT_TRUE(calls.readKeyReal);
    EXPECT_EQ(calls.openForWrite, ERROR_SUCCESS);
    EXPECT_EQ(calls.setValue, ERROR_SUCCESS);
    EXPECT_EQ(calls.enumFake, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(calls.createKey, ERROR_SUCCESS);
    FreeLibrary(library);
    // An assertion that ends the test, since the two records are indexed next.
    ASSERT_EQ(mapper.m_captured.size(), 2u);
    const FilterOverride& one = *mapper.m_captured[0];
    EXPECT_EQ(one.type, FilterOverride::LibraryFile);
    EXPECT_EQ(one.iLoadType, FilterOverride::ByMerit);
    EXPECT_EQ(one.clsid, kFilterOne);
    EXPECT_EQ(one.name, L"Filter One");
    EXPECT_EQ(one.path, Library().c_str());
    EXPECT_EQ(one.dwMerit, static_cast<DWORD>(MERIT_NORMAL));
    // The list is flat, major type then subtype, so two media types make four entries.
    EXPECT_EQ(Types(one.guids), (std::vector<GUID>{MEDIATYPE_Video, kSubA, MEDIATYPE_Video, kSubB}));
    EXPECT_EQ(Types(one.backup), Types(one.guids));
    const FilterOverride& two = *mapper.m_captured[1];
    EXPECT_EQ(two.clsid, kFilterTwo);
    EXPECT_EQ(Types(two.guids), (std::vector<GUID>{MEDIATYPE_Video, kSubB}));

  }
  // Nothing the library wrote on the registering thread exists; its other thread wrote for real.
  EXPECT_EQ(StateOf(HKEY_CLASSES_ROOT, L"CLSID"), classesBefore);
  EXPECT_EQ(StateOf(HKEY_CURRENT_USER, nullptr).values, rootBefore.values);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\Captured"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{7E570040-1111-4222-8333-444455556666}"));
  // With every output null this only asks whether the value exists; success would mean that the
  // library's write reached the registry.
  EXPECT_NE(RegQueryValueExW(HKEY_CURRENT_USER, L"OrvalonGraphTestRoot", nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\OtherThread"));
  // RegDeleteKeyW does not delete a key that still has subkeys, so the child goes before its
  // parent.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest\\OtherThread");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvalonGraphTest");
  SetUserNoticeHandler(nullptr);
  CoUninitialize();
}

TEST(RegistrationCapture, FilesThatAreNoLibraryOfOurKindAreNotLoaded) {
  SetUserNoticeHandler(&RecordNotice);
  notices.clear();
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring text = std::wstring(folder) + L"not_a_library.dll";
  // Share mode 0 keeps others from opening the file, so the handle must be closed before the
  // capture tries to load it.
  HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  // The text is 19 characters long and starts with the MZ signature of an executable, but no valid
  // image follows, so loading has to fail.
  WriteFile(file, "MZ but nothing else", 19, &written, nullptr);
  CloseHandle(file);
  CFilterMapper2 mapper(false, false, nullptr);
  mapper.CaptureDllRegistration(text.c_str());
  EXPECT_TRUE(mapper.m_captured.empty());
  EXPECT_EQ(notices, (std::vector<std::wstring>{L"LoadLibrary Fail"}));
  DeleteFileW(text.c_str());
  SetUserNoticeHandler(nullptr);
}

TEST(RegistrationCapture, OutsideACaptureTheMapperForwardsAndRefusesUnregistering) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CFilterMapper2 mapper(false, false, nullptr);
    EXPECT_EQ(mapper.UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, kFilterOne), S_OK);
    CComPtr<IEnumMoniker> monikers;
    // One media type is a pair of GUIDs, which is why the count passed below is 1 and not 2.
    GUID types[] = {MEDIATYPE_Audio, GUID_NULL};
    EXPECT_EQ(mapper.EnumMatchingFilters(&monikers, 0, FALSE, 0, TRUE, 1, types, nullptr, nullptr, TRUE, FALSE, 0,
                                         nullptr, nullptr, nullptr),
              S_OK);
    // The caller owns it: COM releases never destroy it.
    mapper.AddRef();
    // One AddRef is followed by two releases, one more than is owed. The count still must not
    // reach zero, because the mapper lives on the stack and must not delete itself.
    EXPECT_GE(mapper.Release(), 1u);
    EXPECT_GE(mapper.Release(), 1u);
  }
  // Outside a capture CoCreateInstance is the system's.
  CComPtr<IUnknown> old;
  EXPECT_NE(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&old)),
            REGDB_E_CLASSNOTREG);
  // Released by hand because the smart pointer's destructor would run only after CoUninitialize.
  old.Release();
  CoUninitialize();
}

}  // namespace
