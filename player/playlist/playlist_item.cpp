/*
 * Gives playlist entries their ids, copies and display texts, and hands jobs from one thread to
 * another. An added job goes into the list and sets an event; WaitJob sleeps on that event and
 * lets TakeJob remove the job, and the event is reset only once the list is found empty. The job
 * list is touched only under a PlaylistLock, a named mutex held for the lifetime of the lock
 * object.
 */
#include <playlist/playlist_item.h>

#include <rpc.h>

namespace {

volatile LONG g_nextItemId = 0;

// The decrement makes the first id 0. The interlocked step gives threads that create items
// together different ids.
int NextItemId() { return int(InterlockedIncrement(&g_nextItemId) - 1); }

CString FileNamePart(const CString& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  // Without a slash both searches give -1, so Mid(0) returns the whole text.
  return path.Mid(slash + 1);
}

CString OrElse(const CString& first, const CString& second) { return first.IsEmpty() ? second : first; }

}  // namespace

CPlaylistItem::CPlaylistItem() : m_id(NextItemId()) {}

// A copy keeps the id of its source; RenewId is what makes it an entry of its own.
CPlaylistItem::CPlaylistItem(const CPlaylistItem& other) : m_id(other.m_id) { CopyFrom(other); }

CPlaylistItem& CPlaylistItem::operator=(const CPlaylistItem& other) {
  // CopyFrom empties the lists before filling them, so copying an item onto itself would lose its
  // files and subtitles.
  if (this != &other) CopyFrom(other);
  return *this;
}

// Construction and assignment both come through here, so a new field must be added to this list or
// copies lose it.
void CPlaylistItem::CopyFrom(const CPlaylistItem& o) {
  m_duration = o.m_duration;
  for (int i = 0; i < 3; ++i) m_device[i] = o.m_device[i];
  m_id = o.m_id;
  m_type = o.m_type;
  m_invalid = o.m_invalid;
  m_ownStream = o.m_ownStream;
  m_label = o.m_label;
  m_fns.RemoveAll();
  for (POSITION p = o.m_fns.GetHeadPosition(); p;) m_fns.AddTail(o.m_fns.GetNext(p));
  m_subs.RemoveAll();
  for (POSITION p = o.m_subs.GetHeadPosition(); p;) m_subs.AddTail(o.m_subs.GetNext(p));
  m_tagsRead = o.m_tagsRead;
  m_id3v1Title = o.m_id3v1Title;
  m_id3v2Title = o.m_id3v2Title;
  m_id3v1Artist = o.m_id3v1Artist;
  m_id3v2Artist = o.m_id3v2Artist;
  m_id3v1Album = o.m_id3v1Album;
  m_id3v2Album = o.m_id3v2Album;
  m_id3v1Track = o.m_id3v1Track;
  m_id3v2Track = o.m_id3v2Track;
}

void CPlaylistItem::RenewId() { m_id = NextItemId(); }

CString CPlaylistItem::GetDurationText() const {
  CString text;
  const bool shown = m_type == kItemOther || m_type == kItemVideo || m_type == kItemAudio || m_type == kItemNetwork;
  // Minutes do not roll over into hours: 205 seconds give "  3:25" and 3725 give " 62:05".
  if (!m_invalid && shown && m_duration > 0) text.Format(L"%3d:%02d", int(m_duration / 60), int(m_duration % 60));
  return text;
}

// ID3v2 values win over ID3v1, and the label stands in for a missing title. With artist "Band" and
// title "Song", format 0 gives "Band - Song" and format 2 "Song - Band".
CString CPlaylistItem::GetLabel(int format) const {
  const CString title = OrElse(m_id3v2Title, m_id3v1Title);
  const CString artist = OrElse(m_id3v2Artist, m_id3v1Artist);
  const CString album = OrElse(m_id3v2Album, m_id3v1Album);
  const CString named = OrElse(title, m_label);
  CString result;
  switch (format) {
    case 0:
      result = (artist.IsEmpty() ? CString() : artist + L" - ") + named;
      break;
    case 1:
      result = (album.IsEmpty() ? CString() : album + L" - ") + named;
      break;
    case 2:
      result = named + (artist.IsEmpty() ? CString() : L" - " + artist);
      break;
    case 3:
      result = named + (album.IsEmpty() ? CString() : L" - " + album);
      break;
    case 4:
      result = named;
      break;
    case 5:
      result = m_label;
      break;
    default:
      return CString();
  }
  if (result.IsEmpty() && !m_fns.IsEmpty()) result = FileNamePart(m_fns.GetHead());
  return result;
}

CString MakeUniqueName() {
  UUID uuid;
  CoCreateGuid(&uuid);
  RPC_WSTR text = nullptr;
  if (UuidToStringW(&uuid, &text) != RPC_S_OK || !text) return CString();
  CString name(reinterpret_cast<const wchar_t*>(text));
  RpcStringFreeW(&text);
  name.MakeLower();
  for (int i = 0; i < name.GetLength(); ++i)
    if (name[i] == L'-') name.SetAt(i, L'_');
  return name;
}

PlaylistLock::PlaylistLock(const CString& name) : m_mutex(CreateMutexW(nullptr, TRUE, name)) {
  // Read at once, before another call can change it. An existing mutex is not owned by its opener
  // despite the TRUE above, hence the wait.
  const DWORD error = GetLastError();
  if (m_mutex && (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)) WaitForSingleObject(m_mutex, INFINITE);
}

PlaylistLock::~PlaylistLock() {
  if (m_mutex) {
    ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
  }
}

PLJobList::PLJobList() : m_event(CreateEventW(nullptr, TRUE, FALSE, MakeUniqueName())), m_lockName(MakeUniqueName()) {}

PLJobList::~PLJobList() {
  // Must come before the handle is closed, because it still resets the event.
  RemoveAllJobs();
  if (m_event) CloseHandle(m_event);
}

// The list owns the job from here on; TakeJob or RemoveAllJobs deletes it.
POSITION PLJobList::AddJobTail(PLJob* job) {
  PlaylistLock lock(m_lockName);
  POSITION pos = m_jobs.AddTail(job);
  if (pos) SetEvent(m_event);
  return pos;
}

POSITION PLJobList::AddJobHead(PLJob* job) {
  PlaylistLock lock(m_lockName);
  POSITION pos = m_jobs.AddHead(job);
  if (pos) SetEvent(m_event);
  return pos;
}

// Placed at the head so that quitting overtakes the jobs still waiting.
void PLJobList::PostQuit() { AddJobHead(new PLJob(kJobQuit, CPlaylistItem())); }

void PLJobList::RemoveAllJobs() {
  PlaylistLock lock(m_lockName);
  ResetEvent(m_event);
  while (!m_jobs.IsEmpty()) delete m_jobs.RemoveHead();
}

void PLJobList::TakeJob(PLJob& out) {
  PlaylistLock lock(m_lockName);
  if (m_jobs.IsEmpty()) {
    // The event is manual-reset and stays set after the last job is taken. After a single
    // AddJobTail the first WaitJob returns the job, the second a default PLJob at once, and the
    // third blocks. Resetting under the lock keeps an add from slipping in between the check and
    // the reset.
    ResetEvent(m_event);
    out = PLJob();
    return;
  }
  PLJob* job = m_jobs.RemoveHead();
  out = *job;
  delete job;
}

void PLJobList::WaitJob(PLJob& out) {
  if (WaitForSingleObject(m_event, INFINITE) == WAIT_OBJECT_0)
    TakeJob(out);
  else
    out = PLJob();
}

INT_PTR PLJobList::GetCount() {
  PlaylistLock lock(m_lockName);
  return m_jobs.GetCount();
}
