// Source-filter choice: the candidates for a file or address by protocol, check bytes, extension and the
// registry's source keys, with the system's readers last; loading one candidate; AddSourceFilter.
#include <graph/fg_manager.h>
#include <graph/source_choice.h>

#include <dsutil/ds_util.h>

#include "graph_class_ids.h"
#include <app/core/orvalon_config.h>
#include <app/settings/player_settings.h>
#include <splitters/asf/asf_splitter.h>

#include <cwctype>

namespace {

// LoadSource uses this twice: as the filter it switches to, and in the test that keeps a candidate
// already of this class from being loaded a second time.
const CLSID kWindowsMediaReader = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
// One match between these and an output type of the loaded source is enough for LoadSource to
// treat the content as Windows Media.
const GUID kWindowsMediaSubtypes[] = {
    {0x640999A0, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x640999A1, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0x00000162, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
    {0xD51BD5AE, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}},
};

// Registry texts are outside data: at most this many bytes are read.
constexpr DWORD kMaxRegistryText = 4096;

// Owns one registry key opened for reading. A failed open leaves the handle null and the read
// methods don't test for that, so callers check the object as a bool first. Copying is deleted
// because the destructor closes the handle, and two copies would close it twice.
class RegKey {
 public:
  RegKey(HKEY root, const CStringW& path) {
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
  }
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  explicit operator bool() const { return m_key != nullptr; }
  HKEY get() const { return m_key; }

  // Any value's data as text (terminated here whatever the type); `wellFormed` tells a proper string.
  bool ReadText(LPCWSTR name, CStringW& text, bool* wellFormed = nullptr) const {
    // The first query gets only the size, so the limit is applied before anything is allocated.
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (bytes > kMaxRegistryText) return false;
    // The extra element leaves room for the terminator written below, even for an odd size: 7
    // bytes give 4 elements, chars becomes 3, and buffer[3] is the last one.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    // `bytes` still carries the first size, so a value that grew between the two queries makes
    // this one fail instead of overrunning the buffer.
    if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
        ERROR_SUCCESS) {
      return false;
    }
    const size_t chars = bytes / sizeof(wchar_t);
    // "ab" stored with its null is 6 bytes, so chars is 3 and buffer[2] is the null. Stored
    // without it, chars is 2 and buffer[1] is 'b': the text still reads "ab", but it isn't well
    // formed.
    const bool terminated = chars > 0 && buffer[chars - 1] == L'\0';
    buffer[chars] = L'\0';
    text = buffer.data();
    if (wellFormed) *wellFormed = (type == REG_SZ || type == REG_EXPAND_SZ) && terminated;
    return true;
  }
  // Stricter than ReadText: a value of another type or without its own terminator gives false,
  // though `text` has been overwritten by then.
  bool ReadString(LPCWSTR name, CStringW& text) const {
    bool wellFormed = false;
    return ReadText(name, text, &wellFormed) && wellFormed;
  }
  // False comes back for any failure, not just the end of the list, and the callers' loops stop at
  // the first one.
  bool SubkeyName(DWORD index, CStringW& name) const {
    wchar_t buffer[257];
    DWORD length = 257;
    if (RegEnumKeyExW(m_key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    buffer[length < 257 ? length : 256] = L'\0';
    name = buffer;
    return true;
  }

 private:
  HKEY m_key = nullptr;
};

bool ParseGuid(const CStringW& text, GUID& guid) { return SUCCEEDED(TryParseGuid(text, guid)); }

CFGFilterRegistry* RegistryCandidate(const CStringW& clsidText) {
  return new CFGFilterRegistry(GuidFromString(clsidText), MERIT64_USABLE);
}

// The comparison is case-sensitive. ListSourceCandidates lower-cases the protocol and extension it
// looks for, so list entries must be lower case to be found.
bool Contains(const std::vector<CStringW>& list, const CStringW& item) {
  for (const CStringW& s : list) {
    if (s == item) return true;
  }
  return false;
}

// Check-byte values of the registry's media-type keys that match the open file.
void AddMediaTypeSources(HANDLE file, CFGFilterList& list) {
  // The walk goes Media Type, major type GUID, subtype GUID. A subtype key names its filter in the
  // "Source Filter" value, and its values are tried as check-byte patterns.
  RegKey mediaTypes(HKEY_CLASSES_ROOT, L"Media Type");
  if (!mediaTypes) return;
  CStringW majorName;
  for (DWORD i = 0; mediaTypes.SubkeyName(i, majorName); ++i) {
    GUID major;
    // Keys that aren't named by a GUID are passed over, such as "Extensions", which
    // ListSourceCandidates reads by itself from the same parent.
    if (!ParseGuid(majorName, major)) continue;
    RegKey majorKey(mediaTypes.get(), majorName);
    if (!majorKey) continue;
    CStringW subName;
    for (DWORD j = 0; majorKey.SubkeyName(j, subName); ++j) {
      GUID sub;
      if (!ParseGuid(subName, sub)) continue;
      RegKey subKey(majorKey.get(), subName);
      CStringW sourceText;
      if (!subKey || !subKey.ReadString(L"Source Filter", sourceText) || GuidFromString(sourceText) == GUID_NULL) {
        continue;
      }
      for (DWORD v = 0;; ++v) {
        wchar_t valueName[257];
        DWORD nameLength = 257;
        if (RegEnumValueW(subKey.get(), v, valueName, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
          break;
        }
        CStringW pattern;
        // ReadText is used here, so a pattern counts whatever its registry type and whether or not
        // it was stored with a terminator.
        if (!subKey.ReadText(valueName, pattern) || !MatchCheckBytes(file, pattern)) continue;
        CFGFilterRegistry* candidate = RegistryCandidate(sourceText);
        candidate->AddMediaType(major, sub);
        list.AddCandidate(candidate, 7);
        // One matching pattern is enough, so a subtype key adds at most one candidate.
        break;
      }
    }
  }
}

}  // namespace

// Fills the list in numbered groups: 0 protocol, 1 check bytes, 2 extension and 3 unrestricted
// sources from m_sources, then 4 to 6 from the registry for addresses or 7 and 8 for files, then 9
// and 10 for both. One source can be added under several groups. The m_sources entries stay owned
// by that container's smart pointers, while registry candidates are created here.
HRESULT CFGManager::ListSourceCandidates(LPCWSTR givenName, CFGFilterList& list) {
  CheckPointer(givenName, E_POINTER);
  list.RemoveAll();
  CStringW name(givenName);
  name.TrimLeft();
  CStringW protocol;
  const int colon = name.Find(L':');
  if (colon >= 0) protocol = name.Left(colon).MakeLower();
  CStringW extension = GetFileExtension(name).MakeLower();
  const bool address = protocol.GetLength() > 1 && protocol != L"file";

  HANDLE file = INVALID_HANDLE_VALUE;
  if (!address) {
    // A file that can't be opened ends the listing before any candidate is added. The handle
    // serves the check-byte tests and is closed after the registry lookups; no return lies
    // between, and a new one would have to close it.
    file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return VFW_E_NOT_FOUND;
  }

  for (auto& source : m_sources) {
    if (address && Contains(source->m_protocols, protocol)) list.AddCandidate(source.get(), 0, false, false);
  }
  if (!address) {
    for (auto& source : m_sources) {
      for (const CStringW& pattern : source->m_checkBytes) {
        if (MatchCheckBytes(file, pattern)) {
          list.AddCandidate(source.get(), 1, false, false);
          // Stops after the first matching pattern so that a source enters this group once.
          break;
        }
      }
    }
  }
  // Extensions are compared for addresses as well as for files.
  if (!extension.IsEmpty()) {
    for (auto& source : m_sources) {
      if (Contains(source->m_extensions, extension)) list.AddCandidate(source.get(), 2, false, false);
    }
  }
  for (auto& source : m_sources) {
    // A source that declares no protocol, extension or check bytes is offered for every input, but
    // in a later group than the specific matches.
    if (source->m_protocols.empty() && source->m_extensions.empty() && source->m_checkBytes.empty()) {
      list.AddCandidate(source.get(), 3, false, false);
    }
  }

  if (address) {
    RegKey protocolKey(HKEY_CLASSES_ROOT, protocol);
    if (protocolKey) {
      RegKey extensions(protocolKey.get(), L"Extensions");
      CStringW clsid;
      // A null value name reads the key's default value, which serves addresses without an
      // extension.
      if (extensions && extensions.ReadString(extension.IsEmpty() ? nullptr : static_cast<LPCWSTR>(extension), clsid)) {
        list.AddCandidate(RegistryCandidate(clsid), 4);
      }
      if (protocolKey.ReadString(L"Source Filter", clsid)) list.AddCandidate(RegistryCandidate(clsid), 5);
    }
    // Added for every address, even when the registry has no key for its protocol.
    list.AddCandidate(new CFGFilterRegistry(CLSID_URLReader, MERIT64_USABLE), 6);
  } else {
    AddMediaTypeSources(file, list);
    if (!extension.IsEmpty()) {
      RegKey key(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\" + extension);
      CStringW clsidText;
      bool wellFormed = false;
      // A value of the wrong type or without a terminator is still accepted if its text yields a
      // non-null GUID.
      if (key && key.ReadText(L"Source Filter", clsidText, &wellFormed) &&
          (wellFormed || GuidFromString(clsidText) != GUID_NULL)) {
        CStringW majorText, subText;
        // A missing type stays GUID_NULL. If both are missing, LoadSource passes no media type to
        // Load.
        GUID major = GUID_NULL, sub = GUID_NULL;
        if (key.ReadString(L"Media Type", majorText)) major = GuidFromString(majorText);
        if (key.ReadString(L"Subtype", subText)) sub = GuidFromString(subText);
        CFGFilterRegistry* candidate = RegistryCandidate(clsidText);
        candidate->AddMediaType(major, sub);
        list.AddCandidate(candidate, 8);
      }
    }
    CloseHandle(file);
  }

  auto* asyncReader = new CFGFilterRegistry(CLSID_AsyncReader, MERIT64_USABLE);
  // The null subtype doesn't void the pair: LoadSource ignores a pair only when both halves are
  // null, so this reader is told the major type.
  asyncReader->AddMediaType(MEDIATYPE_Stream, GUID_NULL);
  list.AddCandidate(asyncReader, 9);
  list.AddCandidate(new CFGFilterRegistry(kWmAsfReaderClsid, MERIT64_USABLE), 10);
  return S_OK;
}

HRESULT CFGManager::LoadSourceCandidate(CFGFilter* candidate, LPCWSTR file, LPCWSTR filterName,
                                        IBaseFilter** filter) {
  return LoadSource(candidate, file, filterName, filter, 0);
}

// Creates the candidate's filter, adds it to the graph and loads the file into it, perhaps
// switching once to the Windows Media reader. `reopenDepth` is 0 on the outer call and 1 on the
// switch.
HRESULT CFGManager::LoadSource(CFGFilter* candidate, LPCWSTR file, LPCWSTR filterName, IBaseFilter** out,
                               int reopenDepth) {
  CheckPointer(file, E_POINTER);
  CheckPointer(out, E_POINTER);
  CheckPointer(candidate, E_POINTER);
  // Helper objects stay in this local list until loading succeeds, so a failed candidate leaves
  // none in m_helpers.
  CInterfaceList<IUnknown> helpers;
  CComPtr<IBaseFilter> filter;
  HRESULT hr = candidate->Create(&filter, helpers);
  if (FAILED(hr)) return hr;
  if (!filter) return E_FAIL;
  CComQIPtr<IFileSourceFilter> source = filter.p;
  if (!source) return E_NOINTERFACE;
  // Once this succeeds the filter is in the graph, and every later failure or switch has to remove
  // it.
  hr = AddFilter(filter, filterName);
  if (FAILED(hr)) return hr;

  CMediaType type;
  const std::vector<GUID>& types = candidate->GetMediaTypes();
  // The GUIDs lie flat as major, subtype, so two entries make one pair. With several pairs there
  // is no telling which applies, and Load gets null.
  const bool oneType = types.size() == 2 && !(types[0] == GUID_NULL && types[1] == GUID_NULL);
  if (oneType) {
    type.majortype = types[0];
    type.subtype = types[1];
  }
  hr = source->Load(file, oneType ? &type : nullptr);
  if (FAILED(hr)) {
    RemoveFilter(filter);
    return hr;
  }

  // Windows Media content goes to its own reader when the settings or the file ask for it; the reader's own
  // output is never re-opened again. Our ASF source seeks a file without the header's seekable flag too.
  const bool wantReader = (m_settings && m_settings->UseWMSourceFilter == 1) ||
                          (m_unseekableAsf && candidate->m_clsid != CLSID_AsfSourceFilter);
  if (wantReader && reopenDepth == 0 && candidate->m_clsid != kWindowsMediaReader &&
      COrvalonConfig::GetInstance()->GetOsKind() != kOsWinVista) {
    bool windowsMedia = false;
    if (IPin* pin = FindFirstPin(filter, PINDIR_OUTPUT)) {
      CComPtr<IEnumMediaTypes> e;
      AM_MEDIA_TYPE* mt = nullptr;
      if (SUCCEEDED(pin->EnumMediaTypes(&e)) && e) {
        // The cap of 256 bounds the loop should an enumerator never report its end. Each type is
        // compared before it is freed.
        for (int n = 0; !windowsMedia && n < 256 && e->Next(1, &mt, nullptr) == S_OK && mt; ++n) {
          for (const GUID& sub : kWindowsMediaSubtypes) windowsMedia = windowsMedia || mt->subtype == sub;
          DeleteMediaType(mt);
          mt = nullptr;
        }
      }
    }
    if (windowsMedia) {
      // The first filter leaves the graph before the reader is tried and isn't put back if the
      // reader fails. That failure is returned, and AddSourceFilter goes on to its next candidate.
      RemoveFilter(filter);
      CFGFilterRegistry reader(kWindowsMediaReader, MERIT64_USABLE);
      return LoadSource(&reader, file, filterName, out, reopenDepth + 1);
    }
  }

  *out = filter.Detach();
  for (POSITION pos = helpers.GetHeadPosition(); pos;) m_helpers.AddTail(helpers.GetNext(pos));
  return S_OK;
}

// Holds the graph lock across listing and loading, since the methods it calls here take none
// themselves. The first candidate that loads wins; the errors of the others are dropped in favour
// of one general code.
STDMETHODIMP CFGManager::AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) {
  CAutoLock lock(&m_lock);
  CFGFilterList sources;
  HRESULT hr = ListSourceCandidates(file, sources);
  if (FAILED(hr)) return hr;
  for (CFGFilter* candidate : sources.SortedCandidates()) {
    if (SUCCEEDED(LoadSourceCandidate(candidate, file, filterName, filter))) return S_OK;
  }
  return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}
