// What the main window does with a file list it received: the switch word decides first, then the code.
#pragma once

#include <afx.h>

enum class ReceivedFilesAction {
  kOpenFirstAsDvd,          // close what plays, open the first path as a DVD
  kReplacePlaylistAndPlay,  // close what plays, the files replace the playlist's items, open the current item
  kAddAndShowPlaylist,      // add the files to the playlist and show it; nothing is opened
  kAddAndPlayFirstValid,    // close what plays, add the files, make the first valid item current and open it
  kOpenFirstAlone,          // close what plays, open the first file by itself
};

// `switches` is the settings' switch word, `code` the hand-over code (0x6ABE51 to 0x6ABE55).
ReceivedFilesAction ChooseReceivedFilesAction(UINT switches, ULONG_PTR code);
