// The key command table and the media-format table.
#include <gtest/gtest.h>
#include <app/core/key_commands.h>
#include <app/core/media_formats.h>

#include <vector>

namespace {

TEST(KeyCommands, DefaultsAndLookups) {
  CKeyCommandList commands;
  AppendDefaultKeyCommands(commands);
  // Fatal on a mismatch, because GetHead and GetTail may not be called on an empty list.
  ASSERT_EQ(commands.GetCount(), 172);
  EXPECT_EQ(commands.GetHead().accel.cmd, 32828);
  EXPECT_EQ(commands.GetTail().name, L"파일 정보");

  // The virtual-key entry comes before its character twin.
  const wmcmd* rate = FindKeyCommand(commands, 895);
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->accel.key, 'C');
  // Equality rather than a mask test, so an extra FSHIFT, FCONTROL or FALT would fail. With
  // FVIRTKEY the key is a virtual-key code, and those of the letters equal the upper-case
  // characters.
  EXPECT_EQ(rate->accel.fVirt, FVIRTKEY | FNOINVERT);
  EXPECT_EQ(FindKeyCommand(commands, 0), nullptr);

  int characters = 0;
  std::vector<WORD> wheel_up, right_up, left_double;
  for (POSITION pos = commands.GetHeadPosition(); pos;) {
    const wmcmd& c = commands.GetNext(pos);
    if (c.accel.fVirt == FNOINVERT) ++characters;
    if (c.mouse == kMouseWheelUp) wheel_up.push_back(c.accel.cmd);
    if (c.mouse == kMouseRightUp) right_up.push_back(c.accel.cmd);
    if (c.mouse == kMouseLeftDoubleClick) left_double.push_back(c.accel.cmd);
    EXPECT_EQ(c.rmrepcnt, 5);
    EXPECT_EQ(c.defaultAccel.cmd, c.accel.cmd);
  }
  EXPECT_EQ(characters, 16);
  // Comparing whole vectors also proves that no second entry claims the same mouse action. The
  // braces matter: parentheses would build 32997 zeros.
  EXPECT_EQ(wheel_up, std::vector<WORD>{32997});
  EXPECT_EQ(right_up, std::vector<WORD>{35321});
  EXPECT_EQ(left_double, std::vector<WORD>{831});

  HACCEL table = CreateKeyCommandAccelerators(commands);
  ASSERT_NE(table, nullptr);
  // 200 slots leave room above the expected 172, so surplus entries would raise the returned count
  // instead of being cut off.
  std::vector<ACCEL> copied(200);
  EXPECT_EQ(CopyAcceleratorTableW(table, copied.data(), 200), 172);
  // Alt+F is bound twice; the bookmark entry comes first, so the keyboard reaches it.
  int first_alt_f = -1;
  // The loop ends once first_alt_f is set; running on would let the second Alt+F entry overwrite
  // the first.
  for (int i = 0; i < 172 && first_alt_f < 0; ++i)
    if (copied[i].key == 'F' && copied[i].fVirt == (FVIRTKEY | FNOINVERT | FALT)) first_alt_f = copied[i].cmd;
  EXPECT_EQ(first_alt_f, 32987);
  DestroyAcceleratorTable(table);
}

TEST(MediaFormats, ExtensionsAndGraphKinds) {
  CMediaFormats formats;
  formats.LoadSave(false);
  ASSERT_EQ(formats.GetSize(), 5);
  EXPECT_TRUE(formats.FindExtension(L"..MP3", false));
  EXPECT_FALSE(formats.FindExtension(L"mp3 ", false));
  EXPECT_FALSE(formats.FindExtension(L"...", false));
  EXPECT_TRUE(formats.FindExtension(L"vob", true));
  EXPECT_FALSE(formats.FindExtension(L"avi", true));

  // Scheme and extension decide together: .mov selects QuickTime even over rtsp, the other rtsp
  // addresses go to RealMedia, yet a local .rm stays with DirectShow. Outer blanks and letter case
  // do not count, and the dot in the folder a.b does not start an extension.
  const struct {
    const wchar_t* path;
    GraphKind kind;
  } kinds[] = {
      {L"RTSP://Host/clip.MOV", kGraphQuickTime}, {L"rtsp://host/live", kGraphRealMedia},
      {L"rtsp://host/a.ram", kGraphRealMedia},    {L"C:\\clip.rm", kGraphDirectShow},
      {L"  C:\\Movie.SWF ", kGraphShockwave},     {L"x.amr", kGraphQuickTime},
      {L"C:\\a.b\\noext", kGraphDirectShow},      {L"http://h/a.avi", kGraphDirectShow},
  };
  for (const auto& k : kinds) EXPECT_EQ(formats.GetGraphKind(k.path), k.kind) << k.path;

  EXPECT_FALSE(formats.IsNotImageExtension(L".jpg"));
  EXPECT_TRUE(formats.IsNotImageExtension(L".JPG"));
  EXPECT_EQ(formats[3].GetDottedExtensions(true), L".swf \\3");
  EXPECT_EQ(formats[4].GetFilterMask(), L"*.mov;*.qt;*.amr");
  formats.LoadSave(true);
  EXPECT_EQ(formats.GetSize(), 5);
}

TEST(MediaFormats, OpenFilters) {
  CMediaFormats formats;
  formats.LoadSave(false);
  CString filter;
  CStringArray masks;
  formats.GetOpenFileFilter(filter, masks, true);
  // Names and masks travel apart: the filter holds a name and a placeholder per entry, and
  // masks[i] belongs to the i-th name, so seven names need seven masks.
  EXPECT_EQ(filter,
            L"지원가능 모든 파일|__dummy|오디오 파일|__dummy|비디오 파일|__dummy|DVD 파일|__dummy|"
            L"Shockwave Flash 파일|__dummy|Quicktime 파일|__dummy|모든 파일 (*.*)|__dummy||");
  ASSERT_EQ(masks.GetSize(), 7);
  EXPECT_EQ(masks[6], L"*.*");
  EXPECT_EQ(masks[0].Left(12), L"*.wma;*.wav;");
  EXPECT_EQ(masks[0].Right(22), L"*.swf;*.mov;*.qt;*.amr");
  // vob is in the video and in the DVD category.
  int first = masks[0].Find(L"*.vob;");
  // If vob were missing, first would be -1 and this search would start at 0 and return -1 again,
  // so the check covers the first search too.
  EXPECT_GE(masks[0].Find(L"*.vob;", first + 1), 0);
  EXPECT_LT(masks[0].Find(L"*.mp3"), masks[0].Find(L"*.avi"));

  CString dvd;
  CStringArray dvd_masks;
  formats.GetDvdOpenFilter(dvd, dvd_masks);
  EXPECT_EQ(dvd, L"DVD 파일|__dummy|모든 파일 (*.*)|__dummy||");
  ASSERT_EQ(dvd_masks.GetSize(), 2);
  EXPECT_EQ(dvd_masks[0], L"*.vob;*.ifo;*.ac3;*.dts");
}

}  // namespace
