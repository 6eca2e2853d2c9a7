// The playlist model: stepping, reordering, and the worker that fills items in.
#include <afx.h>

#include <gtest/gtest.h>

#include <app/core/jregistry.h>
#include <playlist/playlist.h>

#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

#include <algorithm>
#include <vector>

namespace {

// Runs a real CPlaylist with its worker thread and checks the order of its items, its current
// position and the fields the worker fills in. The helpers build items, read the order back as
// file names, and set the shuffle option in the registry. Results of background work are read from
// the list's own items, not from the test's copies, and only after Drain. The last test puts
// adding threads, sorting and the worker on one list at once.
CPlaylistItem Item(const wchar_t* file, const wchar_t* label = L"", int type = kItemOther) {
  CPlaylistItem item;
  if (file) item.m_fns.AddTail(file);
  item.m_label = label;
  item.m_type = type;
  return item;
}

// Each item needs at least one file name, because GetHead has nothing to return on an empty list.
// GetNext moves the position on, so the loop has no step of its own.
std::vector<CString> Files(CPlaylist& list) {
  std::vector<CString> files;
  for (POSITION p = list.GetHeadPosition(); p;) files.push_back(list.GetNext(p).m_fns.GetHead());
  return files;
}

// The value lives in the user's registry and outlasts the test that sets it, so a test that turns
// shuffling on has to turn it off again.
void SetShuffleConf(DWORD value) {
  CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
  registry.WriteDWORD(L"OrvalonPlayer.Definition", L"ShuffleConf", value);
}

// Waits until the worker has no job left and has finished the one it took.
void Drain(CPlaylist& list) {
  // Gives up after 500 * 10 ms, about five seconds, without failing; a stuck worker then shows in
  // the caller's expectations.
  for (int i = 0; i < 500 && list.Jobs().GetCount() > 0; ++i) Sleep(10);
  // A job already taken is no longer counted, so this pause gives it time to finish.
  Sleep(100);
}

}  // namespace

TEST(Playlist, SteppingWrapsAndShufflesAtTheEndWhenAsked) {
  SetShuffleConf(1);
  {
    CPlaylist two;
    CPlaylistItem a = Item(L"a"), b = Item(L"b");
    POSITION first = two.AddTail(a);
    two.AddTail(b);
    // The position is passed by reference: each wrapping step moves it and returns the item it
    // lands on. From b the next is a, and from a the previous is b again.
    POSITION pos = two.GetTailPosition();
    EXPECT_EQ(two.GetNextWrap(pos).m_fns.GetHead(), L"a") << "two items are never shuffled";
    EXPECT_EQ(pos, first);
    EXPECT_EQ(two.GetPrevWrap(pos).m_fns.GetHead(), L"b");
  }
  {
    CPlaylist many;
    for (int i = 0; i < 40; ++i) {
      CString name;
      name.Format(L"%02d", i);
      CPlaylistItem item = Item(name);
      many.AddTail(item);
    }
    const std::vector<CString> before = Files(many);
    POSITION pos = many.GetTailPosition();
    // Stepping past the tail of more than two items shuffles first, so the position must be the
    // head of the new order, whichever item that is.
    many.GetNextWrap(pos);
    EXPECT_EQ(pos, many.GetHeadPosition());
    EXPECT_NE(Files(many), before) << "forty items in their first order again after a shuffle is all but impossible";
  }
  // Later tests would otherwise step through shuffled lists.
  SetShuffleConf(0);
}

TEST(Playlist, SortsKeepTheCurrentItemCurrent) {
  CPlaylist list;
  CPlaylistItem b = Item(L"C:\\z\\b.avi", L"b", kItemVideo), a = Item(L"C:\\x\\a.mp3", L"", kItemAudio),
                c = Item(L"C:\\y\\C.mkv", L"c", kItemVideo);
  list.AddTail(b);
  POSITION current = list.AddTail(a);
  list.AddTail(c);
  // The item a is made current in the middle of b, a, c. Each sort moves it, so comparing ids
  // shows whether the current position went along with it.
  list.SetCurrent(current);
  list.SortByLabel(true);
  EXPECT_EQ(Files(list), (std::vector<CString>{L"C:\\x\\a.mp3", L"C:\\z\\b.avi", L"C:\\y\\C.mkv"}));
  EXPECT_EQ(list.GetAt(list.GetPos()).m_id, a.m_id);
  // False sorts downwards, so the folders come in the order z, y, x.
  list.SortByPath(false);
  EXPECT_EQ(Files(list), (std::vector<CString>{L"C:\\z\\b.avi", L"C:\\y\\C.mkv", L"C:\\x\\a.mp3"}));
  list.SortByType(false);  // audio (3) first; the videos in ascending label order
  EXPECT_EQ(Files(list), (std::vector<CString>{L"C:\\x\\a.mp3", L"C:\\z\\b.avi", L"C:\\y\\C.mkv"}));
  // The new order is random, so only the current item's identity and the count can be checked.
  list.Shuffle();
  EXPECT_EQ(list.GetAt(list.GetPos()).m_id, a.m_id);
  EXPECT_EQ(list.GetCount(), 3);
  // Removing the current item leaves no current position instead of passing it to a neighbour.
  list.Remove(list.GetPos());
  EXPECT_EQ(list.GetPos(), nullptr);
}

TEST(Playlist, SwappingByPositionAndIndex) {
  CPlaylist list;
  CPlaylistItem a = Item(L"a"), b = Item(L"b"), c = Item(L"c");
  POSITION pa = list.AddTail(a);
  list.AddTail(b);
  POSITION pc = list.AddTail(c);
  list.SetCurrent(pa);
  // After the swap a is found at pc, so a saved POSITION names a place in the list and not a
  // particular item.
  EXPECT_TRUE(list.SwapItems(pa, pc));
  EXPECT_EQ(Files(list), (std::vector<CString>{L"c", L"b", L"a"}));
  EXPECT_EQ(list.GetPos(), pc) << "the current position follows its item";
  // Equal indexes are refused, and so is 3, one past the last index of three items.
  EXPECT_FALSE(list.SwapItemsAt(2, 2));
  EXPECT_FALSE(list.SwapItemsAt(0, 3));
  EXPECT_TRUE(list.SwapItemsAt(0, 1));
  EXPECT_EQ(Files(list), (std::vector<CString>{L"b", L"c", L"a"}));
}

TEST(Playlist, TypesAndLabelsFromPaths) {
  // The rows cover the rules for labels: an archive entry keeps its inner folder, an address loses
  // its host, and an address with nothing after the host stays whole. The last two have no known
  // extension, "mp" being only the start of one.
  struct Case {
    const wchar_t* path;
    int type;
    const wchar_t* label;
  } cases[] = {
      {L"C:\\music\\song.mp3", kItemAudio, L"song.mp3"},
      {L"C:\\a.zip|dir\\b.avi", kItemVideo, L"dir\\b.avi"},
      {L"http://radio.example/live/x.asf", kItemNetwork, L"live/x.asf"},
      {L"mms://radio.example", kItemNetwork, L"mms://radio.example"},
      {L"D:\\VIDEO_TS\\VTS_01_1.VOB", kItemVideo, L"VTS_01_1.VOB"},
      {L"C:\\x\\a.ac3", kItemVideo, L"a.ac3"},
      {L"C:\\x\\readme", kItemOther, L"readme"},
      {L"C:\\x\\a.mp", kItemOther, L"a.mp"},
  };
  CPlaylist list;
  std::vector<CPlaylistItem> items;
  for (const Case& c : cases) {
    items.push_back(Item(c.path));
    list.AddTail(items.back());
  }
  // An item without a file name has nothing to derive a type or label from and must end up marked
  // invalid.
  CPlaylistItem empty = Item(nullptr);
  list.AddTail(empty);
  for (const CPlaylistItem& item : items) list.UpdateItemInfo(item);
  list.UpdateItemInfo(empty);
  // The list was filled in the order of the cases, so one position walks both; after the loop it
  // stands on the empty item.
  POSITION p = list.GetHeadPosition();
  for (const Case& c : cases) {
    const CPlaylistItem& item = list.GetNext(p);
    EXPECT_EQ(item.m_type, c.type) << CStringA(c.path).GetString();
    EXPECT_EQ(item.m_label, c.label) << CStringA(c.path).GetString();
  }
  EXPECT_TRUE(list.GetNext(p).m_invalid);
}

TEST(Playlist, TheWorkerFillsItemsInAndIgnoresRemovedOnes) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const CString wav = CString(temp) + L"orvalon playlist 소리.wav";
  {
    // A 2.5 s PCM WAV: 44 bytes of header and 2.5 s of 8 kHz mono 8-bit silence.
    std::vector<BYTE> file(44 + 20000, 0x80);
    auto put32 = [&file](size_t at, DWORD v) { memcpy(&file[at], &v, 4); };
    auto put16 = [&file](size_t at, WORD v) { memcpy(&file[at], &v, 2); };
    // The RIFF size leaves out its own first 8 bytes: 20044 - 8 = 20036. The 20000 data bytes at
    // 8000 bytes a second make the 2.5 seconds.
    memcpy(&file[0], "RIFF", 4), put32(4, DWORD(file.size() - 8)), memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16), put16(20, 1), put16(22, 1), put32(24, 8000), put32(28, 8000), put16(32, 1), put16(34, 8);
    memcpy(&file[36], "data", 4), put32(40, 20000);
    // Share mode 0 keeps other openers out, so the handle must be closed before the worker reads
    // the file.
    HANDLE h = CreateFileW(wav, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, file.data(), DWORD(file.size()), &written, nullptr);
    CloseHandle(h);
  }
  CPlaylist list;
  CPlaylistItem sound = Item(wav), gone = Item(L"C:\\gone.avi");
  POSITION pos = list.AddTail(sound);
  POSITION removed = list.AddTail(gone);
  list.Remove(removed);
  // The job names an item no longer in the list; the worker must drop it and not bring it back,
  // hence the count of 1 below.
  list.QueueItemInfo(gone, false);
  // No job is queued by hand for this item: adding it and making it current must be enough to have
  // it filled in.
  list.SetCurrent(pos);
  Drain(list);
  const CPlaylistItem& filled = list.GetAt(pos);
  EXPECT_EQ(filled.m_type, kItemAudio);
  EXPECT_EQ(filled.m_label, L"orvalon playlist 소리.wav");
  // Durations are whole seconds, with the half second cut off.
  EXPECT_EQ(filled.m_duration, 2);
  EXPECT_EQ(filled.GetDurationText(), L"  0:02");
  EXPECT_EQ(list.GetCount(), 1);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  CPlaylistItem again = Item(L"C:\\after.mkv");
  POSITION later = list.AddTail(again);
  list.SetCurrent(later);
  Drain(list);
  EXPECT_EQ(list.GetAt(later).m_type, kItemVideo) << "a new worker runs after Clear";
  DeleteFileW(wav);
}

// An MP3 of silent frames with a legacy ID3v2 title (code page 949 bytes in a Latin-1 frame) and an ID3v1
// tag: the worker reads both as the tag editor shows them.
TEST(Playlist, TheWorkerReadsMp3TagsAsTheTagEditorDoes) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const CString mp3 = CString(temp) + L"orvalon playlist tags.mp3";
  {
    // 40 frames of MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes each, about a second.
    std::vector<BYTE> frames(40 * 417, 0);
    for (size_t at = 0; at < frames.size(); at += 417) frames[at] = 0xFF, frames[at + 1] = 0xFB, frames[at + 2] = 0x90;
    HANDLE h = CreateFileW(mp3, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, frames.data(), DWORD(frames.size()), &written, nullptr);
    CloseHandle(h);
    // False skips reading the audio properties, which writing tags does not need.
    TagLib::MPEG::File file(mp3.GetString(), false);
    auto* title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::Latin1);
    title->setText(TagLib::String("\xC7\xD1\xB1\xDB", TagLib::String::Latin1));
    // True creates the missing tag, which then owns the frame, so the test does not delete it.
    file.ID3v2Tag(true)->addFrame(title);
    file.ID3v2Tag()->setTrack(3);
    file.ID3v1Tag(true)->setArtist("Old");
    // StripNone keeps both tags in the file. Without a saved file the remaining checks would mean
    // nothing, so the test ends here on failure.
    ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone));
  }
  CPlaylist list;
  CPlaylistItem song = Item(mp3);
  POSITION pos = list.AddTail(song);
  list.SetCurrent(pos);
  list.ReadMP3Tags(song);
  Drain(list);
  const CPlaylistItem& read = list.GetAt(pos);
  EXPECT_TRUE(read.m_tagsRead);
  EXPECT_EQ(read.m_id3v2Title, L"한글");
  EXPECT_EQ(read.m_id3v2Track, 3);
  EXPECT_EQ(read.m_id3v1Artist, L"Old");
  // 40 frames of 1152 samples at 44.1 kHz last 1.04 seconds, stored as 1.
  EXPECT_EQ(read.m_duration, 1);
  list.Clear();
  DeleteFileW(mp3);
}

// The base goes into the folder name, so equal counters from two threads still give different
// files: base 2 with i = 7 gives C:\t2\0007.mp3.
struct ConcurrentAdds {
  CPlaylist* list;
  int base;
};

DWORD WINAPI AddFromThread(void* parameter) {
  auto* work = static_cast<ConcurrentAdds*>(parameter);
  for (int i = 0; i < 200; ++i) {
    CString file;
    file.Format(L"C:\\t%d\\%04d.mp3", work->base, i);
    CPlaylistItem item = Item(file);
    // Odd items go to the tail and even ones to the head, so both ends of the list are contended.
    if (i % 2) {
      work->list->AddTail(item);
    } else {
      work->list->AddHead(item);
    }
    work->list->QueueItemInfo(item, i % 3 == 0);
  }
  return 0;
}

// Adds from several threads while the worker fills the items in and the list is sorted and shuffled:
// every thread ends within its bound, and every item is there once.
TEST(Playlist, ConcurrentAddsAndSortsEndWithoutDeadlock) {
  CPlaylist list;
  // The threads keep pointers into this array and to the list, so both must outlive them.
  ConcurrentAdds work[4] = {{&list, 0}, {&list, 1}, {&list, 2}, {&list, 3}};
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i) threads[i] = CreateThread(nullptr, 0, AddFromThread, &work[i], 0, nullptr);
  for (int i = 0; i < 20; ++i) {
    list.SortByPath(i % 2 == 0);
    list.Shuffle();
  }
  // The 30-second bound turns a deadlock into a failed check instead of a hanging run.
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 30000), WAIT_OBJECT_0) << "an adding thread is stuck";
  for (HANDLE thread : threads) CloseHandle(thread);
  EXPECT_EQ(list.GetCount(), 800);
  std::vector<CString> files = Files(list);
  // std::unique finds only neighbouring duplicates, so the names are sorted first; getting the end
  // back means there were none.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::unique(files.begin(), files.end()), files.end());
}
