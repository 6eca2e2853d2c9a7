// OrvalonShell as Explorer meets it: registered by regsvr32, created through COM, handed a file list.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <shell_testing/com_server_test_support.h>

#include "context_menu.h"

namespace {

using namespace shell_testing;

const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";

// A file list as Explorer hands it over: CF_HDROP in global memory, wide paths.
class FileListData : public IDataObject {
 public:
  // QueryInterface, GetData and QueryGetData do the real work here; the remaining methods answer
  // with fixed codes.
  explicit FileListData(std::vector<std::wstring> paths) : m_paths(std::move(paths)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *ppv = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at one for the test's own reference and Release deletes nothing, so an
  // instance can live on the stack. It must then outlive whatever still holds a pointer to it.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // The count starts at one for the extra null that closes the list, and each path adds its
    // length plus its own null. The three paths of the drop test have 14, 17 and 14 characters, so
    // chars is 1 + 15 + 18 + 15 = 49.
    size_t chars = 1;
    for (const std::wstring& p : m_paths) chars += p.size() + 1;
    // The zeroed block supplies the closing null of the list, which the copy loop does not write.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the byte offset from the header to the first path, which is why writing starts
    // right behind the structure at drop + 1.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(drop + 1);
    for (const std::wstring& p : m_paths) {
      wcscpy(out, p.c_str());
      out += p.size() + 1;
    }
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object set, ReleaseStgMedium frees the global memory itself, so the receiver
    // owns the block.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* f) override {
    // tymed is a set of bits, so a caller that accepts other media besides global memory is served
    // too.
    return f && f->cfFormat == CF_HDROP && (f->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override { return DATA_S_SAMEFORMATETC; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::wstring> m_paths;
  ULONG m_refs = 1;
};

// Registers the real library before each test and unregisters it afterwards, so the tests write to
// the machine's registry and need the rights for that. TearDown runs even when the assertion in
// SetUp fails.
class ShellServer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(Register(ORVALON_SHELL_LIBRARY), 0u);
  }
  void TearDown() override {
    // The result is ignored because a test may already have unregistered the library itself.
    Unregister(ORVALON_SHELL_LIBRARY);
    CoUninitialize();
  }
};

}  // namespace

TEST_F(ShellServer, RegistersBothClassesAndUnregistersThem) {
  for (const wchar_t* key : {L"CLSID\\{67A70445-1EC3-47df-ACFF-FF397CC13492}", L"CLSID\\{3078E078-3B5A-4297-BACE-F2C330C01DC5}"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key), L"OrvalonContextMenuExt Extension");
    // The comparison ignores case, since Windows paths that differ only in case name the same
    // file.
    EXPECT_EQ(lstrcmpiW(ReadString(HKEY_CLASSES_ROOT, std::wstring(key) + L"\\InprocServer32").c_str(),
                        ORVALON_SHELL_LIBRARY), 0);
  }
  for (const CLSID* clsid : {&CLSID_OrvalonPlayDropTarget, &CLSID_OrvalonEnqueueDropTarget}) {
    IDropTarget* target = nullptr;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTarget, reinterpret_cast<void**>(&target)),
              S_OK);
    // Only the creation is under test, so the reference is dropped at once.
    target->Release();
    IUnknown* unknown = nullptr;
    // The class is expected to refuse a request for IUnknown, even though IDropTarget has just
    // been served.
    EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              E_NOTIMPL);
  }
  ASSERT_EQ(Unregister(ORVALON_SHELL_LIBRARY), 0u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{67A70445-1EC3-47df-ACFF-FF397CC13492}"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{3078E078-3B5A-4297-BACE-F2C330C01DC5}"));
}

// Puts a recording program in the player's place, drops three paths on the play target and
// compares the command line which the program writes to a file.
TEST_F(ShellServer, ADropStartsThePlayerWithTheDroppedPathsInOrder) {
  // The recorder stands in for the player, found where the running player leaves its path.
  HKEY key = nullptr;
  // The key lies under HKEY_LOCAL_MACHINE and is opened with full access, so the test stops here
  // without administrator rights.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPlayerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  wchar_t previous[1024] = {};
  // One character is held back, 2046 of 2048 bytes, so the zeroed buffer stays terminated. After
  // the query the variable holds the size actually read, which the restore at the end passes back.
  DWORD previousBytes = sizeof(previous) - sizeof(wchar_t);
  const bool hadPrevious =
      RegQueryValueExW(key, L"OrvalonPlayerPath", nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &previousBytes) ==
      ERROR_SUCCESS;
  const std::wstring recorder = COMMAND_LINE_RECORDER;
  RegSetValueExW(key, L"OrvalonPlayerPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(recorder.c_str()),
                 DWORD((recorder.size() + 1) * sizeof(wchar_t)));

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring record = std::wstring(temp) + L"orvalon_drop_record.txt";
  // A record left by an earlier run would satisfy the polling loop before the new process has
  // written anything.
  DeleteFileW(record.c_str());
  // The drop target is loaded into this process, and a child process inherits the environment by
  // default, so the variable can reach the recorder.
  SetEnvironmentVariableW(L"ORVALON_RECORD_TO", record.c_str());

  const std::vector<std::wstring> paths = {L"C:\\영화\\첫 번째.avi", L"D:\\music\\song.mp3", L"C:\\자막 있는\\b.mkv"};
  FileListData data(paths);
  IDropTarget* target = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_OrvalonPlayDropTarget, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTarget,
                             reinterpret_cast<void**>(&target)),
            S_OK);
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ASSERT_EQ(target->DragEnter(&data, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_COPY));
  // DragEnter has overwritten the variable with its answer, so the offered effects are set again
  // before Drop.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  ASSERT_EQ(target->Drop(&data, 0, POINTL{}, &effect), S_OK);
  EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE)) << "the source must not delete what it dragged";
  target->Release();

  std::wstring line;
  // The player starts as a separate process, so its record is polled for: up to 200 tries with 50
  // ms after each failed open, about ten seconds.
  for (int i = 0; i < 200 && line.empty(); ++i) {
    // Sharing only for reading makes the open fail while another process still has the file open
    // for writing, so a half-written record is not picked up.
    HANDLE file = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      wchar_t buffer[4096] = {};
      DWORD read = 0;
      ReadFile(file, buffer, sizeof(buffer) - sizeof(wchar_t), &read, nullptr);
      CloseHandle(file);
      line = buffer;
    } else {
      Sleep(50);
    }
  }
  EXPECT_EQ(line, L"\"" + recorder + L"\" |-playtoplayer|" + paths[0] + L"|" + paths[1] + L"|" + paths[2]);

  // Puts back the player path found at the start, or removes the value when there was none.
  if (hadPrevious)
    RegSetValueExW(key, L"OrvalonPlayerPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous), previousBytes);
  else
    RegDeleteValueW(key, L"OrvalonPlayerPath");
  RegCloseKey(key);
  DeleteFileW(record.c_str());
}
