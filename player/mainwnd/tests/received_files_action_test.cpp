// The choice of what to do with received files: the disc switches first, then the hand-over code.
#include <gtest/gtest.h>
#include <app/settings/player_settings.h>
#include <mainwnd/received_files_action.h>

namespace {

using A = ReceivedFilesAction;

TEST(ReceivedFilesAction, SwitchesDecideBeforeTheCode) {
  // The switches column is tried before the code column. kSwitchDvdDrive beats both
  // kSwitchAudioCdDrive and the code, so the two together with 0x6ABE55 still give
  // kOpenFirstAsDvd. kSwitchStartFullScreen decides nothing: with it 0x6ABE52 gives
  // kAddAndShowPlaylist, as with no switch. With kSwitchAudioCdDrive alone, 0x6ABE52 and 0x6ABE54
  // both end in kReplacePlaylistAndPlay.
  const struct {
    UINT switches;
    ULONG_PTR code;
    A expected;
  } cases[] = {
      {0, 0x6ABE51, A::kReplacePlaylistAndPlay},
      {0, 0x6ABE52, A::kAddAndShowPlaylist},
      {0, 0x6ABE53, A::kReplacePlaylistAndPlay},
      {0, 0x6ABE54, A::kOpenFirstAlone},
      {0, 0x6ABE55, A::kAddAndPlayFirstValid},
      {kSwitchStartFullScreen, 0x6ABE52, A::kAddAndShowPlaylist},
      {kSwitchDvdDrive, 0x6ABE52, A::kOpenFirstAsDvd},
      {kSwitchAudioCdDrive, 0x6ABE52, A::kReplacePlaylistAndPlay},
      {kSwitchAudioCdDrive, 0x6ABE54, A::kReplacePlaylistAndPlay},
      {kSwitchDvdDrive | kSwitchAudioCdDrive, 0x6ABE55, A::kOpenFirstAsDvd},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseReceivedFilesAction(c.switches, c.code), c.expected) << std::hex << c.switches << " " << c.code;
}

}  // namespace
