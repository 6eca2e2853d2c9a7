/*
 * Fills the candidate lists of a graph manager for one item, from the internal filter table, the
 * fixed blocks, the user's overrides and the built-in records about outside decoders. The
 * constructor first derives facts from the item's extension, because the registration steps read
 * them. Sources go to one list, splitters, decoders and blocks to a second, and overrides to a
 * third. AddFilter later applies the player's settings to filters as they enter the graph.
 */
#include <graph/fg_manager_custom.h>

#include <graph/internal_filters.h>
#include <graph/outside_decoders.h>
#include <graph/source_choice.h>

#include <dsutil/ds_util.h>
#include <filters/switcher/audio_switcher.h>

#include "graph_class_ids.h"
#include <app/settings/player_settings.h>
#include <app/core/program_paths.h>
#include <wmsdkidl.h>

#include <shlwapi.h>

namespace {

const CLSID kVersionBlocked = {0xB38C58A0, 0x1809, 0x11D6, {0xA4, 0x58, 0xED, 0xAE, 0x78, 0xF1, 0xDF, 0x12}};
const CLSID kAlwaysBlocked[] = {
    {0x00A95963, 0x3BE5, 0x48C0, {0xAD, 0x9F, 0x33, 0x56, 0xD6, 0x7E, 0xA0, 0x9D}},
    {0x48025243, 0x2D39, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}},
    {0x99EC0C72, 0x4D1B, 0x411B, {0xAB, 0x1F, 0xD5, 0x61, 0xEE, 0x04, 0x9D, 0x94}},
    {0x9F711C60, 0x0668, 0x11D0, {0x94, 0xD4, 0x00, 0x00, 0xC0, 0x2B, 0xA9, 0x72}},
    {0xBE2CF8A7, 0x08CE, 0x4A2C, {0x9A, 0x25, 0xFD, 0x72, 0x6A, 0x99, 0x91, 0x96}},
};
const CLSID kDmoWrapperFilter = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};
const ULONGLONG kFirstUnblockedVersion = 0x0001000000030000ull;

}  // namespace

CFGManagerCustom::CFGManagerCustom(LPCTSTR name, LPUNKNOWN owner, UINT sourceFlags, UINT transformFlags,
                                   LPCWSTR itemName, COrvalonPlayerAppSettings& settings)
    : CFGManager(name, owner, &settings) {
  CStringW item(itemName ? itemName : L"");
  item.Trim();
  if (!item.IsEmpty()) {
    CStringW extension = GetFileExtension(item).MakeLower();
    // These flags must be set before RegisterInternalFilters runs, since it uses them to choose
    // splitters and decoders. Without an item name they keep their initial values.
    m_aviFile = extension == L".avi";
    m_subtitleFilter = settings.formats.IsNotImageExtension(extension);
    // The file is opened for the check only when the extension is one of these three.
    // IsAsfSeekable returns false on any failure, so an unreadable file is marked unseekable.
    m_unseekableAsf = (extension == L".wmv" || extension == L".wma" || extension == L".asf") && !IsAsfSeekable(item);
  }
  RegisterInternalFilters(sourceFlags, transformFlags);
  RegisterBlockedFilters();
  RegisterUserOverrides();
  RegisterOutsideDecoders();
}

CFGManagerCustom::~CFGManagerCustom() {
  // The eight slots match the indexes 0 to 7 that RegisterOutsideDecoders fills.
  for (int i = 7; i >= 0; --i) m_recordLists[i].clear();
}

// Goes through the table once per role, so splitters always stand before decoders in m_transforms.
// The source flags switch both sources and splitters, while a decoder depends on its own enabled
// test. The transform flags are only passed on to the candidates being made.
void CFGManagerCustom::RegisterInternalFilters(UINT sourceFlags, UINT transformFlags) {
  const auto& table = InternalFilterTable();
  for (const InternalFilter& row : table) {
    if (row.role == InternalRole::kSource && (sourceFlags & row.flagBit)) {
      m_sources.emplace_back(MakeInternalCandidate(row, L"", MERIT64_USABLE));
    }
  }
  if (Settings().UseWma) {
    auto* reader = new CFGFilterRegistry(kWmAsfReaderClsid, MERIT64_USABLE);
    reader->m_checkBytes = {L"0,4,,3026B275", L"0,4,,D129E2D6"};
    m_sources.emplace_back(reader);
  }
  for (const InternalFilter& row : table) {
    if (row.role == InternalRole::kSplitter && (sourceFlags & row.flagBit) && (!row.aviItemOnly || m_aviFile)) {
      m_transforms.emplace_back(MakeInternalCandidate(row, transformFlags));
    }
  }
  for (const InternalFilter& row : table) {
    if (row.role == InternalRole::kDecoder && (!row.enabled || row.enabled(Settings())) &&
        (!row.notForImageItems || m_subtitleFilter))
      m_transforms.emplace_back(MakeInternalCandidate(row, transformFlags));
  }
}

void CFGManagerCustom::RegisterBlockedFilters() {
  // Blocking works by presence. The entry carries an unusable merit, and in a CFGFilterList it
  // also keeps out a later registered filter of the same class and group.
  for (const CLSID& clsid : kAlwaysBlocked) m_transforms.emplace_back(new CFGFilterRegistry(clsid, MERIT64_UNUSABLE));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{B38C58A0-1809-11D6-A458-EDAE78F1DF12}\\InprocServer32", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    // If the class is not registered there is nothing to block.
    return;
  }
  wchar_t path[MAX_PATH + 1] = {};
  // The buffer is one character longer than the size given here and starts zeroed, so the path
  // stays terminated even if the stored value is not.
  DWORD bytes = MAX_PATH * sizeof(wchar_t);
  DWORD type = 0;
  const bool read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) ==
                        ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  // The comparison is strict, so a file of exactly the limit version stays allowed.
  if (read && GetFileVersionNumber(path) < kFirstUnblockedVersion) {
    m_transforms.emplace_back(new CFGFilterRegistry(kVersionBlocked, MERIT64_UNUSABLE));
  }
}

namespace {

// The candidate of one override record, or null when the record is skipped; `n` counts the records used.
CFGFilter* OverrideCandidate(const FilterOverride& record, bool preferAlways, unsigned& n) {
  if (record.fDisabled) return nullptr;
  // A library that is no longer on disk is skipped before it takes a number from n.
  if (record.type == FilterOverride::LibraryFile && !PathFileExistsW(MakeAbsolutePath(record.path))) return nullptr;
  // The whole library list, or a record set to Preferred, ranks over the system's filters. ByMerit
  // uses the record's own merit, and any other load type blocks the filter.
  FilterMerit64 merit = preferAlways || record.iLoadType == FilterOverride::Preferred ? MERIT64_OVER_SYSTEM
                        : record.iLoadType == FilterOverride::ByMerit ? MeritFromDirectShow(record.dwMerit)
                                                                      : MERIT64_UNUSABLE;
  // The running number separates records of equal base merit: the first gets +1, the second +2, so
  // the later one sorts ahead. The mask keeps the addition within the low 16 bits.
  merit += n++ & 0xFFFF;
  CFGFilter* candidate = nullptr;
  if (record.type == FilterOverride::Registered) {
    candidate = new CFGFilterRegistry(record.dispname, merit);
  } else if (record.type == FilterOverride::LibraryFile) {
    candidate = new CFGFilterFile(record.clsid, record.path, record.name, merit);
  }
  // The types stored in the record replace those that the registration gave.
  if (candidate) candidate->ReplaceMediaTypesFrom(record.guids);
  return candidate;
}

}  // namespace

void CFGManagerCustom::RegisterUserOverrides() {
  unsigned n = 1;
  for (POSITION pos = Settings().filters.GetHeadPosition(); pos;) {
    const FilterOverride* record = Settings().filters.GetNext(pos);
    if (!record) continue;
    if (CFGFilter* candidate = OverrideCandidate(*record, false, n)) m_overrides.emplace_back(candidate);
  }
}

void CFGManagerCustom::AppendOverrideCandidates(const std::vector<std::unique_ptr<FilterOverride>>& records,
                                                bool libraryList) {
  // Numbering starts again at 1 for each list, so it orders records within a list and not between
  // lists.
  unsigned n = 1;
  for (const auto& record : records) {
    if (CFGFilter* candidate = OverrideCandidate(*record, libraryList, n)) m_overrides.emplace_back(candidate);
  }
}

void CFGManagerCustom::RegisterOutsideDecoders() {
  auto build = [this](int list, OverrideRecords records, bool libraryList = false) {
    // The records are moved into a member first, so they live as long as the manager and not just
    // for this call.
    m_recordLists[list] = std::move(records);
    AppendOverrideCandidates(m_recordLists[list], libraryList);
  };
  if (Settings().IsolationVsDivXG) build(0, BlockVobSubAndDivXG400());
  if (Settings().UseInternalCodec) {
    build(1, BlockMagicSpeed());
    build(2, BlockMySpeed());
    build(3, BlockXvidDecoder());
    build(4, BlockFfdshowFilters());
    CString folder;
    GetModuleFolder(folder);
    // The file name is appended without a separator, so the folder must end with a backslash.
    if (folder.IsEmpty() || !PathFileExistsW(folder + L"OrvalonPlayer.dll")) {
      // Told once per run, not at every open: the box would stand in front of every file.
      NoticeMissingCodecLibraryOnce();
    } else {
      // Passing true ranks every enabled record of this list over the system, whatever load type
      // it carries.
      build(5, CodecLibraryFilters(folder + L"OrvalonPlayer.dll"), true);
    }
  }
  if (Settings().UseInternalAC3) {
    build(6, BlockAc3Filter());
    build(7, BlockMatrixMixer());
  }
}

STDMETHODIMP CFGManagerCustom::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  // The base method takes the same lock again, which works because a thread may re-enter a
  // critical section it holds.
  CAutoLock lock(&m_lock);
  HRESULT hr = CFGManager::AddFilter(filter, name);
  if (FAILED(hr)) return hr;
  if (GetFilterClsid(filter) == kDmoWrapperFilter) {
    if (CComQIPtr<IPropertyBag> bag = filter) {
      CComVariant on(true);
      // The result is ignored: a wrapper that refuses the property is still a filter added
      // successfully.
      bag->Write(L"_HIRESOUTPUT", &on);
    }
  }
  if (CComQIPtr<IAudioSwitcherFilter> switcher = filter) {
    const COrvalonPlayerAppSettings& s = Settings();
    switcher->SetResampleTo44100(s.f441);
    switcher->SetSpeakerMatrix(s.CustChConf, s.spkMap);
    // The shift is converted from milliseconds to 100-nanosecond units, so 250 becomes 2,500,000.
    // The cast comes before the multiplication to make it 64 bits wide. A disabled shift sends 0,
    // which clears an earlier offset.
    switcher->SetTimeOffset(s.Shift ? REFERENCE_TIME(s.TimeShift) * 10000 : 0);
    switcher->SetLevelSettings(s.Normalize, s.NormalizeRe, s.Boost);
  }
  return hr;
}

// Reads the Seekable attribute from the file's header through the Windows Media metadata editor.
// Every failure on the way, from a missing library to a missing attribute, gives false.
bool CFGManagerCustom::IsAsfSeekable(LPCWSTR name) {
  // A system library: loaded from the system folder by full path, never through the search path.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // A result of MAX_PATH or more is the buffer size needed, meaning that nothing usable was
  // written.
  if (length == 0 || length >= MAX_PATH) return false;
  HMODULE module = LoadLibraryW(CStringW(system) + L"\\wmvcore.dll");
  if (!module) return false;
  using CreateEditor = HRESULT(WINAPI*)(IWMMetadataEditor**);
  auto create = reinterpret_cast<CreateEditor>(reinterpret_cast<void*>(GetProcAddress(module, "WMCreateEditor")));
  CComPtr<IWMMetadataEditor> editor;
  if (!create || FAILED(create(&editor)) || !editor) return false;
  if (FAILED(editor->Open(name))) {
    editor->Close();
    return false;
  }
  CComQIPtr<IWMHeaderInfo> info = editor.p;
  bool seekable = false;
  if (info) {
    WORD stream = 0;
    WMT_ATTR_DATATYPE type;
    WORD size = 0;
    // The first call passes no buffer and only asks for the size. The flag is a four-byte BOOL, so
    // a shorter value is not read.
    if (SUCCEEDED(info->GetAttributeByName(&stream, L"Seekable", &type, nullptr, &size)) && size >= 4) {
      std::vector<BYTE> value(size);
      if (SUCCEEDED(info->GetAttributeByName(&stream, L"Seekable", &type, value.data(), &size))) {
        DWORD flag = 0;
        memcpy(&flag, value.data(), 4);
        seekable = flag != 0;
      }
    }
  }
  editor->Close();
  return seekable;
}
