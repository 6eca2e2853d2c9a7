// The menus of a volume authored by dvdauthor (dvd_volume.sh DIR menu): the first play jumps to the
// manager's title menu, a still with two buttons whose pre commands set g0 and jump to the second menu
// when g1 is 5; title set 1 has a root menu; title 1 calls the title menu at its end.
#include <dvdnav/dvd_volume.h>

#include <gtest/gtest.h>

namespace {

using namespace dvdnav;
using Bytes = std::vector<uint8_t>;

const std::wstring kMenuVolume = ORVALON_DVD_MENU_VOLUME;

Bytes First(const Bytes& commands) { return Bytes(commands.begin(), commands.begin() + std::min<size_t>(8, commands.size())); }

TEST(MenuReader, ReadsTheMenuChainsTheirCommandsAndTheMenuVobs) {
  Disc disc;
  std::string error;
  ASSERT_TRUE(disc.Open(kMenuVolume, error)) << error;
  const Volume& v = disc.Info();
  ASSERT_TRUE(v.hasFirstPlay);
  EXPECT_EQ(First(v.firstPlay.preCommands), (Bytes{0x30, 6, 0, 0, 0, 0x42, 0, 0}));  // JumpSS title menu
  EXPECT_EQ(FirstPlayTitle(v), 1);
  ASSERT_EQ(v.menus.size(), 1u);
  EXPECT_EQ(v.menus[0].language, "en");
  ASSERT_EQ(v.menus[0].pgcs.size(), 2u);
  const ProgramChain& title = v.menus[0].pgcs[0];
  EXPECT_EQ(title.menu, kMenuTitle);
  EXPECT_EQ(v.menus[0].pgcs[1].menu, kMenuNone);
  EXPECT_EQ(First(title.preCommands), (Bytes{0x71, 0, 0, 0, 0, 1, 0, 0}));
  ASSERT_EQ(title.cells.size(), 1u);
  EXPECT_EQ(title.cells[0].stillTime, 0xFF);
  EXPECT_EQ(v.menus[0].pgcs[1].cells[0].stillTime, 0);
  EXPECT_EQ(v.menus[0].pgcs[1].stillTime, 2);
  EXPECT_EQ(title.stillTime, 0);
  EXPECT_EQ(First(v.menus[0].pgcs[1].postCommands), (Bytes{0x30, 6, 0, 1, 0, 0xC0, 0, 0}));
  EXPECT_FALSE(v.menuVobuSectors.empty());
  EXPECT_TRUE(v.menuVideo.pal);

  const TitleSet* set = disc.LoadTitleSet(1, error);
  ASSERT_NE(set, nullptr) << error;
  ASSERT_EQ(set->menus.size(), 1u);
  ASSERT_FALSE(set->menus[0].pgcs.empty());
  EXPECT_EQ(set->menus[0].pgcs[0].menu, kMenuRoot);
  EXPECT_EQ(First(set->pgcs[0].postCommands), (Bytes{0x30, 8, 0, 1, 1, 0xC0, 0, 0}));  // CallSS manager menu 1
  const TitleSet* second = disc.LoadTitleSet(2, error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_TRUE(second->menus.empty());
  ASSERT_EQ(second->pgcs[0].cells.size(), 2u);
  EXPECT_EQ(second->pgcs[0].cells[0].command, 1);
  EXPECT_EQ(second->pgcs[0].cells[1].command, 0);
  EXPECT_EQ(First(second->pgcs[0].cellCommands), (Bytes{0x30, 8, 0, 1, 1, 0xC0, 0, 0}));

  // Each menu cell begins with a NAV pack of its menu VOB.
  for (const auto& [setNumber, chains] : {std::pair{0, &v.menus[0].pgcs}, {1, &set->menus[0].pgcs}}) {
    VobSpace space;
    ASSERT_TRUE(space.OpenMenus(disc.Folder(), setNumber));
    std::vector<uint8_t> sector(kSectorBytes);
    for (const ProgramChain& pgc : *chains) {
      for (const Cell& cell : pgc.cells) {
        ASSERT_LT(cell.lastSector, space.Sectors());
        ASSERT_TRUE(space.Read(cell.firstSector, 1, sector.data()));
        EXPECT_EQ(sector[14 + 24 + 3], 0xBF) << setNumber;
      }
    }
  }
  VobSpace none;
  EXPECT_FALSE(none.OpenMenus(disc.Folder(), 2));
}

TEST(MenuReader, TheMachineRunsTheVolumesOwnCommands) {
  Disc disc;
  std::string error;
  ASSERT_TRUE(disc.Open(kMenuVolume, error)) << error;
  const Volume& v = disc.Info();
  DvdVm vm(disc.Layout("en"));
  ASSERT_EQ(vm.Start(), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().domain, VmDomain::kFirstPlay);
  ASSERT_EQ(vm.Run(v.firstPlay.preCommands), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().domain, VmDomain::kManagerMenu);
  EXPECT_EQ(vm.Where().chain, 1);
  EXPECT_EQ(vm.Run(v.menus[0].pgcs[0].preCommands), VmEnd::kDone);
  EXPECT_EQ(vm.General(0), 1);
  vm.SetGeneral(1, 5);
  EXPECT_EQ(vm.Run(v.menus[0].pgcs[0].preCommands), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().chain, 2);
  ASSERT_EQ(vm.Run(v.menus[0].pgcs[1].postCommands), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().chain, 1);

  // Title 1 ends in a call of the title menu, which remembers the title.
  ASSERT_EQ(vm.PlayTitle(1), VmEnd::kJumped);
  const TitleSet* set = disc.LoadTitleSet(1, error);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(vm.Run(set->pgcs[0].postCommands), VmEnd::kJumped);
  EXPECT_EQ(vm.Where().domain, VmDomain::kManagerMenu);
  EXPECT_TRUE(vm.Resume().valid);
  EXPECT_EQ(vm.CallMenu(kMenuRoot), VmEnd::kJumped);  // from a menu: the set's root menu of the last title
  EXPECT_EQ(vm.Where().domain, VmDomain::kTitleSetMenu);
  EXPECT_EQ(vm.Where().titleSet, 1);
}

// A damaged menu table costs the menus, not the titles.
TEST(MenuReader, ADamagedMenuTableLeavesTheTitlesPlayable) {
  Bytes vmg, vts;
  ASSERT_TRUE(ReadWholeFile(kMenuVolume + L"\\VIDEO_TS\\VIDEO_TS.IFO", 1 << 20, vmg));
  ASSERT_TRUE(ReadWholeFile(kMenuVolume + L"\\VIDEO_TS\\VTS_01_0.IFO", 1 << 20, vts));
  const auto at32 = [](const Bytes& b, size_t i) {
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
  };
  const size_t vmgMenus = size_t(at32(vmg, 0xC8)) * kSectorBytes, vtsMenus = size_t(at32(vts, 0xD0)) * kSectorBytes;
  ASSERT_GT(vmgMenus, 0u);
  ASSERT_GT(vtsMenus, 0u);
  const struct {
    bool volume;
    size_t offset;
    uint8_t value;
  } damage[] = {
      {true, 0xC8, 0x7F},          {true, vmgMenus, 0xFF},      {true, vmgMenus + 1, 0},
      {true, vmgMenus + 12, 0xFF}, {true, vmgMenus + 15, 0x03}, {false, 0xD0, 0x7F},
      {false, vtsMenus + 12, 0x7F}, {false, vtsMenus + 15, 0x01},
  };
  std::string error;
  for (const auto& d : damage) {
    Bytes bytes = d.volume ? vmg : vts;
    bytes[d.offset] = d.value;
    Volume volume;
    TitleSet set;
    if (d.volume) {
      ASSERT_TRUE(ReadVolume(bytes, volume, error)) << error;
      EXPECT_EQ(volume.titles.size(), 3u);
      EXPECT_TRUE(volume.menus.empty()) << d.offset;
    } else {
      ASSERT_TRUE(ReadTitleSet(bytes, set, error)) << error;
      EXPECT_EQ(set.titles.size(), 2u);
      EXPECT_TRUE(set.menus.empty()) << d.offset;
    }
  }
  // Cut anywhere, the files are read within their bounds or refused.
  for (size_t length = 0; length < vmg.size(); length += 3) {
    Volume volume;
    ReadVolume(Bytes(vmg.begin(), vmg.begin() + length), volume, error);
    for (const MenuLanguage& m : volume.menus)
      for (const ProgramChain& p : m.pgcs)
        for (const Cell& c : p.cells) EXPECT_LE(c.command, p.cellCommands.size() / 8);
  }
}

}  // namespace
