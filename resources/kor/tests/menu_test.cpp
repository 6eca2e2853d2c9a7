/*
 * Compares the menus of the Korean resource library with the menu table in both directions, then
 * with values written out by hand. The table tests load a menu, walk down it by positions and read
 * items through ItemAt: one looks up each table entry in the menu, the next counts the menu's
 * commands so that an extra one shows. The by-hand tests leave the table aside, so a mistake
 * shared by table and menu can still be caught. Positions count from zero and include separators.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <kor_menu_table.h>
#include <kor_resource_ids.h>

#include <string>
#include <vector>

#include "resource_library.h"

namespace {

// Owns the menu for the length of a test. DestroyMenu takes the pop-ups below along, so handles
// from GetSubMenu or PopupAt are good only while this object lives.
class LoadedMenu {
 public:
  explicit LoadedMenu(int id) : menu_(LoadMenuW(KorResourceLibrary(), MAKEINTRESOURCEW(id))) {}
  ~LoadedMenu() {
    if (menu_) DestroyMenu(menu_);
  }
  HMENU get() const { return menu_; }

 private:
  HMENU menu_;
};

// The defaults are also what ItemAt returns when the lookup fails: id 0, no pop-up and an empty
// text, so the caller's comparison fails.
struct Item {
  UINT type = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::wstring text;
};

Item ItemAt(HMENU menu, int position) {
  wchar_t buffer[256] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = buffer;
  // The count includes the closing zero, so up to 255 characters of text are read.
  info.cch = 256;
  Item item;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return item;
  item.type = info.fType;
  item.id = info.wID;
  item.sub = info.hSubMenu;
  item.text = buffer;
  return item;
}

// Follows a path of positions from the menu bar down.
HMENU PopupAt(HMENU menu, const int* path, int depth) {
  // A step onto an item without a pop-up gives null and ends the walk, so a wrong path comes back
  // as null. Depth 0 gives back the menu itself.
  for (int i = 0; i < depth && menu; ++i) menu = GetSubMenu(menu, path[i]);
  return menu;
}

// The command ids found by a walk of a pop-up and all pop-ups below it.
void CollectCommands(HMENU menu, std::vector<UINT>& out) {
  // GetMenuItemCount gives -1 for a null menu, so a menu that did not load adds nothing.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    Item item = ItemAt(menu, i);
    // A pop-up is entered but not recorded itself. An id that stands twice in the menu is kept
    // twice, because the caller compares counts.
    if (item.sub) {
      CollectCommands(item.sub, out);
    } else if (!(item.type & MFT_SEPARATOR)) {
      out.push_back(item.id);
    }
  }
}

}  // namespace

TEST(KorMenus, EveryEntryStandsWhereTheTableSays) {
  for (const KorMenuEntry& e : kKorMenuEntries) {
    LoadedMenu menu(e.menu_id);
    ASSERT_NE(menu.get(), nullptr) << e.menu_id;
    // The last position names the item itself, so the walk stops one step earlier: path 0, 2 with
    // depth 2 opens pop-up 0 and then reads its item 2. With depth 1 the parent is the loaded
    // menu.
    HMENU parent = PopupAt(menu.get(), e.path, e.depth - 1);
    ASSERT_NE(parent, nullptr);
    const Item item = ItemAt(parent, e.path[e.depth - 1]);
    SCOPED_TRACE(testing::Message() << "menu " << e.menu_id << " entry " << e.command);
    // Kind 0 is a separator, 1 a command and anything else a pop-up, which is checked by its label
    // and not by an id.
    switch (e.kind) {
      case 0:
        EXPECT_TRUE(item.type & MFT_SEPARATOR);
        break;
      case 1:
        EXPECT_EQ(item.sub, nullptr);
        EXPECT_EQ(item.id, static_cast<UINT>(e.command));
        EXPECT_EQ(item.text, e.text);
        break;
      default:
        EXPECT_NE(item.sub, nullptr);
        EXPECT_EQ(item.text, e.label);
    }
  }
}

TEST(KorMenus, PopupsHoldNothingBeyondTheTable) {
  for (int id : {IDR_MAIN_CONTEXT, IDR_PLAYLIST_MENUS}) {
    LoadedMenu menu(id);
    std::vector<UINT> commands;
    CollectCommands(menu.get(), commands);
    size_t expected = 0;
    // Adds 1 for a command of this menu and 0 for other entries. The test above finds the table's
    // commands at their places, so equal counts leave no room for an extra one, as long as the
    // table names no position twice.
    for (const KorMenuEntry& e : kKorMenuEntries) expected += e.menu_id == id && e.kind == 1;
    EXPECT_EQ(commands.size(), expected) << id;
  }
}

// Shortcut texts stand after a run of blanks; items without a shortcut carry only their label.
TEST(KorMenus, ShortcutsFollowTheLabelAfterBlanks) {
  for (const KorMenuEntry& e : kKorMenuEntries) {
    if (e.kind != 1) continue;
    const std::wstring text = e.text, label = e.label, shortcut = e.shortcut;
    if (shortcut.empty()) {
      EXPECT_EQ(text, label);
      continue;
    }
    // Demands at least two blanks: a label of 5 and a shortcut of 8 characters need a text of 15
    // or more. It also keeps the gap length below from going under zero.
    ASSERT_GT(text.size(), label.size() + shortcut.size() + 1) << e.command;
    EXPECT_EQ(text.compare(0, label.size(), label), 0) << e.command;
    EXPECT_EQ(text.compare(text.size() - shortcut.size(), shortcut.size(), shortcut), 0) << e.command;
    const std::wstring gap = text.substr(label.size(), text.size() - label.size() - shortcut.size());
    EXPECT_EQ(gap.find_first_not_of(L' '), std::wstring::npos) << e.command;
  }
}

// Written out by hand: the layout of the main context menu that the main window relies on.
TEST(KorMenus, MainContextMenuByHand) {
  LoadedMenu menu(IDR_MAIN_CONTEXT);
  ASSERT_EQ(GetMenuItemCount(menu.get()), 1) << "one top-level pop-up";
  HMENU top = GetSubMenu(menu.get(), 0);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(ItemAt(menu.get(), 0).text, L"");
  EXPECT_EQ(GetMenuItemCount(top), 30);

  EXPECT_EQ(ItemAt(top, 0).text, L"열기");
  HMENU open = GetSubMenu(top, 0);
  EXPECT_EQ(GetMenuItemID(open, 0), 968u);
  // rfind from position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(ItemAt(open, 0).text.rfind(L"파일 열기 ", 0), 0u);
  EXPECT_EQ(ItemAt(open, 2).text.substr(ItemAt(open, 2).text.size() - 8), L"Ctrl + U");
  EXPECT_EQ(GetMenuItemID(open, 6), 32917u);
  EXPECT_EQ(ItemAt(open, 6).text, L"DVD 파일 (*.IFO)");

  // Command 968 stands here a second time, beside its place at the head of the open pop-up.
  EXPECT_EQ(GetMenuItemID(top, 1), 968u);
  EXPECT_EQ(GetMenuItemID(top, 2), 32875u);
  EXPECT_EQ(ItemAt(top, 2).text, L"CD ROM 열기");
  EXPECT_EQ(GetMenuItemID(top, 29), 816u);
  EXPECT_EQ(ItemAt(top, 29).text.rfind(L"끝내기", 0), 0u);

  // 920 and 921 stand twice with different labels: chapters under DVD control, files under play.
  HMENU dvd = GetSubMenu(top, 6);
  HMENU play = GetSubMenu(top, 7);
  EXPECT_EQ(ItemAt(top, 6).text, L"DVD 제어");
  EXPECT_EQ(GetMenuItemID(dvd, 0), 920u);
  EXPECT_EQ(ItemAt(dvd, 0).text.rfind(L"이전 챕터", 0), 0u);
  EXPECT_EQ(ItemAt(top, 7).text, L"재생");
  EXPECT_EQ(GetMenuItemID(play, 8), 920u);
  EXPECT_EQ(ItemAt(play, 8).text.rfind(L"이전 파일 재생", 0), 0u);
  HMENU repeat = GetSubMenu(play, 11);
  EXPECT_EQ(ItemAt(play, 11).text, L"구간 반복");
  EXPECT_EQ(GetMenuItemID(repeat, 6), 32832u);

  // Ties the symbols to their numbers, so a renumbering is caught even if menu and table both
  // follow it.
  EXPECT_EQ(ID_VIEW_FULLSCREEN, 831);
  EXPECT_EQ(ID_FILE_EXIT, 816);
}

TEST(KorMenus, PlaylistMenusByHand) {
  LoadedMenu menu(IDR_PLAYLIST_MENUS);
  ASSERT_EQ(GetMenuItemCount(menu.get()), 5);
  const wchar_t* names[] = {L"ADD", L"DELETE", L"PLS", L"SORT", L"ADD2"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ItemAt(menu.get(), i).text, names[i]);
  // SORT is the fourth pop-up, hence position 3. Inside it the separator takes a place of its own,
  // so the command after it is at 4.
  HMENU sort = GetSubMenu(menu.get(), 3);
  EXPECT_EQ(ItemAt(sort, 2).text, L"정렬:[경로,파일명]");
  EXPECT_EQ(GetMenuItemID(sort, 2), 32967u);
  EXPECT_TRUE(ItemAt(sort, 3).type & MFT_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(sort, 4), 32968u);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu.get(), 4)), 2);
}
