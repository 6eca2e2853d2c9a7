/*
 * Reads the system's filter registrations into plain records and picks from them the filters that
 * take given media types. ReadRegisteredFilters walks the mapper's monikers and has ReadFilter
 * decode the binary registration of each; MatchRegisteredFilters then works on those records
 * alone, without the registry. Types are kept as a flat list of GUIDs, major type and subtype by
 * turns, so loops over them step by two.
 */
#include <graph/registered_filters.h>

#include <graph/filter_registry_lock.h>

#include "registered_pin_types.h"

namespace {

// A pin's list ends at its first entry that lacks either GUID, as the candidates read it.
RegisteredPin PinOf(bool output, UINT count, const REGPINTYPES* list) {
  RegisteredPin pin;
  pin.output = output;
  for (UINT i = 0; list && i < count; ++i) {
    if (!list[i].clsMajorType || !list[i].clsMinorType) break;
    pin.types.push_back(*list[i].clsMajorType);
    pin.types.push_back(*list[i].clsMinorType);
  }
  return pin;
}

}  // namespace

std::vector<RegisteredPin> RegisteredPinsOf(const REGFILTER2& reg) {
  std::vector<RegisteredPin> pins;
  if (reg.dwVersion == 1) {
    for (ULONG p = 0; p < reg.cPins; ++p)
      pins.push_back(PinOf(reg.rgPins[p].bOutput != FALSE, reg.rgPins[p].nMediaTypes, reg.rgPins[p].lpMediaType));
  } else if (reg.dwVersion == 2) {
    for (ULONG p = 0; p < reg.cPins2; ++p)
      pins.push_back(PinOf((reg.rgPins2[p].dwFlags & REG_PINFLAG_B_OUTPUT) != 0, reg.rgPins2[p].nMediaTypes,
                           reg.rgPins2[p].lpMediaType));
  }
  return pins;
}

namespace {

// A failure at any step returns the record with its moniker, merit 0 and no pins. It stays in the
// list but can match nothing, as a match needs an input pin.
RegisteredFilter ReadFilter(IMoniker* moniker, IAMFilterData* parser) {
  RegisteredFilter filter{moniker, 0, {}};
  CComPtr<IPropertyBag> bag;
  if (!parser || FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      !bag)
    return filter;
  CComVariant value;
  if (FAILED(bag->Read(L"FilterData", &value, nullptr)) || value.vt != (VT_ARRAY | VT_UI1) || !value.parray)
    return filter;
  SAFEARRAY* array = value.parray;
  const size_t length = static_cast<size_t>(array->rgsabound[0].cElements) * array->cbElements;
  void* bytes = nullptr;
  // The size is checked before the data is locked, so the early returns leave no lock behind.
  if (length == 0 || length > kMaxFilterDataBytes || FAILED(SafeArrayAccessData(array, &bytes))) return filter;
  // The parser takes a non-const buffer: hand it a copy.
  std::vector<BYTE> copy(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + length);
  SafeArrayUnaccessData(array);
  BYTE* parsed = nullptr;
  if (SUCCEEDED(parser->ParseFilterData(copy.data(), static_cast<ULONG>(length), &parsed)) && parsed) {
    // The parser's result begins with a pointer to the structure, hence the double indirection.
    // What is needed is copied out before the block is freed.
    if (const REGFILTER2* reg = *reinterpret_cast<REGFILTER2**>(parsed)) {
      filter.merit = reg->dwMerit;
      filter.pins = RegisteredPinsOf(*reg);
    }
    CoTaskMemFree(parsed);
  }
  return filter;
}

// GUID_NULL is a wildcard on either side.
bool Matches(const GUID& asked, const GUID& registered) {
  return asked == GUID_NULL || registered == GUID_NULL || asked == registered;
}

bool AcceptsOneOf(const RegisteredPin& pin, const std::vector<GUID>& pairs) {
  for (size_t t = 0; t + 1 < pin.types.size(); t += 2)
    for (size_t q = 0; q + 1 < pairs.size(); q += 2)
      if (Matches(pairs[q], pin.types[t]) && Matches(pairs[q + 1], pin.types[t + 1])) return true;
  return false;
}

}  // namespace

std::vector<RegisteredFilter> ReadRegisteredFilters(IFilterMapper2* mapper) {
  std::vector<RegisteredFilter> filters;
  CFilterRegistryReadLock turn;
  CComPtr<IEnumMoniker> monikers;
  // MERIT_DO_NOT_USE + 1 as the lowest merit leaves out filters marked not to be used; no pin
  // types are asked for here.
  if (!mapper ||
      FAILED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, FALSE, 0, nullptr, nullptr, nullptr,
                                         FALSE, FALSE, 0, nullptr, nullptr, nullptr)) ||
      !monikers)
    return filters;
  CComPtr<IAMFilterData> parser;
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, __uuidof(IAMFilterData), reinterpret_cast<void**>(&parser));
  for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release())
    filters.push_back(ReadFilter(m, parser));
  return filters;
}

// One accepting input pin is enough. Output pins count only by their presence, their types are not
// compared, and the order of the filters is kept.
std::vector<CComPtr<IMoniker>> MatchRegisteredFilters(const std::vector<RegisteredFilter>& filters,
                                                      const std::vector<GUID>& pairs, bool outputNeeded) {
  std::vector<CComPtr<IMoniker>> found;
  for (const RegisteredFilter& filter : filters) {
    bool input = false, output = false;
    for (const RegisteredPin& pin : filter.pins) {
      if (pin.output)
        output = true;
      else
        input = input || AcceptsOneOf(pin, pairs);
    }
    if (input && (output || !outputNeeded)) found.push_back(filter.moniker);
  }
  return found;
}
