// Opening, entry points, windows, bookmarks, capture and menus: the main window's commands of this concern.
#include <mainwnd/player_main_dlg.h>

#include <app/settings/player_settings.h>

namespace {

// Ids the key table names that do nothing in the main window.
bool IsInertCommand(UINT id) {
  // These ids still count as taken: OnMediaCommand returns true for them.
  switch (id) {
    case 802: case 805: case 814: case 818: case 830: case 967: case 35317: case 36004:
      return true;
    default:
      return id >= 35334 && id <= 35433;
  }
}

}  // namespace

// The id ranges are tested first, then the inert ids, then single commands. Every id inside a
// range is reported as taken, whatever its handler does with it; false comes only from the default
// case.
bool CPlayerMainDlg::OnMediaCommand(UINT id) {
  if (id >= 35100 && id <= 35199) {
    OpenDrive(id);
  } else if (id >= 33800 && id <= 33899) {
    OpenBookmark(id);
  } else if (id >= 33400 && id <= 33499) {
    OpenNavigationItem(id);
  } else if (id >= 33000 && id <= 33099) {
    ShowFilterProperties(id);
  } else if (IsInertCommand(id)) {
  } else {
    switch (id) {
      case 968: OpenFiles(true); break;
      case 800: OpenFolder(true); break;
      case 32873: OpenUrl(true); break;
      case 801: OpenDefaultDvd(); break;
      case 32917: OpenDvdFile(); break;
      // Both ids share one handler: 35436 passes true and 35435 false.
      case 35435: case 35436: StepPlaylistItem(id == 35436); break;
      case 32988: AddCurrentToFavourites(); break;
      case 36111: OpenCaptureFolder(); break;
      case 806:
        // The dialog needs a loaded medium with a picture. Without one the command is still taken
        // and does nothing.
        if (GetLoadState() == kMediaLoaded && !IsAudioOnly()) windows_->ImageCaptureDialog(this);
        break;
      case 32987: windows_->BookmarkWindow(this, true); break;
      case 824: TogglePlaylistWindow(); break;
      case 36112: {
        CString file;
        // The result is not tested, so with no current file the window is called with whatever the
        // name then holds, empty at the start.
        playlist_.GetCurFileName(file);
        windows_->ContentsInfoWindow(this, GetPlaybackSource(), file, m_graph->pGB);
        break;
      }
      case 986: windows_->FileInfoWindow(this); break;
      case 942: windows_->AboutBox(this); break;
      case 819: case 886: windows_->OptionsWindow(this, 0, m_graph->pGB); break;
      case 985: ToggleVisualization(); break;
      // The filter menu is built anew before each showing, while the context menu is fetched ready
      // to show.
      case 35319: BuildFilterMenu(); ShowPopupAtCursor(filter_menu_); break;
      case 35320: case 35321: ShowPopupAtCursor(ContextMenu()); break;
      default: return false;
    }
  }
  return true;
}

void CPlayerMainDlg::TogglePlaylistWindow() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings) return;
  // The setting is flipped first and then passed on, so the window follows the stored value.
  settings->ShowPlayList = !settings->ShowPlayList;
  windows_->PlaylistWindow(this, settings->ShowPlayList);
}

// Only the compact audio view has a visualisation to switch.
void CPlayerMainDlg::ToggleVisualization() {
  COrvalonPlayerAppSettings* settings = CurrentAppSettings();
  if (!settings || view_mode_ != kPlayerViewCompactAudio) return;
  settings->VisualizationStatus = !settings->VisualizationStatus;
}
