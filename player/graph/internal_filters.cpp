#include <graph/internal_filters.h>

#include <dsutil/null_renderers.h>
#include <splitters/avi/avi_splitter.h>
#include <splitters/mkv/matroska_splitter.h>

namespace {

const GUID kMatroskaStream = {0x1AC0BEBD, 0x4D2B, 0x45AD, {0xBC, 0xEB, 0xF2, 0xC4, 0x1C, 0x5E, 0x37, 0x88}};
const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
const GUID kSubpicture2 = {0x7B57308F, 0x5154, 0x4C36, {0xB9, 0x03, 0x52, 0xFE, 0x76, 0xE1, 0x84, 0xFC}};
const GUID kSubpicture3 = {0xDA5B82EE, 0x6BD2, 0x426F, {0xBF, 0x1E, 0x30, 0x11, 0x2D, 0xA7, 0x8A, 0xE1}};

std::vector<InternalFilter> BuildTable() {
  std::vector<InternalFilter> t;
  // Sources.
  t.push_back({CLSID_AviSourceFilter, L"", &MakeInternalFilter<CAviSourceFilter>, InternalRole::kSource, 0x200,
               MERIT64_USABLE, {}, {L"0,4,,52494646,8,4,,41564920", L"0,4,,52494646,8,4,,41564958"}, {}, {}});
  t.push_back({CLSID_MatroskaSource, L"", &MakeInternalFilter<CMatroskaSourceFilter>, InternalRole::kSource, 0x40,
               MERIT64_USABLE, {}, {L"0,4,,1A45DFA3"}, {}, {}});
  // Splitters.
  t.push_back({CLSID_MatroskaSplitter, L"Matroska Splitter", &MakeInternalFilter<CMatroskaSplitterFilter>,
               InternalRole::kSplitter, 0x40, MERIT64_OVER_SYSTEM, {}, {}, {},
               {MEDIATYPE_Stream, kMatroskaStream, MEDIATYPE_Stream, GUID_NULL}});
  InternalFilter avi{CLSID_AviSplitterFilter, L"Avi Splitter", &MakeInternalFilter<CAviSplitterFilter>,
                     InternalRole::kSplitter, 0x200, MERIT64_OVER_SYSTEM, {}, {}, {},
                     {MEDIATYPE_Stream, MEDIASUBTYPE_Avi, MEDIATYPE_Stream, GUID_NULL}};
  avi.aviItemOnly = true;
  t.push_back(avi);
  // Decoders and other transforms.
  t.push_back({nullrenderer::TextClsid, L"NullTextRenderer", &MakeInternalFilter<CNullTextRenderer>,
               InternalRole::kDecoder, 0, MERIT64_USABLE, {}, {}, {},
               {MEDIATYPE_Text, GUID_NULL, MEDIATYPE_ScriptCommand, GUID_NULL, kSubtitleMajor, GUID_NULL,
                MEDIATYPE_Text, GUID_NULL, GUID_NULL, MEDIASUBTYPE_DVD_SUBPICTURE, GUID_NULL, kSubpicture2, GUID_NULL,
                kSubpicture3}});
  // Renderers chosen by the settings.
  t.push_back({nullrenderer::VideoClsid, L"Null Video Renderer (Any)", &MakeInternalFilter<CNullVideoRenderer>,
               InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {}, {}, {MEDIATYPE_Video, GUID_NULL}});
  t.push_back({nullrenderer::UVideoClsid, L"Null Video Renderer (Uncompressed)",
               &MakeInternalFilter<CNullUVideoRenderer>, InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {},
               {}, {MEDIATYPE_Video, GUID_NULL}});
  t.push_back({nullrenderer::AudioClsid, L"Null Audio Renderer (Any)", &MakeInternalFilter<CNullAudioRenderer>,
               InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {}, {}, {MEDIATYPE_Audio, GUID_NULL}});
  t.push_back({nullrenderer::UAudioClsid, L"Null Audio Renderer (Uncompressed)",
               &MakeInternalFilter<CNullUAudioRenderer>, InternalRole::kRenderer, 0, 0x0001000000000002ull, {}, {},
               {}, {MEDIATYPE_Audio, GUID_NULL}});
  return t;
}

}  // namespace

const std::vector<InternalFilter>& InternalFilterTable() {
  static const std::vector<InternalFilter> table = BuildTable();
  return table;
}

const InternalFilter* FindInternalFilter(const CLSID& clsid) {
  for (const InternalFilter& row : InternalFilterTable()) {
    if (row.clsid == clsid) return &row;
  }
  return nullptr;
}

CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, const CStringW& name, FilterMerit64 merit) {
  auto* candidate = new CFGFilterInternal(row.clsid, row.factory, name, merit);
  for (const wchar_t* p : row.protocols) candidate->m_protocols.push_back(p);
  for (const wchar_t* c : row.checkBytes) candidate->m_checkBytes.push_back(c);
  for (const wchar_t* e : row.extensions) candidate->m_extensions.push_back(e);
  candidate->ReplaceMediaTypes(row.mediaTypes);
  return candidate;
}

CFGFilterInternal* MakeInternalCandidate(const InternalFilter& row, unsigned transformFlags) {
  if (row.role == InternalRole::kDecoder && row.flagBit) {
    const bool high = (transformFlags & row.flagBit) != 0;
    return MakeInternalCandidate(row, high ? CStringW(row.name) : CStringW(row.name) + L" (low merit)",
                                 high ? MERIT64_OVER_SYSTEM : MERIT64_USABLE);
  }
  return MakeInternalCandidate(row, row.name, row.merit);
}
