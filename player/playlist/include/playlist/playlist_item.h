// One playlist entry as a value, the job queue of a playlist's item-information worker, and the named
// locks that guard both. A copy of an item keeps its id: that is how a job or a window row finds the
// list entry it belongs to.
#pragma once

#include <afx.h>
#include <afx_coll.h>

// PlaylistItemType.
enum PlaylistItemType : int {
  kItemOther = 0,
  kItemCaptureDevice = 1,
  kItemVideo = 2,
  kItemAudio = 3,
  kItemNetwork = 4,
};

class CPlaylistItem {
 public:
  CPlaylistItem();
  CPlaylistItem(const CPlaylistItem& other);
  CPlaylistItem& operator=(const CPlaylistItem& other);
  virtual ~CPlaylistItem() = default;

  void RenewId();
  // "%3d:%02d" of minutes and seconds; empty for an invalid item, a device or an unknown length.
  CString GetDurationText() const;
  // The display text in PlaylistLabelFormat 0-5 (the setting "OrvalonPlayer.iTagViewStyle").
  CString GetLabel(int format) const;

  LONGLONG m_duration = 0;
  int m_device[3] = {-1, -1, -1};
  int m_id;
  int m_type = kItemOther;
  BOOL m_invalid = FALSE;
  BOOL m_ownStream = FALSE;
  CString m_label;
  CStringList m_fns;
  CStringList m_subs;
  BOOL m_tagsRead = FALSE;
  CString m_id3v1Title, m_id3v2Title, m_id3v1Artist, m_id3v2Artist, m_id3v1Album, m_id3v2Album;
  int m_id3v1Track = 0, m_id3v2Track = 0;

 private:
  void CopyFrom(const CPlaylistItem& other);
};

// A new GUID as 36 lower-case characters with "_" for "-": the name of a named kernel object.
CString MakeUniqueName();

// Holds the named mutex of a list or queue for one operation; a thread that holds it may take it again.
class PlaylistLock {
 public:
  explicit PlaylistLock(const CString& name);
  ~PlaylistLock();
  PlaylistLock(const PlaylistLock&) = delete;
  PlaylistLock& operator=(const PlaylistLock&) = delete;

 private:
  HANDLE m_mutex;
};

// Job types of the worker: 1 all steps, 2 type and label, 3 tags, 4 duration, 99 quit.
enum PlaylistJobType : int { kJobNone = 0, kJobAll = 1, kJobInfo = 2, kJobTags = 3, kJobDuration = 4, kJobQuit = 99 };

struct PLJob {
  PLJob() = default;
  PLJob(int type, const CPlaylistItem& item) : m_type(type), m_item(item) {}
  PLJob(const PLJob& job) = default;
  PLJob& operator=(const PLJob& job) = default;
  int m_type = kJobNone;
  CPlaylistItem m_item;
};

// The queue owns its jobs; its event is signalled while jobs may be waiting.
class PLJobList {
 public:
  PLJobList();
  ~PLJobList();
  PLJobList(const PLJobList&) = delete;
  PLJobList& operator=(const PLJobList&) = delete;

  POSITION AddJobTail(PLJob* job);
  POSITION AddJobHead(PLJob* job);
  void PostQuit();
  void RemoveAllJobs();
  void TakeJob(PLJob& out);
  void WaitJob(PLJob& out);
  INT_PTR GetCount();
  HANDLE Event() const { return m_event; }

 private:
  CList<PLJob*, PLJob*> m_jobs;
  HANDLE m_event;
  CString m_lockName;
};
