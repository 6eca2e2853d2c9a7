// The buttons of the menu volume's title menu (dvd_volume.sh DIR menu: (100,100)-(300,160) playing title 1
// above (100,300)-(300,360) playing title 2) as its NAV pack carries them, and damaged packs.
#include <dvdnav/dvd_volume.h>
#include <dvdnav/nav_pack.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace dvdnav;

const std::wstring kMenuVolume = ORVALON_DVD_MENU_VOLUME;

// Reads the first sector of the title menu's first cell, which is its NAV pack; set number 0
// selects the manager's menu VOB. The menu list is tested first so that menus[0] is not reached
// when it is empty. On failure the test is marked failed and the caller still gets a full-sized
// sector.
std::vector<uint8_t> TitleMenuNavPack() {
  Disc disc;
  std::string error;
  EXPECT_TRUE(disc.Open(kMenuVolume, error)) << error;
  VobSpace space;
  std::vector<uint8_t> sector(kSectorBytes);
  if (disc.Info().menus.empty() || !space.OpenMenus(disc.Folder(), 0) ||
      !space.Read(disc.Info().menus[0].pgcs[0].cells[0].firstSector, 1, sector.data()))
    ADD_FAILURE() << "the menu volume fixture did not run";
  return sector;
}

TEST(NavPack, ReadsTheMenusButtonsAndActivatingOnePlaysItsTitle) {
  const std::vector<uint8_t> sector = TitleMenuNavPack();
  Highlight h;
  ASSERT_TRUE(ReadHighlight(sector.data(), sector.size(), h));
  EXPECT_NE(h.status, 0);
  ASSERT_EQ(h.buttons.size(), 2u);
  // Neighbours are button numbers from 1. A button at the edge names itself, so up from 1 is 1 and
  // down from 2 is 2.
  const struct {
    int x0, y0, x1, y1, up, down;
    int title;
  } expect[] = {{100, 100, 300, 160, 1, 2, 1}, {100, 300, 300, 360, 1, 2, 2}};
  for (size_t i = 0; i < 2; ++i) {
    const MenuButton& b = h.buttons[i];
    EXPECT_NEAR(b.x0, expect[i].x0, 2) << i;
    EXPECT_NEAR(b.y0, expect[i].y0, 2) << i;
    EXPECT_NEAR(b.x1, expect[i].x1, 2) << i;
    EXPECT_NEAR(b.y1, expect[i].y1, 2) << i;
    EXPECT_EQ(NeighbourOf(h, int(i + 1), ButtonDirection::kUp), expect[i].up) << i;
    EXPECT_EQ(NeighbourOf(h, int(i + 1), ButtonDirection::kDown), expect[i].down) << i;
    EXPECT_EQ(NeighbourOf(h, int(i + 1), ButtonDirection::kLeft), int(i + 1)) << i;
    EXPECT_NE(b.colourGroup, 0) << i;
    // The button's command plays its title.
    Disc disc;
    std::string error;
    ASSERT_TRUE(disc.Open(kMenuVolume, error));
    // Each button gets its own machine, so the jump made by the first cannot affect the second.
    // The first play commands run before the button because they bring the machine to the title
    // menu, where the button is pressed.
    DvdVm vm(disc.Layout("en"));
    vm.Start();
    ASSERT_EQ(vm.Run(disc.Info().firstPlay.preCommands), VmEnd::kJumped);
    ASSERT_EQ(vm.RunButton(b.command.data()), VmEnd::kJumped) << i;
    EXPECT_EQ(vm.Where().domain, VmDomain::kTitle);
    // System register 4 holds the title number within the whole disc.
    EXPECT_EQ(vm.System(4), expect[i].title);
  }
  // The result is a button number from 1, or 0 for none: (299, 330) is just inside the second
  // button's right edge, and y = 230 falls in the gap between 160 and 300.
  EXPECT_EQ(ButtonAt(h, 150, 130), 1);
  EXPECT_EQ(ButtonAt(h, 299, 330), 2);
  EXPECT_EQ(ButtonAt(h, 150, 230), 0);
  EXPECT_EQ(ButtonAt(h, -5, 100000), 0);
  // dvdauthor leaves the colour table empty: the colours of a pack that has them, group 2.
  std::vector<uint8_t> coloured = sector;
  // The low three bits of byte 13 count the stuffing bytes that follow the 14-byte pack header.
  const size_t system = 14 + (coloured[13] & 7);
  // The system header is 6 bytes plus its 16-bit length; the last 7 skip the packet's start code,
  // its length and the substream byte. With no stuffing and a length of 18, the PCI data starts at
  // 14 + 6 + 18 + 7 = 45.
  const size_t pci = system + 6 + (size_t(coloured[system + 4]) << 8 | coloured[system + 5]) + 7;
  // Four bytes for the selected state, then four for the activated, each with two of colour and
  // two of contrast. The nibbles run from entry 3 down to entry 0, so 0x12 0x34 reads as {4, 3, 2,
  // 1}. Each group takes 8 bytes, and the copy skips the first group.
  const uint8_t colours[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  std::copy(std::begin(colours), std::end(colours), coloured.begin() + ptrdiff_t(pci + 0x76 + 8));
  ASSERT_TRUE(ReadHighlight(coloured.data(), coloured.size(), h));
  EXPECT_EQ(h.selected[1].colour, (std::array<uint8_t, 4>{4, 3, 2, 1}));
  EXPECT_EQ(h.selected[1].contrast, (std::array<uint8_t, 4>{8, 7, 6, 5}));
  EXPECT_EQ(h.activated[1].colour, (std::array<uint8_t, 4>{0xC, 0xB, 0xA, 9}));
  EXPECT_EQ(h.activated[1].contrast, (std::array<uint8_t, 4>{0, 0xF, 0xE, 0xD}));
  EXPECT_EQ(h.selected[0].colour, (std::array<uint8_t, 4>{}));
}

TEST(NavPack, DamagedPacksAreReadWithinTheirBounds) {
  const std::vector<uint8_t> sector = TitleMenuNavPack();
  Highlight h;
  EXPECT_FALSE(ReadHighlight(nullptr, 0, h));
  for (size_t length = 0; length < sector.size(); length += 5) ReadHighlight(sector.data(), length, h);
  // The fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes = sector;
    // Up to eight bytes change, all past the 14-byte pack header, which stays intact.
    for (int k = 0; k < 8; ++k) bytes[14 + random() % (bytes.size() - 14)] = uint8_t(random());
    if (!ReadHighlight(bytes.data(), bytes.size(), h)) continue;
    ASSERT_LE(h.buttons.size(), 36u);
    // Buttons count from 1, so forcing the last one gives a number equal to the size.
    EXPECT_LE(h.forcedSelect, h.buttons.size());
    for (size_t b = 0; b < h.buttons.size(); ++b) {
      for (auto d : {ButtonDirection::kUp, ButtonDirection::kDown, ButtonDirection::kLeft, ButtonDirection::kRight}) {
        // Whatever the damaged links say, the neighbour must be an existing button, so that a
        // caller can index buttons with n - 1.
        const int n = NeighbourOf(h, int(b + 1), d);
        ASSERT_GE(n, 1);
        ASSERT_LE(size_t(n), h.buttons.size());
      }
    }
  }
}

}  // namespace
