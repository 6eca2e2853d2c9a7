// Registered filters: their description from a moniker, a display name or the class-id keys, and the
// registration blob ("FilterData") read through the system mapper or, when that cannot, directly.
#include <graph/fg_filter.h>

#include <dsutil/ds_util.h>

#include "registered_pin_types.h"

#include <cstring>
#include <memory>

// Output pins are left out, because a candidate is matched by what it accepts.
std::vector<GUID> InputPinTypes(const REGFILTER2& reg) {
  std::vector<GUID> types;
  for (const RegisteredPin& pin : RegisteredPinsOf(reg))
    if (!pin.output) types.insert(types.end(), pin.types.begin(), pin.types.end());
  return types;
}

// Reads four header DWORDs, then six per pin and four per media type, whose GUIDs are found by
// offset from the start of the blob. Nothing changes unless the version is 2 and the merit can be
// read. From then on the merit is set and the types are replaced, and a blob that breaks off early
// keeps the types read so far.
void ParseFilterDataBlob(const BYTE* data, size_t length, FilterMerit64& merit, std::vector<GUID>& types) {
  size_t at = 0;
  auto readDword = [&](DWORD& out) {
    // The length test must come first, since length - 4 would wrap to a huge value for a blob of
    // three bytes or fewer.
    if (length < 4 || at > length - 4) return false;
    memcpy(&out, data + at, 4);
    at += 4;
    return true;
  };
  DWORD version, dwMerit, pins, reserved;
  if (!readDword(version) || version != 2) return;
  if (!readDword(dwMerit)) return;
  merit = WithDirectShowMerit(merit, dwMerit);
  types.clear();
  if (!readDword(pins) || !readDword(reserved)) return;
  for (DWORD p = 0; p < pins; ++p) {
    DWORD tag, flags, instances, typeCount, mediums, category;
    if (!readDword(tag) || !readDword(flags) || !readDword(instances) || !readDword(typeCount) ||
        !readDword(mediums) || !readDword(category)) {
      return;
    }
    const bool output = (flags & REG_PINFLAG_B_OUTPUT) != 0;
    // A huge count cannot run away, because each round consumes 16 bytes and the first failed read
    // ends the parse.
    for (DWORD t = 0; t < typeCount; ++t) {
      DWORD typeTag, typeReserved, majorAt, subAt;
      if (!readDword(typeTag) || !readDword(typeReserved) || !readDword(majorAt) || !readDword(subAt)) return;
      // An offset into the entry itself, or too near the end for a GUID, names no type.
      auto usable = [&](DWORD offset) { return offset >= at && length >= 16 && offset <= length - 16; };
      // Entries of output pins are skipped only after their four DWORDs are read, which keeps the
      // cursor in step. For one pin with one type the cursor stands at 16 + 24 + 16 = 56, so in an
      // 88-byte blob offsets 56 to 72 are accepted.
      if (output || !usable(majorAt) || !usable(subAt)) continue;
      GUID major, sub;
      // Offsets need not be aligned for a GUID, so the bytes are copied rather than read through a
      // cast pointer.
      memcpy(&major, data + majorAt, sizeof major);
      memcpy(&sub, data + subAt, sizeof sub);
      types.push_back(major);
      types.push_back(sub);
    }
  }
}

namespace {

// Asks for the size first and then for the data. A missing value, a type other than text, an empty
// value or one above 64 KB gives an empty string. A null value name reads the key's default value,
// and REG_EXPAND_SZ text is returned unexpanded.
CStringW ReadRegistryText(HKEY key, LPCWSTR value) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return CStringW();
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0 || bytes > 64 * 1024) return CStringW();
  // Registry text may be stored without a terminator, so one more character is allocated and set
  // to zero below. Ten bytes give six characters, with the last one forced to zero.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
    return CStringW();
  }
  text[bytes / sizeof(wchar_t)] = L'\0';
  return CStringW(text.data());
}

}  // namespace

// Takes merit and input types from the blob. When the system parser succeeds its result is final
// and its types are appended; otherwise ParseFilterDataBlob reads the same bytes and replaces the
// types.
void CFGFilterRegistry::ReadFilterData(const BYTE* data, size_t length) {
  if (!data || length == 0 || length > kMaxFilterDataBytes) return;
  CComPtr<IAMFilterData> parser;
  BYTE* parsed = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, __uuidof(IAMFilterData),
                                 reinterpret_cast<void**>(&parser))) &&
      parser) {
    // The parser takes a non-const buffer: hand it a copy.
    std::vector<BYTE> copy(data, data + length);
    if (SUCCEEDED(parser->ParseFilterData(copy.data(), static_cast<ULONG>(length), &parsed)) && parsed) {
      // The returned buffer starts with a pointer to the filter description. What is needed has to
      // be copied out before the buffer is freed.
      REGFILTER2* reg = *reinterpret_cast<REGFILTER2**>(parsed);
      if (reg) {
        m_merit = WithDirectShowMerit(m_merit, reg->dwMerit);
        for (const GUID& g : InputPinTypes(*reg)) m_types.push_back(g);
      }
      CoTaskMemFree(parsed);
      return;
    }
  }
  ParseFilterDataBlob(data, length, m_merit, m_types);
}

// MERIT64_USABLE means that the caller has no wish of its own, so the merit from the registration
// stays. Any other value wins. This has to run after the registration is read, because
// ReadFilterData overwrites m_merit.
void CFGFilterRegistry::KeepGivenMerit(FilterMerit64 merit) {
  if (merit != MERIT64_USABLE) m_merit = merit;
}

void CFGFilterRegistry::ReadMonikerProperties() {
  CComPtr<IPropertyBag> bag;
  if (FAILED(m_moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag) {
    return;
  }
  CComVariant value;
  if (SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR) m_name = value.bstrVal;
  // Clearing frees the previous string and resets the type to empty. A property bag treats a type
  // already set in the variant as the one the caller wants.
  value.Clear();
  if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromString(value.bstrVal, &clsid))) m_clsid = clsid;
  }
  value.Clear();
  if (SUCCEEDED(bag->Read(L"FilterData", &value, nullptr)) && value.vt == (VT_ARRAY | VT_UI1) && value.parray) {
    SAFEARRAY* array = value.parray;
    const size_t length = static_cast<size_t>(array->rgsabound[0].cElements) * array->cbElements;
    void* bytes = nullptr;
    // The bytes may be used only while the array is locked, and ReadFilterData keeps no pointer to
    // them.
    if (SUCCEEDED(SafeArrayAccessData(array, &bytes))) {
      ReadFilterData(static_cast<const BYTE*>(bytes), length);
      SafeArrayUnaccessData(array);
    }
  }
}

CFGFilterRegistry::CFGFilterRegistry(IMoniker* moniker, FilterMerit64 merit)
    : CFGFilter(GUID_NULL, L"", merit), m_moniker(moniker) {
  if (!m_moniker) return;
  LPOLESTR text = nullptr;
  if (SUCCEEDED(m_moniker->GetDisplayName(nullptr, nullptr, &text)) && text) {
    m_displayName = text;
    // The display name serves as the filter's name until a FriendlyName property replaces it.
    m_name = m_displayName;
    CoTaskMemFree(text);
  }
  ReadMonikerProperties();
  KeepGivenMerit(merit);
}

namespace {

const wchar_t kLegacyFilterCategory[] = L"{083863F1-70DE-11D0-BD40-00A0C911CE86}";

// "@device:sw:{category}\{class id}": a software filter of a category, which the registry describes under
// the category's Instance key.
bool ParseSoftwareDeviceName(const CStringW& text, CStringW& category, CStringW& clsid) {
  const CStringW prefix = L"@device:sw:";
  if (text.GetLength() <= prefix.GetLength() || text.Left(prefix.GetLength()).MakeLower() != prefix) return false;
  CStringW rest = text.Mid(prefix.GetLength());
  const int slash = rest.Find(L'\\');
  // Find gives -1 when there is no backslash and 0 when the category is empty, and both are
  // refused.
  if (slash <= 0) return false;
  category = rest.Left(slash);
  clsid = rest.Mid(slash + 1);
  GUID ignored;
  // Both parts are later pasted into a registry path, so each must be a well-formed GUID. Any
  // other name is left to the moniker parser.
  return SUCCEEDED(TryParseGuid(category, ignored)) && SUCCEEDED(TryParseGuid(clsid, ignored));
}

}  // namespace

// Returns true once the key opens, even if its values are missing or malformed. Each such value
// leaves the matching member as it was.
bool CFGFilterRegistry::ReadInstanceKey(const CStringW& category, const CStringW& clsid) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + category + L"\\Instance\\" + clsid, 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  CStringW name = ReadRegistryText(key, L"FriendlyName");
  if (!name.IsEmpty()) m_name = name;
  CStringW id = ReadRegistryText(key, L"CLSID");
  CLSID parsed;
  if (!id.IsEmpty() && SUCCEEDED(CLSIDFromString(id, &parsed))) m_clsid = parsed;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, L"FilterData", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_BINARY &&
      bytes > 0 && bytes <= kMaxFilterDataBytes) {
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key, L"FilterData", nullptr, &type, data.data(), &bytes) == ERROR_SUCCESS) {
      ReadFilterData(data.data(), bytes);
    }
  }
  RegCloseKey(key);
  return true;
}

CFGFilterRegistry::CFGFilterRegistry(const CStringW& displayName, FilterMerit64 merit)
    : CFGFilter(GUID_NULL, L"", merit), m_displayName(displayName) {
  if (m_displayName.IsEmpty()) return;
  // Software filters are read from their registry key: parsing their moniker text makes Wine start a
  // surrogate process per name, which outlives the player's call.
  CStringW category, clsid;
  if (ParseSoftwareDeviceName(m_displayName, category, clsid)) {
    // The moniker stays null on this path, so Create goes by class id. If the key is missing, the
    // class id stays GUID_NULL and Create fails.
    if (ReadInstanceKey(category, clsid)) KeepGivenMerit(merit);
    return;
  }
  CComPtr<IBindCtx> context;
  if (FAILED(CreateBindCtx(0, &context))) return;
  ULONG eaten = 0;
  CComPtr<IMoniker> moniker;
  if (MkParseDisplayName(context, m_displayName, &eaten, &moniker) == S_OK && moniker) {
    m_moniker = moniker;
    ReadMonikerProperties();
    KeepGivenMerit(merit);
  }
}

CFGFilterRegistry::CFGFilterRegistry(const CLSID& clsid, FilterMerit64 merit) : CFGFilter(clsid, L"", merit) {
  if (clsid == GUID_NULL) return;
  const CStringW id = GuidToString(clsid).MakeUpper();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, CStringW(L"CLSID\\") + id, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // The default value of the class key gives the first name, which the instance key's
    // FriendlyName then overrides if there is one.
    CStringW name = ReadRegistryText(key, nullptr);
    if (!name.IsEmpty()) m_name = name;
    RegCloseKey(key);
  }
  ReadInstanceKey(kLegacyFilterCategory, id);
  // The class id is the one asked for, whatever the instance key says.
  m_clsid = clsid;
  KeepGivenMerit(merit);
}

// Binds the moniker when there is one and otherwise creates the filter by class id. A moniker that
// fails to bind is final, with no second try by class id.
HRESULT CFGFilterRegistry::Create(IBaseFilter** filter, CInterfaceList<IUnknown>&) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  if (m_moniker) {
    HRESULT hr = m_moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr)) return hr;
    if (!*filter) return E_FAIL;
    // The live filter's own class id replaces the registered one, so m_clsid may differ after a
    // successful call.
    m_clsid = GetFilterClsid(*filter);
    return hr;
  }
  if (m_clsid == GUID_NULL) return E_FAIL;
  if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter))) ||
      !*filter) {
    *filter = nullptr;
    return E_FAIL;
  }
  return S_OK;
}
