/*
 * Keeps the playlist as a linked list and fills in the type, label, tags and length of its items
 * on a worker thread. Jobs carry a copy of an item; the worker finds the live entry by the copy's
 * id, changes it under the named list lock and posts its position to the owner window. An entry
 * removed in the meantime is not found and its job does nothing. Sorting and shuffling move items
 * to new nodes, so positions taken before do not survive them; m_generation is raised then and on
 * Clear.
 */
#include <playlist/playlist.h>

#include <app/core/jregistry.h>
#include <playlist/media_info_reader.h>

#include <dialogs/mp3_file_info.h>

#include <process.h>
#include <wininet.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// This starting value counts as "no address set": IsOwnStreamAddress returns false while it
// stands.
CString g_ownStreamBase = L"mms://";

CString FileNamePart(const CString& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return path.Mid(slash + 1);
}

// Looks at the name part only, so a dot in a folder name, as in "a.b\c", gives no extension. The
// result is lower case and includes the dot.
CString Extension(const CString& path) {
  const CString name = FileNamePart(path);
  const int dot = name.ReverseFind(L'.');
  CString ext = dot < 0 ? CString() : name.Mid(dot);
  ext.MakeLower();
  return ext;
}

CString FirstFile(const CPlaylistItem& item) { return item.m_fns.IsEmpty() ? CString() : item.m_fns.GetHead(); }

CString LabelKey(const CPlaylistItem& item) {
  return item.m_label.IsEmpty() ? FileNamePart(FirstFile(item)) : item.m_label;
}

}  // namespace

UINT PlaylistUpdateMessage() {
  static const UINT message = RegisterWindowMessageW(L"UM_PLAYLIST_UPDATE-{A20F831D-A0B7-47a7-BD4D-82DF45DB3507}");
  return message;
}

PlaylistItemType GetPlaylistItemType(const CString& path) {
  if (path.Find(L"://") >= 0) return kItemNetwork;
  const CString ext = Extension(path);
  if (ext.IsEmpty()) return kItemOther;
  const CString key = ext + L";";
  // The first list that holds the extension decides, so the order matters: ".ac3" and ".dts" stand
  // in the audio list too but are found as video in the first row.
  struct List {
    const wchar_t* extensions;
    PlaylistItemType type;
  } lists[] = {
      {L".vob;.ifo;.ac3;.dts;", kItemVideo},
      {L".mov;.qt;.amr;", kItemVideo},
      {L".swf;", kItemVideo},
      {L".wma;.wav;.mpa;.mp2;.mp3;.m1a;.m2a;.ac3;.dts;.mid;.midi;.rmi;.aif;.aifc;.aiff;.au;.snd;.ogg;.cda;.m4a;.mka;"
       L".ra;.mpc;.flac;.aac;",
       kItemAudio},
      {L".asx;.wmv;.wmp;.wm;.asf;.avi;.mpg;.mpeg;.mpe;.m1v;.m2v;.mpv2;.mp2v;.dat;.ts;.tp;.trp;.tpr;.pva;.pss;.vob;"
       L".ifo;.ivf;.ogm;.fli;.flc;.flic;.d2v;.mp4;.m4v;.m4p;.m4b;.3gp;.3gpp;.3g2;.3gp2;.mkv;.smk;.bik;.ratdvd;.roq;.rm;"
       L".ram;.rmvb;.rpm;.drc;.dsm;.dsv;.dsa;.dss;.flv;.divx;.vp6;.skm;.k3g;",
       kItemVideo},
  };
  for (const List& list : lists) {
    // Whole entries only: ".mp" must not match ".mp3;".
    const CString all = CString(L";") + list.extensions;
    if (all.Find(CString(L";") + key) >= 0) return list.type;
  }
  return kItemOther;
}

void SetOwnStreamBaseAddress(const CString& address) { g_ownStreamBase = address; }

bool IsOwnStreamAddress(const CString& path) {
  return !g_ownStreamBase.IsEmpty() && g_ownStreamBase != L"mms://" && path.Find(g_ownStreamBase) >= 0;
}

CPlaylist::CPlaylist() : m_lockName(MakeUniqueName()) {
  // The locale set here also governs _wcsicmp, by which the sorts compare labels and paths.
  _wsetlocale(LC_ALL, L"");
  StartWorker();
}

CPlaylist::~CPlaylist() {
  // The worker must be gone before the items are, since its steps work on the list.
  StopWorker();
  RemoveAll();
}

void CPlaylist::StartWorker() {
  // Created suspended so that m_stop is cleared before the thread first tests it; after a
  // StopWorker the flag is still 1 and the new thread would leave at once.
  m_worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PlaylistInfoThreadProc, this, CREATE_SUSPENDED, nullptr));
  if (!m_worker) return;  // jobs then only accumulate
  InterlockedExchange(&m_stop, 0);
  SetThreadPriority(m_worker, THREAD_PRIORITY_NORMAL);
  ResumeThread(m_worker);
}

void CPlaylist::StopWorker() {
  if (!m_worker) return;
  // Never under the list lock: the worker's steps take it, and a worker waiting for it would not end.
  InterlockedExchange(&m_stop, 1);
  // The quit job wakes a worker that waits for work, as the flag is tested only between jobs. A
  // job already running is finished first, so the wait below can last as long as reading one file.
  m_jobs.PostQuit();
  WaitForSingleObject(m_worker, INFINITE);
  CloseHandle(m_worker);
  m_worker = nullptr;
  m_jobs.RemoveAllJobs();
}

void CPlaylist::Clear() {
  // Stands outside the lock below for the reason given in StopWorker. A new worker starts only
  // when the list is empty and the lock is released.
  StopWorker();
  {
    PlaylistLock lock(m_lockName);
    m_jobs.RemoveAllJobs();
    RemoveAll();
    m_current = nullptr;
    InterlockedIncrement(&m_generation);
  }
  StartWorker();
}

unsigned __stdcall CPlaylist::PlaylistInfoThreadProc(void* parameter) {
  auto* list = static_cast<CPlaylist*>(parameter);
  while (list->m_stop == 0) {
    PLJob job;
    list->m_jobs.WaitJob(job);
    switch (job.m_type) {
      case kJobAll:
        // The order counts: the tag step may already set the length, and ReadDuration then leaves
        // the item alone without opening the file again.
        list->UpdateItemInfo(job.m_item);
        list->ReadMP3Tags(job.m_item);
        list->ReadDuration(job.m_item);
        list->NotifyItemChanged(job.m_item);
        break;
      case kJobInfo:
        list->UpdateItemInfo(job.m_item);
        list->NotifyItemChanged(job.m_item);
        break;
      case kJobTags:
        list->ReadMP3Tags(job.m_item);
        list->NotifyItemChanged(job.m_item);
        break;
      case kJobDuration:
        list->ReadDuration(job.m_item);
        list->NotifyItemChanged(job.m_item);
        break;
      case kJobQuit:
        list->m_jobs.RemoveAllJobs();
        return 0;
      default:
        break;
    }
    Sleep(10);
  }
  return 0;
}

// Adding queues no job; the item stays without type or label until QueueItemInfo, QueueAllItemInfo
// or SetCurrent asks for them.
POSITION CPlaylist::AddHead(CPlaylistItem& item) {
  PlaylistLock lock(m_lockName);
  return CList::AddHead(item);
}

POSITION CPlaylist::AddTail(CPlaylistItem& item) {
  PlaylistLock lock(m_lockName);
  return CList::AddTail(item);
}

void CPlaylist::Remove(POSITION pos) {
  if (!pos) return;
  PlaylistLock lock(m_lockName);
  if (pos == m_current) m_current = nullptr;
  RemoveAt(pos);
}

// Exchanges the contents and leaves the nodes in place. The ids move with the items, so waiting
// jobs still find them, and m_current moves to the other node to stay on the same item.
bool CPlaylist::SwapItems(POSITION a, POSITION b) {
  PlaylistLock lock(m_lockName);
  if (!a || !b || a == b) return false;
  CPlaylistItem first = GetAt(a);
  SetAt(a, GetAt(b));
  SetAt(b, first);
  if (m_current == a)
    m_current = b;
  else if (m_current == b)
    m_current = a;
  return true;
}

bool CPlaylist::SwapItemsAt(INT_PTR i, INT_PTR j) {
  if (i == j) return false;
  const INT_PTR count = GetCount();
  // An index out of range becomes a null position, which SwapItems refuses.
  POSITION a = i >= 0 && i < count ? FindIndex(i) : nullptr;
  POSITION b = j >= 0 && j < count ? FindIndex(j) : nullptr;
  return SwapItems(a, b);
}

// The position passed in must be a valid one. Stepping past the tail wraps to the head and, with
// three or more items and the setting on, shuffles first. The lock may be taken again by the same
// thread, so calling Shuffle here does not block.
CPlaylistItem& CPlaylist::GetNextWrap(POSITION& pos) {
  PlaylistLock lock(m_lockName);
  GetNext(pos);
  if (!pos) {
    if (GetCount() >= 3) {
      CJRegistry registry(L"Software\\Maravin\\OrvalonPlayer", HKEY_CURRENT_USER);
      if (registry.ReadDWORD(L"OrvalonPlayer.Definition", L"ShuffleConf", 0)) Shuffle();
    }
    // Must come after the shuffle, which replaces every node.
    pos = GetHeadPosition();
  }
  return GetAt(pos);
}

CPlaylistItem& CPlaylist::GetPrevWrap(POSITION& pos) {
  PlaylistLock lock(m_lockName);
  GetPrev(pos);
  if (!pos) pos = GetTailPosition();
  return GetAt(pos);
}

template <class Less>
void CPlaylist::Reorder(Less less) {
  PlaylistLock lock(m_lockName);
  InterlockedIncrement(&m_generation);
  std::vector<POSITION> order;
  for (POSITION p = GetHeadPosition(); p; GetNext(p)) order.push_back(p);
  std::sort(order.begin(), order.end(), [&](POSITION a, POSITION b) { return less(GetAt(a), GetAt(b)); });
  for (POSITION old : order) {
    POSITION moved = CList::AddTail(GetAt(old));
    if (old == m_current) m_current = moved;
    RemoveAt(old);
  }
}

void CPlaylist::SortByLabel(bool ascending) {
  Reorder([ascending](const CPlaylistItem& a, const CPlaylistItem& b) {
    const int c = _wcsicmp(LabelKey(a), LabelKey(b));
    // Equal labels must give false in both directions, as std::sort requires; negating the
    // ascending test for the descending one would break that.
    return ascending ? c < 0 : c > 0;
  });
}

void CPlaylist::SortByPath(bool ascending) {
  Reorder([ascending](const CPlaylistItem& a, const CPlaylistItem& b) {
    const int c = _wcsicmp(FirstFile(a), FirstFile(b));
    return ascending ? c < 0 : c > 0;
  });
}

void CPlaylist::SortByType(bool ascending) {
  Reorder([ascending](const CPlaylistItem& a, const CPlaylistItem& b) {
    const unsigned ta = unsigned(a.m_type), tb = unsigned(b.m_type);
    if (ta != tb) return ascending ? ta < tb : ta > tb;
    // Within one type the labels run upwards, whichever way the types are sorted.
    return _wcsicmp(LabelKey(a), LabelKey(b)) < 0;
  });
}

// Gives each position a random key, sorts by key and then rebuilds the nodes as Reorder does.
void CPlaylist::Shuffle() {
  PlaylistLock lock(m_lockName);
  InterlockedIncrement(&m_generation);
  srand(unsigned(time(nullptr)));
  std::vector<std::pair<unsigned, POSITION>> keys;
  for (POSITION p = GetHeadPosition(); p; GetNext(p)) keys.emplace_back(unsigned(rand()), p);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& key : keys) {
    POSITION moved = CList::AddTail(GetAt(key.second));
    if (key.second == m_current) m_current = moved;
    RemoveAt(key.second);
  }
}

void CPlaylist::SetCurrent(POSITION pos) {
  m_current = pos;
  // Goes to the front of the queue, so the current item is looked at before those already waiting.
  if (pos) AddJob(kJobAll, GetAt(pos), true);
}

void CPlaylist::QueueItemInfo(const CPlaylistItem& item, bool inFront) { AddJob(kJobAll, item, inFront); }

void CPlaylist::QueueAllItemInfo() {
  for (POSITION p = GetHeadPosition(); p;) AddJob(kJobAll, GetNext(p), false);
}

void CPlaylist::AddJob(int type, const CPlaylistItem& item, bool inFront) {
  auto* job = new PLJob(type, item);
  // The queue owns a job once it has accepted it; a refused one is still ours to delete.
  if (!(inFront ? m_jobs.AddJobHead(job) : m_jobs.AddJobTail(job))) delete job;
}

// GetNext moves p on, so the position is kept in "at" before the id is compared. The worker's
// steps call this with the lock held and keep it while they use the result.
POSITION CPlaylist::FindById(int id) const {
  for (POSITION p = GetHeadPosition(); p;) {
    POSITION at = p;
    if (GetNext(p).m_id == id) return at;
  }
  return nullptr;
}

void CPlaylist::UpdateItemInfo(const CPlaylistItem& job) {
  PlaylistLock lock(m_lockName);
  POSITION pos = FindById(job.m_id);
  if (!pos) return;
  CPlaylistItem& item = GetAt(pos);
  const CString name = FirstFile(item);
  if (name.IsEmpty()) {
    item.m_invalid = TRUE;
    return;
  }
  // A type set earlier stays; only kItemOther is worked out from the name.
  if (item.m_type == kItemOther) item.m_type = GetPlaylistItemType(name);
  item.m_ownStream = IsOwnStreamAddress(name);
  if (!item.m_label.IsEmpty()) return;
  if (item.m_type == kItemVideo || item.m_type == kItemAudio) {
    const int bar = name.Find(L'|');
    // The text after the first "|" is the label, if there is one: "x|Song" gives "Song".
    item.m_label = bar >= 0 ? name.Mid(bar + 1) : FileNamePart(name);
  } else if (item.m_type >= kItemNetwork && item.m_type <= 6) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    // A nonzero length with a null pointer asks for the path as a pointer into name, with its
    // length, and not as a copy.
    parts.dwUrlPathLength = 1;
    CString path;
    if (InternetCrackUrlW(name, 0, 0, &parts) && parts.lpszUrlPath)
      path = CString(parts.lpszUrlPath, int(parts.dwUrlPathLength));
    // "/live/one" becomes the label "live/one"; a bare "/" leaves nothing, and the whole address
    // is used.
    if (!path.IsEmpty() && path[0] == L'/') path = path.Mid(1);
    item.m_label = path.IsEmpty() ? name : path;
  } else {
    item.m_label = FileNamePart(name);
  }
}

void CPlaylist::ReadMP3Tags(const CPlaylistItem& job) {
  PlaylistLock lock(m_lockName);
  POSITION pos = FindById(job.m_id);
  if (!pos) return;
  CPlaylistItem& item = GetAt(pos);
  const CString name = FirstFile(item);
  // m_tagsRead is set once either kind of tag was found, so a later job does not load the file
  // again.
  if (item.m_tagsRead || Extension(name) != L".mp3") return;
  CMP3FileInfo info;
  if (!info.Load(name, false)) return;
  if (const ID3v2TagInfo& v2 = *info.GetID3v2Info(); v2.present) {
    item.m_tagsRead = TRUE;
    item.m_id3v2Title = v2.title;
    item.m_id3v2Artist = v2.artist;
    item.m_id3v2Album = v2.album;
    item.m_id3v2Track = v2.track;
  }
  if (const ID3v1TagInfo& v1 = *info.GetID3v1Info(); v1.present) {
    item.m_tagsRead = TRUE;
    item.m_id3v1Title = v1.title;
    item.m_id3v1Artist = v1.artist;
    item.m_id3v1Album = v1.album;
    item.m_id3v1Track = v1.track;
  }
  // Replaces a length that came from a playlist file.
  if (info.GetAudioInfo()->fileSize > 0) item.m_duration = info.GetAudioInfo()->length;
}

void CPlaylist::ReadDuration(const CPlaylistItem& job) {
  if (job.m_duration > 0) return;
  PlaylistLock lock(m_lockName);
  POSITION pos = FindById(job.m_id);
  if (!pos) return;
  CPlaylistItem& item = GetAt(pos);
  // The job's copy may be older than the entry: the tag step can have set the length since the job
  // was queued.
  if (item.m_duration > 0) return;
  CMediaInfoReader reader;
  reader.SetDefaultFormat();
  reader.SetFormat(L"General;%Duration%");
  reader.Close();
  reader.Open(FirstFile(item).GetString());
  const std::wstring& report = reader.GetText();
  LONGLONG ms = 0;
  for (wchar_t c : report) {
    // Reads the leading digits only; the limit of 2^50 stops before another multiplication by 10
    // could overflow. A report of "215040" ends as 215 seconds, an empty one as 0.
    if (c < L'0' || c > L'9' || ms > (LONGLONG(1) << 50)) break;
    ms = ms * 10 + (c - L'0');
  }
  item.m_duration = ms / 1000;
}

void CPlaylist::NotifyItemChanged(const CPlaylistItem& job) {
  PlaylistLock lock(m_lockName);
  if (IsEmpty()) return;
  POSITION pos = FindById(job.m_id);
  if (pos && m_owner && m_owner->GetSafeHwnd())
    PostMessageW(m_owner->GetSafeHwnd(), PlaylistUpdateMessage(), WPARAM(pos), 0);
}
