// Playlist items as values and the worker's job queue.
#include <gtest/gtest.h>

#include <playlist/playlist_item.h>

// Checks CPlaylistItem and PLJobList without a playlist or a worker thread around them. The item
// tests set fields directly and compare the id, label and duration text that come out. The job
// tests play the worker's part themselves, taking jobs on the same thread that added them, so the
// order of the calls decides the result.
TEST(PlaylistItem, CopiesKeepTheIdAndRenewGivesANewOne) {
  CPlaylistItem item;
  item.m_fns.AddTail(L"C:\\a.avi");
  CPlaylistItem copy(item);
  EXPECT_EQ(copy.m_id, item.m_id);
  EXPECT_EQ(copy.m_fns.GetHead(), L"C:\\a.avi");
  CPlaylistItem other;
  EXPECT_NE(other.m_id, item.m_id);
  other = item;
  EXPECT_EQ(other.m_id, item.m_id);
  other.RenewId();
  EXPECT_NE(other.m_id, item.m_id);
  item.m_fns.AddTail(L"C:\\b.avi");
  EXPECT_EQ(copy.m_fns.GetCount(), 1) << "lists are copied deeply";
}

TEST(PlaylistItem, LabelsInEveryFormat) {
  CPlaylistItem plain;
  plain.m_label = L"x";
  // With neither tags nor files, formats 0 to 5 all fall back to the label; 6 is outside the range
  // and gives an empty text.
  for (int format = 0; format <= 5; ++format) EXPECT_EQ(plain.GetLabel(format), L"x") << format;
  EXPECT_EQ(plain.GetLabel(6), L"");
  CPlaylistItem nothing;
  EXPECT_EQ(nothing.GetLabel(0), L"");

  CPlaylistItem tagged;
  tagged.m_label = L"label";
  tagged.m_fns.AddTail(L"C:\\music\\song.mp3");
  tagged.m_id3v1Title = L"v1 title";
  tagged.m_id3v2Title = L"제목";
  tagged.m_id3v1Artist = L"가수";
  tagged.m_id3v2Album = L"앨범";
  // The ID3v2 title wins over "v1 title", while the artist, set only in ID3v1, still appears.
  const wchar_t* expected[] = {L"가수 - 제목", L"앨범 - 제목", L"제목 - 가수", L"제목 - 앨범", L"제목", L"label"};
  for (int format = 0; format <= 5; ++format) EXPECT_EQ(tagged.GetLabel(format), expected[format]) << format;
  tagged.m_label.Empty();
  EXPECT_EQ(tagged.GetLabel(5), L"song.mp3");
}

TEST(PlaylistItem, DurationText) {
  CPlaylistItem item;
  // 3725 = 62 * 60 + 5: minutes are not carried into hours and are padded to three places.
  item.m_duration = 3725;
  EXPECT_EQ(item.GetDurationText(), L" 62:05");
  item.m_duration = 6000 * 60;
  EXPECT_EQ(item.GetDurationText(), L"6000:00");
  item.m_duration = 0;
  EXPECT_EQ(item.GetDurationText(), L"");
  // The duration stays 10 from here on, so the flag and then the type alone suppress the text.
  item.m_duration = 10;
  item.m_invalid = TRUE;
  EXPECT_EQ(item.GetDurationText(), L"");
  item.m_invalid = FALSE;
  item.m_type = kItemCaptureDevice;
  EXPECT_EQ(item.GetDurationText(), L"");
}

TEST(PlaylistJobs, QuitGoesFirstAndAnEmptyTakeResetsTheEvent) {
  PLJobList jobs;
  CPlaylistItem a, b;
  jobs.AddJobTail(new PLJob(kJobAll, a));
  jobs.AddJobTail(new PLJob(kJobTags, b));
  EXPECT_EQ(WaitForSingleObject(jobs.Event(), 0), WAIT_OBJECT_0);
  // Posted last, yet the next take must return it ahead of the two waiting jobs.
  jobs.PostQuit();
  PLJob job;
  jobs.TakeJob(job);
  EXPECT_EQ(job.m_type, kJobQuit);
  jobs.WaitJob(job);
  EXPECT_EQ(job.m_type, kJobAll);
  EXPECT_EQ(job.m_item.m_id, a.m_id);
  jobs.TakeJob(job);
  EXPECT_EQ(job.m_item.m_id, b.m_id);
  // The third take finds nothing, so it must overwrite the old job's type and reset the event.
  jobs.TakeJob(job);
  EXPECT_EQ(job.m_type, kJobNone);
  EXPECT_EQ(WaitForSingleObject(jobs.Event(), 0), DWORD(WAIT_TIMEOUT));
  jobs.AddJobHead(new PLJob(kJobInfo, a));
  jobs.RemoveAllJobs();
  EXPECT_EQ(jobs.GetCount(), 0);
  EXPECT_EQ(WaitForSingleObject(jobs.Event(), 0), DWORD(WAIT_TIMEOUT));
}

TEST(PlaylistJobs, UniqueNamesAndTheirLocks) {
  const CString a = MakeUniqueName(), b = MakeUniqueName();
  // 32 hexadecimal digits and 4 separators, the first at index 8.
  EXPECT_EQ(a.GetLength(), 36);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.Find(L'-'), -1);
  EXPECT_EQ(a[8], L'_');
  EXPECT_EQ(CString(a).MakeLower(), a);
  // A thread that holds a lock may take it again.
  PlaylistLock outer(a);
  // Without re-entry this constructor would block the test for good.
  PlaylistLock inner(a);
  SUCCEED();
}
