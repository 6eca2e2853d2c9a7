/*
 * Runs file associations and folder verbs against real keys of the classes root, both by direct
 * calls and through the options page. A test typically flattens the affected keys into a map,
 * performs an operation, and compares a second map with the first, so a leftover or lost value
 * shows up by its path. The fixture gives three extensions different starting states: owned by
 * another program, present without a class, and absent. Whether the drop-target classes exist is a
 * separate condition, set by a scoped object that tests create before asking for the association
 * place they use with it.
 */
#include "options_test_support.h"

#include <dialogs/options/file_associations.h>
#include <dialogs/options/file_types_page.h>

#include <shlwapi.h>

#include <map>
#include <string>
#include <vector>

namespace {
constexpr wchar_t kPlayDropTarget[] = L"CLSID\\{67A70445-1EC3-47df-ACFF-FF397CC13492}";
constexpr wchar_t kEnqueueDropTarget[] = L"CLSID\\{3078E078-3B5A-4297-BACE-F2C330C01DC5}";

// Every key and string value under a key of the classes root, as "path|name" -> text.
using Tree = std::map<CString, CString>;

// Recurses depth first and adds to the map it is given, so several roots can share one tree. A key
// that cannot be opened adds nothing, which is how an absent key looks in a snapshot.
void ReadTree(HKEY root, const CString& path, Tree& tree) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // This entry stands for the key itself. Without it a key that has no values would leave no
  // trace, and an empty key left behind by a removal would go unnoticed.
  tree[path + L"|<key>"] = L"";
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {}, data[1024] = {};
    // One character of the zeroed buffer is held back, so data stored without a terminator still
    // ends as a string. The call overwrites both lengths, so they must be set again for each
    // value.
    DWORD name_length = 256, size = sizeof(data) - sizeof(wchar_t), type = 0;
    if (::RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
      break;
    // The default value has an empty name, so its entry ends in a bare "|".
    tree[path + L"|" + name] = data;
  }
  // Subkey names are gathered first and visited after the key is closed, so one handle at most is
  // open however deep the recursion goes.
  std::vector<CString> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    DWORD name_length = 256;
    if (::RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(path + L"\\" + name);
  }
  ::RegCloseKey(key);
  for (const CString& subkey : subkeys) ReadTree(root, subkey, tree);
}

// Covers the extension keys, the player's own classes and the two folder verbs. A change
// elsewhere, for example under OtherPlayer.mkv, is not seen by a comparison of snapshots.
Tree Snapshot(const std::vector<CString>& extensions) {
  Tree tree;
  for (const CString& e : extensions) {
    ReadTree(HKEY_CLASSES_ROOT, e, tree);
    ReadTree(HKEY_CLASSES_ROOT, PlayerClassName(e), tree);
  }
  ReadTree(HKEY_CLASSES_ROOT, L"Directory\\shell\\OrvalonPlayer.Play", tree);
  ReadTree(HKEY_CLASSES_ROOT, L"Directory\\shell\\OrvalonPlayer.Enqueue", tree);
  return tree;
}

// Lists what differs, for the failure message.
std::string Diff(const Tree& a, const Tree& b) {
  std::string out;
  auto add = [&](const wchar_t* sign, const CString& key, const CString& text) {
    out += (CString(sign) + key + L" = " + text).ToUtf8().GetString();
    out += "\n";
  };
  // A changed value is listed twice, as "- " with its old text and "+ " with its new text. Equal
  // trees give an empty string, which is what the tests compare against.
  for (const auto& e : a)
    if (!b.count(e.first) || b.at(e.first) != e.second) add(L"- ", e.first, e.second);
  for (const auto& e : b)
    if (!a.count(e.first) || a.at(e.first) != e.second) add(L"+ ", e.first, e.second);
  return out;
}

// The result of the read is ignored, so a missing value and an empty one both come out as empty
// text. Snapshot is the tool when that difference matters.
CString Value(const CString& key, LPCWSTR name = L"") {
  CString text;
  CDirectAssociationRegistry reader;
  bool broken = false;
  reader.ReadString(HKEY_CLASSES_ROOT, key, name, text, broken);
  return text;
}

// A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
void SetValue(const CString& key, LPCWSTR name, LPCWSTR text) {
  ASSERT_EQ(WriteRegistryValue(HKEY_CLASSES_ROOT, key, name, text, FALSE), 1);
}

// The drop-target classes of the shell extension, as its registration leaves them.
class DropTargetClasses {
 public:
  // The keys exist from construction to the end of the enclosing scope. Where the object is
  // declared in a test therefore decides which calls see the drop targets as registered.
  DropTargetClasses() {
    SetValue(kPlayDropTarget, L"", L"test");
    SetValue(kEnqueueDropTarget, L"", L"test");
  }
  ~DropTargetClasses() {
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, kPlayDropTarget);
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, kEnqueueDropTarget);
  }
};

// Fails every write below a key whose path contains `poison`, as access denied on that key would.
class FailingRegistry : public CDirectAssociationRegistry {
 public:
  explicit FailingRegistry(LPCWSTR poison) : poison_(poison) {}
  bool WriteString(HKEY root, const CString& key, const CString& name, const CString& text) override {
    // The poison matches anywhere in the path, so "shell\\Play" also stops "shell\\Play\\command",
    // and ".mkv" stops both the extension key and OrvalonPlayer.mkv. Only string writes are
    // overridden here; the other operations keep the behaviour of the base class.
    if (key.Find(poison_) >= 0) return false;
    return CDirectAssociationRegistry::WriteString(root, key, name, text);
  }

 private:
  CString poison_;
};

class AssociationTest : public OptionsTest {
 protected:
  // Deleting first makes the start independent of what an interrupted run left. After this .mkv
  // belongs to another program, .ogm has a key without a class, and .flac has no key at all.
  void SetUp() override {
    OptionsTest::SetUp();
    for (const CString& e : extensions_) {
      ::SHDeleteKeyW(HKEY_CLASSES_ROOT, e);
      ::SHDeleteKeyW(HKEY_CLASSES_ROOT, PlayerClassName(e));
    }
    // A type another program owns, with a verb of its own.
    SetValue(L".mkv", L"", L"OtherPlayer.mkv");
    // A subkey below the extension lets the snapshots show whether associating and removing leave
    // it alone.
    SetValue(L".mkv\\OpenWithProgids", L"OtherPlayer.mkv", L"");
    SetValue(L"OtherPlayer.mkv\\shell\\open\\command", L"", L"\"C:\\other.exe\" \"%1\"");
    // A type with a key but no class.
    SetValue(L".ogm", L"Content Type", L"video/ogg");
  }
  void TearDown() override {
    for (const CString& e : extensions_) {
      ::SHDeleteKeyW(HKEY_CLASSES_ROOT, e);
      ::SHDeleteKeyW(HKEY_CLASSES_ROOT, PlayerClassName(e));
    }
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, L"OtherPlayer.mkv");
    OptionsTest::TearDown();
  }
  const std::vector<CString> extensions_ = {L".mkv", L".ogm", L".flac"};
};

// Looks the row up by the exact text of the first column, so the tests do not depend on the order
// of the list. Gives -1 when no row matches.
int RowOf(COptionEtcDlg* page, LPCWSTR extension) {
  for (int row = 0; row < page->RowCount(); ++row) {
    wchar_t text[16] = {};
    ListView_GetItemText(::GetDlgItem(*page, 11160), row, 0, text, 16);
    if (lstrcmpW(text, extension) == 0) return row;
  }
  return -1;
}
}  // namespace

// One full round trip through the dialog: tick three types, check each class in detail, untick
// them, and require the same tree as at the start.
TEST_F(AssociationTest, AssociatingThreeTypesWritesTheClassesAndRemovingRestoresEveryKey) {
  DropTargetClasses drop_targets;
  const Tree before = Snapshot(extensions_);
  const AssociationPlace place = CurrentAssociationPlace();
  // Gives the quoted program path followed by "%1" in quotes, so paths with spaces stay one
  // argument.
  const CString open = L"\"" + place.program + L"\" \"%1\"";
  CString folder = place.program.Left(place.program.ReverseFind(L'\\'));

  // Opens the dialog, sets the three rows and presses OK. An ASSERT in here ends only the inner
  // callback, not the test.
  auto tick = [&](bool associate) {
    RunOptions(kOptionPageFileTypes, [&](COptionBaseTreeDlg& w) {
      auto* page = static_cast<COptionEtcDlg*>(w.Page(kOptionPageFileTypes));
      page->SetRegistryFactory([](COptionEtcDlg*) { return std::make_unique<CDirectAssociationRegistry>(); });
      EXPECT_EQ(page->RowCount(), 34);
      for (const CString& e : extensions_) {
        const int row = RowOf(page, e);
        ASSERT_GE(row, 0);
        // The old state must be the opposite of the new one. On the second run this shows that a
        // freshly opened page recognises the associations the first run wrote.
        EXPECT_EQ(page->GetRowCheck(row), associate ? 0 : 1) << static_cast<LPCWSTR>(e);
        page->SetRowCheck(row, associate ? 1 : 0);
      }
      PressOk(&w);
    });
  };
  tick(true);
  struct Expected {
    const wchar_t* extension;
    int icon;
    const wchar_t* backup;  // null: none
  };
  // Only .mkv had a class before, so only .mkv gets a backup. The number is the icon index that
  // must follow the library path in DefaultIcon, as in "KELDIX.dll,8".
  for (const Expected& x : {Expected{L".mkv", 8, L"OtherPlayer.mkv"}, Expected{L".ogm", 13, nullptr},
                            Expected{L".flac", 25, nullptr}}) {
    const CString e = x.extension, p = PlayerClassName(e);
    EXPECT_EQ(Value(e), p);
    EXPECT_EQ(Value(e, L"OrvalonPlayer.exe.bak"), x.backup ? x.backup : L"");
    EXPECT_EQ(Value(p), L"OrvalonPlayer " + e.Mid(1) + L" Media");
    CString icon;
    icon.Format(L"%s\\KELDIX.dll,%d", folder.GetString(), x.icon);
    EXPECT_EQ(Value(p + L"\\DefaultIcon"), icon);
    // The default value of the shell key names the verb used on a double click.
    EXPECT_EQ(Value(p + L"\\shell"), L"open");
    EXPECT_EQ(Value(p + L"\\shell\\open\\command"), open);
    EXPECT_EQ(Value(p + L"\\shell\\Play"), L"오르발론 플레이어로 재생");
    EXPECT_EQ(Value(p + L"\\shell\\Play\\command"), open);
    EXPECT_EQ(Value(p + L"\\shell\\Enqueue"), L"오르발론 플레이어 재생목록에 추가");
    EXPECT_EQ(Value(p + L"\\shell\\Enqueue\\command"), open + L" /ADD");
    // A drop target hangs under open and under Enqueue, with a different class id for each. These
    // values are expected because the drop-target classes are registered in this test.
    EXPECT_EQ(Value(p + L"\\shell\\open\\DropTarget", L"Clsid"), L"{67A70445-1EC3-47df-ACFF-FF397CC13492}");
    EXPECT_EQ(Value(p + L"\\shell\\Enqueue\\DropTarget", L"Clsid"), L"{3078E078-3B5A-4297-BACE-F2C330C01DC5}");
    EXPECT_TRUE(IsAssociated(e, place, nullptr));
  }
  EXPECT_TRUE(host_.notices.empty());
  tick(false);
  EXPECT_EQ(Value(L".mkv"), L"OtherPlayer.mkv");
  // Comparing whole trees also catches leftovers that no single check names, such as an empty
  // class key or a forgotten backup value.
  EXPECT_EQ(Diff(before, Snapshot(extensions_)), "");
}

TEST_F(AssociationTest, APartlyFailedWriteLeavesEveryKeyAsItWasAndSaysSo) {
  DropTargetClasses drop_targets;
  const AssociationPlace place = CurrentAssociationPlace();
  // An earlier association of .mkv whose class lost its drop target: it is written again.
  CDirectAssociationRegistry direct;
  ASSERT_EQ(SetAssociation(direct, L".mkv", 8, true, place), kAssociationDone);
  ::SHDeleteKeyW(HKEY_CLASSES_ROOT, L"OrvalonPlayer.mkv\\shell\\open\\DropTarget");
  // Taken after the drop target was deleted, so a failed repair must bring back the damaged class
  // exactly as it was, not a complete one.
  const Tree before = Snapshot(extensions_);

  struct Case {
    const wchar_t* extension;
    bool associate;
    const wchar_t* poison;
  };
  // The three cases roll back from different states: .ogm has a key without a class, .flac has no
  // key, and .mkv is already associated. Each poison hits another part of the class.
  for (const Case& c : {Case{L".ogm", true, L"shell\\Enqueue\\command"}, Case{L".flac", true, L"DefaultIcon"},
                        Case{L".mkv", true, L"shell\\Play"}}) {
    FailingRegistry failing(c.poison);
    EXPECT_EQ(SetAssociation(failing, c.extension, 1, c.associate, place), kAssociationFailed) << c.extension;
    EXPECT_EQ(Diff(before, Snapshot(extensions_)), "") << c.extension;
  }
  // Removal whose restore of the previous class fails keeps the association whole.
  FailingRegistry failing(L".mkv");
  EXPECT_EQ(SetAssociation(failing, L".mkv", 8, false, place), kAssociationFailed);
  EXPECT_EQ(Diff(before, Snapshot(extensions_)), "");

  // Through the page: the failure is told, naming the type.
  RunOptions(kOptionPageFileTypes, [&](COptionBaseTreeDlg& w) {
    auto* page = static_cast<COptionEtcDlg*>(w.Page(kOptionPageFileTypes));
    // The factory replaces the registry the page would use, so the failure happens behind the
    // ordinary OK button.
    page->SetRegistryFactory([](COptionEtcDlg*) { return std::make_unique<FailingRegistry>(L".flac"); });
    page->SetRowCheck(RowOf(page, L".flac"), 1);
    PressOk(&w);
  });
  // An ASSERT, because the next line reads the first notice and must not run on an empty list.
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_GE(host_.notices[0].Find(L".flac"), 0);
  EXPECT_EQ(Value(L".flac"), L"");
}

TEST_F(AssociationTest, AssociationTestCases) {
  const AssociationPlace place = CurrentAssociationPlace();
  CDirectAssociationRegistry direct;
  // No drop-target object exists in this test, so the class is written in its short form.
  ASSERT_EQ(SetAssociation(direct, L".ogm", 13, true, place), kAssociationDone);
  EXPECT_TRUE(IsAssociated(L".ogm", place, nullptr));
  // Without the drop targets registered the class has the open verb alone.
  EXPECT_EQ(Value(L"OrvalonPlayer.ogm\\shell\\Play"), L"");
  // The mere presence of this value on the open verb, even with empty text, must make the type
  // count as not associated.
  SetValue(L"OrvalonPlayer.ogm\\shell\\open", L"LegacyDisable", L"");
  EXPECT_FALSE(IsAssociated(L".ogm", place, nullptr));
  ::SHDeleteKeyW(HKEY_CLASSES_ROOT, L"OrvalonPlayer.ogm\\shell\\open");
  // The open key was deleted just before, which removed LegacyDisable as well. The foreign program
  // path is then the only reason left for the check to fail.
  SetValue(L"OrvalonPlayer.ogm\\shell\\open\\command", L"", L"\"C:\\elsewhere\\player.exe\" \"%1\"");
  EXPECT_FALSE(IsAssociated(L".ogm", place, nullptr));
  // The class name is compared exactly.
  SetValue(L".ogm", L"", L"orvalonplayer.ogm");
  EXPECT_FALSE(IsAssociated(L".ogm", place, nullptr));
  // A cleared type owned by another program is not touched at all.
  const Tree before = Snapshot(extensions_);
  // Removal reports success although there is nothing to undo, since .mkv still carries the other
  // program's class.
  EXPECT_EQ(SetAssociation(direct, L".mkv", 8, false, place), kAssociationDone);
  EXPECT_EQ(Diff(before, Snapshot(extensions_)), "");
  // Index 33 is the last of the 34 rows. The lookup is case-sensitive, and empty text finds
  // nothing.
  EXPECT_EQ(COptionEtcDlg::FindFileType(L".smi"), 33);
  EXPECT_EQ(COptionEtcDlg::FindFileType(L".SMI"), -1);
  EXPECT_EQ(COptionEtcDlg::FindFileType(L""), -1);
}

TEST_F(AssociationTest, FolderVerbsNeedTheDropTargets) {
  const AssociationPlace without = CurrentAssociationPlace();
  CDirectAssociationRegistry direct;
  // Without the drop targets the request is reported as done, yet no verbs appear. A caller has to
  // ask HasFolderVerbs to learn the outcome.
  EXPECT_EQ(SetFolderVerbs(direct, true, without), kAssociationDone);
  EXPECT_FALSE(HasFolderVerbs());
  DropTargetClasses drop_targets;
  // The place is asked for again now that the drop targets exist; the earlier one was taken
  // without them.
  const AssociationPlace place = CurrentAssociationPlace();
  EXPECT_EQ(SetFolderVerbs(direct, true, place), kAssociationDone);
  EXPECT_TRUE(HasFolderVerbs());
  EXPECT_EQ(Value(L"Directory\\shell\\OrvalonPlayer.Enqueue\\command"), OpenCommand(place.program) + L" /ADD");
  EXPECT_EQ(SetFolderVerbs(direct, false, place), kAssociationDone);
  EXPECT_FALSE(HasFolderVerbs());
}

TEST_F(AssociationTest, AClickTogglesOnlyOnTheCheckImage) {
  RunOptions(kOptionPageFileTypes, [&](COptionBaseTreeDlg& w) {
    auto* page = static_cast<COptionEtcDlg*>(w.Page(kOptionPageFileTypes));
    HWND list = ::GetDlgItem(*page, 11160);
    const int row = RowOf(page, L".flac");
    RECT icon{}, label{};
    ListView_GetItemRect(list, row, &icon, LVIR_ICON);
    ListView_GetItemRect(list, row, &label, LVIR_LABEL);
    // Sends the list's click notification straight to the page, so no real mouse is needed.
    // SendMessage returns only after the page has handled it, so the structure can live on the
    // stack.
    auto click = [&](POINT at) {
      NMITEMACTIVATE n{};
      n.hdr.hwndFrom = list;
      n.hdr.idFrom = 11160;
      n.hdr.code = NM_CLICK;
      n.iItem = row;
      n.ptAction = at;
      page->SendMessage(WM_NOTIFY, 11160, reinterpret_cast<LPARAM>(&n));
    };
    // The middle of the label must leave the row unticked; the middle of the icon, clicked next,
    // must tick it.
    click({(label.left + label.right) / 2, (label.top + label.bottom) / 2});
    EXPECT_EQ(page->GetRowCheck(row), 0);
    click({(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
    EXPECT_EQ(page->GetRowCheck(row), 1);
    // This button clears the whole list, including the row that was just ticked.
    Click(page, 1020);
    for (int r = 0; r < page->RowCount(); ++r) EXPECT_EQ(page->GetRowCheck(r), 0);
    PressCancel(&w);
  });
}
