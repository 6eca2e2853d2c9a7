// Shows the options window on one page with the default settings, for the screenshot script:
//   options_preview.exe PAGE
// It runs until it is ended; nothing is stored.
#include <afx.h>
#include <app/settings/player_settings.h>
#include <dialogs/options/options_host.h>
#include <dialogs/options/options_window.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

namespace {
// The settings of a new user; the preview never writes them.
class PreviewHost : public IOptionsHost {
 public:
  void SaveSettings() override {}
};
}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  const int page = argc > 1 ? static_cast<int>(wcstol(argv[1], nullptr, 10)) : 0;
  ::LocalFree(argv);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  ::CoInitialize(nullptr);
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString folder = path;
  folder = folder.Left(folder.ReverseFind(L'\\'));
  HMODULE resources = ::LoadLibraryW(folder + L"\\OrvalonPlayerResDLL_KOR.dll");
  if (!resources) return 1;
  AfxSetResourceHandle(resources);
  COrvalonPlayerAppSettings settings;
  SetCurrentAppSettings(&settings);
  PreviewHost host;
  SetOptionsHost(&host);
  ShowOptionsDialog(nullptr, page, nullptr);
  SetOptionsHost(nullptr);
  SetCurrentAppSettings(nullptr);
  return 0;
}
