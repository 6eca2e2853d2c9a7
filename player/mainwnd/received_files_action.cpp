/*
 * Decides what happens to a received file list from the command-line switches and the sender's
 * code.
 */
#include <mainwnd/received_files_action.h>

#include <app/settings/player_settings.h>

ReceivedFilesAction ChooseReceivedFilesAction(UINT switches, ULONG_PTR code) {
  // The disc switches outrank the code, and DVD outranks audio CD: 0x6ABE52 with
  // kSwitchAudioCdDrive replaces the playlist instead of adding to it.
  if (switches & kSwitchDvdDrive) return ReceivedFilesAction::kOpenFirstAsDvd;
  if (switches & kSwitchAudioCdDrive) return ReceivedFilesAction::kReplacePlaylistAndPlay;
  switch (code) {
    case 0x6ABE52:
      return ReceivedFilesAction::kAddAndShowPlaylist;
    case 0x6ABE55:
      return ReceivedFilesAction::kAddAndPlayFirstValid;
    case 0x6ABE54:
      return ReceivedFilesAction::kOpenFirstAlone;
    default:  // 0x6ABE51 and 0x6ABE53
      return ReceivedFilesAction::kReplacePlaylistAndPlay;
  }
}
