// Subtitle controls: style, placement, visibility, timing and language pushed to every overlay filter.
#include <mainwnd/player_main_dlg.h>

#include <app/core/jregistry.h>
#include <app/settings/player_settings.h>
#include <mainwnd/subtitle_files.h>
#include <subtitles/overlay/direct_orva_sub.h>

#include "decoder_parameters.h"

#include <algorithm>

namespace {

// Carries out the subtitle commands by changing the shared settings and pushing them to the
// overlay filters in the graph. OnSubtitleCommand sorts the ids; most branches update the settings
// or a member, call one of the Apply methods, and then show a short text. The Apply methods do
// nothing until media is loaded. The language popup is built from what the filters report, and its
// choices come back as commands, which also write the registry.
const wchar_t kPlayerKey[] = L"Software\\Maravin\\OrvalonPlayer";
const wchar_t kDefinitionSection[] = L"OrvalonPlayer.Definition";

// The preferred language is written on each call, the keep flag only when keep is true.
void WriteLanguageChoice(const COrvalonPlayerAppSettings& settings, bool keep) {
  CJRegistry registry(kPlayerKey, HKEY_CURRENT_USER);
  if (keep) registry.WriteDWORD(kDefinitionSection, L"OrvalonPlayer.subKeepLang", settings.subKeepLang ? 1 : 0);
  registry.WriteDWORD(kDefinitionSection, L"OrvalonPlayer.subPreferedLang", static_cast<DWORD>(settings.subPreferedLang));
}

// Shared by the full and the size-only update, so that both refresh after the new spacing and
// scale are in place.
void PutStyleMetrics(IDirectOrvaSub* overlay, const STSStyle& style) {
  overlay->PutOverlaySpacingAndScale(style.spacing, style.scaleX, style.scaleY);
  overlay->RefreshSubtitles(true);
  overlay->PutReservedFlag(true);
}

// The step is added to the saved position. One of dx and dy is zero in each row, and the other
// tells which position fills the %d of the text.
struct SubtitleMove {
  UINT id;
  int dx, dy;
  const wchar_t* text;
};

// Commands 33312 to 33315, in order: the width or height of the letters, in steps of 10 within 30 to 150.
struct SubtitleScaleStep {
  bool horizontal;
  double delta;
  const wchar_t* text;
};

constexpr SubtitleScaleStep kSubtitleScaleSteps[] = {
    {true, 10, L"[자막 가로폭 증가]"},
    {true, -10, L"[자막 가로폭 감소]"},
    {false, 10, L"[자막 세로폭 증가]"},
    {false, -10, L"[자막 세로폭 감소]"},
};

constexpr SubtitleMove kSubtitleMoves[] = {
    {33302, 0, -5, L"[자막 위로 이동 %d%%]"},
    {33303, 0, 5, L"[자막 아래로 이동 %d%%]"},
    {33304, -5, 0, L"[자막 왼쪽으로 이동 %d%%]"},
    {33305, 5, 0, L"[자막 오른쪽으로 이동 %d%%]"},
};

}  // namespace

// Pushes the whole style to the overlays. A delayStepMs of 0 does not mean "leave the timing
// alone": it sets the delay back to 0 at normal speed. Any other value is added to the delay the
// filter already has.
void CPlayerMainDlg::ApplySubtitleSettings(bool hide, int delayStepMs) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (GetLoadState() != kMediaLoaded || !settings) return;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [&](IDirectOrvaSub* overlay) {
    // A copy is used, so nothing done here alters the saved style.
    STSStyle style;
    style = settings->subDefStyle;
    LOGFONTW font{};
    StyleToLogFont(font, style);
    overlay->PutPreBuffering(true);
    // Without subPlace no placement is sent, and the filter keeps the one it has.
    if (settings->subPlace) overlay->PutPlacement(true, settings->subHPos, settings->subVPos);
    overlay->PutHideSubtitles(hide);
    if (delayStepMs == 0) {
      overlay->PutSubtitleTiming(0, 1000, 1000);
    } else {
      // These starting values stand if the filter does not fill them in. A present delay of 500
      // with a step of -1000 becomes -500.
      int delay = 0, numerator = 1000, denominator = 1000;
      overlay->GetSubtitleTiming(&delay, &numerator, &denominator);
      overlay->PutSubtitleTiming(delay + delayStepMs, numerator, denominator);
    }
    overlay->PutTextSettings(&font, sizeof(font), style.shadowDepth, style.outlineWidth, true);
    overlay->PutOverlayAlphas(style.alphas[0], style.alphas[2], style.alphas[3]);
    overlay->PutOverlayColours(style.colors[0], style.colors[2], style.colors[3]);
    PutStyleMetrics(overlay, style);
    return true;
  });
}

// The lighter update for scale changes: timing, placement, visibility and font are not sent.
void CPlayerMainDlg::ApplySubtitleCharacterSize() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (GetLoadState() != kMediaLoaded || !settings) return;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [&](IDirectOrvaSub* overlay) {
    STSStyle style;
    style = settings->subDefStyle;
    PutStyleMetrics(overlay, style);
    return true;
  });
}

void CPlayerMainDlg::ApplySubtitleRendererOptions() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (GetLoadState() != kMediaLoaded || !settings) return;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [&](IDirectOrvaSub* overlay) {
    overlay->PutOsdPosition(settings->OSD_FontX, settings->OSD_FontY);
    overlay->PutDefaultStyle(&settings->osdStyle);
    return true;
  });
}

// True means the id was dealt with, even if there was nothing to apply it to; false is left for
// ids outside this family.
bool CPlayerMainDlg::OnSubtitleCommand(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Tested before the media check below, because ChooseSubtitleLanguage makes its own.
  if (id >= 33319 && id <= 33398) {
    ChooseSubtitleLanguage(id);
    return true;
  }
  switch (id) {
    case 33318: BuildSubtitleLanguagePopup(true); return true;
    case 33399: SwitchKeepSubtitleLanguage(); return true;
    case 32958: OpenSubtitleFileDialog(); return true;
    default: break;
  }
  if (id < 33301 || id > 33316) return false;
  // The id is ours, so it is swallowed without effect when there is no media, no video or no
  // settings.
  if (GetLoadState() != kMediaLoaded || m_fAudioOnly || !settings) return true;
  CString text;
  for (const SubtitleMove& move : kSubtitleMoves) {
    if (move.id != id) continue;
    settings->subHPos += move.dx;
    settings->subVPos += move.dy;
    ApplySubtitleSettings(false, 0);
    text.Format(move.text, move.dx ? settings->subHPos : settings->subVPos);
    ShowControlFeedback(text);
    return true;
  }
  double& scaleX = settings->subDefStyle.scaleX;
  double& scaleY = settings->subDefStyle.scaleY;
  switch (id) {
    case 33301:
      m_fSubtitlesHidden = !m_fSubtitlesHidden;
      ApplySubtitleSettings(m_fSubtitlesHidden, 0);
      text = m_fSubtitlesHidden ? L"[자막 감추기]" : L"[자막 보기]";
      break;
    case 33306:
      settings->subHPos = 50;
      settings->subVPos = 90;
      ApplySubtitleSettings(false, 0);
      text = L"[자막 기본 위치로 이동]";
      break;
    case 33307:
    case 33308:
    case 33309:
    case 33310: {
      // Steps are in milliseconds; odd ids delay the subtitles, even ids bring them forward.
      const int step = id == 33307 ? 500 : id == 33308 ? -500 : id == 33309 ? 1000 : -1000;
      ApplySubtitleSettings(false, step);
      // The filters hold the real delay, and this sum exists for the message: 500, 500 and -1000
      // show 0 again.
      m_iSubtitleDelay += step;
      text.Format(L"자막 싱크 조절 %d 밀리초", m_iSubtitleDelay);
      break;
    }
    case 33311:
      // The zero step resets the timing in the filters, and the sum is cleared to agree with it.
      ApplySubtitleSettings(false, 0);
      m_iSubtitleDelay = 0;
      text = L"[자막 싱크 기본으로 설정]";
      break;
    case 33312:
    case 33313:
    case 33314:
    case 33315: {
      // The row is found by the id's offset, so the order of the table must follow the ids.
      const SubtitleScaleStep& step = kSubtitleScaleSteps[id - 33312];
      double& scale = step.horizontal ? scaleX : scaleY;
      // The limit is applied in the direction of the step: 145 + 10 stops at 150, and 35 - 10
      // stops at 30.
      scale = step.delta > 0 ? std::min(150.0, scale + step.delta) : std::max(30.0, scale + step.delta);
      ApplySubtitleCharacterSize();
      text = step.text;
      break;
    }
    case 33316:
      scaleX = scaleY = 100;
      ApplySubtitleCharacterSize();
      text = L"[자막 기본 글자폭 설정]";
      break;
  }
  ShowControlFeedback(text);
  return true;
}

// Refills the language popup and, if track is true, opens it over the middle of the video. An
// existing popup is emptied and reused rather than replaced, so a menu that holds its handle stays
// valid.
void CPlayerMainDlg::BuildSubtitleLanguagePopup(bool track) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  // Attached to the context menu, it goes when that menu is destroyed.
  if (subtitle_language_popup_ && !::IsMenu(subtitle_language_popup_)) subtitle_language_popup_ = nullptr;
  if (subtitle_language_popup_) {
    while (::GetMenuItemCount(subtitle_language_popup_) > 0) ::DeleteMenu(subtitle_language_popup_, 0, MF_BYPOSITION);
  } else {
    subtitle_language_popup_ = ::CreatePopupMenu();
  }
  HMENU popup = subtitle_language_popup_;
  // The popup has been emptied by now, so without a playing file it stays empty instead of
  // offering old languages.
  if (!popup || GetLoadState() != kMediaLoaded || GetPlaybackSource() != kSourceFile) return;
  bool seen = false;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [&](IDirectOrvaSub* overlay) {
    int selected = -1, count = 0;
    // An overlay that cannot report its languages, or has none, adds no entries.
    if (FAILED(overlay->GetSelectedLanguage(&selected)) || FAILED(overlay->GetLanguageCount(&count)) || count <= 0)
      return true;
    seen = true;
    if (settings) settings->subPreferedLang = selected;
    ::AppendMenuW(popup, MF_STRING, 33319, L"모두 선택");
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    // Selection -1 stands for all languages. Giving the same id as first, last and checked marks
    // this one entry and leaves the others alone.
    if (selected == -1) ::CheckMenuRadioItem(popup, 33319, 33319, 33319, MF_BYCOMMAND);
    // Ids stop before 33399, which is the keep-setting command, so at most 79 languages are
    // listed.
    for (int i = 0; i < count && 33320 + i < 33399; ++i) {
      WCHAR* name = nullptr;
      overlay->GetLanguageName(i, &name);
      ::AppendMenuW(popup, MF_STRING, 33320 + i, name ? name : L"");
      // AppendMenuW has made its own copy of the text, so the filter's string can be released
      // here.
      if (name) ::CoTaskMemFree(name);
      if (i == selected) ::CheckMenuRadioItem(popup, 33320 + i, 33320 + i, 33320 + i, MF_BYCOMMAND);
    }
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING | (settings && settings->subKeepLang ? MF_CHECKED : 0), 33399, L"설정 유지");
    return true;
  });
  // If no overlay offered a language, no menu is shown.
  if (!seen || !track) return;
  RECT r;
  ::GetClientRect(video_view_.m_hWnd, &r);
  POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ::MapWindowPoints(video_view_.m_hWnd, m_hWnd, &centre, 1);
  ClientToScreen(&centre);
  ::TrackPopupMenu(popup, TPM_CENTERALIGN | TPM_LEFTBUTTON, centre.x, centre.y, 0, m_hWnd, nullptr);
}

void CPlayerMainDlg::ChooseSubtitleLanguage(UINT id) {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (GetLoadState() != kMediaLoaded || !settings) return;
  // The "all" entry, 33319, gives -1, the value the filters use for it; 33322 gives language 2.
  const int index = static_cast<int>(id) - 33320;
  CString text;
  ForEachFilterWith<IDirectOrvaSub>(m_graph->pGB, [&](IDirectOrvaSub* overlay) {
    // An overlay that refuses the language is skipped, and the saved choice changes only after one
    // accepts it.
    if (FAILED(overlay->PutSelectedLanguage(index))) return true;
    overlay->RefreshSubtitles(false);
    overlay->PutReservedFlag(true);
    settings->subPreferedLang = index;
    // Saved at once, leaving the stored keep flag untouched.
    WriteLanguageChoice(*settings, false);
    if (index == -1) {
      text = L"[자막 언어 : 모두선택]";
    } else {
      WCHAR* name = nullptr;
      overlay->GetLanguageName(index, &name);
      text.Format(L"[자막 언어 : %s]", name ? name : L"");
      if (name) ::CoTaskMemFree(name);
    }
    return true;
  });
  ShowControlFeedback(text);
}

void CPlayerMainDlg::SwitchKeepSubtitleLanguage() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  settings->subKeepLang = !settings->subKeepLang;
  WriteLanguageChoice(*settings, true);
}

void CPlayerMainDlg::OpenSubtitleFileDialog() {
  if (view_mode_ != kPlayerViewVideo || GetLoadState() != kMediaLoaded) return;
  // Pairs of label and pattern, each ended by a null. The literal's own terminator adds the second
  // null that marks the end of the list.
  static const wchar_t kFilter[] =
      L"지원 자막 파일\0*.srt;*.sub;*.ssa;*.ass;*.smi;*.psb;*.txt;*.idx;*.usf;*.xss\0모든파일(*.*)\0*.*\0";
  // The buffer must start empty, because the dialog takes its contents as the first file name.
  wchar_t path[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_DONTADDTORECENT;
  // The "all files" entry lets the user pick anything, so the name is checked again; a cancelled
  // dialog also ends here.
  if (!::GetOpenFileNameW(&ofn) || !IsSubtitleFile(path)) return;
  // Shows the subtitles and resets the timing before the new file is loaded.
  ApplySubtitleSettings(false, 0);
  LoadSubtitleFile(path);
}
