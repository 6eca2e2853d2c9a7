// Subtitle files of an open: the search when the request is made, the hand-over to the overlay filter.
#include <app/settings/player_settings.h>
#include <mainwnd/player_main_dlg.h>
#include <mainwnd/subtitle_files.h>
#include <subtitles/overlay/direct_orva_sub.h>

CString CPlayerMainDlg::FindMediaForSubtitle(const CString& path) const {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  return settings ? FindMediaForSubtitleFile(path, settings->formats) : CString();
}

BOOL CPlayerMainDlg::LoadSubtitleFile(const CString& path) {
  // Outside an open the window's graph is the running one.
  if (GetLoadState() == kMediaLoaded) HandSubtitleToOverlays(m_graph->pGB, path);
  return TRUE;
}

void CPlayerMainDlg::HandSubtitleToOverlays(IGraphBuilder* graph, const CString& path) {
  wchar_t name[MAX_PATH];
  // A name the filter cannot take whole is not handed over cut.
  if (!graph || !ToOverlayFileName(path, name)) return;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  CString loaded;
  loaded.Format(L"%s 자막을 읽었습니다", path.Mid(slash + 1).GetString());
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IDirectOrvaSub> overlay;
    if (FAILED(filter->QueryInterface(__uuidof(IDirectOrvaSub), reinterpret_cast<void**>(&overlay))) || !overlay)
      continue;
    overlay->PutFileName(name);
    ShowMessageEverywhere(loaded);
  }
}

void CPlayerMainDlg::LoadRequestSubtitles(PlaybackGraph& g, const OpenMediaData& request) {
  const COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (m_fAudioOnly || !settings || !settings->UseSub) return;
  for (POSITION p = request.subs.GetHeadPosition(); p;) HandSubtitleToOverlays(g.pGB, request.subs.GetNext(p));
}
